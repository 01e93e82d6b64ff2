// One output file in a directory, written through a buffer; can be truncated
// back to empty when a dump stream restarts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "common/ConversionReport.h"
#include "common/OutputDigest.h"
#include "common/common.h"

class CByteSource;
class CEyecatchIndex;

class CWriteDump {
public:
    // Size of the stream buffer handed to stdio: the stream's standard size.
    // Records are written in pieces of up to 650 KiB, which stdio passes on
    // directly; a 256 KiB buffer made the kernel side of those writes two to
    // three times slower in the split benchmark. Small also keeps many open
    // files cheap.
    static constexpr size_t kWriteBufferSize = BUFSIZ;

    // kind: what the file is, for the record of the outputs.
    static std::unique_ptr<CWriteDump> Create(OutputKind kind);
    ~CWriteDump();
    CWriteDump(const CWriteDump&) = delete;
    CWriteDump& operator=(const CWriteDump&) = delete;

    bool CreateDump(const char* directory, const char* fileName);
    // A file that stands in for another until it replaces it (a stream's new
    // pass): its lines name logName, and announce says whether its creation
    // is told at all. Call before CreateDump.
    void StandIn(const char* logName, bool announce) {
        m_logName = logName;
        m_announce = announce;
    }
    // Quiet: its writes and its close are not logged (a pass kept aside while
    // another is the one the log follows).
    void SetQuiet(bool quiet) { m_quiet = quiet; }
    // The file now bears this name (relative to its directory's base).
    void Renamed(const char* fileName);
    bool WriteDump(const char* data, uint64_t size);
    // size bytes of the source from offset on, logged as one write and passed
    // on through the source's bounded buffer (never held whole).
    bool WriteDump(const CByteSource& source, uint64_t offset, uint64_t size);
    bool RewindDump();
    // False when buffered bytes could not be written out: a file closed short
    // must not pass for a complete one.
    bool CloseDump();
    // Every byte written from here on (and each rewind) also goes to index.
    void SetScanIndex(CEyecatchIndex* index) { m_scan = index; }
    // Takes the SHA-256 of each kDigestPiece bytes of the file (a file is
    // only ever appended to, or emptied by a rewind), so that a reader can
    // tell two files the same, or where they differ, without reading them
    // again. Each complete piece is flushed to the file and handed to the
    // conversion's digest workers, which read it back: the writer never
    // hashes (outside a conversion it reads each piece back itself). The
    // digest lands in the file's entry of the record once its last piece is
    // hashed. Call before CreateDump. Known once the file was closed whole;
    // never after a failure.
    void TakeDigest() { m_takeDigest = true; }
    // Its writer does not vouch for the file's bytes (they are no pass of
    // their own in order): no digest lands. Call before CloseDump.
    void ForgoDigest();
    // Waits for the pieces being hashed: the digest once the file is closed whole.
    bool GetDigest(FileDigest* digest) const;

private:
    explicit CWriteDump(OutputKind kind);
    void ReportWriteError(const PlatformError& error);
    std::string m_directory;
    const char* LogName() const { return m_logName.empty() ? m_fileName.c_str() : m_logName.c_str(); }
    std::string m_fileName;
    OutputKind m_kind;
    std::string m_logName;  // empty: the file's own name
    bool m_announce = true;
    bool m_quiet = false;
    FILE* m_stream = nullptr;
    std::unique_ptr<char[]> m_writeBuffer;
    CEyecatchIndex* m_scan = nullptr;
    // Counts n bytes that went out; flushes and hands a complete piece over.
    void Digested(uint64_t n) {
        if (m_digest && m_digest->Wrote(n)) HandOver();
    }
    void HandOver();
    void StartDigest(uint64_t creation);
    bool m_takeDigest = false;
    std::unique_ptr<COutputDigest> m_digest;  // of the file open or last closed; null when none is taken
};
