#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ContainerBuilder.h"
#include "TraceCapture.h"
#include "common/ConversionReport.h"
#include "common/ConversionState.h"
#include "common/SmDumpFile.h"
#include "common/common.h"

using namespace kelvotest;

// Codes 1 and 2 share one text. From 23 upwards the fallback text is expected, up to the largest
// 32-bit value, so a code must be range-checked before it selects a message.
TEST(CommonMessages, CodesAndTexts) {
    EXPECT_STREQ(com_GetErrorMessage(0), "Normal End.\n");
    EXPECT_STREQ(com_GetErrorMessage(2), com_GetErrorMessage(1));
    EXPECT_STREQ(com_GetErrorMessage(14), "The specified file is not system dump file.\n");
    EXPECT_STREQ(com_GetErrorMessage(22), "Failed to seek the file.\n");
    EXPECT_STREQ(com_GetErrorMessage(23), "unkown message.\n");
    EXPECT_STREQ(com_GetErrorMessage(0xFFFFFFFFul), "unkown message.\n");
}

TEST(CommonReturnCode, KeepsLastFailure) {
    // The code outlives a test, so it is reset for the failure below to be the one seen.
    com_SetReturnCode(0);
    TempDir dir;
    CSmDumpFile data;
    // A missing file already fails when its size is asked for, hence RC_FILE_SIZE and not a read
    // error.
    EXPECT_FALSE(data.Open((dir / "missing").c_str(), nullptr));
    EXPECT_EQ(com_GetRetrunCode(), RC_FILE_SIZE);
    EXPECT_TRUE(com_MakeDirectory(dir.path().c_str()));  // success leaves the code alone
    EXPECT_EQ(com_GetRetrunCode(), RC_FILE_SIZE);
}

TEST(CommonTrace, LineFormatAndFirstWriteTruncates) {
    TempDir dir;
    const std::string log = dir / "x.log";
    WriteFileBytes(log, Bytes{'o', 'l', 'd', '\n'});
    com_SetOutputTraceFileName(log.c_str());
    // The first line written after this reset replaces the old content and later ones append,
    // which is why three lines are expected below and "old" is not among them.
    com_ResetTraceFirstWrite();
    com_SetOutputTraceMode(true);
    com_OutputTrace("first %d", 1);
    com_OutputTraceNoTime("plain");
    // A later "conversion" naming the same file appends.
    com_SetOutputTraceFileName(log.c_str());
    com_OutputTrace("second");
    com_SetOutputTraceMode(false);
    com_OutputTrace("not written");

    const std::string text = ReadTextFile(log);
    std::vector<std::string> lines;
    size_t pos = 0;
    // Splits at the newlines and drops them, relying on the log to end with one.
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    ASSERT_EQ(lines.size(), 3u);
    // "YYYY/MM/DD hh:mm:ss.mmm  - message": two blanks before the dash.
    ASSERT_EQ(lines[0].size(), kTraceStampLength + 7);
    // Date and time take 10 + 1 + 12 = 23 characters and the separator 4 more, so the message
    // starts at 27; "first 1" adds 7, giving 34.
    EXPECT_EQ(lines[0].substr(23), "  - first 1");
    EXPECT_EQ(lines[0][4], '/');
    EXPECT_EQ(lines[0][19], '.');
    EXPECT_EQ(lines[1], "plain");
    EXPECT_EQ(lines[2].substr(kTraceStampLength), "second");
}

TEST(CommonTrace, OffCreatesNothingAndUnopenableFileLosesLines) {
    TempDir dir;
    const std::string log = dir / "never.log";
    com_SetOutputTraceFileName(log.c_str());
    com_SetOutputTraceMode(false);
    com_OutputTrace("x");
    EXPECT_FALSE(FileExists(log));

    // A log that cannot be opened loses the line; nothing is made on its way.
    com_SetOutputTraceFileName((dir / "no/such/dir.log").c_str());
    com_SetOutputTraceMode(true);
    CConversionState state;
    {
        CConversionScope bound(&state);
        com_BeginOutputRecord(dir.path().c_str());
        com_OutputTrace("lost");  // must not fail or crash
        com_OutputTrace("!!! Warning !!! kept %d", 1);
        com_EndOutputRecord();
    }
    com_SetOutputTraceMode(false);
    // The front end can tell that the log lacks lines, and what the warnings said.
    const ConversionOutcome outcome = state.Outcome();
    EXPECT_EQ(outcome.lostLogLines, 2u);
    EXPECT_EQ(outcome.warnings, 1u);
    ASSERT_EQ(outcome.warningTexts.size(), 1u);
    EXPECT_EQ(outcome.warningTexts[0], "kept 1");
    EXPECT_FALSE(FileExists(dir / "no"));
}

