// The input's fingerprint, hashed on a thread of its own: it takes every byte
// of the input once and in order, whatever the reader does (seeks, replays
// a stream's start, gives bytes back), and is unknown where not every byte
// came. Run under ThreadSanitizer (label tsan).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ContainerBuilder.h"
#include "common/ConversionReport.h"
#include "common/ConversionState.h"
#include "common/Sha256.h"
#include "dump/InputDigest.h"
#include "dump/ReadDump.h"

using namespace kelvotest;

namespace {
std::string Sha(const Bytes& data, size_t length) {
    CSha256 sha;
    sha.Update(data.data(), length);
    return sha.FinalHex();
}

class CStopAsked : public CConversionObserver {
public:
    void OnInputRead(const char*, uint64_t) override {}
    void OnOutputWrite(const char*, uint64_t) override {}
    bool IsStopRequested() const override { return true; }
};

// More than the pieces in flight, so that feeding waits on the hashing.
const size_t kStreamBytes = CInputDigest::kPiece * (CInputDigest::kPieces + 3) + 777;
}  // namespace

// Fed in pieces of every size (a header, a payload, more than a piece at
// once): the stream's digest; a stream that did not come to its end leaves it
// unknown.
TEST(InputDigest, AStreamIsHashedWholeAsFedAndUnknownWhenNotWhole) {
    const Bytes data = Pattern(kStreamBytes, 3);
    const size_t sizes[] = {1, 192, 65536, CInputDigest::kPiece + 5, 1000000};
    std::unique_ptr<CInputDigest> digest = CInputDigest::ForStream();
    size_t at = 0;
    for (size_t i = 0; at < data.size(); ++i) {
        const size_t n = std::min(sizes[i % 5], data.size() - at);
        digest->Feed(reinterpret_cast<const char*>(data.data()) + at, n);
        at += n;
    }
    const InputFingerprint whole = digest->Finish(true);
    EXPECT_TRUE(whole.known);
    EXPECT_EQ(whole.bytes, data.size());
    EXPECT_EQ(whole.sha256, Sha(data, data.size()));

    digest = CInputDigest::ForStream();
    digest->Feed(reinterpret_cast<const char*>(data.data()), 5000);
    const InputFingerprint cut = digest->Finish(false);
    EXPECT_FALSE(cut.known);
    EXPECT_EQ(cut.sha256, "");
    EXPECT_EQ(cut.bytes, 5000u);

    // A stop request after every byte came takes nothing from it.
    CStopAsked stop;
    {
        ConversionSettings watched;
        watched.observer = &stop;
        CConversionState state(watched);
        CConversionScope bound(&state);
        digest = CInputDigest::ForStream();
        digest->Feed(reinterpret_cast<const char*>(data.data()), data.size());
        EXPECT_EQ(digest->Finish(true).sha256, whole.sha256);
    }

    // Given up unfinished: the thread ends with it.
    digest = CInputDigest::ForStream();
    digest->Feed(reinterpret_cast<const char*>(data.data()), data.size());
    digest.reset();
}

// A file is read from its start to its end by the digest itself, wherever the
// reader stands and whatever it skipped; a stop request before its end leaves
// it unknown.
TEST(InputDigest, AFileIsHashedToItsEndWhereverTheReaderStopped) {
    TempDir dir;
    const Bytes data = Pattern(3 * 1024 * 1024 + 13, 5);
    WriteFileBytes(dir / "f", data);
    std::unique_ptr<CReadDump> reader = CReadDump::Create();
    ASSERT_TRUE(reader->OpenDump((dir / "f").c_str()));
    char head[100];
    bool eof = false;
    ASSERT_TRUE(reader->ReadDump(head, sizeof(head), &eof));
    ASSERT_TRUE(reader->StartDigest());
    ASSERT_TRUE(reader->SkipDump(1024 * 1024, &eof));
    const InputFingerprint f = reader->FinishDigest();
    EXPECT_TRUE(f.known);
    EXPECT_EQ(f.bytes, data.size());
    EXPECT_EQ(f.sha256, Sha(data, data.size()));
    // The reader reads on where it stood.
    ASSERT_TRUE(reader->ReadDump(head, sizeof(head), &eof));
    EXPECT_EQ(std::memcmp(head, data.data() + 100 + 1024 * 1024, sizeof(head)), 0);
    reader->CloseDump();

    CStopAsked stop;
    {
        // The hashing thread works for the conversion that asks it to stop.
        ConversionSettings watched;
        watched.observer = &stop;
        CConversionState state(watched);
        CConversionScope bound(&state);
        ASSERT_TRUE(reader->OpenDump((dir / "f").c_str()));
        ASSERT_TRUE(reader->StartDigest());
        EXPECT_FALSE(reader->FinishDigest().known);
    }
    reader->CloseDump();
}

// A stream read as the split reads a pipe: the model check reads its header,
// the split replays it, skips, gives bytes back (a search) and reads them
// again. Each byte is hashed once: the digest is that of what was written,
// known once the stream has ended.
TEST(InputDigest, AStreamReplayedSkippedAndGivenBackIsHashedOnceInOrder) {
    TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Bytes data = Pattern(kStreamBytes, 9);
    std::thread writer([&] {
        FILE* out = std::fopen(fifo.c_str(), "wb");
        if (out == nullptr) return;
        std::fwrite(data.data(), 1, data.size(), out);
        std::fclose(out);
    });
    std::unique_ptr<CReadDump> reader = CReadDump::Create();
    ASSERT_TRUE(reader->OpenDump(fifo.c_str()));
    ASSERT_TRUE(reader->IsSequential());
    std::vector<char> buffer(200000);
    bool eof = false;
    ASSERT_TRUE(reader->ReadDump(buffer.data(), 64, &eof));
    ASSERT_TRUE(reader->Replay());
    ASSERT_TRUE(reader->StartDigest());
    ASSERT_TRUE(reader->ReadDump(buffer.data(), 192, &eof));
    ASSERT_TRUE(reader->SkipDump(CInputDigest::kPiece * 2, &eof));
    ASSERT_EQ(reader->ReadSome(buffer.data(), buffer.size()), static_cast<int64_t>(buffer.size()));
    ASSERT_TRUE(reader->Unread(buffer.data() + 1000, buffer.size() - 1000));
    ASSERT_TRUE(reader->ReadDump(buffer.data(), buffer.size() - 1000, &eof));
    // The rest read and dropped, to the stream's end.
    ASSERT_TRUE(reader->SkipDump(data.size(), &eof));
    EXPECT_TRUE(eof);
    const InputFingerprint f = reader->FinishDigest();
    writer.join();
    EXPECT_TRUE(f.known);
    EXPECT_EQ(f.bytes, data.size());
    EXPECT_EQ(f.sha256, Sha(data, data.size()));
    reader->CloseDump();
}
