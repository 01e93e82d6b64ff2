// The check of the demo dumps' manifests: every configuration file rebuilt
// from the offsets its manifest line states. Shared by the quick and the slow
// manifest tests.
#pragma once

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ContainerBuilder.h"
#include "ConversionRun.h"
#include "DemoContainer.h"
#include "JsonRead.h"
#include "ToolRun.h"
#include "common/ConfigSource.h"
#include "tool/ConfigManifest.h"

namespace kelvotest {
namespace {

// Replays each manifest line into a byte buffer and compares the result with the file the tool
// wrote, so a wrong offset, length or mask shows up as a differing byte. CheckDemoManifests builds
// and converts one container per entry of kDemos and hands the manifest text to CheckManifest,
// which calls Rebuild and then CheckChoices on each parsed line. Both read dump bytes through one
// DumpFiles cache and append to one list of problems, which CheckManifest turns into test
// failures. Num gives 0 for a missing key, so code that must tell a missing key from a zero calls
// Find itself.
uint64_t Num(const JsonValue& object, const char* key) {
    const JsonValue* v = object.Find(key);
    return v != nullptr ? static_cast<uint64_t>(v->number) : 0;
}
// Gives an empty string for a missing key and also for a value of another type, so callers can
// compare with a literal straight away.
std::string Text(const JsonValue& object, const char* key) {
    const JsonValue* v = object.Find(key);
    return v != nullptr && v->type == JsonValue::Type::String ? v->text : std::string();
}
// Lowest byte first: 78 56 34 12 gives 0x12345678. Each byte is widened before the shift, and a
// word that would pass the end of the data reads as 0.
uint32_t Le32(const Bytes& b, uint64_t at) {
    if (at + 4 > b.size()) return 0;
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// Reads the SM dump files of one conversion once each.
class DumpFiles {
public:
    explicit DumpFiles(std::string dir) : m_dir(std::move(dir)) {}
    // The reference stays valid while further files are loaded, because inserting into a std::map
    // moves no existing element.
    const Bytes& Get(const std::string& name) {
        auto it = m_files.find(name);
        if (it == m_files.end()) it = m_files.emplace(name, ReadFileBytes(m_dir + "/" + name)).first;
        return it->second;
    }

private:
    std::string m_dir;
    std::map<std::string, Bytes> m_files;
};

// The file as its manifest line says it was made: zero bytes, then each piece
// in order. Problems with the line itself go to *problems.
Bytes Rebuild(const JsonValue& line, DumpFiles* dumps, std::vector<std::string>* problems) {
    // Bytes that no piece writes stay zero, so content the manifest does not account for differs
    // in the final comparison.
    Bytes out(Num(line, "bytes"), 0);
    // Pieces apply in the order listed: where two overlap, the later one wins.
    for (const JsonValue& p : line.Find("pieces")->items) {
        const std::string kind = Text(p, "kind");
        const uint64_t at = Num(p, "at"), length = Num(p, "length");
        // A piece may end exactly at the end of the file: at 8 with length 8 fits 16 bytes, length
        // 9 does not. A piece that fails is skipped and the rest are still applied.
        if (at + length > out.size()) {
            problems->push_back(kind + " piece at " + std::to_string(at) + " runs past the file");
            continue;
        }
        if (kind == "copy") {
            const uint64_t present = Num(p, "present");
            // With nothing to copy the dump is not even looked up, and the range keeps what it
            // held.
            if (present == 0) continue;
            const Bytes& dump = dumps->Get(Text(p, "file"));
            const uint64_t from = Num(p, "from");
            // Fewer bytes may be present than the piece covers: with length 16 and present 10, ten
            // are copied and the last six keep what they held.
            if (from + present > dump.size() || present > length) {
                problems->push_back("copy from " + std::to_string(from) + " lies outside " + Text(p, "file"));
                continue;
            }
            std::copy(dump.begin() + static_cast<std::ptrdiff_t>(from),
                      dump.begin() + static_cast<std::ptrdiff_t>(from + present),
                      out.begin() + static_cast<std::ptrdiff_t>(at));
            // The test uses Find because Num would read a missing mask as 0 and clear the bytes.
            // The mask applies lowest byte first: 0xFF00 clears the first copied byte and keeps
            // the second.
            if (p.Find("and") != nullptr) {
                const uint64_t mask = Num(p, "and");
                for (uint64_t i = 0; i < present; ++i) out[at + i] &= static_cast<uint8_t>(mask >> (8 * i));
            }
        } else if (kind == "fill") {
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at), length, static_cast<uint8_t>(Num(p, "value")));
        } else if (kind == "number") {
            const uint64_t v = Num(p, "value");
            // Stored lowest byte first, so 258 becomes 02 01 00 00.
            for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
        } else if (kind == "ratio") {
            const Bytes& dump = dumps->Get(Text(p, "file"));
            const uint64_t n = Le32(dump, Num(p, "numerator_at")), d = Le32(dump, Num(p, "denominator_at"));
            // Thousandths, rounded down: 1 over 3 gives 333, stored as 4D 01. The 64-bit operands
            // keep the product from overflowing, and a zero denominator gives 0 instead of a
            // division by zero.
            const uint64_t v = d == 0 ? 0 : n * 1000 / d;
            out[at] = static_cast<uint8_t>(v);
            out[at + 1] = static_cast<uint8_t>(v >> 8);
        } else if (kind == "records") {
            const uint64_t first = Num(p, "first_record");
            // Each 32-byte record gets four bytes of FF and then its number, lowest byte first;
            // its other 24 bytes are left alone. With length 64 and first_record 5, the numbers 5
            // and 6 land at offsets 4 and 36.
            for (uint64_t r = 0; r * 32 < length; ++r) {
                for (int i = 0; i < 4; ++i) out[at + 32 * r + i] = 0xFF;
                for (int i = 0; i < 4; ++i) out[at + 32 * r + 4 + i] = static_cast<uint8_t>((first + r) >> (8 * i));
            }
        } else {
            // A kind added to the manifest must be added above too, or every piece of it is
            // reported here.
            problems->push_back("a piece of kind '" + kind + "'");
        }
    }
    return out;
}

// Every piece a bit chose names the word as dkcsm00.dmp holds it, and the
// copy the bit gives.
void CheckChoices(const JsonValue& line, DumpFiles* dumps, std::vector<std::string>* problems, size_t* fromSecond) {
    const JsonValue* allorgt = line.Find("rcft_allorgt");
    for (const JsonValue& p : line.Find("pieces")->items) {
        const std::string why = Text(p, "why"), copy = Text(p, "copy");
        // Counted before the checks, so a piece that fails one of them still counts.
        if (copy == "second") ++*fromSecond;
        if (p.Find("word") == nullptr) {
            if (copy == "second") problems->push_back("a second-copy piece without its bit");
            continue;
        }
        if (allorgt == nullptr || allorgt->type != JsonValue::Type::Object) {
            problems->push_back("a bit without the rcft_allorgt words");
            continue;
        }
        // Words are four bytes apart, so word 3 lies 12 bytes past the stated offset.
        const uint32_t word = Le32(dumps->Get("dkcsm00.dmp"), Num(*allorgt, "at") + 4 * Num(p, "word"));
        if (word != Num(p, "word_value")) problems->push_back("word " + std::to_string(Num(p, "word")) + " differs");
        // Bits count from the highest: bit 0 is 0x80000000 and bit 17 is 0x4000.
        const bool set = (word & (0x80000000u >> Num(p, "bit"))) != 0;
        if (Num(p, "mask") != (0x80000000u >> Num(p, "bit"))) problems->push_back("mask of the bit");
        // An empty copy passes, but a named one must agree with the bit: second when set, first
        // when clear.
        if (why == "bit set" && (!set || (!copy.empty() && copy != "second"))) problems->push_back("bit set");
        if (why == "bit clear" && (set || (!copy.empty() && copy != "first"))) problems->push_back("bit clear");
        if (why == "no second copy" && (copy != "first" || line.Find("second_copy")->type != JsonValue::Type::Null))
            problems->push_back("no second copy");
    }
}

// Parses the manifest and checks every line against its file; the number of
// pieces taken from a second copy.
size_t CheckManifest(const std::string& manifest, const std::string& out, const std::string& what) {
    DumpFiles dumps(out + "/dkc200/dump");
    std::istringstream in(manifest);
    std::set<std::string> named;
    size_t fromSecond = 0;
    for (std::string text; std::getline(in, text);) {
        JsonValue line;
        std::string error;
        // A line that does not parse adds no name, so the comparison of names at the end can fail
        // as well.
        if (!ParseJson(text, &line, &error)) {
            ADD_FAILURE() << what << ": not JSON: " << error << "\n" << text.substr(0, 400);
            continue;
        }
        const std::string name = Text(line, "name");
        SCOPED_TRACE(what + ": " + name);
        EXPECT_EQ(Num(line, "manifest"), 1u);
        EXPECT_TRUE(line.Find("written")->boolean);
        named.insert(name);
        const Bytes file = ReadFileBytes(out + "/" + name);
        EXPECT_EQ(file.size(), Num(line, "bytes"));
        std::vector<std::string> problems;
        const Bytes rebuilt = Rebuild(line, &dumps, &problems);
        CheckChoices(line, &dumps, &problems, &fromSecond);
        for (const std::string& p : problems) ADD_FAILURE() << p;
        if (rebuilt != file) {
            // When one of the two is a prefix of the other, this ends at the length of the
            // shorter.
            size_t at = 0;
            while (at < rebuilt.size() && at < file.size() && rebuilt[at] == file[at]) ++at;
            ADD_FAILURE() << "rebuilt from the manifest, the file differs from byte " << at;
        }
        EXPECT_EQ(Num(line, "dump_bytes") + Num(line, "other_bytes") + Num(line, "zero_bytes"), file.size());
    }
    std::set<std::string> files;
    for (const std::string& f : DirectoryNames(out + "/dkc200/config")) files.insert("dkc200/config/" + f);
    // Works in both directions: a configuration file without a line fails, and so does a line for
    // a file that is not in the directory.
    EXPECT_EQ(named, files) << what;
    return fromSecond;
}

struct Demo {
    uint32_t family, model;
};
constexpr Demo kDemos[] = {{1, 5}, {2, 5}, {3, 0}, {4, 5}};

void CheckDemoManifests(bool withImages) {
    for (const Demo& d : kDemos) {
        const std::string what = "demo " + std::to_string(d.family) + "/" + std::to_string(d.model);
        // A fresh directory for each demo, so that no conversion meets the output of the one
        // before.
        TempDir dir;
        BuildDemoContainer(d.family, d.model, withImages).WriteTo(dir / "demo.dmp");
        const ToolRun run = Tool({"-i", dir / "demo.dmp", "-d", dir / "out", "-nodisp", "--manifest", dir / "m.jsonl"});
        // Without its images the Veskar4C demo names an SM dump incomplete (3), as without --manifest.
        EXPECT_TRUE(run.status == 0 || (run.status == 3 && !withImages)) << what << run.err;
        // The dkcprp.dat of every demo comes from its second copy.
        EXPECT_GT(CheckManifest(ReadTextFile(dir / "m.jsonl"), dir / "out", what), 0u) << what;
    }
}

}  // namespace
}  // namespace kelvotest
