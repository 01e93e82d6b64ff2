// kelvotool --salvage on demo dumps damaged where the library stops: what
// lies outside the damage comes out as a clean conversion makes it.
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ContainerBuilder.h"
#include "DemoContainer.h"
#include "JsonRead.h"
#include "ToolRun.h"

using namespace kelvotest;

namespace {
uint32_t Field(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}
void SetField(Bytes* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Where each data record of a container begins.
std::vector<size_t> RecordOffsets(const Bytes& b) {
    std::vector<size_t> offsets;
    for (size_t at = 64; at + 192 <= b.size(); at += 32 + Field(b, at + 40)) offsets.push_back(at);
    return offsets;
}

// The record of an SM dump with that sequence number.
size_t SmRecord(const Bytes& b, uint32_t sm, uint32_t seq) {
    for (size_t at : RecordOffsets(b))
        if (Field(b, at + 36) == 1 && Field(b, at + 64) == 0x11 && Field(b, at + 68) == sm && Field(b, at + 80) == seq)
            return at;
    return 0;
}

ToolRun RunTool(const std::string& dump, bool pipe, const std::vector<std::string>& args) {
    TempDir io("io");
    std::string command = std::string(pipe ? "cat " + Quote(dump) + " | " : "") + Quote(KELVOTOOL_PATH) + " -i " +
                          (pipe ? std::string("-") : Quote(dump));
    for (const std::string& a : args) command += " " + Quote(a);
    command += " >" + Quote(io / "out") + " 2>" + Quote(io / "err") + (pipe ? "" : " </dev/null");
    const int st = std::system(("sh -c " + Quote(command)).c_str());
    return ToolRun{WIFEXITED(st) ? WEXITSTATUS(st) : -1, ReadTextFile(io / "out"), ReadTextFile(io / "err")};
}

std::string LastLine(const std::string& text) {
    const size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return std::string();
    const size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// The files of a JSON report ("files" or "config") by name, with their damage.
std::map<std::string, size_t> Damage(const JsonValue& doc, const char* list) {
    std::map<std::string, size_t> files;
    for (const JsonValue& f : doc.Find(list)->items) files[f.Find("name")->text] = f.Find("damage")->items.size();
    return files;
}
}  // namespace

TEST(KelvotoolSalvage, WhatLiesOutsideTheDamageIsAsACleanConversionMakesIt) {
    TempDir dir;
    const Bytes clean = BuildDemoContainer(2, 5).Build();
    const std::vector<size_t> records = RecordOffsets(clean);
    ASSERT_GT(records.size(), 10u);
    WriteFileBytes(dir / "clean.dmp", clean);
    ASSERT_EQ(RunTool(dir / "clean.dmp", false, {"-d", dir / "clean", "-nodisp"}).status, 0);

    struct Case {
        const char* name;
        Bytes container;
        std::set<std::string> damaged;  // dump files that lack what lay in the damage
        const char* named;              // how the summary names the damage
        int without;                    // exit status without --salvage
    };
    std::vector<Case> cases;
    {
        Bytes b = clean;
        SetField(&b, SmRecord(b, 0, 10) + 40, 5);  // DataSize below its header
        cases.push_back(
            {"bad header in an SM stream", b, {"dkc200/dump/dkcsm00.dmp"}, "no record could be read in", 1});
    }
    {
        Bytes b = clean;
        SetField(&b, records.back() + 40, 3);  // the final report, after every dump file is complete
        cases.push_back({"bad header in the final record", b, {}, "no record could be read in", 1});
    }
    {
        // A second file header between two records.
        Bytes b(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(records[5]));
        b.insert(b.end(), clean.begin(), clean.begin() + 64);
        b.insert(b.end(), clean.begin() + static_cast<std::ptrdiff_t>(records[5]), clean.end());
        cases.push_back({"second file header inside", b, {}, "no record could be read in 64 bytes", 1});
    }
    {
        // 3 MiB that hold no record between two records: the search window moves on.
        Bytes b(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(records[5]));
        const Bytes junk = Pattern(3u << 20, 77);
        b.insert(b.end(), junk.begin(), junk.end());
        b.insert(b.end(), clean.begin() + static_cast<std::ptrdiff_t>(records[5]), clean.end());
        cases.push_back({"3 MiB of no records inside", b, {}, "no record could be read in 3145728 bytes", 1});
    }
    {
        // Cut 100 bytes into the payload of the last SM 00 record but one.
        const size_t at = SmRecord(clean, 0, 34);
        Bytes b(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(at + 192 + 100));
        std::set<std::string> after;
        for (size_t r : records)
            if (r >= at && Field(clean, r + 36) == 1 && Field(clean, r + 64) == 0x11) {
                char name[64];
                std::snprintf(name, sizeof(name), "dkc200/dump/dkcsm%02x.dmp", Field(clean, r + 68));
                after.insert(name);
            }
        cases.push_back({"cut inside a record", b, after, "the system dump is cut off", 1});
    }
    for (const Case& c : cases) {
        WriteFileBytes(dir / "c.dmp", c.container);
        for (const bool pipe : {false, true}) {
            const std::string what = std::string(c.name) + (pipe ? " (pipe)" : " (file)");
            const std::string plain = dir / (std::string("plain") + (pipe ? "p" : "f"));
            const ToolRun without = RunTool(dir / "c.dmp", pipe, {"-d", plain, "-nodisp"});
            EXPECT_EQ(without.status, c.without) << what << without.err;
            EXPECT_EQ(LastLine(without.err),
                      "kelvotool: --salvage converts what the damaged system dump still holds after the damage")
                << what;

            const std::string out = dir / (std::string("salvaged") + (pipe ? "p" : "f"));
            const ToolRun text = RunTool(dir / "c.dmp", pipe, {"-d", out + "t", "-nodisp", "--salvage"});
            EXPECT_EQ(text.status, 3) << what << text.err;
            EXPECT_NE(text.err.find(c.named), std::string::npos) << what << text.err;

            const ToolRun json = RunTool(dir / "c.dmp", pipe, {"-d", out, "--salvage", "--json"});
            EXPECT_EQ(json.status, 3) << what << json.err;
            JsonValue doc;
            std::string error;
            ASSERT_TRUE(ParseJson(json.out, &doc, &error)) << what << error;
            // The report names the damage the same way.
            bool named = doc.Find("container")->Find("cut")->boolean;
            for (const JsonValue& d : doc.Find("container")->Find("damage")->items)
                named = named || d.text.find(c.named) != std::string::npos;
            EXPECT_TRUE(named) << what << json.out.substr(0, 600);
            // --verify and --list go past the damage the same way, and name it.
            if (std::string(c.name) != "cut inside a record") {
                const ToolRun verify = RunTool(dir / "c.dmp", pipe, {"--verify", "--salvage"});
                EXPECT_EQ(verify.status, 1) << what;
                EXPECT_NE(verify.out.find(c.named), std::string::npos) << what << verify.out;
                const ToolRun list = RunTool(dir / "c.dmp", pipe, {"--list", "--salvage"});
                EXPECT_EQ(list.status, 0) << what;
                EXPECT_NE(list.out.find(c.named), std::string::npos) << what << list.out;
            }
            std::set<std::string> damaged;
            for (const auto& f : Damage(doc, "files")) {
                if (f.second != 0) {
                    damaged.insert(f.first);
                    continue;
                }
                EXPECT_EQ(ReadFileBytes(out + "/" + f.first), ReadFileBytes(dir / ("clean/" + f.first)))
                    << what << ": " << f.first;
            }
            for (const std::string& name : damaged) EXPECT_EQ(c.damaged.count(name), 1u) << what << ": " << name;
            // A configuration file not named damaged was cut from whole SM dumps.
            size_t config = 0;
            for (const auto& f : Damage(doc, "config")) {
                if (f.second != 0) continue;
                ++config;
                EXPECT_EQ(ReadFileBytes(out + "/" + f.first), ReadFileBytes(dir / ("clean/" + f.first)))
                    << what << ": " << f.first;
            }
            EXPECT_GT(config, 1u) << what;
        }
    }
}
