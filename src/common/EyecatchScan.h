// Eyecatcher search at memory speed. The search probes every fourth offset
// and compares the eyecatcher four bytes at a time, abandoning a partial match
// without retrying it (com_EyecatchSerachOnMemory in common.h); here the probes
// for the first four bytes are done a vector of offsets at a time, and the
// probes of several texts are collected in one pass as a file's bytes go by
// (CEyecatchIndex), so that the searches of the configuration pass are
// answered without reading the file again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The first piece of an eyecatcher (at most four bytes) as a masked word.
struct EyecatchPiece {
    uint32_t word = 0;  // the piece's bytes in host order, zero past its length
    uint32_t mask = 0;  // 0xFF over the piece's bytes
    uint32_t length = 0;
};
EyecatchPiece com_MakeEyecatchPiece(const char* text, size_t length);

// First probe p = from + 4n below limit (limit <= imageSize) at which the piece
// lies inside the image and matches; false when there is none.
bool com_FindEyecatchPiece(const char* image, size_t imageSize, uint64_t from, uint64_t limit,
                           const EyecatchPiece& piece, uint64_t* at);

// One stretch of com_EyecatchSerachOnMemory for a caller that holds the image
// in parts: the probes from p below limit, in an image (offsets from its
// first byte) that holds at least kEyecatchPartOverlap bytes past limit, or
// every byte to the end of the file; end is the search's end. kFound sets
// *at to the match; kGoOn sets *at to the probe the search goes on with (at
// or past limit); kEnded: nothing further can match.
constexpr uint64_t kEyecatchPartOverlap = 64;
enum class EyecatchPart { kFound, kGoOn, kEnded };
EyecatchPart com_EyecatchSearchPart(const char* image, size_t imageSize, uint64_t p, uint64_t limit, uint64_t end,
                                    const char* eyecatcher, uint64_t* at);

// The probe filter: finds, in one pass over a buffer, the probes at which
// the first pieces of several texts match (each probe checked against all
// pieces with two table lookups where the pieces allow it).
class CEyecatchScan {
public:
    // Offsets kept per text and buffer; a text with more probes that match its
    // first piece (a hostile buffer) is marked instead, so memory stays bounded.
    static constexpr size_t kMaxCandidates = size_t{1} << 16;

    // The probe loops: 256-bit vectors (x86-64 processors that have them),
    // SSE2 (any x86-64, and 32-bit builds with SSE2), and plain code (any
    // build). kBest takes the fastest the build and the processor offer; a
    // path they lack falls back to the next one down.
    enum class Path { kBest, kAvx2, kSse2, kPlain };
    static bool HasPath(Path path);

    // The texts must outlive the filter.
    CEyecatchScan(const char* const* texts, size_t count, Path path = Path::kBest);

    // The first pieces differ from each other in a way that lets a probe be
    // checked against all of them with two table lookups (see the .cpp).
    bool IsHashed() const { return m_hashed; }

    // The probes at offsets 0, 4, 8, ... of the buffer whose four bytes lie in
    // it and match text i's first piece, ascending, appended to candidates[i]
    // (one vector per text). A text with more than kMaxCandidates of them
    // gets the one offset UINT64_MAX instead.
    void Probe(const char* buffer, uint64_t size, std::vector<uint64_t>* candidates) const;

private:
    struct Text {
        const char* text;
        EyecatchPiece first;
    };
    struct Hits;

    // Candidates of the probes in [from, to): from is a multiple of 64, to is
    // one or the buffer's end.
    void ScanRange(const char* buffer, uint64_t size, uint64_t from, uint64_t to, Hits* hits) const;
    void FindHash();

    std::vector<Text> m_texts;
    Path m_path;
    // The probe filter: every first piece is in slot h(word) of one of the two
    // tables, h(x) = (x * multiplier) >> 29 (32-bit product).
    static constexpr uint32_t kHashTries = 1u << 16;
    bool m_hashed = false;
    uint32_t m_multiplier = 1;
    uint32_t m_table[2][8] = {};
};

