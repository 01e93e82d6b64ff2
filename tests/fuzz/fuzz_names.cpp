// Fuzzes the eyecatcher search and the file-name utilities, each against a
// plain reference of its rules: com_EyecatchSerachOnMemory, wildcardmatch,
// isHexString and the WCHK1 renaming names of CDataManagerTERN5.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSeeds.h"
#include "common/common.h"
#include "dump/DataManagerTERN5.h"

using namespace kelvofuzz;

namespace {

// The first input byte modulo kModes picks one of these, so the values are part of the input
// format: renumbering them would send existing corpus entries to a different check.
enum Mode : uint8_t { kEyecatcher = 0, kWildcard = 1, kHex = 2, kWchk1 = 3, kModes = 4 };

// The do/while (0) wrapper makes the macro a single statement, so it can follow an unbraced if as
// in FuzzEyecatcher. abort() turns a broken rule into a crash that the fuzzer reports.
#define CHECK(cond)                                                                \
    do {                                                                           \
        if (!(cond)) {                                                             \
            std::fprintf(stderr, "check failed: %s (line %d)\n", #cond, __LINE__); \
            std::abort();                                                          \
        }                                                                          \
    } while (0)

// The cast keeps a top byte of 0x80 or more from being shifted into the sign bit of an int.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// The search rules step by step, with bytes outside the image never matching.
bool ReferenceSearch(const std::string& image, uint64_t start, uint64_t end, const std::string& eye, uint64_t* found) {
    if (start >= end) return false;
    // An empty eyecatcher hits at start even when start lies past the image, since only start <
    // end has been tested by now.
    if (eye.empty()) {
        *found = start;
        return true;
    }
    size_t k = 0;
    // Positions advance by 4 from start, not from 0, and end bounds only where a chunk may begin.
    // Seed eye-past-end has end 9: "ABCD" matches at 4 and "EF" at 8, so it is a hit at 4 although
    // its last byte is at 9.
    for (uint64_t p = start; p < end && p < image.size(); p += 4) {
        // The last chunk may be shorter than 4 bytes, so a 6-byte eyecatcher is compared as 4 and
        // then 2.
        const size_t n = std::min<size_t>(4, eye.size() - k);
        if (p + n <= image.size() && image.compare(p, n, eye, k, n) == 0) {
            k += 4;
            // k has grown by a full 4 even for a short last chunk, so k - 4 is the distance back
            // to the first chunk. For 12 bytes ending with the chunk at p = 12, the hit is 12 - 8
            // = 4.
            if (k >= eye.size()) {
                *found = p - (k - 4);
                return true;
            }
        } else {
            // The chunk that broke a partial match is not tried again as a first chunk. In seed
            // eye-partial, "ABCD" at 0 matches, "ABCD" at 4 fails against "EFGH" and resets k, and
            // the real start at 4 is missed: no hit.
            k = 0;
        }
    }
    return false;
}

// Whole-text glob match by dynamic programming over (pattern, text) positions.
bool ReferenceMatch(const std::string& pat, const std::string& text) {
    std::vector<std::vector<char>> m(pat.size() + 1, std::vector<char>(text.size() + 1, 0));
    // m[i][j] tells whether the pattern from i on matches the text from j on; two empty rests
    // match. Filling from the ends backwards makes the m[i + 1] and m[i][j + 1] cells ready before
    // they are read.
    m[pat.size()][text.size()] = 1;
    for (size_t i = pat.size(); i-- > 0;) {
        for (size_t j = text.size() + 1; j-- > 0;) {
            // A star either matches nothing (m[i + 1][j]) or swallows one character and stays in
            // force (m[i][j + 1]). Column text.size() is included so that trailing stars match an
            // empty rest.
            if (pat[i] == '*')
                m[i][j] = m[i + 1][j] || (j < text.size() && m[i][j + 1]);
            else
                m[i][j] = j < text.size() && (pat[i] == '?' || pat[i] == text[j]) && m[i + 1][j + 1];
        }
    }
    return m[0][0] != 0;
}

void FuzzEyecatcher(const uint8_t* data, size_t size) {
    // [start u32][end u64][eyecatcher length][eyecatcher][image]
    constexpr size_t kHead = 13;
    if (size < kHead) return;
    const uint64_t start = Le32(data);
    const uint64_t end = Le32(data + 4) | (static_cast<uint64_t>(Le32(data + 8)) << 32);
    // The length byte is cut to what the input holds, so the image size computed below cannot wrap
    // around.
    const size_t eyeLen = std::min<size_t>(data[12], size - kHead);
    const std::string eye(reinterpret_cast<const char*>(data + kHead), eyeLen);
    if (eye.find('\0') != std::string::npos) return;  // eyecatchers are texts
    // The image lives in its own allocation so that any read past it is caught.
    const size_t imageSize = size - kHead - eyeLen;
    std::unique_ptr<char[]> image(new char[imageSize == 0 ? 1 : imageSize]);
    std::memcpy(image.get(), data + kHead + eyeLen, imageSize);

    uint64_t found = ~0ull;
    const bool hit = com_EyecatchSerachOnMemory(image.get(), imageSize, start, end, eye.c_str(), &found);
    uint64_t expected = ~0ull;
    const bool refHit = ReferenceSearch(std::string(image.get(), imageSize), start, end, eye, &expected);
    CHECK(hit == refHit);
    if (!hit) return;
    CHECK(found == expected);
    CHECK(found >= start && found < end && (found - start) % 4 == 0);
    // An empty eyecatcher is left out because its hit at start may lie beyond the image.
    if (!eye.empty()) CHECK(found + eyeLen <= imageSize && std::memcmp(image.get() + found, eye.data(), eyeLen) == 0);
}

void FuzzWildcard(const uint8_t* data, size_t size) {
    // [pattern] NUL [text]
    const std::string all(reinterpret_cast<const char*>(data), size);
    const size_t nul = all.find('\0');
    if (nul == std::string::npos) return;
    const std::string pattern = all.substr(0, nul);
    std::string text = all.substr(nul + 1);
    // The tested function gets C strings, so the text must end at its first NUL for the reference
    // to see the same text. Without one, find gives npos and the whole text stays.
    text = text.substr(0, text.find('\0'));
    if (pattern.size() > 200 || text.size() > 200) return;  // keeps the reference cheap
    CHECK((wildcardmatch(pattern.c_str(), text.c_str()) == 1) == ReferenceMatch(pattern, text));
}

void FuzzHex(const uint8_t* data, size_t size) {
    // [length][text, not NUL-terminated: its own allocation, so the length may run past it]
    if (size < 1) return;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::unique_ptr<char[]> owned(new char[text.size() + 1]);
    std::memcpy(owned.get(), text.c_str(), text.size() + 1);
    const unsigned length = data[0];
    bool expected = true;
    // Length 0 expects true. A length beyond the text expects false, so the tested function has to
    // stop at the terminator.
    for (unsigned i = 0; i < length && expected; ++i)
        expected = i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])) && text[i] != '\0';
    CHECK(isHexString(owned.get(), length) == expected);
    // A null text must give false even for length 0, where a non-null text gives true.
    CHECK(!isHexString(nullptr, length));
}

