// The dump types a system dump holds: one row each, from which the options,
// the option word, the usage text, the selection and the file names follow.
// A new dump type is a row here and its public KELVO_OPT_* bit in kelvo.h,
// which OptionManager.cpp checks against the row.
#pragma once

// A table laid out by hand, column under column.
// clang-format off

#include <cstddef>
#include <cstdint>
#include <iterator>

// Whose records a dump type's files are made of.
enum class DumpSource { Dkc, Gum };

// How a file part is filled.
enum class DumpName {
    Dummy,  // result records: a name without directory, never created
    Fixed,  // the name as it stands, in the dump directory
    A0,     // "%02x" of A0
    A0A1,   // A0 and A1
    WCHK1,  // A0 and A1, or for the newer families A0, low and high half of A1
};

// One file of a dump type: the SubCode of its records and how it is named.
struct DumpFileRow {
    uint32_t subCode;
    const char* filePart;  // null: no such file
    DumpName name;
};

struct DumpTypeRow {
    const char* name;     // as reports name the dump type
    const char* option;   // the command-line option that selects it
    uint64_t flag;        // its flag bit among the options given
    unsigned apiBit;      // its bit of the API's option word (a public KELVO_OPT_* of kelvo.h)
    const char* usage;    // its line of the usage text
    DumpSource source;
    DumpFileRow files[2]; // the GUM dump comes in two files, every other in one
};

//   name     option    flag    API bit usage line                        records           SubCode  file part                 name arguments
inline constexpr DumpTypeRow kDumpTypes[] = {
    {"GUM",   "-gum",   0x20,   0x1,    "Convert the GUM dump.",          DumpSource::Gum, {{0x11, "gumdump1.tar",           DumpName::Fixed},
                                                                                            {0x13, "gumdump2.tar",           DumpName::Fixed}}},
    {"SM",    "-sm",    0x40,   0x2,    "Convert the SM dump.",           DumpSource::Dkc, {{0x11, "dkcsm%02x.dmp",          DumpName::A0}}},
    {"PM",    "-pm",    0x80,   0x4,    "Convert the PM dump.",           DumpSource::Dkc, {{0x25, "dkcpm%02x_%02x.dmp",     DumpName::A0A1}}},
    {"LM",    "-lm",    0x100,  0x8,    "Convert the LM dump.",           DumpSource::Dkc, {{0x13, "dkclm%02x.dmp",          DumpName::A0}}},
    {"SYS",   "-sys",   0x200,  0x10,   "Convert the System Trace dump.", DumpSource::Dkc, {{0x15, "sys%02x.dmp",            DumpName::A0}}},
    {"LCP",   "-lcp",   0x400,  0x20,   "Convert the LCP dump.",          DumpSource::Dkc, {{0x17, "lcp%02x.dmp",            DumpName::A0}}},
    {"SAS",   "-sas",   0x800,  0x40,   "Convert the SAS dump.",          DumpSource::Dkc, {{0x27, "sas%02x.dmp",            DumpName::A0}}},
    {"WCHK1", "-wchk1", 0x1000, 0x80,   "Convert the WCHK1 dump.",        DumpSource::Dkc, {{0x31, "dkcwchk1-%02x_%02x.dmp", DumpName::WCHK1}}},
    {"Rapid", "-rapid", 0x2000, 0x100,  "Convert the Rapid dump.",        DumpSource::Dkc, {{0x29, "dkcrapid%04x.dmp",       DumpName::A0}}},
};
// clang-format on

constexpr bool SameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

// The index of a dump type's row by its name; where the index is wanted at
// compile time, a name no row has does not compile.
constexpr size_t DumpTypeIndex(const char* name) {
    for (size_t i = 0; i < std::size(kDumpTypes); ++i)
        if (SameText(kDumpTypes[i].name, name)) return i;
    throw "no dump type of this name";
}

// The flag bits of all dump types.
constexpr uint64_t DumpTypeFlags() {
    uint64_t flags = 0;
    for (const DumpTypeRow& row : kDumpTypes) flags |= row.flag;
    return flags;
}

// Every row's flag and API bit is one bit no other row has.
constexpr bool OneBitEach() {
    uint64_t flags = 0;
    unsigned bits = 0;
    for (const DumpTypeRow& row : kDumpTypes) {
        if (row.flag == 0 || (row.flag & (row.flag - 1)) != 0 || (flags & row.flag) != 0) return false;
        if (row.apiBit == 0 || (row.apiBit & (row.apiBit - 1)) != 0 || (bits & row.apiBit) != 0) return false;
        flags |= row.flag;
        bits |= row.apiBit;
    }
    return true;
}
static_assert(OneBitEach(), "every dump type has a flag bit and an API bit of its own");

// File-name formats are checked when the rows are compiled: a format holds
// exactly as many conversions as its name kind supplies values, each of them
// "%02x" or "%04x" (an unsigned value in hexadecimal, nothing else).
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
    return name == DumpName::Dummy || name == DumpName::Fixed ? 0 : name == DumpName::A0 ? 1 : 2;
}
constexpr bool FormatsMatch() {
    for (const DumpTypeRow& row : kDumpTypes)
        for (const DumpFileRow& file : row.files)
            if (file.filePart != nullptr && HexConversions(file.filePart) != ValuesOf(file.name)) return false;
    return true;
}
static_assert(FormatsMatch(), "file-name format of a dump type");
