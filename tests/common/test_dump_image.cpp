// Whole-file reads of the configuration pass: one buffer reused from read to
// read, files that become shorter while they are read, and no process-wide
// state (signal dispositions) touched on the way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ContainerBuilder.h"
#include "ReserveLimit.h"
#include "TraceCapture.h"
#include "common/ConversionReport.h"
#include "common/DumpImage.h"
#include "common/common.h"

using namespace kelvotest;

TEST(DumpImage, OneBufferServesEveryReadAndGrowsOnlyForALargerFile) {
    TempDir dir;
    const Bytes large = Pattern(3 * 4096 + 100, 5);
    const Bytes small = Pattern(700, 6);
    WriteFileBytes(dir / "dkcsm00.dmp", large);
    WriteFileBytes(dir / "dkcsm01.dmp", small);
    CDumpImage image;
    ASSERT_TRUE(com_ReadDump((dir / "dkcsm00.dmp").c_str(), &image));
    EXPECT_EQ(Bytes(image.data(), image.data() + image.size()), large);
    const char* buffer = image.Buffer();
    ASSERT_TRUE(com_ReadDump((dir / "dkcsm01.dmp").c_str(), &image));
    EXPECT_EQ(Bytes(image.data(), image.data() + image.size()), small);
    EXPECT_EQ(image.Buffer(), buffer);
    EXPECT_EQ(image.Capacity(), large.size());
    image.Release();
    EXPECT_EQ(image.data(), nullptr);
    EXPECT_EQ(image.size(), 0u);
}

namespace {
std::string g_cutPath;
off_t g_cutTo = 0;
void CutFile(const char* path) {
    if (g_cutPath == path && truncate(path, g_cutTo) != 0) std::abort();
}
}  // namespace

