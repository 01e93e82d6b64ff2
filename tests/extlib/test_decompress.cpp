/*
 * Exercises the wrappers that load zlib and lz4 at run time and decompress into a caller's buffer.
 * A wrapper has to load its library before it can decode, so the tests cover both the loaded and
 * the unloaded state. Payloads are compressed in memory from generated data, and the outcome is
 * read from the return value, the output length and bytes, the global return code and the captured
 * trace lines. The last test calls Decode directly, to run one payload with and without the fast
 * decoder and compare the two results.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "ContainerBuilder.h"
#include "TraceCapture.h"
#include "common/common.h"
#include "extlib/ExtLib_lz4.h"
#include "extlib/ExtLib_zlib.h"

using namespace kelvotest;

namespace {
// Refills the output with zeros at full capacity on every call, so bytes left by an earlier decode
// cannot make a later comparison pass.
bool Inflate(CExtLib_zlib& z, const Bytes& in, std::vector<char>* out, unsigned long* n) {
    out->assign(CExtLib_zlib::kInflateCapacity, 0);
    return z.InflateData(reinterpret_cast<const char*>(in.data()), out->data(), in.size(), n);
}
}  // namespace

TEST(ExtlibZlib, LoadsAndInflatesZlibAndGzip) {
    auto z = CExtLib_zlib::Create();
    ASSERT_TRUE(z->LibraryLoad());
    EXPECT_TRUE(z->IsLibraryLoad());
    EXPECT_EQ(std::string(z->GetVersion()).substr(0, 2), "1.");
    TraceCapture trace;
    const Bytes data = Pattern(665600, 3);  // exactly the capacity
    for (Compression c : {Compression::Zlib, Compression::Gzip}) {
        std::vector<char> out;
        unsigned long n = 0;
        const Bytes packed = Compress(c, data);
        ASSERT_TRUE(Inflate(*z, packed, &out, &n));
        ASSERT_EQ(n, data.size());
        EXPECT_EQ(std::memcmp(out.data(), data.data(), n), 0);
        EXPECT_TRUE(trace.Has("zlib API(inflate) Start. stream.avail_in=" + std::to_string(packed.size())));
    }
    // ret=1 is Z_STREAM_END. The capture spans both loop passes, so this line and the next hold
    // once either format has logged them.
    EXPECT_TRUE(trace.Has("zlib API(inflate) End. ret=1"));
    EXPECT_TRUE(trace.Has("zlib API(inflate) Success. stream.total_out=665600"));
    z->LibraryFree();
    EXPECT_FALSE(z->IsLibraryLoad());
    EXPECT_STREQ(z->GetVersion(), "---");
}

TEST(ExtlibZlib, FailuresAreLoggedNotFatal) {
    auto z = CExtLib_zlib::Create();
    ASSERT_TRUE(z->LibraryLoad());
    TraceCapture trace;
    std::vector<char> out;
    unsigned long n = 0;
    Bytes packed = Compress(Compression::Zlib, Pattern(10000, 1));
    // Half a stream decodes without a data error but runs out of input before its end marker,
    // hence the NOT Z_STREAM_END message.
    Bytes truncated(packed.begin(), packed.begin() + packed.size() / 2);
    EXPECT_FALSE(Inflate(*z, truncated, &out, &n));
    EXPECT_FALSE(trace.Matching("!!! inflate NOT Z_STREAM_END Error !!! ret=").empty());
    // The first two bytes, read as the zlib header 0x0102 = 258, are not a multiple of 31, which
    // zlib reports as Z_DATA_ERROR (-3).
    EXPECT_FALSE(Inflate(*z, Bytes{1, 2, 3, 4, 5, 6}, &out, &n));
    EXPECT_TRUE(trace.Has("!!! inflate Error !!! ret=-3(msg=incorrect header check)"));
    // One byte more than fits: zlib stops with Z_OK (0) and a full output, 0xa2800 = 665600 bytes,
    // without reaching the stream end.
    const Bytes over = Compress(Compression::Zlib, Bytes(665601, 0));
    EXPECT_FALSE(Inflate(*z, over, &out, &n));
    EXPECT_TRUE(trace.Has("!!! inflate NOT Z_STREAM_END Error !!! ret=0 inflate_size=0x000a2800(msg=---)"));
}

TEST(ExtlibZlib, MissingLibraryOrEntryPoint) {
    // The return code is global, so it is cleared first. A library that cannot be opened leaves it
    // at 0, while one that opens without the entry points sets RC_ZLIB_ZLIBVERSION.
    com_SetReturnCode(0);
    auto z = CExtLib_zlib::Create();
    const char* const none[] = {"libkelvo-no-such-zlib.so"};
    EXPECT_FALSE(z->LibraryLoadFrom(none, 1));
    EXPECT_EQ(com_GetRetrunCode(), 0);
    EXPECT_FALSE(z->IsLibraryLoad());
    EXPECT_STREQ(z->GetVersion(), "---");
    std::vector<char> out(16);
    unsigned long n = 0;
    EXPECT_FALSE(z->InflateData("x", out.data(), 1, &n));

    // A library that lacks the zlib entry points: lz4's has none of them.
    const char* const wrong[] = {"liblz4.so.1"};
    EXPECT_FALSE(z->LibraryLoadFrom(wrong, 1));
    EXPECT_EQ(com_GetRetrunCode(), RC_ZLIB_ZLIBVERSION);
    EXPECT_FALSE(z->IsLibraryLoad());
}

TEST(ExtlibLz4, DecompressesWithinTheCapacity) {
    auto l = CExtLib_lz4::Create();
    EXPECT_TRUE(l->LibraryLoad());
    EXPECT_TRUE(l->IsLibraryLoad());
    EXPECT_STREQ(l->GetVersion(), "1.1.3");
    EXPECT_STREQ(l->GetVersion(), "1.1.3");
    TraceCapture trace;
    std::vector<char> out(CExtLib_lz4::kInflateCapacity);
    unsigned long n = 0;
    const Bytes data = Pattern(665600, 9);
    const Bytes packed = Compress(Compression::Lz4, data);
    ASSERT_TRUE(l->InflateData(reinterpret_cast<const char*>(packed.data()), out.data(), packed.size(), &n));
    EXPECT_EQ(n, 665600u);
    EXPECT_TRUE(trace.Has("lz4 API(decompress) Success. data_size=665600"));

    const Bytes over = Compress(Compression::Lz4, Bytes(665601, 0));
    EXPECT_FALSE(l->InflateData(reinterpret_cast<const char*>(over.data()), out.data(), over.size(), &n));
    EXPECT_FALSE(trace.Matching("!!! lz4 API(decompress) Error !!! ret=-").empty());
    // As an LZ4 block, token 0x1F gives one literal, 'a', and the offset bytes FF FF mean 65535
    // back, with only one byte written so far.
    const Bytes badOffset = {0x1F, 'a', 0xFF, 0xFF};  // match offset before the start of the output
    EXPECT_FALSE(l->InflateData(reinterpret_cast<const char*>(badOffset.data()), out.data(), badOffset.size(), &n));
}

// The fast decoder answers only "decoded completely"; every payload must come
// out of it exactly as zlib alone decodes it, and every payload it refuses is
// decoded by zlib. Compared on valid, cut, flipped, padded and oversized
// zlib and gzip payloads.
TEST(ExtlibZlib, FastDecoderAgreesWithZlibOnEveryPayload) {
    auto z = CExtLib_zlib::Create();
    ASSERT_TRUE(z->LibraryLoad());
    // One decoder object serves all 1500 payloads, so state left over from a refused payload would
    // show up in a later comparison.
    CFastInflater fast;
    // The fixed seed makes a failing iteration repeatable. An added or removed rng() call changes
    // every payload after it.
    std::mt19937 rng(31);
    std::vector<char> a(0x100000), b(0x100000);
    int fastDecoded = 0;
    for (int iter = 0; iter < 1500; ++iter) {
        const size_t sizes[] = {0, 1, 100, 70000, 665599, 665600, 665601};
        // Every fifth payload takes a boundary size, around the 665600 capacity or nearly empty;
        // the others stay below 20000 bytes to keep the run short.
        const size_t size = iter % 5 == 0 ? sizes[rng() % 7] : rng() % 20000;
        Bytes plain = Pattern(size, static_cast<uint32_t>(iter));
        if (rng() % 2) std::fill(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(size / 2), 0);
        Bytes packed = Compress(rng() % 2 ? Compression::Zlib : Compression::Gzip, plain);
        // Values 4 and 5 fall to the default, so about a third of the payloads stay intact.
        switch (rng() % 6) {
            case 0: packed.resize(rng() % (packed.size() + 1)); break;                                // cut
            case 1: packed[rng() % packed.size()] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;  // one bit
            case 2: packed.insert(packed.end(), {1, 2, 3, 4}); break;  // bytes behind the stream
            case 3:
                if (packed[0] == 0x1F) packed[3] |= 0x02;  // gzip header CRC flag, CRC not there
                break;
            default: break;
        }
        SCOPED_TRACE(iter);
        ZlibInflateResult withFast, zlibOnly;
        const bool okFast =
            z->Decode(reinterpret_cast<const char*>(packed.data()), a.data(), packed.size(), &fast, &withFast);
        const bool okZlib =
            z->Decode(reinterpret_cast<const char*>(packed.data()), b.data(), packed.size(), nullptr, &zlibOnly);
        ASSERT_EQ(okFast, okZlib);
        EXPECT_EQ(withFast.ret, zlibOnly.ret);
        EXPECT_EQ(withFast.totalOut, zlibOnly.totalOut);
        EXPECT_STREQ(withFast.msg, zlibOnly.msg);
        // Output bytes are compared only after success; for a refused payload the status, length
        // and message must agree.
        if (okZlib) {
            ++fastDecoded;
            ASSERT_EQ(std::memcmp(a.data(), b.data(), zlibOnly.totalOut), 0);
        }
    }
    // Guards against a run in which most payloads are refused and the byte comparison hardly
    // happens.
    EXPECT_GT(fastDecoded, 500);
}