// The probes of one file that later searches may need, collected while the
// file's bytes go by once, in file order (the split writing it), so that the
// file is never read back only to be searched. For each distinct first piece
// of the texts it keeps every probe at a multiple of 4 whose four bytes match,
// with the kWindow bytes from there on: a search for a text of at most
// kMaxTextLength bytes from a multiple of 4 is then answered exactly as
// com_EyecatchSerachOnMemory over the whole file answers it.
class CEyecatchIndex {
public:
    static constexpr size_t kWindow = 16;
    static constexpr size_t kMaxTextLength = 12;

    // The candidates of every index of a conversion together: a file full of
    // one first piece (a hostile dump) stops being indexed for that piece.
    struct Budget {
        uint64_t left;
    };
    static constexpr uint64_t kDefaultBudget = uint64_t{1} << 19;

    // path: the probe loop (the fastest unless a test asks for another).
    CEyecatchIndex(const char* const* texts, size_t count, Budget* budget,
                   CEyecatchScan::Path path = CEyecatchScan::Path::kBest);
    ~CEyecatchIndex();
    CEyecatchIndex(const CEyecatchIndex&) = delete;
    CEyecatchIndex& operator=(const CEyecatchIndex&) = delete;

    // The next bytes of the file.
    void Feed(const char* data, uint64_t size);
    // The file starts over, empty: what was seen of it is forgotten.
    void Rewind();
    // Bytes of the file seen so far.
    uint64_t Bytes() const { return m_end; }

    enum class Answer { kFound, kNotFound, kUnknown };
    // com_EyecatchSerachOnMemory(file, Bytes(), start, end, text) from the
    // index; kUnknown when the index cannot tell (a start that is not a
    // multiple of 4, a text it does not keep, a piece past the budget).
    Answer Search(const char* text, uint64_t start, uint64_t end, uint64_t* found) const;
    // The bytes from a candidate on (up to kWindow, fewer at the file's end);
    // null when no kept candidate starts there.
    const char* WindowAt(const char* text, uint64_t at, size_t* present) const;

private:
    struct Candidate {
        uint64_t offset;
        char bytes[kWindow];
        uint32_t present;  // bytes of the window seen so far
    };
    struct Word {
        EyecatchPiece piece;
        std::vector<Candidate> candidates;
        size_t open = 0;  // first candidate whose window is still filling
        bool overflow = false;
    };
    const Word* WordOf(const char* text, size_t length) const;
    // A candidate with the first `available` bytes of its window.
    void Add(size_t word, uint64_t offset, const char* bytes, uint64_t available);
    void FillWindows(const char* data, uint64_t size);
    // Too many candidates of one piece: searches for it go to the file.
    void Overflow(Word* w);

    // The probe's filter takes two table lookups per probe for at most this
    // many pieces: more are probed in groups of this many.
    static constexpr size_t kGroup = 16;
    std::vector<std::string> m_firsts;                     // the distinct first pieces, as texts for the probes
    std::vector<std::unique_ptr<CEyecatchScan>> m_probes;  // one per group of kGroup pieces
    std::vector<Word> m_words;
    std::vector<std::vector<uint64_t>> m_scratch;
    Budget* m_budget;
    uint64_t m_end = 0;
    char m_tail[4] = {};  // the bytes after the last multiple of 4 (m_end % 4 of them)
};

// The indexes of the SM dump files of one conversion, by file name: filled by
// the split, read by the configuration pass.
class CSmScanIndex {
public:
    CSmScanIndex(const char* const* texts, size_t count);
    // A new, empty index for a file created (anew) under this name.
    CEyecatchIndex* Open(const std::string& name);
    // The index of the file, or null.
    const CEyecatchIndex* Find(const std::string& name) const;
    // Forgets the file (it was not written whole).
    void Drop(const std::string& name) { m_files.erase(name); }

private:
    std::vector<const char*> m_texts;
    CEyecatchIndex::Budget m_budget{CEyecatchIndex::kDefaultBudget};
    std::map<std::string, std::unique_ptr<CEyecatchIndex>> m_files;
};
