#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "ContainerBuilder.h"
#include "common/Sha256.h"

using namespace kelvotest;

namespace {
std::string Digest(const std::string& text) {
    CSha256 sha;
    sha.Update(text.data(), text.size());
    return sha.FinalHex();
}

// Runs a test once with the rounds the processor offers and once with the
// portable ones (the same when it has no SHA instructions).
template <typename Fn>
void BothRounds(Fn fn) {
    for (const bool portable : {false, true}) {
        SCOPED_TRACE(portable ? "portable rounds" : "fast rounds");
        CSha256::UsePortable(portable);
        fn();
    }
    CSha256::UsePortable(false);
}
}  // namespace

// The test vectors of FIPS 180-4's examples and NIST's long messages.
TEST(Sha256, StandardVectors) {
    BothRounds([] {
        EXPECT_EQ(Digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        EXPECT_EQ(Digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        EXPECT_EQ(Digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
                  "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
        EXPECT_EQ(
            Digest("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
                   "mnopqrstnopqrstu"),
            "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
        EXPECT_EQ(Digest(std::string(1000000, 'a')),
                  "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    });
}

// Every length around the padding's edges (55, 56, 63, 64 bytes ...) and
// every way of cutting the input into pieces gives the digest of the whole,
// and the fast rounds agree with the portable ones byte for byte.
TEST(Sha256, PiecesAndPaddingEdgesAgreeWithTheWhole) {
    const Bytes data = Pattern(1200, 7);
    for (size_t length : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 1200}) {
        SCOPED_TRACE(length);
        CSha256::UsePortable(true);
        CSha256 reference;
        reference.Update(data.data(), length);
        const std::string want = reference.FinalHex();
        CSha256::UsePortable(false);
        for (size_t piece : {1, 3, 63, 64, 65, 500}) {
            CSha256 sha;
            for (size_t at = 0; at < length; at += piece) sha.Update(data.data() + at, std::min(piece, length - at));
            EXPECT_EQ(sha.FinalHex(), want) << "pieces of " << piece;
        }
    }
}

// Final resets: the object hashes the next message from the start.
TEST(Sha256, FinalStartsAfresh) {
    CSha256 sha;
    sha.Update("xyz", 3);
    sha.FinalHex();
    sha.Update("abc", 3);
    EXPECT_EQ(sha.FinalHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
