// Classification of data records: SubCode -> dump type and output file part.
// The files of the dump types are named in their rows (DumpTypes.h); the
// result records, which belong to no dump type, here.
#pragma once

// Tables laid out by hand, column under column.
// clang-format off

#include <cstdint>
#include <iterator>

#include "common/DumpTypes.h"
#include "dump/DataManager.h"

// A record's class: its dump type (null: result records, always taken), its
// record type, and how its file is named.
struct DumpClassRow {
    uint32_t subCode;
    const DumpTypeRow* dumpType;
    int type;
    const char* filePart;
    DumpName name;
};

//   SubCode dump type record type              file part       name arguments
constexpr DumpClassRow kDkcResultTable[] = {
    {0x7F, nullptr, DUMP_TYPE_FINAL_REPORT, "dkcdummy.dmp", DumpName::Dummy},
    {0x83, nullptr, DUMP_TYPE_FINAL_REPORT, "dkcdummy.dmp", DumpName::Dummy},
    {0x91, nullptr, DUMP_TYPE_DKC_RESULT,   "dkcdummy.dmp", DumpName::Dummy},
    {0x93, nullptr, DUMP_TYPE_DKC_RESULT,   "dkcdummy.dmp", DumpName::Dummy},
    {0x95, nullptr, DUMP_TYPE_DKC_RESULT,   "dkcdummy.dmp", DumpName::Dummy},
    {0x97, nullptr, DUMP_TYPE_DKC_RESULT,   "dkcdummy.dmp", DumpName::Dummy},
    {0xA5, nullptr, DUMP_TYPE_DKC_RESULT,   "dkcdummy.dmp", DumpName::Dummy},
    {0xA7, nullptr, DUMP_TYPE_DKC_RESULT,   "dkcdummy.dmp", DumpName::Dummy},
    {0xAF, nullptr, DUMP_TYPE_DKC_RESULT,   "dkcdummy.dmp", DumpName::Dummy},
};

constexpr DumpClassRow kGumResultTable[] = {
    {0x7F, nullptr, DUMP_TYPE_GUM_RESULT,   "gumdummy.dmp", DumpName::Dummy},
    {0x83, nullptr, DUMP_TYPE_GUM_RESULT,   "gumdummy.dmp", DumpName::Dummy},
};
// clang-format on

// The class of a record by its application id and SubCode: a file of a dump
// type, or a result record. False when none has it.
inline bool FindDumpClassRow(uint32_t apId, uint32_t subCode, DumpClassRow* out) {
    const bool dkc = apId == DataHeader::kApIdDkc1 || apId == DataHeader::kApIdDkc2;
    if (!dkc && apId != DataHeader::kApIdGum) return false;
    const DumpSource source = dkc ? DumpSource::Dkc : DumpSource::Gum;
    for (const DumpTypeRow& row : kDumpTypes) {
        if (row.source != source) continue;
        for (const DumpFileRow& file : row.files) {
            if (file.filePart == nullptr || file.subCode != subCode) continue;
            *out = {subCode, &row, dkc ? DUMP_TYPE_DKC_DATA : DUMP_TYPE_GUM_DATA, file.filePart, file.name};
            return true;
        }
    }
    const DumpClassRow* begin = dkc ? std::begin(kDkcResultTable) : std::begin(kGumResultTable);
    const DumpClassRow* end = dkc ? std::end(kDkcResultTable) : std::end(kGumResultTable);
    for (const DumpClassRow* row = begin; row != end; ++row) {
        if (row->subCode != subCode) continue;
        *out = *row;
        return true;
    }
    return false;
}
