/*
 * Drives the dump reader, the dump writer, the container header check and the choice of data
 * manager against small files in a temporary directory, and against /dev/full where a device has
 * to refuse bytes. Results are observed three ways: the return value, the code read back through
 * com_GetRetrunCode, and the log lines a TraceCapture collects. That code outlives a call, so
 * several tests set it to 0 just before the call expected to change it. Writer tests follow one
 * order: TakeDigest before CreateDump, then writes and rewinds, then CloseDump, and only after
 * that GetDigest.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ContainerBuilder.h"
#include "DigestPieces.h"
#include "TraceCapture.h"
#include "common/ByteSource.h"
#include "common/ConversionState.h"
#include "common/Sha256.h"
#include "common/WriteDump.h"
#include "dump/DataManager.h"
#include "dump/ExtractDump.h"
#include "dump/ReadDump.h"
#include "kelvo.h"

using namespace kelvotest;

// The end is reported by the read that starts there and gets nothing, not by the one that takes
// the last byte: 8 of 8 bytes gives eof false, the next request for 4 gives eof true. Both calls
// return true, so a caller has to look at eof before using the buffer. eof starts as true here to
// show that the first read writes false into it.
TEST(DumpReadDump, EndOfFileIsAStateNotAnError) {
    TempDir dir;
    TraceCapture trace;
    const std::string f = dir / "f";
    WriteFileBytes(f, Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    auto r = CReadDump::Create();
    ASSERT_TRUE(r->OpenDump(f.c_str()));
    char buf[8];
    bool eof = true;
    EXPECT_TRUE(r->ReadDump(buf, 8, &eof));  // exactly the remaining length
    EXPECT_FALSE(eof);
    EXPECT_TRUE(r->ReadDump(buf, 4, &eof));
    EXPECT_TRUE(eof);
    r->CloseDump();
    // A second close is allowed and silent: the count below expects one Close line for the two
    // calls.
    r->CloseDump();
    EXPECT_EQ(trace.Matching("Close ").size(), 1u);
    EXPECT_TRUE(trace.Has("Open " + f));
}

TEST(DumpReadDump, ShortReadZeroRequestAndOpenFailure) {
    TempDir dir;
    TraceCapture trace;
    const std::string f = dir / "f";
    WriteFileBytes(f, Bytes{1, 2, 3});
    auto r = CReadDump::Create();
    ASSERT_TRUE(r->OpenDump(f.c_str()));
    char buf[8];
    bool eof = false;
    com_SetReturnCode(0);
    // The error line for an empty request carries the file alone; the req and read figures appear
    // only for the short read that follows.
    EXPECT_FALSE(r->ReadDump(buf, 0, &eof));  // nothing read, not at the end
    EXPECT_EQ(com_GetRetrunCode(), RC_READ_FILE);
    EXPECT_TRUE(trace.Has("!!! Error !!! Failed to read the file.(file=" + f + ")"));
    // Asking for 8 with 3 left is a failure rather than an end of file, because some bytes did
    // arrive.
    EXPECT_FALSE(r->ReadDump(buf, 8, &eof));
    EXPECT_TRUE(trace.Has("!!! Error !!! Failed to read the file.(file=" + f + ",req=8,read=3)"));
    // The failed read still consumed what there was, so the position is 3 and not back at 0.
    uint64_t pos = 0;
    EXPECT_TRUE(r->GetFilePosition(&pos));
    EXPECT_EQ(pos, 3u);
    r->CloseDump();

    EXPECT_FALSE(r->OpenDump((dir / "missing").c_str()));
    EXPECT_EQ(com_GetRetrunCode(), RC_OPEN_FILE);
    EXPECT_TRUE(trace.Has("!!! Error !!! Failed to open the file.(file=" + (dir / "missing") + ")"));
}

TEST(DumpReadDump, SkipMovesForward) {
    TempDir dir;
    const std::string f = dir / "f";
    WriteFileBytes(f, Bytes{1, 2, 3, 4, 5, 6});
    auto r = CReadDump::Create();
    ASSERT_TRUE(r->OpenDump(f.c_str()));
    bool eof = false;
    ASSERT_TRUE(r->SkipDump(4, &eof));
    char buf[2];
    ASSERT_TRUE(r->ReadDump(buf, 2, &eof));
    // Skipping 4 of the 6 bytes leaves index 4 as the next one, which holds the value 5.
    EXPECT_EQ(buf[0], 5);
    r->CloseDump();
}

TEST(DumpWriteDump, CreateWriteRewindClose) {
    TempDir dir;
    TraceCapture trace;
    auto w = CWriteDump::Create(OutputKind::DumpFile);
    ASSERT_TRUE(w->CreateDump(dir.path().c_str(), "out.dmp"));
    ASSERT_TRUE(w->WriteDump("abcdef", 6));
    ASSERT_TRUE(w->RewindDump());
    ASSERT_TRUE(w->WriteDump("xy", 2));
    w->CloseDump();
    w->CloseDump();
    // The rewind has to cut the file, not just move back to its start; with the old tail kept, the
    // content would be "xycdef".
    EXPECT_EQ(ReadTextFile(dir / "out.dmp"), "xy");
    const std::vector<std::string> expected = {"Create out.dmp", "Write out.dmp, WriteSize=0x00000006",
                                               "Rewind out.dmp", "Write out.dmp, WriteSize=0x00000002",
                                               "Close out.dmp"};
    // The whole log is compared, so this also proves that the second CloseDump adds no line. Sizes
    // are written as eight hex digits.
    EXPECT_EQ(trace.Lines(), expected);
}

namespace {
// Sets or clears the append-only attribute; false where the file system or
// the privileges do not allow it.
bool SetAppendOnly(const std::string& path, bool on) {
    // Reading rights are enough here, since the attribute is changed through ioctl and not by
    // writing to the file.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // The current flags are read first so that only the append bit changes. If this fails, ok
    // keeps the set call below from running with flags that were never filled in.
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}
}  // namespace

// A restart whose truncate the system refuses keeps the old tail in the file:
// the rewind fails with the write code and its log line.
TEST(DumpWriteDump, RewindThatCannotTruncateFails) {
    TempDir dir;
    TraceCapture trace;
    auto w = CWriteDump::Create(OutputKind::DumpFile);
    ASSERT_TRUE(w->CreateDump(dir.path().c_str(), "out.dmp"));
    ASSERT_TRUE(w->WriteDump("abcdef", 6));
    // The attribute is set while the writer still has the file open. From then on the kernel
    // refuses to shorten the file, which is what the rewind needs to do. Setting it takes a
    // privilege and a file system that supports it, hence the skip.
    if (!SetAppendOnly(dir / "out.dmp", true)) GTEST_SKIP() << "no append-only attribute here";
    com_SetReturnCode(0);
    const bool rewound = w->RewindDump();
    w->CloseDump();
    // An append-only file cannot be deleted, so the attribute has to be off again before the
    // temporary directory is cleaned up. The rewind result is kept in a variable and checked after
    // this.
    SetAppendOnly(dir / "out.dmp", false);
    EXPECT_FALSE(rewound);
    EXPECT_EQ(com_GetRetrunCode(), RC_WRITE_FILE);
    // errno 1 is EPERM, the answer to truncating an append-only file.
    EXPECT_TRUE(trace.HasPrefix("!!! Error !!! Failed to write the file.(file=out.dmp,errno=1,msg="));
}

TEST(DumpWriteDump, CreateFailureLogsFullPathAndLeavesNoStream) {
    TempDir dir;
    TraceCapture trace;
    com_SetReturnCode(0);
    auto w = CWriteDump::Create(OutputKind::DumpFile);
    // The parent directory does not exist, so the system reports errno 2, ENOENT. The creation
    // error names the full path, while the write error further down names only x.dmp.
    EXPECT_FALSE(w->CreateDump((dir / "nodir").c_str(), "x.dmp"));
    EXPECT_EQ(com_GetRetrunCode(), RC_CREATE_FILE);
    EXPECT_TRUE(
        trace.HasPrefix("!!! Error !!! Failed to create the file.(file=" + (dir / "nodir/x.dmp") + ",errno=2,msg="));
    // Counted after the creation error, so that the final comparison covers just the rewind, which
    // adds nothing, and the write, which adds two lines.
    const size_t before = trace.Lines().size();
    EXPECT_TRUE(w->RewindDump());  // nothing open: true, nothing logged
    EXPECT_FALSE(w->WriteDump("a", 1));
    EXPECT_EQ(com_GetRetrunCode(), RC_WRITE_FILE);
    EXPECT_TRUE(trace.HasPrefix("!!! Error !!! Failed to write the file.(file=x.dmp,errno="));
    EXPECT_EQ(trace.Lines().size(), before + 2);  // the Write line and the error line
}

// /dev/full can be opened like a file but refuses written bytes with errno 28, ENOSPC. The failure
// surfaces in WriteDump itself because the data is twice the stream buffer.
TEST(DumpWriteDump, WriteFailureOnFullDevice) {
    struct stat st;
    if (stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full";
    TraceCapture trace;
    auto w = CWriteDump::Create(OutputKind::DumpFile);
    w->TakeDigest();
    ASSERT_TRUE(w->CreateDump("/dev", "full"));
    // Larger than the stream buffer, so the write reaches the device now.
    std::vector<char> big(CWriteDump::kWriteBufferSize * 2, 'x');
    com_SetReturnCode(0);
    EXPECT_FALSE(w->WriteDump(big.data(), big.size()));
    EXPECT_EQ(com_GetRetrunCode(), RC_WRITE_FILE);
    EXPECT_TRUE(trace.HasPrefix("!!! Error !!! Failed to write the file.(file=full,errno=28,msg="));
    w->CloseDump();
    FileDigest digest;
    // A digest was asked for, but after a failed write none is handed out, even once the file is
    // closed.
    EXPECT_FALSE(w->GetDigest(&digest));
}

namespace {
// Bytes that differ from piece to piece (and within each).
std::string Varied(size_t size) {
    std::string bytes(size, '\0');
    // The product alone repeats every 256 bytes, which would make equally sized pieces look alike.
    // The second term shifts the pattern by one every 4093 bytes: byte 0 is 0, byte 4096 is 1.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4093) & 0xFF);
    return bytes;
}

bool DigestIsOf(const FileDigest& digest, const std::string& bytes) {
    const FileDigest expected = PieceDigests(bytes);
    // The known flag is part of the match, so a digest that was never taken does not pass for that
    // of an empty file.
    return digest.known && digest.bytes == expected.bytes && digest.pieces == expected.pieces;
}
}  // namespace

// The digest of a file is that of the bytes it holds, piece by piece,
// whichever way they were handed over and after a rewind; known only once it
// is closed, only when asked for, and not for a file a rewind left empty.
TEST(DumpWriteDump, DigestIsOfTheBytesTheFileHoldsPieceByPiece) {
    TempDir dir;
    // The four bytes of "head" come on top of each size, so the files hold 4 bytes, exactly one
    // piece, and two pieces plus 21 bytes. That gives 1, 1 and 3 pieces.
    for (const size_t size : {size_t{0}, size_t{kDigestPiece} - 4, size_t{2 * kDigestPiece + 17}}) {
        SCOPED_TRACE(size);
        const std::string bytes = Varied(size);
        const CMemorySource source(bytes.data(), bytes.size());
        auto w = CWriteDump::Create(OutputKind::DumpFile);
        w->TakeDigest();
        ASSERT_TRUE(w->CreateDump(dir.path().c_str(), "out.dmp"));
        // A piece handed over, then made stale by the rewind.
        ASSERT_TRUE(w->WriteDump(std::string(kDigestPiece + 5, 's').data(), kDigestPiece + 5));
        ASSERT_TRUE(w->RewindDump());
        ASSERT_TRUE(w->WriteDump("head", 4));
        // The rest comes through the overload that takes a source. The four bytes already written
        // shift the piece boundaries against that source, so the first piece joins bytes from both
        // calls.
        ASSERT_TRUE(w->WriteDump(source, 0, bytes.size()));
        FileDigest digest;
        EXPECT_FALSE(w->GetDigest(&digest)) << "not before the close";
        ASSERT_TRUE(w->CloseDump());
        ASSERT_TRUE(w->GetDigest(&digest));
        const std::string written = ReadTextFile(dir / "out.dmp");
        ASSERT_EQ(written, "head" + bytes);
        // Rounded up, because a last piece that is not full still has its own digest.
        EXPECT_EQ(digest.pieces.size(), (written.size() + kDigestPiece - 1) / kDigestPiece);
        EXPECT_TRUE(DigestIsOf(digest, written));
    }

    FileDigest digest;
    auto unasked = CWriteDump::Create(OutputKind::DumpFile);
    ASSERT_TRUE(unasked->CreateDump(dir.path().c_str(), "t.dmp"));
    ASSERT_TRUE(unasked->WriteDump("abc", 3));
    ASSERT_TRUE(unasked->CloseDump());
    EXPECT_FALSE(unasked->GetDigest(&digest));

    auto rewound = CWriteDump::Create(OutputKind::DumpFile);
    rewound->TakeDigest();
    ASSERT_TRUE(rewound->CreateDump(dir.path().c_str(), "r.dmp"));
    ASSERT_TRUE(rewound->WriteDump("abc", 3));
    ASSERT_TRUE(rewound->RewindDump());
    ASSERT_TRUE(rewound->CloseDump());
    EXPECT_FALSE(rewound->GetDigest(&digest)) << "emptied and never written again";

    auto empty = CWriteDump::Create(OutputKind::DumpFile);
    empty->TakeDigest();
    ASSERT_TRUE(empty->CreateDump(dir.path().c_str(), "e.dmp"));
    ASSERT_TRUE(empty->CloseDump());
    // Unlike the rewound file above, one that was created and closed without a write has a known
    // digest: zero bytes and no pieces.
    ASSERT_TRUE(empty->GetDigest(&digest));
    EXPECT_EQ(digest.bytes, 0u);
    EXPECT_TRUE(digest.pieces.empty());
}

// In a conversion the pieces are hashed by its workers and the digest lands
// in the file's entry; one that comes for a name made anew since, or for a
// file its writer gave up, lands nowhere.
TEST(DumpWriteDump, DigestLandsInTheEntryOfItsOwnCreation) {
    TempDir dir;
    // Three full pieces and a partial fourth.
    const std::string big = Varied(3 * kDigestPiece + 100);
    CConversionState state;
    {
        CConversionScope bound(&state);
        com_BeginOutputRecord(dir.path().c_str());
        auto kept = CWriteDump::Create(OutputKind::DumpFile);
        kept->TakeDigest();
        ASSERT_TRUE(kept->CreateDump(dir.path().c_str(), "kept.dmp"));
        ASSERT_TRUE(kept->WriteDump(big.data(), big.size()));
        ASSERT_TRUE(kept->CloseDump());
        // The first file of a name, closed with its pieces in flight, then made
        // anew and given up: the first's digest must not pass for the second's.
        auto first = CWriteDump::Create(OutputKind::DumpFile);
        first->TakeDigest();
        ASSERT_TRUE(first->CreateDump(dir.path().c_str(), "again.dmp"));
        ASSERT_TRUE(first->WriteDump(big.data(), big.size()));
        ASSERT_TRUE(first->CloseDump());
        auto second = CWriteDump::Create(OutputKind::DumpFile);
        second->TakeDigest();
        ASSERT_TRUE(second->CreateDump(dir.path().c_str(), "again.dmp"));
        ASSERT_TRUE(second->WriteDump("x", 1));
        // Given up after a write but before the close, so the entry must end up without a digest
        // although TakeDigest was called.
        second->ForgoDigest();
        ASSERT_TRUE(second->CloseDump());
        com_EndOutputRecord();
    }
    const ConversionOutcome outcome = state.Outcome();
    // Three files were created but two entries are expected: making again.dmp anew does not add a
    // second entry for the name.
    ASSERT_EQ(outcome.files.size(), 2u);
    EXPECT_EQ(outcome.files[0].name, "kept.dmp");
    EXPECT_TRUE(DigestIsOf(outcome.files[0].digest, big));
    EXPECT_EQ(outcome.files[1].name, "again.dmp");
    EXPECT_FALSE(outcome.files[1].digest.known);
}

// ---- container file header -------------------------------------------------

namespace {
// One header and what the check must make of it. For a failing case model is not compared, and
// line is the log line expected; for a good one line stays null.
struct HeaderCase {
    const char* name;
    Bytes file;
    bool ok;
    int model;
    const char* line;
};

Bytes Header(uint32_t family, uint32_t model) { return FileHeader(family, model); }
}  // namespace

// The pair of family and model words selects the model number: 2/5 gives 11 and 2/0 gives 15.
// Family 3 ignores the second word, while 2/4 is refused although its family is known. The failing
// cases share one return code and differ only in the text in brackets of the log line.
TEST(DumpContainerHeader, ModelTableAndFailures) {
    Bytes badMagic = Header(1, 5);
    // Only the eighth byte is changed, so the comparison has to reach the terminating NUL of the
    // magic.
    badMagic[7] = 'X';
    Bytes short63 = Header(1, 5);
    short63.resize(63);
    const HeaderCase cases[] = {
        {"1/5", Header(1, 5), true, 1, nullptr},
        {"1/3", Header(1, 3), true, 2, nullptr},
        {"1/1", Header(1, 1), true, 3, nullptr},
        {"2/5", Header(2, 5), true, 11, nullptr},
        {"2/3", Header(2, 3), true, 12, nullptr},
        {"2/2", Header(2, 2), true, 13, nullptr},
        {"2/1", Header(2, 1), true, 14, nullptr},
        {"2/0", Header(2, 0), true, 15, nullptr},
        {"3/any", Header(3, 0xDEADBEEF), true, 21, nullptr},
        {"4/5", Header(4, 5), true, 31, nullptr},
        {"2/4 illegal model", Header(2, 4), false, 0, "!!! Error !!! Not System dump file.(Illegal model)"},
        {"4/1 illegal model", Header(4, 1), false, 0, "!!! Error !!! Not System dump file.(Illegal model)"},
        {"family 5", Header(5, 5), false, 0, "!!! Error !!! Not System dump file.(Not ORV Qxxx)"},
        {"family 0", Header(0, 5), false, 0, "!!! Error !!! Not System dump file.(Not ORV Qxxx)"},
        {"magic without NUL", badMagic, false, 0, "!!! Error !!! Not System dump file.(Illegal header)"},
        {"63 bytes", short63, false, 0, "!!! Error !!! Not System dump file.(Illegal header)"},
        {"empty", Bytes{}, false, 0, "!!! Error !!! Not System dump file.(Illegal header(EOF))"},
    };
    TempDir dir;
    for (const HeaderCase& c : cases) {
        TraceCapture trace;
        const std::string f = dir / "c.dmp";
        WriteFileBytes(f, c.file);
        // Start values that no case expects as a result, so an output the check leaves alone can
        // be told from one it wrote.
        int model = -7;
        int rc = -9;
        const int result = CheckSystemDump(const_cast<char*>(f.c_str()), &model, &rc);
        if (c.ok) {
            EXPECT_EQ(result, 0) << c.name;
            EXPECT_EQ(model, c.model) << c.name;
            EXPECT_EQ(rc, -9) << c.name << ": the return code is written only on failure";
        } else {
            EXPECT_EQ(result, -1) << c.name;
            EXPECT_EQ(rc, RC_NOT_SYSTEM_DUMP) << c.name;
            EXPECT_EQ(model, -7) << c.name << ": the model is written only on success";
            EXPECT_TRUE(trace.Has(c.line)) << c.name;
        }
        // Expected for good and bad headers alike: the check closes the file on the failure paths
        // too.
        EXPECT_TRUE(trace.Has("Close " + f)) << c.name;
    }
}

TEST(DumpContainerHeader, MissingFileIsAnOpenFailure) {
    TempDir dir;
    int model = 0, rc = 0;
    EXPECT_EQ(CheckSystemDump(const_cast<char*>((dir / "none").c_str()), &model, &rc), -1);
    EXPECT_EQ(rc, RC_OPEN_FILE);
    // A null path is answered like a file that cannot be opened.
    EXPECT_EQ(CheckSystemDump(nullptr, &model, &rc), -1);
    EXPECT_EQ(rc, RC_OPEN_FILE);
}

TEST(DumpContainerHeader, ManagerClassFollowsModel) {
    auto plain = CDataManager::Create(nullptr, nullptr, nullptr, 11);
    // For model 11 the manager answers 0, not the number it was created with; those made for 21
    // and 33 answer their own.
    EXPECT_EQ(plain->GetDkcModel(), 0);
    EXPECT_EQ(CDataManager::Create(nullptr, nullptr, nullptr, 21)->GetDkcModel(), 21);
    EXPECT_EQ(CDataManager::Create(nullptr, nullptr, nullptr, 33)->GetDkcModel(), 33);
}

TEST(DumpWriteDump, BufferedBytesLostAtCloseAreAWriteFailure) {
    struct stat st;
    if (stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full";
    TraceCapture trace;
    auto w = CWriteDump::Create(OutputKind::DumpFile);
    w->TakeDigest();
    ASSERT_TRUE(w->CreateDump("/dev", "full"));
    ASSERT_TRUE(w->WriteDump("abc", 3));  // stays in the stream buffer
    com_SetReturnCode(0);
    // The write above succeeded because its three bytes only reached the buffer; the device
    // refuses them when the close flushes it. A caller that ignores this result would take a
    // truncated file for a good one.
    EXPECT_FALSE(w->CloseDump());
    EXPECT_EQ(com_GetRetrunCode(), RC_WRITE_FILE);
    EXPECT_TRUE(trace.HasPrefix("!!! Error !!! Failed to write the file.(file=full,errno=28,msg="));
    // The close is logged although it failed, and the file counts as closed afterwards, so the
    // next call returns true.
    EXPECT_TRUE(trace.Has("Close full"));
    EXPECT_TRUE(w->CloseDump());  // already closed
    FileDigest digest;
    EXPECT_FALSE(w->GetDigest(&digest));
}
