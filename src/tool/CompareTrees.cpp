#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "common/TreeNames.h"
#include "tool/Compare.h"
#include "tool/CompareUnits.h"
#include "tool/ToolFiles.h"

namespace {

constexpr const char* kDumpDirectory = KELVO_TREE_DUMP;
constexpr const char* kConfigDirectory = KELVO_TREE_CONFIG;
constexpr size_t kChunk = 1 << 20;

// ---- reading two files side by side ----

class CPairReader {
public:
    CPairReader() : m_buffer{std::unique_ptr<char[]>(new char[kChunk]), std::unique_ptr<char[]>(new char[kChunk])} {}
    ~CPairReader() { Close(); }
    bool Open(const std::string& a, const std::string& b) {
        Close();
        const std::string* paths[2] = {&a, &b};
        for (int s = 0; s < 2; ++s) {
            m_fd[s] = open(paths[s]->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            struct stat st;
            if (m_fd[s] < 0 || fstat(m_fd[s], &st) != 0) return false;
            m_size[s] = static_cast<uint64_t>(st.st_size);
        }
        return true;
    }
    uint64_t Size(int side) const { return m_size[side]; }
    // The bytes both have from offset, at most kChunk and not past limit; 0 at
    // the end or on a read error.
    size_t Read(uint64_t offset, uint64_t limit = UINT64_MAX) {
        const uint64_t common = std::min({m_size[0], m_size[1], limit});
        if (offset >= common) return 0;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, common - offset));
        for (int s = 0; s < 2; ++s) {
            size_t got = 0;
            while (got < want) {
                const ssize_t n = pread(m_fd[s], m_buffer[s].get() + got, want - got, static_cast<off_t>(offset + got));
                if (n <= 0) return 0;
                got += static_cast<size_t>(n);
            }
        }
        return want;
    }
    const char* Data(int side) const { return m_buffer[side].get(); }

private:
    void Close() {
        for (int& fd : m_fd) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }
    std::unique_ptr<char[]> m_buffer[2];
    int m_fd[2] = {-1, -1};
    uint64_t m_size[2] = {0, 0};
};

// The first offset from `from` below `end` where the chunks differ; end when none.
size_t FirstDifference(const char* a, const char* b, size_t from, size_t end) {
    constexpr size_t kStep = 4096;
    while (from < end) {
        const size_t n = std::min(kStep, end - from);
        if (std::memcmp(a + from, b + from, n) != 0) break;
        from += n;
    }
    while (from < end && a[from] == b[from]) ++from;
    return from;
}

size_t FirstSame(const char* a, const char* b, size_t from, size_t end) {
    while (from < end && a[from] != b[from]) ++from;
    return from;
}

// The units of a configuration file that differ, grouped by the pieces of the

const ConfigFileSource* SourceOf(const CompareSide& side, const std::string& name) {
    const auto it = side.sources.find(name);
    return it != side.sources.end() ? &it->second : nullptr;
}

// Whether the pieces of both digests say the bytes of [offset, offset + length)
// are the same: both known, the range one whole piece of each, equal.
bool SamePiece(const FileDigest& a, const FileDigest& b, uint64_t offset, uint64_t length) {
    if (!a.known || !b.known || offset % kDigestPiece != 0) return false;
    const size_t piece = static_cast<size_t>(offset / kDigestPiece);
    if (piece >= a.pieces.size() || piece >= b.pieces.size()) return false;
    const auto span = [offset](const FileDigest& d) { return std::min<uint64_t>(kDigestPiece, d.bytes - offset); };
    return span(a) == length && span(b) == length && a.pieces[piece] == b.pieces[piece];
}

// Compares one file of both trees; false when it is the same.
bool CompareFile(const CompareSide& a, const CompareSide& b, const SideFile* const files[2], bool config,
                 CPairReader* reader, ChangedFile* out) {
    const std::string& name = files[0]->name;
    out->name = name;
    // Files of equal size and digest hold the same bytes: neither is read.
    const FileDigest &da = files[0]->digest, &db = files[1]->digest;
    if (da.known && db.known && files[0]->bytes == files[1]->bytes && da.bytes == files[0]->bytes &&
        db.bytes == files[1]->bytes && da.pieces == db.pieces) {
        out->bytes[0] = files[0]->bytes;
        out->bytes[1] = files[1]->bytes;
        return false;
    }
    if (!reader->Open(a.root + "/" + name, b.root + "/" + name)) {
        // A file listed a moment ago that cannot be read now: told as a difference at 0.
        out->bytesDiffer = true;
        return true;
    }
    out->bytes[0] = reader->Size(0);
    out->bytes[1] = reader->Size(1);
    const SideView views[2] = {SideView(config ? SourceOf(a, name) : nullptr),
                               SideView(config ? SourceOf(b, name) : nullptr)};
    CUnitCollector units(views[0], views[1]);
    bool found = false;
    uint64_t next = 0;  // the collector has looked up to here
    for (uint64_t offset = 0;;) {
        // Past what a whole unit already told.
        offset = std::max(offset, next);
        // A piece the digests tell the same is not read; reading stops at the
        // next piece's start, so that the next is looked up whole.
        const uint64_t pieceEnd = (offset / kDigestPiece + 1) * kDigestPiece;
        if (SamePiece(da, db, offset, std::min({pieceEnd, out->bytes[0], out->bytes[1]}) - offset) &&
            std::min(out->bytes[0], out->bytes[1]) > offset) {
            offset = std::min({pieceEnd, out->bytes[0], out->bytes[1]});
            continue;
        }
        const size_t n = reader->Read(offset, pieceEnd);
        if (n == 0) break;
        size_t i = 0;
        while (i < n) {
            i = FirstDifference(reader->Data(0), reader->Data(1), i, n);
            if (i == n) break;
            if (!found) out->firstDifference = offset + i;
            found = true;
            if (!config) break;
            const size_t same = FirstSame(reader->Data(0), reader->Data(1), i, n);
            next = units.Differ(offset + i, offset + same);
            i = next >= offset + n ? n : static_cast<size_t>(next - offset);
        }
        if (found && !config) break;
        offset += n;
    }
    const uint64_t common = std::min(out->bytes[0], out->bytes[1]);
    if (out->bytes[0] != out->bytes[1]) {
        if (!found) out->firstDifference = common;
        found = true;
        // The tail only one side has, unit by unit.
        for (uint64_t at = std::max(common, next); config && at < std::max(out->bytes[0], out->bytes[1]);)
            at = units.Differ(at, std::max(out->bytes[0], out->bytes[1]));
    }
    out->bytesDiffer = found;
    if (config && found) {
        out->units = units.Take();
        out->table = views[0].source != nullptr ? views[0].source : views[1].source;
    }
    return found;
}