TEST(CommonReport, DamageOfTheFilesOfAConversion) {
    CConversionState state;
    CConversionScope bound(&state);
    com_BeginOutputRecord("out");
    com_NoteOutputCreated("dkc200/dump/dkcsm00.dmp", OutputKind::DumpFile);
    DumpFileFigures figures;  // its last record never came
    com_NoteDumpFile("dkc200/dump/dkcsm00.dmp", figures);
    com_NoteOutputUnread("out/dkc200/dump/dkcsm00.dmp", "Failed to read the file");
    // Neither a file this conversion did not create nor one outside the tree is noted.
    com_NoteDumpFile("dkc200/dump/dkcsm07.dmp", figures);
    com_NoteOutputUnread("elsewhere/dkc200/dump/dkcsm00.dmp", "x");
    std::vector<OutputFileState> files = com_OutputsSoFar();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].incomplete);
    EXPECT_TRUE(files[0].unread);
    EXPECT_EQ(files[0].unreadReason, "Failed to read the file");
    // The figures of the split's end replace those noted before.
    figures.complete = true;
    com_NoteDumpFile("dkc200/dump/dkcsm00.dmp", figures);
    EXPECT_FALSE(com_OutputsSoFar()[0].incomplete);
    EXPECT_FALSE(state.Outcome().cut.cut);
    com_NoteInputCut(0x1234);
    com_EndOutputRecord();
    // The outcome keeps it all once the record ended.
    EXPECT_TRUE(state.Outcome().cut.cut);
    EXPECT_EQ(state.Outcome().cut.offset, 0x1234u);
    EXPECT_FALSE(state.Outcome().files.at(0).incomplete);
}

// Readers of the record go by the kind its creator told, never by the name:
// one that could not be created keeps it, a stand-in takes its place with its own.
TEST(CommonReport, EachOutputKeepsTheKindItWasCreatedWith) {
    CConversionState state;
    CConversionScope bound(&state);
    com_BeginOutputRecord("out");
    com_NoteOutputCreated("dkc200/dump/dkcsm00.dmp", OutputKind::DumpFile);
    com_NoteOutputCreated("dkc200/dump/dump.tgz", OutputKind::Archive);
    com_NoteOutputFailed("dkc200/config/hdevprp0.dat", 28, OutputKind::ConfigFile);
    com_NoteOutputFailed("dkc200/dump/dkcsm00.dmp", 5, OutputKind::Other);
    com_NoteOutputCreated("dkc200/dump/.dkcsm01.dmp.new", OutputKind::DumpFile);
    com_NoteOutputCreated("dkc200/dump/dkcsm01.dmp", OutputKind::DumpFile);
    com_NoteOutputReplaced("dkc200/dump/.dkcsm01.dmp.new", "dkc200/dump/dkcsm01.dmp");
    com_NoteOutputCreated("dkc200/dump/gone.dmp", OutputKind::DumpFile);
    com_NoteOutputRemoved("dkc200/dump/gone.dmp");
    std::vector<std::pair<std::string, OutputKind>> kinds;
    for (const OutputFileState& f : com_OutputsSoFar()) kinds.emplace_back(f.name, f.kind);
    const std::vector<std::pair<std::string, OutputKind>> expected = {
        {"dkc200/dump/dkcsm00.dmp", OutputKind::DumpFile},
        {"dkc200/dump/dump.tgz", OutputKind::Archive},
        {"dkc200/config/hdevprp0.dat", OutputKind::ConfigFile},
        {"dkc200/dump/dkcsm01.dmp", OutputKind::DumpFile}};
    EXPECT_EQ(kinds, expected);
    com_EndOutputRecord();
}

