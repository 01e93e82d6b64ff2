// kelvotool --compare: demo dumps of one controller before and after a
// change name exactly that change, in the report and in the document; a dump
// is the same as itself and as its own output directory; units and runs of a
// changed file; refusals, failures and interrupts leave nothing behind.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ContainerBuilder.h"
#include "DemoContainer.h"
#include "DigestPieces.h"
#include "JsonRead.h"
#include "ManPageSchema.h"
#include "ToolRun.h"
#include "common/Sha256.h"
#include "tool/Compare.h"
#include "tool/ConfigManifest.h"

using namespace kelvotest;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What a report names: "only in A: <name>", "differ: <name>", "changed: <name>" and each unit line's head.
std::set<std::string> Named(const std::string& report) {
    std::set<std::string> named;
    for (const std::string& line : Lines(report)) {
        for (const char* head : {"  only in A: ", "  only in B: ", "  differ: ", "  changed: "}) {
            if (line.rfind(head, 0) != 0) continue;
            const std::string rest = line.substr(2);
            named.insert(rest.substr(0, rest.find_first_of(" :", rest.find(": ") + 2)));
        }
        if (line.rfind("    block", 0) == 0 || line.rfind("    record", 0) == 0 || line.rfind("    entr", 0) == 0 ||
            line.rfind("    bytes", 0) == 0) {
            std::string unit = line.substr(4, line.find_first_of("(:") - 4);
            while (unit.back() == ' ') unit.pop_back();
            named.insert("unit " + unit);
        }
    }
    return named;
}

JsonValue Document(const ToolRun& run, const std::string& what) {
    const JsonValue doc = CheckedDocument(run, what, "COMPARISON");
    if (doc.type == JsonValue::Type::Object) {
        EXPECT_EQ(doc.Find("mode")->text, "compare") << what;
    }
    return doc;
}

// What a document names, in the words of Named.
std::set<std::string> Named(const JsonValue& doc) {
    std::set<std::string> named;
    for (const char* tree : {"dump_files", "config_files"}) {
        const JsonValue& t = *doc.Find(tree);
        for (const char* side : {"only_a", "only_b"})
            for (const JsonValue& n : t.Find(side)->items)
                named.insert(std::string(side == std::string("only_a") ? "only in A: " : "only in B: ") + n.text);
        for (const JsonValue& f : t.Find("changed")->items) {
            named.insert(std::string(tree == std::string("dump_files") ? "differ: " : "changed: ") +
                         f.Find("name")->text);
            if (f.Find("units") == nullptr) continue;
            for (const JsonValue& u : f.Find("units")->items) {
                const std::string unit = u.Find("unit")->text;
                const int first = static_cast<int>(u.Find("first")->number);
                const int last = static_cast<int>(u.Find("last")->number);
                named.insert(first == last
                                 ? "unit " + unit + " " + std::to_string(first)
                                 : "unit " + unit + "s " + std::to_string(first) + "-" + std::to_string(last));
            }
        }
    }
    return named;
}

const JsonValue* ChangedConfigFile(const JsonValue& doc, const std::string& name) {
    for (const JsonValue& f : doc.Find("config_files")->Find("changed")->items)
        if (f.Find("name")->text == name) return &f;
    return nullptr;
}

// The closing line for the files a report names, of the files the document counts.
std::string ClosingLine(const std::set<std::string>& named, const JsonValue& doc) {
    uint64_t config = 0, dump = 0;
    for (const std::string& n : named) {
        if (n.rfind("unit ", 0) == 0) continue;
        (Contains(n, "dkc200/config/") ? config : dump) += 1;
    }
    const auto part = [](uint64_t differ, uint64_t total, const char* noun) {
        return std::to_string(differ) + " of " + std::to_string(total) + " " + noun + (total == 1 ? "" : "s") +
               (differ == 1 ? " differs" : " differ");
    };
    return part(config, static_cast<uint64_t>(doc.Find("config_files")->Find("total")->number), "configuration file") +
           "; " + part(dump, static_cast<uint64_t>(doc.Find("dump_files")->Find("total")->number), "dump file") + ".\n";
}

}  // namespace

