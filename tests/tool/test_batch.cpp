// kelvotool --batch: a batch of dumps of every outcome gives one line each
// with its status and directory and the worst status as its own; run again it
// skips what finished without writing; interrupted, it redoes only what did
// not finish; GNU parallel running its shares gives the same trees and lines.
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
#include "DamagedDumps.h"
#include "JsonRead.h"
#include "ManPageSchema.h"
#include "ToolRun.h"
#include "tool/Batch.h"

using namespace kelvotest;

namespace {

// Runs the tool on small dumps made on the spot and judges it by its exit status, its text or JSON
// lines and the files it leaves. SixDumps writes the inputs and kSix holds what each must give,
// matched by file name, so the two have to change together. Tree compares directories by content,
// to hold a batch against a plain conversion, while Stamps compares inodes, sizes and times, to
// show that a run wrote nothing. Documents turns JSON output into a map by input and checks each
// line on the way. The last test calls BatchDirectoryNames and Fingerprint directly.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every file below dir by its name, with its bytes.
void Collect(const std::string& dir, const std::string& prefix, std::map<std::string, Bytes>* files) {
    for (const std::string& name : DirectoryNames(dir)) {
        struct stat st;
        // lstat does not follow symbolic links, so a link to a directory is not descended into and
        // the walk cannot loop through one. An entry that cannot be examined is left out.
        if (lstat((dir + "/" + name).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            Collect(dir + "/" + name, prefix + name + "/", files);
        else
            (*files)[prefix + name] = ReadFileBytes(dir + "/" + name);
    }
}
// Names are relative to dir, so trees under different roots are equal when their names and bytes
// are. An empty directory leaves no entry and does not show in the comparison.
std::map<std::string, Bytes> Tree(const std::string& dir) {
    std::map<std::string, Bytes> files;
    Collect(dir, "", &files);
    return files;
}

// Every entry below dir with its inode, size and modification time: what a
// run that writes nothing leaves as it was.
void Stamps(const std::string& dir, std::map<std::string, std::string>* stamps) {
    for (const std::string& name : DirectoryNames(dir)) {
        // Keys are whole paths, unlike those of Collect, so two sets of stamps are comparable only
        // for the same directory.
        const std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        (*stamps)[path] = std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
                          std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        // A directory is stamped as well as entered, because creating or removing an entry changes
        // the directory's own modification time even if the files left in it are untouched.
        if (S_ISDIR(st.st_mode)) Stamps(path, stamps);
    }
}

// Asks the system's sha256sum command, which gives the tests a reference that does not depend on
// the tool's own hashing. The command prints 64 hex digits and then the file name, which substr
// cuts off.
std::string Sha256Sum(const std::string& path) {
    TempDir io("sum");
    std::system(("sha256sum " + Quote(path) + " >" + Quote(io / "sum")).c_str());
    return ReadTextFile(io / "sum").substr(0, 64);
}

// A batch document carries the ordinary report fields and those of the batch, which the man page
// describes in two sections, so both go into one schema.
JsonSchema BatchSchema() {
    JsonSchema schema = ManPageSchema(KELVOTOOL_MANPAGE, "JSON REPORTS");
    for (const auto& field : ManPageSchema(KELVOTOOL_MANPAGE, "BATCH")) schema.insert(field);
    return schema;
}

// The documents of a --json batch by input, each held to the man page.
std::map<std::string, JsonValue> Documents(const std::string& out) {
    // Static, so the man page is read for the first call only.
    static const JsonSchema schema = BatchSchema();
    std::map<std::string, JsonValue> docs;
    for (const std::string& line : Lines(out)) {
        JsonValue doc;
        std::vector<std::string> errors;
        // Lines strips the line end, so it is put back before the check.
        EXPECT_TRUE(CheckDocument(line + "\n", schema, &doc, &errors)) << line;
        for (const std::string& e : errors) ADD_FAILURE() << e << "\n" << line;
        // A later document for the same input replaces the earlier one, so the size of the map
        // counts distinct inputs. A document without an input is checked but not returned.
        if (doc.Find("input") != nullptr) docs[doc.Find("input")->text] = doc;
    }
    return docs;
}

// A line without the time it took, which no two runs share.
std::string Timeless(std::string line) {
    const size_t at = line.find(",\"seconds\":");
    // The search starts behind the leading comma and stops at the comma or brace after the number,
    // so {"a":1,"seconds":0.5} becomes {"a":1}. A line without the field comes back unchanged.
    if (at != std::string::npos) line.erase(at, line.find_first_of(",}", at + 1) - at);
    return line;
}

// Six dumps of every outcome in one directory: two share the name "twin".
struct SixDumps {
    TempDir dir{"batch"};
    // Must stay below dir: members are initialised in the order of their declaration, and this
    // path is taken from it.
    std::string dumps = dir / "dumps";
    SixDumps() {
        mkdir(dumps.c_str(), 0755);
        const Bytes whole = WholeDump().Build();
        WriteFileBytes(dumps + "/clean.dmp", whole);
        WriteFileBytes(dumps + "/damaged.dmp", WithUndecodableSmRecord(WholeDump(), 0, 1));
        // Keeps the first 356 bytes, so the file begins as the whole dump does and then breaks
        // off.
        WriteFileBytes(dumps + "/cut.dmp", Bytes(whole.begin(), whole.begin() + 64 + 192 + 100));
        WriteFileBytes(dumps + "/notes.txt", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'd', 'u', 'm', 'p', '\n'});
        // Built with other arguments than twin.dmp, so swapped output directories would show when
        // the trees are compared.
        WriteFileBytes(dumps + "/twin.bin", WholeDump(1, 3).Build());
        WriteFileBytes(dumps + "/twin.dmp", whole);
    }
};

// The directory is relative to the batch's output directory, and the status is that of this one
// dump, not of the batch.
struct Expected {
    const char* file;
    const char* directory;
    int status;
    const char* words;  // of its text line
};
const Expected kSix[] = {
    {"clean.dmp", "clean", 0, ": converted into "},
    {"cut.dmp", "cut", 1, ": failed: "},
    {"damaged.dmp", "damaged", 3, ", but not everything could be delivered"},
    {"notes.txt", "notes", 2, ": refused: "},
    {"twin.bin", "twin", 0, ": converted into "},
    {"twin.dmp", "twin-2", 0, ": converted into "},
};

}  // namespace

TEST(KelvotoolBatch, SixDumpsGiveALineEachAndTheWorstStatusThenASecondRunSkipsThemAll) {
    SixDumps six;
    const std::string out = six.dir / "out";
    // Three conversions run at once, so the lines may come in any order; the documents are
    // therefore looked up by input.
    const ToolRun first = Tool({"--batch", six.dumps, "-d", out, "--json", "-j", "3"});
    // The worst status is not the highest number: the dumps end with 0, 1, 2 and 3, and the batch
    // takes the 2 of the refused notes.txt.
    EXPECT_EQ(first.status, 2) << first.err;
    const std::map<std::string, JsonValue> docs = Documents(first.out);
    ASSERT_EQ(docs.size(), 6u) << first.out;
    for (const Expected& e : kSix) {
        const std::string input = six.dumps + "/" + e.file;
        SCOPED_TRACE(e.file);
        const auto it = docs.find(input);
        ASSERT_TRUE(it != docs.end());
        const JsonValue& doc = it->second;
        EXPECT_EQ(doc.Find("exit_status")->number, e.status);
        const JsonValue* batch = doc.Find("batch");
        EXPECT_EQ(batch->Find("directory")->text, out + "/" + e.directory);
        EXPECT_EQ(batch->Find("input_sha256")->text, Sha256Sum(input));
        EXPECT_FALSE(batch->Find("skipped")->boolean);
        // Failed and refused dumps get their record too, and the second run below expects them to
        // be skipped like the others.
        EXPECT_TRUE(FileExists(out + "/" + e.directory + "/" + kBatchRecordName));
        // Converted as a conversion of its own converts it.
        if (e.status == 2) continue;
        // Placed beside out and not in it, so the list of directories checked after the loop stays
        // at six.
        const std::string alone = six.dir / (std::string("alone-") + e.directory);
        EXPECT_EQ(Tool({"-i", input, "-d", alone, "-nodisp"}).status, e.status);
        std::map<std::string, Bytes> batchTree = Tree(out + "/" + e.directory);
        // A plain conversion leaves no batch record, so it has to go before the trees can be
        // equal.
        batchTree.erase(kBatchRecordName);
        EXPECT_TRUE(batchTree == Tree(alone));
    }
    EXPECT_EQ(DirectoryNames(out), (std::vector<std::string>{"clean", "cut", "damaged", "notes", "twin", "twin-2"}));
    // With --json the summary goes to standard error, which keeps standard output to one document
    // a line. In the text runs below it is the last line of standard output.
    EXPECT_TRUE(Contains(first.err, "Batch: 6 dumps into " + out)) << first.err;

    // Again, as text: all six skipped with the statuses they had, nothing written.
    std::map<std::string, std::string> before, after;
    // Taken right before and right after the run, because a comparison of bytes would miss a file
    // rewritten with the same content.
    Stamps(out, &before);
    const ToolRun second = Tool({"--batch", six.dumps, "-d", out});
    Stamps(out, &after);
    EXPECT_EQ(second.status, 2) << second.out << second.err;
    EXPECT_TRUE(before == after) << "the second run wrote";
    const std::vector<std::string> lines = Lines(second.out);
    // One line for each of the six dumps, then the summary.
    ASSERT_EQ(lines.size(), 7u) << second.out;
    for (const Expected& e : kSix)
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             six.dumps + "/" + e.file + ": skipped: " + out + "/" + e.directory +
                                 " holds its conversion already (exit " + std::to_string(e.status) + ")"),
                  1)
            << e.file << "\n"
            << second.out;
    EXPECT_TRUE(Contains(lines.back(), "6 skipped")) << lines.back();

    // A dump whose bytes changed is converted again, with the other options only the ones that had them.
    WriteFileBytes(six.dumps + "/clean.dmp", WholeDump(1, 3).Build());
    const ToolRun third = Tool({"--batch", six.dumps, "-d", out});
    // The new conversion goes into clean again, although that directory exists from the first run:
    // a suffix is for two inputs of one batch, not for a repeated one.
    EXPECT_TRUE(Contains(third.out, six.dumps + "/clean.dmp: converted into " + out + "/clean (exit 0)\n"))
        << third.out;
    EXPECT_EQ(std::count(third.out.begin(), third.out.end(), '\n'), 7) << third.out;
    // The dumps are unchanged, but these options change what a conversion delivers, so the earlier
    // results do not count. The check covers the summary as well, which must not speak of skipping
    // either.
    const ToolRun smOnly = Tool({"--batch", six.dumps, "-d", out, "-sm", "-nodisp"});
    EXPECT_FALSE(Contains(smOnly.out, "skipped")) << smOnly.out;
}

