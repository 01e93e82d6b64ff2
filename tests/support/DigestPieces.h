// The digest a file of these bytes must carry: the SHA-256 of each
// kDigestPiece bytes, computed here apart from the writers' workers.
#pragma once

#include <cstddef>

#include "common/ConversionReport.h"
#include "common/Sha256.h"

namespace kelvotest {

inline FileDigest PieceDigests(const void* data, size_t size) {
    FileDigest d;
    d.known = true;
    d.bytes = size;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t at = 0; at < size; at += kDigestPiece) {
        CSha256 hash;
        hash.Update(bytes + at, size - at < kDigestPiece ? size - at : kDigestPiece);
        d.pieces.emplace_back();
        hash.Final(d.pieces.back().data());
    }
    return d;
}

template <typename Container>
FileDigest PieceDigests(const Container& bytes) {
    return PieceDigests(bytes.data(), bytes.size());
}

}  // namespace kelvotest
