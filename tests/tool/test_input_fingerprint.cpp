// Every report of kelvotool names its input by size and SHA-256: the digest
// sha256sum gives for the same file, whether the dump came from the file or
// through a pipe, and whatever the split read, sought over or searched.
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "ContainerBuilder.h"
#include "DamagedDumps.h"
#include "JsonRead.h"
#include "ToolRun.h"

using namespace kelvotest;

namespace {
std::string Sha256sum(const std::string& path) {
    FILE* p = popen(("sha256sum " + Quote(path)).c_str(), "r");
    if (p == nullptr) return std::string();
    char digest[65] = "";
    const bool read = std::fscanf(p, "%64s", digest) == 1;
    pclose(p);
    return read ? digest : "";
}

ToolRun RunTool(const std::string& dump, bool pipe, const std::vector<std::string>& args) {
    TempDir io("io");
    std::string command = (pipe ? "cat " + Quote(dump) + " | " : std::string()) + Quote(KELVOTOOL_PATH) + " -i " +
                          (pipe ? std::string("-") : Quote(dump));
    for (const std::string& a : args) command += " " + Quote(a);
    command += " >" + Quote(io / "out") + " 2>" + Quote(io / "err") + (pipe ? "" : " </dev/null");
    const int st = std::system(("sh -c " + Quote(command)).c_str());
    return ToolRun{WIFEXITED(st) ? WEXITSTATUS(st) : -1, ReadTextFile(io / "out"), ReadTextFile(io / "err")};
}

// container.sha256 of a document, "null" when null.
std::string DocumentSha(const ToolRun& run) {
    JsonValue doc;
    std::string error;
    if (!ParseJson(run.out, &doc, &error) || doc.Find("container") == nullptr) return "no document: " + error;
    const JsonValue* sha = doc.Find("container")->Find("sha256");
    if (sha == nullptr) return "no sha256";
    return sha->type == JsonValue::Type::Null ? "null" : sha->text;
}

// Records of an SM dump with a data header that cannot be read between them:
// the split stops there, --salvage searches on past it.
ContainerBuilder DamagedInTheMiddle() {
    ContainerBuilder c(2, 5);
    c.Add(DkcRecord(0x11, 0, 0, 1, Pattern(5000, 1)));
    Record bad = DkcRecord(0x11, 0, 0, 2, Pattern(3000, 2));
    bad.overrideDataSize = true;
    bad.dataSize = 100;
    c.Add(bad);
    c.Add(DkcRecord(0x11, 0, 0, 3, Pattern(4000, 3), Compression::Stored, true));
    c.Add(FinalReport());
    return c;
}

struct Case {
    std::string name;
    ContainerBuilder container;
    std::vector<std::string> args;
    bool pipeKnown;  // a pipe is read to its end
    int status;      // of the conversion
};
}  // namespace

TEST(KelvotoolFingerprint, EveryReportCarriesTheSha256OfTheWholeInput) {
    const std::vector<Case> cases = {
        {"whole", WholeDump(), {}, true, 0},
        // The payloads of the other types are sought over in a file, dropped in a pipe.
        {"only SM", WholeDump(), {"-sm"}, true, 0},
        {"salvaged", DamagedInTheMiddle(), {"--salvage"}, true, 3},
        // A file is hashed to its end; the rest of a pipe is never read.
        {"stopped early", DamagedInTheMiddle(), {}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string dump = dir / "c.dmp";
        c.container.WriteTo(dump);
        const std::string sha = Sha256sum(dump);
        ASSERT_EQ(sha.size(), 64u);
        const std::string size = std::to_string(ReadFileBytes(dump).size());

        for (const bool pipe : {false, true}) {
            SCOPED_TRACE(pipe ? "pipe" : "file");
            const std::string want = !pipe || c.pipeKnown ? sha : "null";
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"-d", dir / (pipe ? "pj" : "fj"), "--json"});
            EXPECT_EQ(DocumentSha(RunTool(dump, pipe, args)), want);
            for (const char* mode : {"--list", "--verify"}) {
                std::vector<std::string> reading = c.args;
                reading.insert(reading.end(), {mode, "--json"});
                EXPECT_EQ(DocumentSha(RunTool(dump, pipe, reading)), want) << mode;
            }

            // The summary's line, and the manifest's.
            args = c.args;
            args.insert(args.end(), {"-d", dir / (pipe ? "pt" : "ft"), "--manifest", dir / "m.jsonl"});
            const ToolRun text = RunTool(dump, pipe, args);
            EXPECT_EQ(text.status, c.status) << text.err;
            const std::string line = want == "null" ? "  input SHA-256 not known: the input was not read to its end\n"
                                                    : "  input " + size + " bytes, SHA-256 " + sha + "\n";
            EXPECT_NE(text.err.find("Summary:\n"), std::string::npos) << text.err;
            EXPECT_NE(text.err.find(line), std::string::npos) << text.err;
            // Every manifest line names the input (a conversion that stopped has none).
            const std::string name = pipe ? "-" : dump;
            const std::string input =
                "\"input\":{\"name\":\"" + name + "\",\"bytes\":" + size + ",\"sha256\":\"" + sha + "\"}}";
            std::istringstream manifest(ReadTextFile(dir / "m.jsonl"));
            size_t lines = 0;
            for (std::string l; std::getline(manifest, l); ++lines)
                EXPECT_EQ(l.substr(l.size() - std::min(l.size(), input.size())), input);
            EXPECT_EQ(lines != 0, c.status != 1) << lines;
        }
    }
}