// stop: polled between files (may be null).
TreeComparison CompareDirectory(const CompareSide& a, const CompareSide& b, const std::vector<SideFile>* const files[2],
                                bool config, size_t maxUnits, bool (*stop)()) {
    TreeComparison t;
    const std::vector<SideFile>& names0 = *files[0];
    const std::vector<SideFile>& names1 = *files[1];
    t.count[0] = names0.size();
    t.count[1] = names1.size();
    CPairReader reader;
    size_t i = 0, j = 0;
    while (i < names0.size() || j < names1.size()) {
        if (stop != nullptr && stop()) break;
        ++t.total;
        if (j == names1.size() || (i < names0.size() && names0[i].name < names1[j].name)) {
            t.onlyIn[0].push_back(names0[i++].name);
            continue;
        }
        if (i == names0.size() || names1[j].name < names0[i].name) {
            t.onlyIn[1].push_back(names1[j++].name);
            continue;
        }
        const std::string& name = names0[i].name;
        const SideFile* const pair[2] = {&names0[i], &names1[j]};
        ChangedFile f;
        bool differs = CompareFile(a, b, pair, config, &reader, &f);
        if (!config && a.damageKnown && b.damageKnown) {
            const CompareSide* sides[2] = {&a, &b};
            for (int s = 0; s < 2; ++s) {
                const auto it = sides[s]->damage.find(name);
                if (it != sides[s]->damage.end()) f.damage[s] = it->second;
            }
            f.damageDiffers = f.damage[0] != f.damage[1];
            differs = differs || f.damageDiffers;
        }
        if (f.units.size() > maxUnits) {
            f.unitsLeftOut = f.units.size() - maxUnits;
            f.units.resize(maxUnits);
        }
        if (differs) t.changed.push_back(std::move(f));
        ++i;
        ++j;
    }
    return t;
}

std::vector<SideFile> ListDirectory(const std::string& root, const char* directory) {
    std::vector<SideFile> files;
    for (std::string& name : ListFiles(root, directory, false, true)) {
        SideFile f;
        struct stat st;
        // Gone since it was listed: its size tells nothing; reading it tells it differs.
        if (lstat((root + "/" + name).c_str(), &st) == 0) f.bytes = static_cast<uint64_t>(st.st_size);
        f.name = std::move(name);
        files.push_back(std::move(f));
    }
    return files;
}

}  // namespace

void ListSideFiles(CompareSide* side) {
    side->dumpFiles = ListDirectory(side->root, kDumpDirectory);
    side->configFiles = ListDirectory(side->root, kConfigDirectory);
    side->listed = true;
}

void TakeSideDigests(const std::vector<OutputFileState>& record, CompareSide* side) {
    std::map<std::string, const OutputFileState*> byName;
    for (const OutputFileState& f : record)
        if (!f.failed && !f.name.empty()) byName[f.name] = &f;
    for (std::vector<SideFile>* files : {&side->dumpFiles, &side->configFiles}) {
        for (SideFile& file : *files) {
            const auto it = byName.find(file.name);
            file.digest = it != byName.end() && it->second->digest.known && it->second->digest.bytes == file.bytes
                              ? it->second->digest
                              : FileDigest();
        }
    }
}

Comparison CompareTrees(const CompareSide& a, const CompareSide& b, size_t maxUnits, bool (*stop)()) {
    // A side not listed yet is listed as its tree stands now.
    CompareSide listedA, listedB;
    const CompareSide* sides[2] = {&a, &b};
    CompareSide* fresh[2] = {&listedA, &listedB};
    const std::vector<SideFile>* dump[2];
    const std::vector<SideFile>* config[2];
    for (int s = 0; s < 2; ++s) {
        const CompareSide* side = sides[s];
        if (!side->listed) {
            fresh[s]->root = side->root;
            ListSideFiles(fresh[s]);
            side = fresh[s];
        }
        dump[s] = &side->dumpFiles;
        config[s] = &side->configFiles;
    }
    Comparison c;
    c.dump = CompareDirectory(a, b, dump, false, maxUnits, stop);
    c.config = CompareDirectory(a, b, config, true, maxUnits, stop);
    return c;
}