TEST(KelvotoolCompare, TheClosingLineCountsInGoodEnglish) {
    struct Case {
        size_t configDiffer, configTotal, dumpDiffer, dumpTotal;
        const char* line;
    };
    const Case cases[] = {
        {0, 950, 0, 15, "0 of 950 configuration files differ; 0 of 15 dump files differ."},
        {3, 950, 1, 15, "3 of 950 configuration files differ; 1 of 15 dump files differs."},
        {1, 950, 2, 15, "1 of 950 configuration files differs; 2 of 15 dump files differ."},
        {1, 1, 0, 1, "1 of 1 configuration file differs; 0 of 1 dump file differ."},
    };
    for (const Case& c : cases) {
        Comparison cmp;
        cmp.config.total = c.configTotal;
        cmp.dump.total = c.dumpTotal;
        for (size_t i = 0; i < c.configDiffer; ++i)
            cmp.config.onlyIn[0].push_back("dkc200/config/t" + std::to_string(i));
        for (size_t i = 0; i < c.dumpDiffer; ++i) cmp.dump.onlyIn[1].push_back("dkc200/dump/d" + std::to_string(i));
        CompareSide a, b;
        a.label = "A";
        b.label = "B";
        const std::vector<std::string> lines = Lines(CompareText(a, b, cmp));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.line);
    }
}

