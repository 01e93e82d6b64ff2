/*
 * Lays out dump containers byte by byte, in memory or straight to a file, and holds file and
 * directory helpers for tests. A record stays a plain struct until EncodeRecord compresses its
 * payload and turns it into header plus stored bytes. ContainerBuilder collects these behind a
 * file header, while ContainerWriter sends them to disk one at a time. Override fields are applied
 * at encoding, so changing a record after it was added has no effect.
 */
#include "ContainerBuilder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <lz4.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace kelvotest {

namespace {
// Writes v least significant byte first whatever the host's byte order: 0x30001 becomes 01 00 03
// 00.
void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// windowBits picks the wrapper: 15 gives a zlib stream, 15 + 16 a gzip one. The output is sized
// from deflateBound, so a single Z_FINISH call must reach the end of the stream; anything else
// throws.
Bytes Deflate(const Bytes& data, int windowBits) {
    z_stream s{};
    if (deflateInit2(&s, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    Bytes out(deflateBound(&s, data.size()) + 32);
    s.next_in = const_cast<Bytes::value_type*>(data.data());
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    if (deflate(&s, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}
}  // namespace

Bytes Pattern(size_t size, uint32_t seed) {
    Bytes b(size);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        // Mostly repetitive text-like bytes so that compression behaves as on real dumps.
        if ((i & 63) == 0) x = x * 1103515245u + 12345u;
        // x and i / 64 change only every 64 bytes, so each block is one letter from A to W
        // repeated. With seed 0, x >> 16 is 16838 in the first block, 16838 % 23 is 2, and the
        // block is all C.
        b[i] = static_cast<uint8_t>('A' + ((x >> 16) + i / 64) % 23);
    }
    return b;
}

Bytes Compress(Compression c, const Bytes& data) {
    switch (c) {
        case Compression::Stored: return data;
        case Compression::Zlib: return Deflate(data, 15);
        case Compression::Gzip: return Deflate(data, 15 + 16);
        case Compression::Lz4: {
            Bytes out(static_cast<size_t>(LZ4_compressBound(static_cast<int>(data.size()))) + 1);
            int n =
                LZ4_compress_default(reinterpret_cast<const char*>(data.data()), reinterpret_cast<char*>(out.data()),
                                     static_cast<int>(data.size()), static_cast<int>(out.size()));
            if (n <= 0 && !data.empty()) throw std::runtime_error("LZ4_compress_default");
            out.resize(static_cast<size_t>(n));
            return out;
        }
    }
    return data;
}

Bytes FileHeader(uint32_t family, uint32_t model) {
    Bytes h(64, 0);
    std::memcpy(h.data(), "DumpCGI", 8);
    Put32(&h[16], family);
    Put32(&h[20], model);
    return h;
}

Record DkcRecord(uint32_t subCode, uint32_t a0, uint32_t a1, uint32_t seq, Bytes payload, Compression c, bool last) {
    Record r;
    r.apId = kApIdDkc;
    r.subCode = subCode;
    r.addInfo0 = a0;
    r.addInfo1 = a1;
    r.seqNum = seq;
    r.payload = std::move(payload);
    r.compression = c;
    r.transFrame = last ? kLastFrame : 0;
    return r;
}

Record GumRecord(uint32_t subCode, uint32_t seq, uint32_t funcCode, Bytes body, Compression c) {
    Record r;
    r.apId = kApIdGum;
    r.subCode = subCode;
    r.seqNum = seq;
    // Only the function code is set in these 16 bytes; the other 12 stay zero. They belong to the
    // payload, so they are compressed with the body and counted in the data size.
    Bytes payload(16, 0);
    Put32(&payload[0], funcCode);
    payload.insert(payload.end(), body.begin(), body.end());
    r.payload = std::move(payload);
    r.compression = c;
    return r;
}

Bytes EncodeRecord(const Record& r) {
    const Bytes stored = Compress(r.compression, r.payload);
    Bytes out(kDataHeaderSize, 0);
    uint32_t reserved = 0;
    // zlib and gzip share one flag value, so this field does not tell them apart.
    if (r.compression == Compression::Zlib || r.compression == Compression::Gzip) reserved = 0x4;
    if (r.compression == Compression::Lz4) reserved = 0x8;
    if (r.overrideTransReserved) reserved = r.transReserved;
    Put32(&out[kOffTransSta], r.transSta);
    Put32(&out[kOffTransFrame], r.transFrame);
    Put32(&out[kOffTransReserved], reserved);
    Put32(&out[kOffApId], r.apId);
    // The size counts from byte 32 of the header, hence 192 - 32 = 160 plus the stored length: 716
    // stored bytes give 876. It ignores truncation, so a cut record still announces its full
    // length.
    Put32(&out[kOffDataSize], r.overrideDataSize ? r.dataSize : static_cast<uint32_t>(160 + stored.size()));
    Put32(&out[kOffSubCode], r.subCode);
    Put32(&out[kOffAddInfo0], r.addInfo0);
    Put32(&out[kOffAddInfo1], r.addInfo1);
    Put32(&out[kOffErrorCode], r.errorCode);
    Put32(&out[kOffSeqNum], r.seqNum);
    if (r.truncateAfterHeader)
        out.insert(out.end(), stored.begin(), stored.begin() + std::min(r.keepPayloadBytes, stored.size()));
    else
        out.insert(out.end(), stored.begin(), stored.end());
    return out;
}

ContainerBuilder::ContainerBuilder(uint32_t family, uint32_t model) : m_header(FileHeader(family, model)) {}

ContainerBuilder& ContainerBuilder::Add(Record r) {
    Bytes b = EncodeRecord(r);
    m_body.insert(m_body.end(), b.begin(), b.end());
    return *this;
}

ContainerBuilder& ContainerBuilder::AddRaw(const Bytes& bytes) {
    m_body.insert(m_body.end(), bytes.begin(), bytes.end());
    return *this;
}

// Leaves the builder unchanged, so it can be called between additions, for example to learn where
// the next record will start.
Bytes ContainerBuilder::Build() const {
    Bytes all = m_header;
    all.insert(all.end(), m_body.begin(), m_body.end());
    return all;
}

void ContainerBuilder::WriteTo(const std::string& path) const { WriteFileBytes(path, Build()); }

ContainerWriter::ContainerWriter(const std::string& path, uint32_t family, uint32_t model)
    : m_fp(std::fopen(path.c_str(), "wb")) {
    if (m_fp == nullptr) throw std::runtime_error("cannot create " + path);
    Bytes h = FileHeader(family, model);
    std::fwrite(h.data(), 1, h.size(), m_fp);
    m_written = h.size();
}

// Closing flushes what stdio still buffers, so read the file only after the writer is gone.
ContainerWriter::~ContainerWriter() {
    if (m_fp != nullptr) std::fclose(m_fp);
}

void ContainerWriter::Add(const Record& r) {
    Bytes b = EncodeRecord(r);
    if (std::fwrite(b.data(), 1, b.size(), m_fp) != b.size()) throw std::runtime_error("write failed");
    m_written += b.size();
}

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> DirectoryNames(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const struct dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.emplace_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// write may take only part of the range, so the loop goes on from where it stopped. An error or a
// zero return ends it.
size_t WriteToDescriptor(int fd, const Bytes& data, size_t from, size_t to) {
    size_t sent = from;
    while (sent < to) {
        const ssize_t n = write(fd, data.data() + sent, to - sent);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    return sent;
}

void WriteFileBytes(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string MakeTempDir(const std::string& tag) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kelvo-" + tag + "-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer with a terminating zero.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp");
    return std::string(buf.data());
}

}  // namespace kelvotest

#include <ftw.h>

namespace kelvotest {
namespace {
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    ::remove(path);
    return 0;
}
}  // namespace

// FTW_DEPTH visits a directory after its contents, since remove takes only empty ones; FTW_PHYS
// keeps links from being followed, so their targets outside the tree survive.
void RemoveTree(const std::string& path) { nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

TempDir::TempDir(const std::string& tag) : m_path(MakeTempDir(tag)) {}
TempDir::~TempDir() {
    // A test may have taken write permission from the directory, which would keep its entries from
    // being removed.
    chmod(m_path.c_str(), 0755);
    RemoveTree(m_path);
}
}  // namespace kelvotest