TEST(CommonConsole, SinkReceivesMessagesOnlyWhenInstalledAndKnowsAFailure) {
    static std::string got;
    got.clear();
    com_DisplayMessage("dropped %d\n", 1);
    com_SetConsoleSink(
        [](ConsoleLine kind, const char* m) { got += (kind == ConsoleLine::Failure ? "F:" : "P:") + std::string(m); });
    com_DisplayMessage("shown %s\n", "x");
    com_Fail(Failure(RC_OPEN_FILE), nullptr);
    com_Fail(Failure(RC_WRITE_FILE).ShowErrno(ENOSPC), nullptr);
    com_Fail(Failure(RC_FILE_SIZE).Quiet(), nullptr);
    com_DisplayFailure("!!! lz4 API(decompress) Error !!! ret=%d\n", -3);
    com_SetConsoleSink(nullptr);
    EXPECT_EQ(got, std::string("P:shown x\nF:Failed to open the file.\nF:Failed to write the file.\n(errno=") +
                       std::to_string(ENOSPC) + ",msg=" + std::strerror(ENOSPC) +
                       ")\nF:!!! lz4 API(decompress) Error !!! ret=-3\n");
    com_SetReturnCode(0);
}

TEST(CommonByteOrder, LittleEndianUnsigned) {
    const unsigned char ff[] = {0xFF, 0xFF, 0xFF, 0xFF};
    // The top byte 0x80 shows that bytes are combined as unsigned values, with no sign carried
    // into the result.
    const unsigned char hi[] = {0x01, 0x00, 0x00, 0x80};
    EXPECT_EQ(com_GetLong(ff), 0xFFFFFFFFu);
    EXPECT_EQ(com_GetLong(hi), 0x80000001u);
    unsigned char buf[4] = {0};
    com_SetLong(buf, 0x12345678u);
    EXPECT_EQ(buf[0], 0x78);
    EXPECT_EQ(buf[3], 0x12);
    com_SetShort(buf, 0xABCD);
    EXPECT_EQ(com_GetShort(buf), 0xABCD);
    EXPECT_EQ(buf[0], 0xCD);
    unsigned char cdev = 0, rdev = 0;
    // The high byte of the number goes to the first output and the low byte to the second.
    com_PdevToCdevRdev(&cdev, &rdev, 0x1234);
    EXPECT_EQ(cdev, 0x12);
    EXPECT_EQ(rdev, 0x34);

    const char img[6] = {1, 2, 3, 4, 5, 6};
    uint32_t v = 0;
    EXPECT_TRUE(com_GetLongAt(img, 6, 2, &v));
    EXPECT_EQ(v, 0x06050403u);
    // Four bytes must fit: offset 2 ends exactly at 6, offset 3 would end at 7. UINT64_MAX - 1
    // plus 4 wraps round to 2, so a plain offset + 4 <= size test would wrongly accept it. The
    // 3-byte image is too short at any offset.
    EXPECT_FALSE(com_GetLongAt(img, 6, 3, &v));
    EXPECT_FALSE(com_GetLongAt(img, 6, UINT64_MAX - 1, &v));
    EXPECT_FALSE(com_GetLongAt(img, 3, 0, &v));
}

TEST(CommonText, Bin2StrAndHexCheck) {
    const unsigned char data[] = {0x00, 0xAB};
    // Two bytes need four digits and the terminating NUL, which fills all five places.
    char out[5] = {'x', 'x', 'x', 'x', 'x'};
    com_Bin2Str(data, 2, out);
    EXPECT_STREQ(out, "00AB");
    // With length 0 nothing is written, not even a NUL.
    char untouched[2] = {'q', 'q'};
    com_Bin2Str(data, 0, untouched);
    EXPECT_EQ(untouched[0], 'q');

    EXPECT_TRUE(isHexString(const_cast<char*>("0f"), 2));
    EXPECT_FALSE(isHexString(const_cast<char*>("0g"), 2));
    // With length 0 no character is looked at, so even "zz" passes; a null pointer is still
    // refused.
    EXPECT_TRUE(isHexString(const_cast<char*>("zz"), 0));
    EXPECT_FALSE(isHexString(nullptr, 0));
    EXPECT_FALSE(isHexString(const_cast<char*>("a"), 2));  // stops at the NUL

    char stamp[32];
    com_GetDateString(stamp);
    // The 23 characters of date and time plus one trailing blank.
    EXPECT_EQ(std::strlen(stamp), 24u);
    EXPECT_EQ(stamp[23], ' ');
}