void FuzzWchk1(const uint8_t* data, size_t size, bool sorted) {
    // Names separated by newlines, as a directory listing would give them.
    std::vector<FileNameList> names;
    std::string cur;
    // Running to i == size closes the last name without a trailing newline; empty input therefore
    // yields one empty name.
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == '\n') {
            names.push_back(FileNameList{cur});
            cur.clear();
        } else if (data[i] != '\0') {
            cur.push_back(static_cast<char>(data[i]));
        }
    }
    if (sorted)
        std::sort(names.begin(), names.end(),
                  [](const FileNameList& a, const FileNameList& b) { return CompareFileName(a, b) < 0; });
    std::vector<FileNameList> newNames;
    CDataManagerTERN5::MakeNewFilenameList(names, &newNames);
    CHECK(newNames.size() == names.size());
    size_t dmp = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& o = names[i].name;
        const std::string& n = newNames[i].name;
        if (n == o) continue;
        // Only provisional names with a two-digit hexadecimal generation change,
        // and only their ".dmp_YY" tail.
        CHECK(o.size() == 21 && isHexString(o.c_str() + 19, 2));
        CHECK(n == o.substr(0, 14) + ".dmp" || n == o.substr(0, 14) + ".dm1");
        if (n.compare(14, 4, ".dmp") == 0) ++dmp;
    }
    (void)dmp;
}

void WriteSeeds(const std::string& dir) {
    auto seed = [&](const std::string& name, Mode mode, const std::string& body) {
        kelvotest::Bytes b = {static_cast<uint8_t>(mode)};
        b.insert(b.end(), body.begin(), body.end());
        WriteSeed(dir, name, b);
    };
    auto le = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    const std::string hi0 = le(0);  // high half of the 64-bit end
    seed("eye-hit", kEyecatcher,
         le(0) + le(20) + hi0 +
             "\x0c"
             "RCF_ALLORGT1"
             "xxxxRCF_ALLORGT1yyyy");
    seed("eye-partial", kEyecatcher,
         le(0) + le(12) + hi0 +
             "\x08"
             "ABCDEFGH"
             "ABCDABCDEFGH");
    // Stepping from 2 visits 2, 6 and 10, so the copy at 4 is passed over and the hit is at 10.
    seed("eye-start2", kEyecatcher,
         le(2) + le(14) + hi0 +
             "\x04"
             "ABCD"
             "xxxxABCDzzABCD");
    seed("eye-past-end", kEyecatcher,
         le(0) + le(9) + hi0 +
             "\x06"
             "ABCDEF"
             "....ABCDEF");
    // The NUL is appended as a char because a literal converted to std::string would end at it.
    seed("glob-wchk1", kWildcard, std::string("dkcwchk1*.dmp_*") + '\0' + "dkcwchk1-00_01.dmp_0a");
    seed("glob-stars", kWildcard, std::string("*a*b?c*") + '\0' + "xxaxxbycz");
    seed("hex", kHex,
         "\x04"
         "0f9A");
    seed("wchk1-wrap", kWchk1, "dkcwchk1-00_01.dmp_ff\ndkcwchk1-00_01.dmp_00");
    seed("wchk1-mixed", kWchk1,
         "dkcwchk1-00_02.dmp_05\ndkcwchk1-00_02.dmp_06\ndkcwchk1-00_03.dmp_1\ndkcwchk1-00_03.dmp_zz\n"
         "dkcwchk1-01_00.dmp_01\ndkcwchk1-01_00.dmp_02\ndkcwchk1-01_00.dmp_03\ndkcwchk1-02_00.dmp_100");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MaybeWriteSeedsAndExit(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    switch (data[0] % kModes) {
        case kEyecatcher: FuzzEyecatcher(data + 1, size - 1); break;
        case kWildcard: FuzzWildcard(data + 1, size - 1); break;
        case kHex: FuzzHex(data + 1, size - 1); break;
        // The top bit does not affect the modulo 4: 0x03 keeps the names in input order, 0x83
        // sorts them first.
        case kWchk1: FuzzWchk1(data + 1, size - 1, (data[0] & 0x80) != 0); break;
    }
    return 0;
}