// Another process cutting the file between its size and its read must not
// fail the read: the bytes past the new end read as zero, with one warning.
TEST(DumpImage, FileCutShortWhileReadReadsZeroPastItsNewEnd) {
    TempDir dir;
    TraceCapture trace;
    const std::string path = dir / "dkcsm05.dmp";
    const Bytes content = Pattern(64 * 4096, 9);
    WriteFileBytes(path, content);
    CDumpImage image;
    // A first, larger read leaves old bytes in the buffer: the tail must not show them.
    WriteFileBytes(dir / "big", Pattern(80 * 4096, 3));
    ASSERT_TRUE(com_ReadDump((dir / "big").c_str(), &image));
    g_cutPath = path;
    g_cutTo = 5 * 4096 + 10;
    com_SetReadDumpHook(&CutFile);
    const bool ok = com_ReadDump(path.c_str(), &image);
    com_SetReadDumpHook(nullptr);
    ASSERT_TRUE(ok);
    Bytes seen(image.data(), image.data() + image.size());
    ASSERT_EQ(seen.size(), content.size());
    EXPECT_TRUE(std::equal(seen.begin(), seen.begin() + g_cutTo, content.begin()));
    EXPECT_TRUE(std::all_of(seen.begin() + g_cutTo, seen.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(trace.Matching("!!! Warning !!! The file became shorter while it was read").size(), 1u);
    EXPECT_TRUE(trace.Has("Close " + path));
}

// A directory in place of a file fails as a read, with its code and log line.
TEST(DumpImage, DirectoryInPlaceOfAFileFailsAsARead) {
    TempDir dir;
    TraceCapture trace;
    mkdir((dir / "dkcsm09.dmp").c_str(), 0755);
    com_SetReturnCode(0);
    CDumpImage image;
    EXPECT_FALSE(com_ReadDump((dir / "dkcsm09.dmp").c_str(), &image));
    EXPECT_EQ(image.size(), 0u);
    EXPECT_EQ(com_GetRetrunCode(), RC_READ_FILE);
    EXPECT_TRUE(trace.HasPrefix("!!! Error !!! Failed to read the file.(file=" + (dir / "dkcsm09.dmp")));
}

namespace {
// Takes what the pieces show; needs the file from `from` once it has seen the
// piece that holds it (never when from is past the file).
class RecordingPieces : public CDumpPieceReader {
public:
    explicit RecordingPieces(uint64_t from) : m_from(from) {}
    uint64_t NeededFrom(const DumpPiece& piece) override {
        seen.push_back(piece);
        bytes.push_back(Bytes(piece.data, piece.data + piece.readable));
        return m_from < piece.offset + piece.length ? m_from : kDumpPieceNeedsMore;
    }
    std::vector<DumpPiece> seen;
    std::vector<Bytes> bytes;

private:
    uint64_t m_from;
};
}  // namespace

// A file larger than the buffer may be: refused with one warning that names
// it, or, for a reader of pieces, shown piece by piece (each with the start
// of the next behind it) and then read from where the reader needs it.
TEST(DumpImage, FileTooLargeToHoldIsNamedOrReadFromWhereItIsNeeded) {
    TempDir dir;
    const std::string path = dir / "dkcsm07.dmp";
    constexpr uint64_t kPiece = 128 * 1024;  // the largest piece that fits the limit below
    const Bytes content = Pattern(3 * kPiece + 1000, 4);
    WriteFileBytes(path, content);
    ReserveLimit limit(kPiece + 4096);
    const std::string tooLarge =
        "!!! Warning !!! The file is too large to be read whole; its tables are left out of the configuration "
        "files.(file=" +
        path + ",size=" + std::to_string(content.size()) + ")";
    {
        TraceCapture trace;
        com_SetReturnCode(0);
        CDumpImage image;
        EXPECT_FALSE(com_ReadDump(path.c_str(), &image));
        EXPECT_EQ(image.data(), nullptr);
        EXPECT_TRUE(trace.Has(tooLarge));
        EXPECT_EQ(com_GetRetrunCode(), 0);  // a warning: the conversion goes on
        EXPECT_EQ(com_GetLastFailure().reason, "too large to be read whole");
    }
    struct Case {
        uint64_t from;
        size_t pieces;  // shown before the reader knows
    };
    for (const Case& c : {Case{2 * kPiece + 36, 3}, Case{3 * kPiece - 4, 3}, Case{UINT64_MAX, 4}}) {
        SCOPED_TRACE(c.from);
        TraceCapture trace;
        CDumpImage image;
        RecordingPieces reader(c.from);
        ASSERT_TRUE(com_ReadDump(path.c_str(), &image, &reader));
        ASSERT_EQ(reader.seen.size(), c.pieces);
        for (size_t i = 0; i < reader.seen.size(); ++i) {
            const uint64_t at = i * kPiece;
            EXPECT_EQ(reader.seen[i].offset, at);
            EXPECT_EQ(reader.seen[i].length, std::min<uint64_t>(kPiece, content.size() - at));
            EXPECT_EQ(reader.bytes[i], Bytes(content.begin() + static_cast<std::ptrdiff_t>(at),
                                             content.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(
                                                                   at + kPiece + kDumpPieceOverlap, content.size()))));
        }
        const uint64_t from = std::min<uint64_t>(c.from, content.size());
        EXPECT_EQ(Bytes(image.data(), image.data() + image.size()),
                  Bytes(content.begin() + static_cast<std::ptrdiff_t>(from), content.end()));
        // The part is no whole file: a later whole read of it reads it again.
        EXPECT_FALSE(image.Holds(path.c_str()));
        EXPECT_TRUE(trace.Has("The file is too large to be read whole; it is read in pieces.(file=" + path +
                              ",size=" + std::to_string(content.size()) + ")"));
        EXPECT_TRUE(trace.Has("Read " + path + " from offset " + std::to_string(from)));
        EXPECT_TRUE(trace.Has("Close " + path));
        EXPECT_FALSE(trace.HasPrefix("!!! Warning !!! "));
    }
    // A needed part larger than the limit: named, nothing read.
    TraceCapture trace;
    CDumpImage image;
    RecordingPieces reader(100);
    EXPECT_FALSE(com_ReadDump(path.c_str(), &image, &reader));
    EXPECT_EQ(image.data(), nullptr);
    EXPECT_TRUE(trace.Has(tooLarge));
    EXPECT_FALSE(trace.HasPrefix("Close "));
}