struct EyeCase {
    const char* name;
    std::string image;
    // The range limits where a chunk may start, not where it ends.
    uint64_t start, end;
    const char* eye;
    bool found;
    // Compared only when found is true.
    uint64_t at;
};

TEST(CommonEyecatchSearch, FourByteStepsAndRestartRule) {
    // The search moves in 4-byte chunks counted from start. In "ABCDABCDEFGH" chunk 0 matches
    // "ABCD", chunk 4 is then compared with "EFGH" and fails, and the search goes on at 8, so the
    // match at 4 is missed. With end 9 the chunk at 8 still starts in range and completes the
    // match at 4; with end 8 it does not.
    const EyeCase cases[] = {
        {"at start", "ABCDEFGH", 0, 8, "ABCDEFGH", true, 0},
        {"aligned later", "xxxxABCDEFGH", 0, 12, "ABCDEFGH", true, 4},
        {"unaligned missed", "xxABCDEFGHxx", 0, 12, "ABCDEFGH", false, 0},
        {"start 2 skips offset 4", "xxxxABCDEFGH", 2, 12, "ABCDEFGH", false, 0},
        {"start 2 finds offset 6", "xxxxxxABCDEFGH", 2, 14, "ABCDEFGH", true, 6},
        {"failed partial match hides a match", "ABCDABCDEFGH", 0, 12, "ABCDEFGH", false, 0},
        {"short eyecatcher", "xxxxAB__", 0, 8, "AB", true, 4},
        {"start at end", "ABCD", 4, 4, "ABCD", false, 0},
        {"empty eyecatcher", "ABCD", 0, 4, "", true, 0},
        {"last chunk starts below end", "xxxxABCDEFGH", 0, 9, "ABCDEFGH", true, 4},
        {"no chunk starts at end", "xxxxABCDEFGH", 0, 8, "ABCDEFGH", false, 0},
        {"last chunk may reach past end", "xxxxABCDEFGH", 0, 10, "ABCDEFGH", true, 4},
        {"chunk past image end never matches", "xxxxABCDEF", 0, 12, "ABCDEFGH", false, 0},
    };
    for (const EyeCase& c : cases) {
        // Copy into an exact-size heap buffer so any overread shows under ASan.
        std::vector<char> img(c.image.begin(), c.image.end());
        // No row expects 999, so a match that leaves the offset unset is noticed.
        uint64_t at = 999;
        const bool found = com_EyecatchSerachOnMemory(img.data(), img.size(), c.start, c.end, c.eye, &at);
        EXPECT_EQ(found, c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(at, c.at) << c.name;
        }
    }
}