TEST(KelvotoolBatch, TheTextLinesNameEachOutcomeAndAListMayComeOnStandardInput) {
    SixDumps six;
    // The twins from two directories, and a file that is not there: the batch
    // names it and converts the others.
    mkdir((six.dir / "other").c_str(), 0755);
    WriteFileBytes(six.dir / "other/clean.dmp", WholeDump(1, 3).Build());
    // Neither the comment nor the empty line may be taken for a dump: the summary below counts 8,
    // the six of kSix and the two added after them.
    std::string list = "# case 42\n\n";
    for (const Expected& e : kSix) list += six.dumps + "/" + e.file + "\n";
    list += six.dir / "other/clean.dmp\n" + six.dir / "missing.dmp\n";
    WriteFileBytes(six.dir / "list", Bytes(list.begin(), list.end()));
    const std::string out = six.dir / "out";
    TempDir io("io");
    // The command runs inside six.dir because out is given as a relative path, and the lines are
    // expected to repeat it that way, as in out/clean-2.
    const int st = std::system(("cd " + Quote(six.dir.path()) + " && " + Quote(KELVOTOOL_PATH) + " --batch - -d out <" +
                                Quote(six.dir / "list") + " >" + Quote(io / "out") + " 2>" + Quote(io / "err"))
                                   .c_str());
    const std::string text = ReadTextFile(io / "out");
    EXPECT_EQ(WEXITSTATUS(st), 2) << text << ReadTextFile(io / "err");
    const std::vector<std::string> lines = Lines(text);
    for (const Expected& e : kSix) {
        const std::string head = six.dumps + "/" + e.file;
        // The position 0 given to rfind ties the match to the start of the line, so the indented
        // detail lines and mentions further along do not count.
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&head](const std::string& l) { return l.rfind(head + ":", 0) == 0; });
        // Ends the test on a miss, since the checks after it dereference the iterator.
        ASSERT_TRUE(line != lines.end()) << e.file << "\n" << text;
        EXPECT_TRUE(Contains(*line, e.words)) << *line;
        EXPECT_TRUE(Contains(*line, "(exit " + std::to_string(e.status) + ")")) << *line;
    }
    EXPECT_TRUE(Contains(text, six.dir / "other/clean.dmp: converted into out/clean-2 (exit 0)")) << text;
    EXPECT_TRUE(Contains(
        text, six.dir / "missing.dmp: refused: -i " + six.dir / "missing.dmp" + ": No such file or directory (exit 2)"))
        << text;
    // Below a damaged dump's line, what it lacks; below a failed one's, what its conversion said.
    EXPECT_TRUE(Contains(text, "    dkc200/dump/lcp00.dmp: ") || Contains(text, "    dkc200/dump/dkcsm00.dmp: "))
        << text;
    EXPECT_TRUE(Contains(text, "    kelvotool: --salvage converts")) << text;
    EXPECT_TRUE(Contains(lines.back(), "Batch: 8 dumps into out, ")) << lines.back();
    // The counts add up to the 8 inputs: clean, both twins and other/clean are converted, damaged
    // lacks something, cut fails, and notes.txt and missing.dmp are refused.
    EXPECT_TRUE(Contains(lines.back(),
                         "4 converted, 1 converted with something missing (exit 3), 1 failed (exit 1), "
                         "2 refused (exit 2)"))
        << lines.back();
    EXPECT_TRUE(FileExists(out + "/notes/" + kBatchRecordName)) << "a dump refused for what it is is finished";
    // Unlike notes.txt, a missing file leaves nothing behind that could make a later run pass over
    // it.
    EXPECT_FALSE(FileExists(out + "/missing")) << "a dump that is not there made a directory";
}

