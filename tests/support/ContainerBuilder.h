// Builds system dump containers for tests, tools and benchmarks: a 64-byte
// file header and data records with every header field settable and payloads
// stored plain or compressed with zlib, gzip or lz4.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kelvotest {

using Bytes = std::vector<uint8_t>;

enum class Compression { Stored, Zlib, Gzip, Lz4 };

// Field offsets of the 192-byte data header.
constexpr size_t kOffTransSta = 4;
constexpr size_t kOffTransFrame = 16;
constexpr size_t kOffTransReserved = 28;
constexpr size_t kOffApId = 36;
constexpr size_t kOffDataSize = 40;
constexpr size_t kOffSubCode = 64;
constexpr size_t kOffAddInfo0 = 68;
constexpr size_t kOffAddInfo1 = 72;
constexpr size_t kOffErrorCode = 76;
constexpr size_t kOffSeqNum = 80;
constexpr size_t kDataHeaderSize = 192;

constexpr uint32_t kApIdDkc = 1;
constexpr uint32_t kApIdGum = 0x30001;
constexpr uint32_t kLastFrame = 0xFFFFFFFFu;

struct Record {
    uint32_t transSta = 0;
    uint32_t transFrame = 0;
    uint32_t apId = kApIdDkc;
    uint32_t subCode = 0x11;
    uint32_t addInfo0 = 0;
    uint32_t addInfo1 = 0;
    uint32_t errorCode = 0;
    uint32_t seqNum = 0;
    Bytes payload;  // uncompressed payload
    Compression compression = Compression::Stored;
    bool overrideTransReserved = false;  // else derived from the compression
    uint32_t transReserved = 0;
    bool overrideDataSize = false;  // else 160 + stored payload length
    uint32_t dataSize = 0;
    bool truncateAfterHeader = false;  // container ends inside this record's payload
    size_t keepPayloadBytes = 0;       // payload bytes kept when truncated
};

// A controller (DKC) data record.
Record DkcRecord(uint32_t subCode, uint32_t a0, uint32_t a1, uint32_t seq, Bytes payload,
                 Compression c = Compression::Stored, bool last = false);
// A GUM data record; the payload gets the 16-byte gum_mapp_inft header in front.
Record GumRecord(uint32_t subCode, uint32_t seq, uint32_t funcCode, Bytes body, Compression c = Compression::Stored);
// Deterministic filler bytes.
Bytes Pattern(size_t size, uint32_t seed);

Bytes Compress(Compression c, const Bytes& data);
Bytes FileHeader(uint32_t family, uint32_t model);
// 192-byte header (and stored payload) of one record.
Bytes EncodeRecord(const Record& r);

class ContainerBuilder {
public:
    ContainerBuilder(uint32_t family = 1, uint32_t model = 5);
    ContainerBuilder& Add(Record r);
    ContainerBuilder& AddRaw(const Bytes& bytes);  // arbitrary trailing bytes
    Bytes Build() const;
    void WriteTo(const std::string& path) const;
    Bytes& Header() { return m_header; }

private:
    Bytes m_header;
    Bytes m_body;
};

// Streams records straight to a file, for containers too big to hold in memory.
class ContainerWriter {
public:
    ContainerWriter(const std::string& path, uint32_t family, uint32_t model);
    ~ContainerWriter();
    void Add(const Record& r);
    uint64_t BytesWritten() const { return m_written; }

private:
    FILE* m_fp;
    uint64_t m_written = 0;
};

// Whole-file helpers for tests.
Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& data);
// Writes bytes [from, to) of data to fd (a pipe a test feeds), as far as it
// takes them: where the writing stopped (to when all went).
size_t WriteToDescriptor(int fd, const Bytes& data, size_t from, size_t to);
bool FileExists(const std::string& path);
// A fresh empty directory below the system temporary directory.
std::string MakeTempDir(const std::string& tag);
std::string ReadTextFile(const std::string& path);
// The names in a directory ("." and ".." left out), sorted; none when it cannot be read.
std::vector<std::string> DirectoryNames(const std::string& dir);

}  // namespace kelvotest

namespace kelvotest {
// A temporary directory removed with everything in it when the object dies.
class TempDir {
public:
    explicit TempDir(const std::string& tag = "t");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};
void RemoveTree(const std::string& path);
}  // namespace kelvotest