// Each change of the demo dump, and none: the report and the document name it
// and nothing else (the SM dump that holds the table differs with it).
TEST(KelvotoolCompare, EachChangeOfTheDemoIsNamedAndNothingElse) {
    TempDir dir;
    BuildDemoContainer(2, 5).WriteTo(dir / "before.dmp");
    struct Case {
        const char* changes;  // empty: the same dump
        int status;
        std::set<std::string> named;
    };
    const Case cases[] = {
        {"", 0, {}},
        {"records",
         1,
         {"differ: dkc200/dump/dkcsm00.dmp", "changed: dkc200/config/hsemut.dat", "unit blocks 2-3", "unit block 9"}},
        {"secondcopy", 1, {"differ: dkc200/dump/dkcsm00.dmp", "changed: dkc200/config/hdevprp1.dat", "unit block 1"}},
        {"missing", 1, {"differ: dkc200/dump/dkcsm00.dmp", "only in A: dkc200/config/lmcpt.dat"}},
        {"damaged", 3, {"differ: dkc200/dump/lcp00.dmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("changed=") + c.changes);
        std::string after = dir / "before.dmp";
        if (c.changes[0] != '\0') {
            DemoChanges changes;
            ASSERT_TRUE(changes.Parse(c.changes));
            after = dir / (std::string(c.changes) + ".dmp");
            BuildDemoContainer(2, 5, false, changes).WriteTo(after);
        }
        const ToolRun text = Tool({"--compare", dir / "before.dmp", after}, "TMPDIR=" + Quote(dir / ""));
        EXPECT_EQ(text.status, c.status) << text.err;
        EXPECT_EQ(Named(text.out), c.named) << text.out;
        const ToolRun json = Tool({"--compare", dir / "before.dmp", after, "--json"}, "TMPDIR=" + Quote(dir / ""));
        EXPECT_EQ(json.status, c.status) << json.err;
        std::string err = text.err;
        const size_t above = err.find("(see above)");
        if (above != std::string::npos) err.replace(above, 11, "(see the report)");
        EXPECT_EQ(json.err, err);
        const JsonValue doc = Document(json, c.changes);
        if (doc.type != JsonValue::Type::Object) continue;
        EXPECT_EQ(Named(doc), c.named);
        // The closing line counts them; the same dump gives nothing else.
        const std::vector<std::string> lines = Lines(text.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back() + "\n", ClosingLine(c.named, doc)) << text.out;
        if (c.status == 0) {
            EXPECT_EQ(text.out, ClosingLine({}, doc));
            EXPECT_EQ(text.err, "");
        }
        // The damage is named in the report and the document, as its conversion names it.
        const JsonValue& b = doc.Find("sides")->items[1];
        EXPECT_EQ(b.Find("damaged")->boolean, c.status == 3);
        if (c.status == 3) {
            const std::string damage = "dkc200/dump/lcp00.dmp: 1 record stands empty";
            EXPECT_TRUE(Contains(text.out, "   damaged: " + damage)) << text.out;
            ASSERT_EQ(b.Find("damage")->items.size(), 1u);
            EXPECT_EQ(b.Find("damage")->items[0].text.rfind(damage, 0), 0u);
            EXPECT_TRUE(Contains(text.err, "kelvotool: B is damaged: the comparison is of what could be delivered"))
                << text.err;
            EXPECT_FALSE(Contains(text.err, "see the report)\nkelvotool: B")) << "the conversion's own line";
        }
        // Nothing of the temporary conversions stays.
        for (const std::string& e : DirectoryNames(dir / "")) EXPECT_EQ(e.find("kelvotool-compare"), std::string::npos);
    }
    // Where B took block 1 of rcft_fxhdvt from: its second copy, the bit that chose it set.
    DemoChanges moved;
    moved.secondCopy = true;
    BuildDemoContainer(2, 5, false, moved).WriteTo(dir / "moved.dmp");
    const ToolRun json = Tool({"--compare", dir / "before.dmp", dir / "moved.dmp", "--json"});
    const JsonValue doc = Document(json, "moved");
    const JsonValue* file = ChangedConfigFile(doc, "dkc200/config/hdevprp1.dat");
    ASSERT_NE(file, nullptr) << json.out;
    EXPECT_EQ(file->Find("table")->text, "rcft_fxhdvt");
    EXPECT_EQ(file->Find("eyecatcher")->text, "RCF FXHDV G0");
    EXPECT_EQ(file->Find("row")->number, 1);
    const JsonValue& unit = file->Find("units")->items.at(0);
    const JsonValue& a = unit.Find("sources")->items.at(0);
    const JsonValue& b = unit.Find("sources")->items.at(1);
    EXPECT_EQ(a.Find("copy")->text, "first");
    EXPECT_EQ(a.Find("why")->text, "bit clear");
    EXPECT_EQ(b.Find("copy")->text, "second");
    EXPECT_EQ(b.Find("why")->text, "bit set");
    for (const JsonValue* s : {&a, &b}) {
        EXPECT_EQ(s->Find("word")->number, 3);
        EXPECT_EQ(s->Find("bit")->number, 17);
        EXPECT_EQ(s->Find("file")->text, "dkcsm00.dmp");
    }
    EXPECT_EQ(static_cast<uint64_t>(b.Find("word_value")->number) & 0x4000u, 0x4000u);
    EXPECT_NE(a.Find("from")->number, b.Find("from")->number);
}

// A dump and its own converted output directory (with or without its
// manifest), and -d keeping both conversions, which compare as directories too.
TEST(KelvotoolCompare, ADumpIsItsOwnOutputDirectory) {
    TempDir dir;
    BuildDemoContainer(2, 5).WriteTo(dir / "demo.dmp");
    DemoChanges changes;
    changes.records = true;
    BuildDemoContainer(2, 5, false, changes).WriteTo(dir / "after.dmp");
    ASSERT_EQ(Tool({"-i", dir / "demo.dmp", "-d", dir / "plain", "-nodisp"}).status, 0);
    const ToolRun manifest =
        Tool({"-i", dir / "demo.dmp", "-d", dir / "noted", "-nodisp", "--manifest", dir / "noted/manifest.jsonl"});
    ASSERT_EQ(manifest.status, 0) << manifest.err;
    for (const char* out : {"plain", "noted"}) {
        const ToolRun r = Tool({"--compare", dir / "demo.dmp", dir / out});
        EXPECT_EQ(r.status, 0) << out << r.out << r.err;
        EXPECT_EQ(Lines(r.out).size(), 1u) << r.out;
        const ToolRun j = Tool({"--compare", dir / out, dir / "demo.dmp", "--json"});
        const JsonValue doc = Document(j, out);
        if (doc.type != JsonValue::Type::Object) continue;
        const JsonValue& side = doc.Find("sides")->items[0];
        EXPECT_EQ(side.Find("kind")->text, "directory");
        EXPECT_EQ(side.Find("provenance")->boolean, std::string(out) == "noted");
        EXPECT_EQ(side.Find("exit_status")->type, JsonValue::Type::Null);
    }
    // Kept with -d: dkc200 trees with their manifests, which compare as the dumps did.
    const ToolRun kept = Tool({"--compare", dir / "demo.dmp", dir / "after.dmp", "-d", dir / "kept"});
    EXPECT_EQ(kept.status, 1) << kept.err;
    EXPECT_TRUE(Contains(kept.out, "A: " + dir / "demo.dmp" + ": system dump of controller model 11, converted into " +
                                       dir / "kept/a\n"))
        << kept.out;
    const ToolRun again = Tool({"--compare", dir / "kept/a", dir / "kept/b"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(Named(again.out), Named(kept.out));
    EXPECT_EQ(again.out.substr(again.out.find("Dump files:")), kept.out.substr(kept.out.find("Dump files:")));
    // Without B's manifest its bytes are told as such; A's pieces still give the units.
    ASSERT_EQ(std::remove((dir / "kept/b/manifest.jsonl").c_str()), 0);
    const ToolRun bare = Tool({"--compare", dir / "kept/a", dir / "kept/b"});
    EXPECT_EQ(Named(bare.out), Named(kept.out));
    EXPECT_TRUE(Contains(bare.out, "      B: no manifest\n")) << bare.out;
    // A second run into the same -d is refused before anything is made.
    const ToolRun twice = Tool({"--compare", dir / "demo.dmp", dir / "after.dmp", "-d", dir / "kept"});
    EXPECT_EQ(twice.status, 2);
    EXPECT_EQ(twice.err, "kelvotool: --compare " + dir / "kept/a" +
                             ": already holds a dkc200 tree (-d names where both conversions are kept)\n");
}

// Refusals and failed conversions: status 2, one line saying why, no document
// for a refusal, and no temporary directory left.
// A side read from standard input is "-", as given, with the model its header gives.
TEST(KelvotoolCompare, StandardInputIsTheSideNamedDash) {
    TempDir dir;
    BuildDemoContainer(2, 5).WriteTo(dir / "demo.dmp");
    for (const bool json : {false, true}) {
        const std::string command = "cat " + Quote(dir / "demo.dmp") + " | " + Quote(KELVOTOOL_PATH) + " --compare - " +
                                    Quote(dir / "demo.dmp") + (json ? " --json" : "") + " -lcp >" + Quote(dir / "out") +
                                    " 2>" + Quote(dir / "err");
        const int st = std::system(command.c_str());
        const ToolRun r{WIFEXITED(st) ? WEXITSTATUS(st) : -1, ReadTextFile(dir / "out"), ReadTextFile(dir / "err")};
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(Contains(r.out + r.err, "/dev/stdin")) << r.out << r.err;
        if (!json) continue;
        const JsonValue doc = Document(r, "stdin");
        if (doc.type != JsonValue::Type::Object) continue;
        const JsonValue& a = doc.Find("sides")->items[0];
        EXPECT_EQ(a.Find("input")->text, "-");
        ASSERT_EQ(a.Find("model")->type, JsonValue::Type::Integer) << r.out;
        EXPECT_EQ(a.Find("model")->number, doc.Find("sides")->items[1].Find("model")->number);
    }
    // Told when they differ: the side line names it "-" with its model.
    BuildDemoContainer(2, 5, false,
                       [] {
                           DemoChanges c;
                           c.damagedRecord = true;
                           return c;
                       }())
        .WriteTo(dir / "damaged.dmp");
    const std::string command = "cat " + Quote(dir / "damaged.dmp") + " | " + Quote(KELVOTOOL_PATH) + " --compare - " +
                                Quote(dir / "demo.dmp") + " -lcp >" + Quote(dir / "out") + " 2>&1";
    const int st = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, 3);
    const std::string out = ReadTextFile(dir / "out");
    EXPECT_TRUE(Contains(out, "A: -: system dump of controller model ")) << out;
    EXPECT_FALSE(Contains(out, "/dev/stdin")) << out;
}

// demo.dmp in dir, and cut.dmp: its first 30000 bytes, cut inside a record.
void WriteDemoAndCut(const TempDir& dir) {
    BuildDemoContainer(2, 5).WriteTo(dir / "demo.dmp");
    const Bytes whole = ReadFileBytes(dir / "demo.dmp");
    WriteFileBytes(dir / "cut.dmp", Bytes(whole.begin(), whole.begin() + 30000));
}

TEST(KelvotoolCompare, RefusalsAndFailuresAreStatusTwoAndLeaveNothing) {
    TempDir dir;
    TempDir tmp("tmp");
    WriteDemoAndCut(dir);
    WriteFileBytes(dir / "text.dmp", Bytes(300, 'x'));
    mkdir((dir / "empty").c_str(), 0755);
    ASSERT_EQ(std::system(("mkdir -p " + Quote(dir / "filed/a")).c_str()), 0);
    WriteFileBytes(dir / "filed/a/dkc200", Bytes());
    struct Case {
        std::vector<std::string> args;
        std::string err;  // a line the error holds
    };
    const Case cases[] = {
        {{"--compare", dir / "demo.dmp"}, "kelvotool: --compare needs two system dumps or output directories\n"},
        {{"--compare", dir / "demo.dmp", dir / "demo.dmp", "-i", dir / "demo.dmp"},
         "kelvotool: -i cannot be given with --compare\n"},
        {{"--compare", dir / "demo.dmp", dir / "demo.dmp", "--manifest", dir / "m"},
         "kelvotool: --manifest cannot be given with --compare\n"},
        {{"--compare", dir / "demo.dmp", dir / "demo.dmp", "--list"},
         "kelvotool: --compare cannot be given with --list or --verify\n"},
        {{"--compare", "-", "-"}, "kelvotool: --compare -: standard input can be read once, for one side only\n"},
        {{"--compare", dir / "demo.dmp", dir / "empty"},
         "kelvotool: --compare " + dir / "empty" +
             ": a directory without a dkc200 tree (neither a system dump nor an output directory)\n"},
        // A side that cannot be converted is refused before either is, and named as a side.
        {{"--compare", dir / "demo.dmp", dir / "missing.dmp"},
         "kelvotool: --compare B (" + dir / "missing.dmp" + "): No such file or directory\n"},
        {{"--compare", dir / "demo.dmp", dir / "missing.dmp", "-d", dir / "kept"},
         "kelvotool: --compare B (" + dir / "missing.dmp" + "): No such file or directory\n"},
        {{"--compare", dir / "text.dmp", dir / "demo.dmp"},
         "kelvotool: --compare A (" + dir / "text.dmp" +
             "): The specified file is not system dump file.: no system dump file header\n"},
        {{"--compare", dir / "demo.dmp", dir / "demo.dmp", "-d", dir / "filed"},
         "kelvotool: --compare A (" + dir / "demo.dmp" + "): " + dir / "filed/a/dkc200" +
             " is a file, not a directory\n"},
        {{"--compare", dir / "cut.dmp", dir / "demo.dmp"},
         "kelvotool: Failed to read the file.: " + dir / "cut.dmp" + ": the file ends inside a record (cut off)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ToolRun r = Tool(c.args, "TMPDIR=" + Quote(tmp / ""));
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(Contains(r.err, c.err)) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(DirectoryNames(tmp / ""), std::vector<std::string>()) << "left in TMPDIR";
        if (std::find(c.args.begin(), c.args.end(), "-i") == c.args.end()) {
            EXPECT_FALSE(Contains(r.err, "-i ")) << "no -i was given: " << r.err;
        }
    }
    struct stat st;
    EXPECT_NE(stat((dir / "kept").c_str(), &st), 0) << "a side was converted before B was refused";
    EXPECT_EQ(DirectoryNames(dir / "filed/a"), std::vector<std::string>{"dkc200"});
    // A failed conversion still gives a document that says so.
    std::vector<std::string> args = {"--compare", dir / "cut.dmp", dir / "demo.dmp", "--json"};
    const ToolRun r = Tool(args, "TMPDIR=" + Quote(tmp / ""));
    EXPECT_EQ(r.status, 2);
    const JsonValue doc = Document(r, "cut");
    if (doc.type == JsonValue::Type::Object) {
        EXPECT_EQ(doc.Find("error")->text, "--compare: A (" + dir / "cut.dmp" + ") could not be converted");
    }
}

// A dump whose reading stops at damage: --compare says --salvage goes past it,
// and with --salvage compares what the dump still holds, the side named damaged.
TEST(KelvotoolCompare, SalvageGoesPastTheDamageOfASide) {
    TempDir dir;
    TempDir tmp("tmp");
    WriteDemoAndCut(dir);
    const ToolRun plain = Tool({"--compare", dir / "cut.dmp", dir / "demo.dmp"}, "TMPDIR=" + Quote(tmp / ""));
    EXPECT_EQ(plain.status, 2) << plain.err;
    EXPECT_TRUE(Contains(plain.err, "kelvotool: --salvage converts what the damaged system dump still holds"))
        << plain.err;
    const ToolRun salvaged =
        Tool({"--compare", dir / "cut.dmp", dir / "demo.dmp", "--salvage"}, "TMPDIR=" + Quote(tmp / ""));
    EXPECT_EQ(salvaged.status, 3) << salvaged.err;
    EXPECT_TRUE(Contains(salvaged.err, "kelvotool: A is damaged")) << salvaged.err;
    EXPECT_EQ(DirectoryNames(tmp / ""), std::vector<std::string>()) << "left in TMPDIR";
}

// A stop signal sent to kelvotool reaches the conversion it runs, which stops
// at its next boundary; the temporary directory goes and the status says which.
TEST(KelvotoolCompare, AStopSignalStopsTheRunningConversion) {
    TempDir dir;
    TempDir tmp("tmp");
    BuildDemoContainer(2, 5).WriteTo(dir / "demo.dmp");
    const Bytes dump = ReadFileBytes(dir / "demo.dmp");
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    const std::string err = dir / "err";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        close(in[1]);
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDERR_FILENO);
        const int outFd = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(outFd, STDOUT_FILENO);
        setenv("TMPDIR", (tmp / "").c_str(), 1);
        execl(KELVOTOOL_PATH, "kelvotool", "--compare", "-", (dir / "demo.dmp").c_str(), "--json", nullptr);
        _exit(127);
    }
    close(in[0]);
    // The first half of A, then a stop while its conversion waits for more:
    // once A's first dump file is begun in the temporary directory.
    ASSERT_EQ(write(in[1], dump.data(), dump.size() / 2), static_cast<ssize_t>(dump.size() / 2));
    const auto begun = [&] {
        for (const std::string& name : DirectoryNames(tmp / ""))
            if (!DirectoryNames(tmp / (name + "/a/dkc200/dump")).empty()) return true;
        return false;
    };
    const auto start = std::chrono::steady_clock::now();
    while (!begun() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) usleep(10000);
    const bool converting = begun();
    kill(pid, converting ? SIGTERM : SIGKILL);
    // The pipe stays open until the tool ends, or gives up after 3 s: a stop must not wait for more input.
    int status = 0;
    const auto signalled = std::chrono::steady_clock::now();
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() - signalled < std::chrono::seconds(3)) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) usleep(10000);
    }
    close(in[1]);
    if (!ended) waitpid(pid, &status, 0);
    ASSERT_TRUE(converting) << "A's conversion never began a dump file:\n" << ReadTextFile(err);
    EXPECT_TRUE(ended) << "the stop waited for more input";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 143) << ReadTextFile(err);
    // Both sides convert at once: B may still be converting too.
    const std::string said = ReadTextFile(err);
    EXPECT_TRUE(Contains(said, "kelvotool: interrupted by SIGTERM; the comparison stopped while converting A\n") ||
                Contains(said, "kelvotool: interrupted by SIGTERM; the comparison stopped while converting A and B\n"))
        << said;
    EXPECT_EQ(DirectoryNames(tmp / ""), std::vector<std::string>()) << "left in TMPDIR";
    const JsonValue doc = Document(ToolRun{WEXITSTATUS(status), ReadTextFile(dir / "out"), ""}, "interrupted");
    if (doc.type == JsonValue::Type::Object) {
        EXPECT_EQ(doc.Find("interrupted")->text, "SIGTERM");
    }
}

