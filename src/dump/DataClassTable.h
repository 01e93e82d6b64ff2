// Classification of data records: SubCode -> dump type and output file part.
#pragma once

// Tables laid out by hand, column under column.
// clang-format off

#include <cstdint>
#include <iterator>

#include "../common/ConversionOptions.h"
#include "DataManager.h"

// Which option selects a row.
enum class DumpSelect { Always, GUM, SM, PM, LM, SYS, LCP, SAS, WCHK1, Rapid };

// How the file part is filled.
enum class DumpName {
    Dummy,  // result records: a name without directory, never created
    A0,     // "%02x" of A0
    A0A1,   // A0 and A1
    WCHK1,  // A0 and A1, or for the newer families A0, low and high half of A1
};

struct DumpClassRow {
    uint32_t subCode;
    DumpSelect select;
    int type;
    const char* filePart;
    DumpName name;
};

//   SubCode  selected by          type                    file part                 name arguments
constexpr DumpClassRow kDkcClassTable[] = {
    {0x11, DumpSelect::SM,     DUMP_TYPE_DKC_DATA,     "dkcsm%02x.dmp",          DumpName::A0},
    {0x13, DumpSelect::LM,     DUMP_TYPE_DKC_DATA,     "dkclm%02x.dmp",          DumpName::A0},
    {0x15, DumpSelect::SYS,    DUMP_TYPE_DKC_DATA,     "sys%02x.dmp",            DumpName::A0},
    {0x17, DumpSelect::LCP,    DUMP_TYPE_DKC_DATA,     "lcp%02x.dmp",            DumpName::A0},
    {0x25, DumpSelect::PM,     DUMP_TYPE_DKC_DATA,     "dkcpm%02x_%02x.dmp",     DumpName::A0A1},
    {0x27, DumpSelect::SAS,    DUMP_TYPE_DKC_DATA,     "sas%02x.dmp",            DumpName::A0},
    {0x29, DumpSelect::Rapid,  DUMP_TYPE_DKC_DATA,     "dkcrapid%04x.dmp",       DumpName::A0},
    {0x31, DumpSelect::WCHK1,  DUMP_TYPE_DKC_DATA,     "dkcwchk1-%02x_%02x.dmp", DumpName::WCHK1},
    {0x7F, DumpSelect::Always, DUMP_TYPE_FINAL_REPORT, "dkcdummy.dmp",           DumpName::Dummy},
    {0x83, DumpSelect::Always, DUMP_TYPE_FINAL_REPORT, "dkcdummy.dmp",           DumpName::Dummy},
    {0x91, DumpSelect::Always, DUMP_TYPE_DKC_RESULT,   "dkcdummy.dmp",           DumpName::Dummy},
    {0x93, DumpSelect::Always, DUMP_TYPE_DKC_RESULT,   "dkcdummy.dmp",           DumpName::Dummy},
    {0x95, DumpSelect::Always, DUMP_TYPE_DKC_RESULT,   "dkcdummy.dmp",           DumpName::Dummy},
    {0x97, DumpSelect::Always, DUMP_TYPE_DKC_RESULT,   "dkcdummy.dmp",           DumpName::Dummy},
    {0xA5, DumpSelect::Always, DUMP_TYPE_DKC_RESULT,   "dkcdummy.dmp",           DumpName::Dummy},
    {0xA7, DumpSelect::Always, DUMP_TYPE_DKC_RESULT,   "dkcdummy.dmp",           DumpName::Dummy},
    {0xAF, DumpSelect::Always, DUMP_TYPE_DKC_RESULT,   "dkcdummy.dmp",           DumpName::Dummy},
};

constexpr DumpClassRow kGumClassTable[] = {
    {0x11, DumpSelect::GUM,    DUMP_TYPE_GUM_DATA,     "gumdump1.tar",           DumpName::Dummy},
    {0x13, DumpSelect::GUM,    DUMP_TYPE_GUM_DATA,     "gumdump2.tar",           DumpName::Dummy},
    {0x7F, DumpSelect::Always, DUMP_TYPE_GUM_RESULT,   "gumdummy.dmp",           DumpName::Dummy},
    {0x83, DumpSelect::Always, DUMP_TYPE_GUM_RESULT,   "gumdummy.dmp",           DumpName::Dummy},
};

// The row of a record's application id and SubCode; null when none has it.
inline const DumpClassRow* FindDumpClassRow(uint32_t apId, uint32_t subCode) {
    const DumpClassRow* begin = nullptr;
    const DumpClassRow* end = nullptr;
    if (apId == DataHeader::kApIdDkc1 || apId == DataHeader::kApIdDkc2) {
        begin = std::begin(kDkcClassTable);
        end = std::end(kDkcClassTable);
    } else if (apId == DataHeader::kApIdGum) {
        begin = std::begin(kGumClassTable);
        end = std::end(kGumClassTable);
    }
    for (const DumpClassRow* row = begin; row != end; ++row)
        if (row->subCode == subCode) return row;
    return nullptr;
}

// The dump type a data row's option selects, as reports name it.
constexpr const char* DumpTypeName(DumpSelect select) {
    switch (select) {
        case DumpSelect::GUM: return "GUM";
        case DumpSelect::SM: return "SM";
        case DumpSelect::PM: return "PM";
        case DumpSelect::LM: return "LM";
        case DumpSelect::SYS: return "SYS";
        case DumpSelect::LCP: return "LCP";
        case DumpSelect::SAS: return "SAS";
        case DumpSelect::WCHK1: return "WCHK1";
        case DumpSelect::Rapid: return "Rapid";
        case DumpSelect::Always: break;
    }
    return "?";
}

// File-name formats are checked when the tables are compiled: a row's format
// holds exactly as many conversions as its name kind supplies values, each of
// them "%02x" or "%04x" (an unsigned value in hexadecimal, nothing else).
constexpr int HexConversions(const char* format) {
    int count = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') continue;
        if ((p[1] == '0') && (p[2] == '2' || p[2] == '4') && p[3] == 'x') {
            ++count;
            p += 3;
        } else {
            return -1;
        }
    }
    return count;
}
constexpr int ValuesOf(DumpName name) {
    return name == DumpName::Dummy ? 0 : name == DumpName::A0 ? 1 : 2;
}
template <size_t N>
constexpr bool FormatsMatch(const DumpClassRow (&table)[N]) {
    for (const DumpClassRow& row : table)
        if (HexConversions(row.filePart) != ValuesOf(row.name)) return false;
    return true;
}
static_assert(FormatsMatch(kDkcClassTable) && FormatsMatch(kGumClassTable), "file-name format of a class row");

// The TERN5 and Veskar4C families keep the WCHK1 generation in the name.
constexpr const char* kWCHK1GenerationFilePart = "dkcwchk1-%02x_%02x.dmp_%02x";
static_assert(HexConversions(kWCHK1GenerationFilePart) == 3, "WCHK1 generation name");
constexpr const char* kWCHK1RenamePattern = "dkcwchk1*.dmp_*";
// clang-format on