TEST(CommonWildcard, Matches) {
    struct {
        const char* pattern;
        const char* text;
        int match;
    } cases[] = {
        {"dkcwchk1*.dmp_*", "dkcwchk1-00_01.dmp_0a", 1},
        {"dkcwchk1*.dmp_*", "dkcwchk1-00_01.dmp", 0},
        {"*.dmp", "dkcsm00.dmp", 1},
        {"dkcsm??.dmp", "dkcsm0.dmp", 0},
        {"DKC*", "dkc", 0},
        {"*", "", 1},
        {"**", "", 1},
        {"", "", 1},
        {"?", "", 0},
        {"a*b*c*d*e*f*g*h*i*j*k", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(wildcardmatch(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

TEST(CommonFiles, SearchFileListsRegularFilesSorted) {
    TempDir dir;
    WriteFileBytes(dir / "b.dmp_1", Bytes{1});
    WriteFileBytes(dir / "a.dmp_2", Bytes{2});
    WriteFileBytes(dir / "B.dmp_0", Bytes{2});
    // Its name fits the pattern, so only its being a directory keeps it out of the list.
    ASSERT_EQ(mkdir((dir / "c.dmp_3").c_str(), 0755), 0);
    const std::vector<FileNameList> list = com_SearchFile(dir.path().c_str(), "*.dmp_*");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "B.dmp_0");  // byte-wise: upper case first
    EXPECT_EQ(list[1].name, "a.dmp_2");
    EXPECT_EQ(list[2].name, "b.dmp_1");
    EXPECT_TRUE(com_SearchFile(dir.path().c_str(), "").empty());
    EXPECT_TRUE(com_SearchFile((dir / "none").c_str(), "*").empty());
    EXPECT_TRUE(com_SearchFile("", "*").empty());  // not the root directory
}

TEST(CommonFiles, MakeDirectory) {
    TempDir dir;
    TraceCapture trace;
    com_SetReturnCode(0);
    EXPECT_TRUE(com_MakeDirectory(dir.path().c_str()));
    // An existing directory counts as success and leaves no trace line.
    EXPECT_TRUE(trace.Lines().empty());
    EXPECT_TRUE(com_MakeDirectory((dir / "new").c_str()));
    WriteFileBytes(dir / "file", Bytes{1});
    EXPECT_FALSE(com_MakeDirectory((dir / "file").c_str()));
    EXPECT_EQ(com_GetRetrunCode(), RC_MAKE_DIRECTORY);
    EXPECT_TRUE(trace.Has("!!! Error !!! Failed to make the directory.(Non-directory exists)"));
    EXPECT_FALSE(com_MakeDirectory((dir / "a/b").c_str()));  // only the last level is made
    // Error 2 (ENOENT) comes from the absent parent "a". Only the prefix is compared because the
    // system's message text differs between platforms.
    EXPECT_TRUE(trace.HasPrefix("!!! Error !!! Failed to make the directory.(dir=" + (dir / "a/b") + ",errno=2,msg="));
}

TEST(CommonFiles, SmDumpFileReadAndFailures) {
    TempDir dir;
    TraceCapture trace;
    const Bytes content = Pattern(5000, 7);
    WriteFileBytes(dir / "f", content);
    {
        // The inner block ends the object's life, which writes the Close line expected below.
        CSmDumpFile data;
        ASSERT_TRUE(data.Open((dir / "f").c_str(), nullptr));
        Bytes read(content.size());
        EXPECT_EQ(data.Read(0, content.size(), reinterpret_cast<char*>(read.data())), content.size());
        EXPECT_EQ(read, content);
    }
    uint64_t size = 0;
    // Getting the size of an existing file adds no trace line; the list below has only Open, Read
    // and Close.
    EXPECT_TRUE(com_GetFileSize((dir / "f").c_str(), &size));
    EXPECT_EQ(size, 5000u);

    WriteFileBytes(dir / "empty", Bytes{});
    com_SetReturnCode(0);
    // Marks where the trace of the empty file begins, so that both uses can be compared
    // separately.
    const size_t before = trace.Lines().size();
    CSmDumpFile data;
    // An empty file does get its Open line and then fails as a read error, unlike a missing one,
    // which fails at its size.
    EXPECT_FALSE(data.Open((dir / "empty").c_str(), nullptr));
    EXPECT_EQ(com_GetRetrunCode(), RC_READ_FILE);
    // A use of a file ends with the Close line; a failed one ends at its error line.
    const std::vector<std::string> lines = trace.Lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + before),
              (std::vector<std::string>{"Open " + (dir / "f"), "Read " + (dir / "f") + ", Offset=0x0, Size=0x1388",
                                        "Close " + (dir / "f")}));
    EXPECT_EQ(std::vector<std::string>(lines.begin() + before, lines.end()),
              (std::vector<std::string>{"Open " + (dir / "empty"),
                                        "!!! Error !!! Failed to read the file.(file=" + (dir / "empty") + ")"}));

    // The same object is used again after a failed Open.
    EXPECT_FALSE(data.Open((dir / "missing").c_str(), nullptr));
    EXPECT_EQ(com_GetRetrunCode(), RC_FILE_SIZE);
    EXPECT_TRUE(trace.HasPrefix("!!! Error !!! Failed in the acquisition of the file size.(file=" + (dir / "missing") +
                                ",errno=2,msg="));
}