namespace {
// A configuration file of each side and its source, for the unit walk.
struct Tree {
    TempDir dir{"side"};
    CompareSide side;
    explicit Tree(const char* label) {
        side.label = label;
        side.root = dir / "";
        for (const char* d : {"dkc200", "dkc200/dump", "dkc200/config"}) mkdir((dir / d).c_str(), 0755);
    }
    void File(const Bytes& bytes, const ConfigFileSource* source) {
        WriteFileBytes(dir / "dkc200/config/t.dat", bytes);
        if (source != nullptr) side.sources["dkc200/config/t.dat"] = *source;
    }
};

SourcePiece Copy(uint64_t at, uint64_t length, uint64_t from, int64_t block, uint32_t bit, bool set) {
    SourcePiece p;
    p.at = at;
    p.length = p.present = length;
    p.file = 0;
    p.from = from;
    p.copy = set ? 2 : 1;
    p.block = block;
    p.choice.reason = set ? CopyReason::BitSet : CopyReason::BitClear;
    p.choice.word = 7;
    p.choice.bit = bit;
    p.choice.value = set ? 0xFFFFFFFFu : 0;
    return p;
}

ConfigFileSource Source(std::vector<SourcePiece> pieces, uint64_t bytes) {
    ConfigFileSource s;
    s.name = "dkc200/config/t.dat";
    s.kind = "table";
    s.table = "t";
    s.dumpFiles = {"dkcsm00.dmp"};
    s.bytes = bytes;
    s.pieces = std::move(pieces);
    return s;
}
}  // namespace

