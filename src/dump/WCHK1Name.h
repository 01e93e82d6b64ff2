// The WCHK1 file name, made and read here only. The dump type's row names the
// file dkcwchk1-<A0>_<A1>.dmp; the TERN5 and Veskar4C families first write
// each generation to a provisional name with the generation behind it,
// dkcwchk1-<A0>_<A1 low half>.dmp_<A1 high half>, and rename it at the end of
// the split to .dmp (the newest) or .dm1.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/DumpTypes.h"
#include "common/common.h"

struct WCHK1Name {
    static constexpr const char* kFormat = kDumpTypes[DumpTypeIndex("WCHK1")].files[0].filePart;
    // The provisional names in a directory.
    static constexpr const char* kRenamePattern = "dkcwchk1*.dmp_*";
    // Lengths and places in a name of two-digit values: the name, where its
    // ".dmp" starts, the name with the "_" of the generation (all generations
    // of one dump share it), and a provisional name.
    static constexpr size_t kLength = std::char_traits<char>::length(kFormat) - 2 * HexConversions(kFormat);
    static constexpr size_t kExtensionOffset = kLength - 4;
    static constexpr size_t kGroupLength = kLength + 1;
    static constexpr size_t kProvisionalLength = kGroupLength + 2;
    static_assert(HexConversions(kFormat) == 2, "a WCHK1 name holds A0 and A1");
    // Where the unit (A0 and A1) starts.
    static constexpr size_t kUnitOffset = [] {
        size_t i = 0;
        while (kFormat[i] != '%') ++i;
        return i;
    }();

// The format is the row's, whose conversions are checked at compile time.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    static void Make(char* out, size_t size, uint32_t a0, uint32_t a1) { std::snprintf(out, size, kFormat, a0, a1); }
#pragma GCC diagnostic pop

    static void MakeProvisional(char* out, size_t size, uint32_t a0, uint32_t a1) {
        Make(out, size, a0, a1 & 0xFFFFu);
        const size_t length = std::strlen(out);
        std::snprintf(out + length, size - length, "_%02x", a1 >> 16);
    }

    // A provisional name of two-digit values whose generation is hexadecimal.
    static bool IsProvisional(const std::string& name) {
        return name.size() == kProvisionalLength && isHexString(name.c_str() + kGroupLength, 2);
    }
    // Whether two names are generations of one dump.
    static bool SameDump(const std::string& a, const std::string& b) {
        return a.compare(0, kGroupLength, b, 0, kGroupLength) == 0;
    }
    // The first digit of a provisional name's generation.
    static char GenerationDigit(const std::string& name) { return name[kGroupLength]; }
    // The provisional name renamed to the extension (".dmp" or ".dm1").
    static std::string Renamed(const std::string& name, const char* extension) {
        return name.substr(0, kExtensionOffset) + extension;
    }

    // The unit as a made name gives it: from A0 to the first ".".
    static std::string Unit(const char* fileName) {
        const bool made = std::strncmp(fileName, kFormat, kUnitOffset) == 0;
        const char* from = made ? fileName + kUnitOffset : fileName;
        const char* to = std::strchr(from, '.');
        return to != nullptr ? std::string(from, to) : std::string(from);
    }
};