TEST(KelvotoolBatch, AnInterruptedBatchRedoesOnlyWhatDidNotFinish) {
    TempDir dir("batch");
    const std::string dumps = dir / "dumps";
    mkdir(dumps.c_str(), 0755);
    // Large enough that the conversions take a while each, one at a time.
    ContainerBuilder big(2, 5);
    // Each dump carries 24 times 600,000 bytes, 14,400,000 before compression. Only the last
    // record is added with true as its final argument.
    for (uint32_t seq = 1; seq <= 24; ++seq)
        big.Add(DkcRecord(0x11, 1, 0, seq, Pattern(600000, seq), Compression::Zlib, seq == 24));
    big.Add(FinalReport());
    const Bytes bytes = big.Build();
    // All six hold the same bytes, so the one reference conversion at the end serves for every
    // tree.
    for (int i = 1; i <= 6; ++i) WriteFileBytes(dumps + "/d" + std::to_string(i) + ".dmp", bytes);
    const std::string out = dir / "out";

    // The output comes through a pipe because the test has to read it while the batch still runs,
    // to know when to interrupt.
    int pipeOut[2];
    ASSERT_EQ(pipe(pipeOut), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(pipeOut[1], STDOUT_FILENO);
        const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, STDERR_FILENO);
        close(pipeOut[0]);
        execl(KELVOTOOL_PATH, "kelvotool", "--batch", dumps.c_str(), "-d", out.c_str(), "-j", "1",
              static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves at once, without running the exit handlers
        // that the child inherited from the test process.
        _exit(127);
    }
    // The parent must close its copy of the write end, or read would never report the end of the
    // output and the loop below would hang after the tool has ended.
    close(pipeOut[1]);
    std::string text;
    char c;
    bool signalled = false;
    // Read byte by byte so that the first line end is acted on at once. The loop goes on after the
    // signal until the tool closes its output, so lines told while it stops are collected too.
    while (read(pipeOut[0], &c, 1) == 1) {
        text += c;
        // As soon as the first dump is told.
        if (c == '\n' && !signalled) {
            kill(pid, SIGINT);
            signalled = true;
        }
    }
    close(pipeOut[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    const std::string err = ReadTextFile(dir / "err");
    // 130, the number a shell reports for a process that SIGINT ended. Here the tool has to return
    // it by an ordinary exit, which WIFEXITED has just confirmed.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT) << text << err;
    EXPECT_TRUE(Contains(err, "kelvotool: interrupted by SIGINT; the batch stopped with ")) << err;
    EXPECT_TRUE(Contains(err, "not started: ")) << err;

    std::set<std::string> finished;
    for (const std::string& line : Lines(text))
        if (Contains(line, ": converted into ")) finished.insert(line.substr(0, line.find(':')));
    ASSERT_FALSE(finished.empty()) << text;
    // If all six had finished, the signal would have come too late and the checks below would show
    // nothing about an interrupted batch.
    EXPECT_LT(finished.size(), 6u) << text;
    for (int i = 1; i <= 6; ++i) {
        const std::string name = "d" + std::to_string(i);
        // Holds in both directions: a dump told as converted has its record, and one that was
        // stopped or not started has none, even if its directory exists.
        EXPECT_EQ(FileExists(out + "/" + name + "/" + kBatchRecordName),
                  finished.count(dumps + "/" + name + ".dmp") == 1)
            << name;
    }

    // Runs with -j 2 where the first run had -j 1, so the number of conversions at once must not
    // make finished work count as out of date.
    const ToolRun again = Tool({"--batch", dumps, "-d", out, "-j", "2"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    for (int i = 1; i <= 6; ++i) {
        const std::string input = dumps + "/d" + std::to_string(i) + ".dmp";
        const bool skipped = Contains(again.out, input + ": skipped: ");
        const bool converted = Contains(again.out, input + ": converted into ");
        // Together with the next check this demands that each dump is either skipped or converted,
        // according to what the first run told.
        EXPECT_EQ(skipped, finished.count(input) == 1) << input << "\n" << again.out;
        EXPECT_EQ(converted, finished.count(input) == 0) << input << "\n" << again.out;
    }
    // Every tree as one uninterrupted conversion makes it.
    ASSERT_EQ(Tool({"-i", dumps + "/d1.dmp", "-d", dir / "ref", "-nodisp"}).status, 0);
    const std::map<std::string, Bytes> wanted = Tree(dir / "ref");
    for (int i = 1; i <= 6; ++i) {
        std::map<std::string, Bytes> tree = Tree(out + "/d" + std::to_string(i));
        tree.erase(kBatchRecordName);
        EXPECT_TRUE(tree == wanted) << "d" << i;
    }
}

TEST(KelvotoolBatch, GnuParallelRunningTheSharesGivesTheSameTreesAndLines) {
    // Without GNU parallel the test fails rather than being passed over.
    ASSERT_EQ(std::system("command -v parallel >/dev/null"), 0) << "GNU parallel (tools/install-deps.sh installs it)";
    SixDumps six;
    // The same relative output directory from two places, so that the lines
    // may be the same.
    for (const char* where : {"one", "shares"}) mkdir((six.dir / where).c_str(), 0755);
    TempDir io("io");
    std::system(("cd " + Quote(six.dir / "one") + " && " + Quote(KELVOTOOL_PATH) + " --batch " + Quote(six.dumps) +
                 " -d out --json >" + Quote(io / "one") + " 2>/dev/null")
                    .c_str());
    // parallel puts 1, 2 and 3 in place of {}, so three processes take the shares 1/3, 2/3 and 3/3
    // of the same dumps and write into the same out at the same time.
    std::system(("cd " + Quote(six.dir / "shares") + " && parallel --will-cite -j 3 " + Quote(KELVOTOOL_PATH) +
                 " --batch " + Quote(six.dumps) + " -d out -j 1 --share {}/3 --json ::: 1 2 3 >" +
                 Quote(io / "shares") + " 2>/dev/null")
                    .c_str());
    // Sorted, because the order of the lines depends on which conversion ends first, and a
    // multiset, so that a dump converted by two shares would count twice.
    std::multiset<std::string> lines[2];
    for (int i = 0; i < 2; ++i)
        for (const std::string& line : Lines(ReadTextFile(io / (i == 0 ? "one" : "shares"))))
            lines[i].insert(Timeless(line));
    EXPECT_EQ(lines[0].size(), 6u);
    EXPECT_TRUE(lines[0] == lines[1]);
    const std::map<std::string, Bytes> trees[2] = {Tree(six.dir / "one/out"), Tree(six.dir / "shares/out")};
    // More than one file for each dump on average, so two nearly empty trees cannot pass as equal.
    EXPECT_GT(trees[0].size(), 6u);
    // With equal counts, finding every file of the first tree in the second also rules out extra
    // files in the second.
    EXPECT_EQ(trees[0].size(), trees[1].size());
    for (const auto& f : trees[0]) {
        const auto there = trees[1].find(f.first);
        // The records hold the documents, with their times.
        if (there != trees[1].end() && f.first.find(kBatchRecordName) != std::string::npos) continue;
        EXPECT_TRUE(there != trees[1].end() && there->second == f.second) << f.first;
    }
}

TEST(KelvotoolBatch, UsageErrorsAndRefusalsOfTheBatchItself) {
    TempDir dir("batch");
    mkdir((dir / "dumps").c_str(), 0755);
    // Serves the last case, where a plain file stands at the place of the output directory.
    WriteFileBytes(dir / "file", Bytes{'x'});
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--batch", dir / "dumps"}, "-d <output_directory> is needed with --batch"},
        {{"--batch", dir / "dumps", "-d", dir / "o", "-i", "x.dmp"}, "-i cannot be given with --batch"},
        {{"--batch", dir / "dumps", "-d", dir / "o", "-log", dir / "l"}, "-log cannot be given with --batch"},
        {{"--batch", dir / "dumps", "-d", dir / "o", "-j", "0"}, "-j needs the number of conversions at once"},
        {{"--batch", dir / "dumps", "-d", dir / "o", "--share", "3/2"}, "--share needs K/N"},
        {{"--batch", dir / "dumps", "-d", dir / "o", "--list"}, "--batch cannot be given with"},
        {{"-i", "x.dmp", "-j", "2"}, "-j and --share are taken with --batch only"},
        {{"--batch", "-d", dir / "o"}, "--batch needs a directory of system dumps or a list file"},
        {{"--batch", dir / "missing", "-d", dir / "o"}, "No such file or directory"},
        {{"--batch", dir / "dumps", "-d", dir / "file"}, "Not a directory"},
    };
    for (const auto& c : cases) {
        const ToolRun run = Tool(c.args);
        EXPECT_EQ(run.status, 2) << c.says;
        EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
        // A batch that is refused as a whole prints no summary, only the reason on standard error.
        EXPECT_EQ(run.out, "");
    }
    // An empty batch is done at once.
    const ToolRun empty = Tool({"--batch", dir / "dumps", "-d", dir / "o"});
    // The same dumps and output paths as in the cases above, now without a wrong option, so the
    // refusals there came from the arguments and not from the empty directory.
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_TRUE(Contains(empty.out, "Batch: 0 dumps into ")) << empty.out;
}

TEST(KelvotoolBatch, DirectoryNamesAndFingerprints) {
    // The first x.dmp gives x and the second x-2, so c/x-2.dmp finds its name taken and becomes
    // x-2-2. Only the last extension goes, so x.tar.gz gives x.tar, and the leading dot of .hidden
    // starts no extension. A name of .. would lead out of the output directory, so e/.. becomes
    // dump.
    EXPECT_EQ(BatchDirectoryNames({"a/x.dmp", "b/x.dmp", "x.tar.gz", "c/x-2.dmp", ".hidden", "noext", "d/", "e/.."}),
              (std::vector<std::string>{"x", "x-2", "x.tar", "x-2-2", ".hidden", "noext", "d", "dump"}));

    TempDir dir("print");
    const struct {
        std::string bytes;
        const char* sha256;
    } vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& v : vectors) {
        WriteFileBytes(dir / "f", Bytes(v.bytes.begin(), v.bytes.end()));
        const InputFingerprint print = Fingerprint(dir / "f");
        EXPECT_TRUE(print.known);
        EXPECT_EQ(print.bytes, v.bytes.size());
        EXPECT_EQ(print.sha256, v.sha256);
    }
    // Past one read buffer, and of every length around a block's end.
    Bytes large = Pattern((1 << 20) + 4097, 9);
    WriteFileBytes(dir / "large", large);
    EXPECT_EQ(Fingerprint(dir / "large").sha256, Sha256Sum(dir / "large"));
    // SHA-256 works on blocks of 64 bytes and its padding takes at least 9, so 55 bytes still fit
    // one block and 56 need a second. The range crosses that point as well as the full block at
    // 64.
    for (size_t n = 54; n <= 66; ++n) {
        WriteFileBytes(dir / "n", Bytes(large.begin(), large.begin() + static_cast<long>(n)));
        EXPECT_EQ(Fingerprint(dir / "n").sha256, Sha256Sum(dir / "n")) << n;
    }
    // A document that carries the conversion's own fingerprint gives it.
    JsonValue doc;
    std::string error;
    ASSERT_TRUE(ParseJson("{\"container\":{\"bytes\":3,\"sha256\":\"" + std::string(64, 'a') + "\"}}", &doc, &error));
    // The path does not exist, so the digest can only have come from the document.
    EXPECT_EQ(Fingerprint(dir / "missing", &doc).sha256, std::string(64, 'a'));
    // A file that is not there, and a directory in the next check, give a fingerprint marked as
    // not known, so callers must look at known before they use the digest.
    EXPECT_FALSE(Fingerprint(dir / "missing").known);
    EXPECT_FALSE(Fingerprint(dir.path()).known);
}