// Units at the finest grain the pieces give: blocks (a run while their
// bytes came alike, split where they did not), byte ranges cut at the piece
// that wrote them, the tail of the longer file.
TEST(KelvotoolCompare, UnitsFollowThePiecesAndRunsJoinOnlyAlikeNeighbours) {
    // Four blocks of 16 bytes at 8, behind an 8-byte head of the first copy.
    auto blocks = [](bool secondSet) {
        std::vector<SourcePiece> p = {Copy(0, 72, 1000, -1, 0, false)};
        p[0].choice.reason = CopyReason::FixedFirstCopy;
        for (int k = 0; k < 4; ++k) p.push_back(Copy(8 + 16 * k, 16, 1008 + 16 * k, k, 10 + k, k == 2 && secondSet));
        return p;
    };
    struct Case {
        const char* name;
        std::vector<size_t> changed;  // bytes of B flipped
        size_t sizeB;
        bool secondSet;  // B: block 2 from its second copy
        std::vector<std::string> units;
    };
    const Case cases[] = {
        {"neighbour blocks alike", {9, 30, 41}, 72, false, {"blocks 0-2 (0x8-0x37)"}},
        {"a block from the other copy", {9, 30, 41}, 72, true, {"blocks 0-1 (0x8-0x27)", "block 2 (0x28-0x37)"}},
        {"head bytes", {1, 2, 3, 6}, 72, false, {"bytes 0x1-0x3, 0x6"}},
        {"longer B", {}, 80, false, {"bytes 0x48-0x4F"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree a("A"), b("B");
        const Bytes bytes = Pattern(72, 5);
        Bytes other = bytes;
        other.resize(c.sizeB, 0x11);
        for (size_t at : c.changed) other[at] ^= 0xFF;
        const ConfigFileSource sa = Source(blocks(false), 72), sb = Source(blocks(c.secondSet), c.sizeB);
        a.File(bytes, &sa);
        b.File(other, &sb);
        const Comparison cmp = CompareTrees(a.side, b.side, 100);
        ASSERT_EQ(cmp.config.changed.size(), 1u);
        std::vector<std::string> units;
        for (const std::string& line : Lines(CompareText(a.side, b.side, cmp)))
            if (line.rfind("    ", 0) == 0 && line[4] != ' ') units.push_back(line.substr(4, line.find(':') - 4));
        EXPECT_EQ(units, c.units) << CompareText(a.side, b.side, cmp);
        if (c.secondSet) {
            const ChangedUnit& moved = cmp.config.changed[0].units.at(1);
            EXPECT_EQ(moved.source[0].piece.copy, 1);
            EXPECT_EQ(moved.source[1].piece.copy, 2);
            EXPECT_EQ(moved.source[1].piece.from, 1008u + 32);
        }
    }
}

namespace {
FileDigest DigestOf(const Bytes& bytes) { return PieceDigests(bytes); }

// The record a conversion would keep for one dump file of the given size and digest.
std::vector<OutputFileState> RecordOf(const std::string& name, uint64_t bytes, const FileDigest& digest) {
    OutputFileState f;
    f.name = name;
    f.kind = OutputKind::DumpFile;
    f.dump.bytes = bytes;
    f.digest = digest;
    f.digest.bytes = bytes;
    return {f};
}
}  // namespace

// Dump files whose sides both know their digests: equal sizes and digests are
// the same without either being read (the bytes on disk differ here, and are
// not looked at); anything else is read back and told as before.
TEST(KelvotoolCompare, DumpFilesOfEqualDigestsAreTheSameUnread) {
    const std::string name = "dkc200/dump/dkcsm00.dmp";
    const Bytes bytes = Pattern(5000, 3);
    Bytes other = bytes;
    other[4000] ^= 0xFF;
    struct Case {
        const char* name;
        bool knownA, knownB;
        bool sameDigest;   // both record A's bytes' digest (else each its own)
        uint64_t recordA;  // the size A's record gives
        bool differ;
    } cases[] = {
        {"equal digests: not read", true, true, true, 5000, false},
        {"digests differ: read back", true, true, false, 5000, true},
        {"A's digest unknown: read back", false, true, true, 5000, true},
        {"B's digest unknown: read back", true, false, true, 5000, true},
        {"A's record of another size: read back", true, true, true, 4999, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree a("A"), b("B");
        WriteFileBytes(a.dir / name, bytes);
        WriteFileBytes(b.dir / name, other);
        ListSideFiles(&a.side);
        ListSideFiles(&b.side);
        const FileDigest da = DigestOf(bytes), db = c.sameDigest ? da : DigestOf(other);
        TakeSideDigests(c.knownA ? RecordOf(name, c.recordA, da) : std::vector<OutputFileState>(), &a.side);
        TakeSideDigests(c.knownB ? RecordOf(name, 5000, db) : std::vector<OutputFileState>(), &b.side);
        ASSERT_EQ(a.side.dumpFiles.size(), 1u);
        EXPECT_EQ(a.side.dumpFiles[0].digest.known, c.knownA && c.recordA == 5000);
        const Comparison cmp = CompareTrees(a.side, b.side, 100);
        EXPECT_EQ(cmp.dump.total, 1u);
        ASSERT_EQ(cmp.dump.changed.size(), c.differ ? 1u : 0u);
        if (c.differ) {
            EXPECT_EQ(cmp.dump.changed[0].firstDifference, 4000u);
            EXPECT_TRUE(
                Contains(CompareText(a.side, b.side, cmp), "  differ: " + name + " (bytes differ from 0xFA0)\n"));
        }
    }
}

// Of two files that differ, only the pieces whose digests differ are read: a
// difference the digests call the same piece is not seen (the bytes on disk
// differ there too), in a dump file and in a configuration file alike.
TEST(KelvotoolCompare, OnlyPiecesOfDifferentDigestsAreRead) {
    const uint64_t size = 3 * kDigestPiece + 100;
    const Bytes bytes = Pattern(size, 7);
    for (const char* name : {"dkc200/dump/dkcsm00.dmp", "dkc200/config/hdevprp3.dat"}) {
        SCOPED_TRACE(name);
        Bytes told = bytes, other = bytes;
        told[2 * kDigestPiece + 5] ^= 0x01;  // the digests say piece 2 differs
        other[2 * kDigestPiece + 5] ^= 0x01;
        other[100] ^= 0x01;  // a change the digests do not tell: never read
        Tree a("A"), b("B");
        WriteFileBytes(a.dir / name, bytes);
        WriteFileBytes(b.dir / name, other);
        ListSideFiles(&a.side);
        ListSideFiles(&b.side);
        std::vector<OutputFileState> ra = RecordOf(name, size, DigestOf(bytes));
        std::vector<OutputFileState> rb = RecordOf(name, size, DigestOf(told));
        TakeSideDigests(ra, &a.side);
        TakeSideDigests(rb, &b.side);
        const Comparison cmp = CompareTrees(a.side, b.side, 100);
        const TreeComparison& t = std::string(name).find("/config/") != std::string::npos ? cmp.config : cmp.dump;
        ASSERT_EQ(t.changed.size(), 1u);
        EXPECT_EQ(t.changed[0].firstDifference, 2 * kDigestPiece + 5);
    }
}

// A manifest line reads back into the source it was written from: every line
// of the demo's manifest is written again to the letter.
TEST(KelvotoolCompare, ManifestLinesReadBackToTheirSource) {
    TempDir dir;
    BuildDemoContainer(2, 5).WriteTo(dir / "demo.dmp");
    ASSERT_EQ(Tool({"-i", dir / "demo.dmp", "-d", dir / "out", "-nodisp", "--manifest", dir / "m.jsonl"}).status, 0);
    size_t lines = 0;
    for (const std::string& line : Lines(ReadTextFile(dir / "m.jsonl"))) {
        ConfigFileSource source;
        std::string error;
        ManifestInput input;
        ASSERT_TRUE(ReadManifestLine(line, &source, &error, &input)) << error << "\n" << line;
        EXPECT_EQ(input.name, dir / "demo.dmp");
        EXPECT_TRUE(input.fingerprint.known);
        EXPECT_EQ(ManifestLine(source, &input), line);
        ++lines;
    }
    EXPECT_GT(lines, 50u);
    ConfigFileSource source;
    std::string error;
    EXPECT_FALSE(ReadManifestLine("{\"manifest\":2}", &source, &error));
    EXPECT_FALSE(ReadManifestLine("[1]", &source, &error));
}
