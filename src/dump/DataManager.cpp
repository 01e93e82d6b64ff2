/*
 * Reads a system dump container record by record, decodes the payloads that are wanted and names
 * the dump file each record belongs to. Once a reader is open, CheckDumpFileHeader consumes the
 * file header, and each ReadDumpData call then brings the next record header into m_readBuf, with
 * the payload behind it. GetDumpDataInfo and DescribeDumpFile work on that header, so they must
 * run before the next read. In salvage mode an illegal header leads to Resync, which searches for
 * the next readable record, and a cut input ends like a complete one. The write methods wrap
 * CWriteDump and write nothing in a dry run.
 */
#include "dump/DataManager.h"

#include <cstring>

#include "common/ConversionOptions.h"
#include "common/ConversionReport.h"
#include "common/EyecatchScan.h"
#include "common/ModelTable.h"
#include "common/TreeNames.h"
#include "dump/DataClassTable.h"
#include "dump/DataManagerTERN5.h"
#include "dump/DataManagerVeskar4C.h"
#include "dump/DkcModel.h"
#include "dump/InflateAhead.h"
#include "dump/WCHK1Name.h"
#include "extlib/ExtLib_lz4.h"
#include "extlib/ExtLib_zlib.h"

std::unique_ptr<CDataManager> CDataManager::Create(const CConversionOptions* options, CExtLib_zlib* zlib,
                                                   CExtLib_lz4* lz4, int model) {
    switch (DumpClassOf(model)) {
        case DumpClass::TERN5: return std::unique_ptr<CDataManager>(new CDataManagerTERN5(options, zlib, lz4, model));
        case DumpClass::Veskar4C:
            return std::unique_ptr<CDataManager>(new CDataManagerVeskar4C(options, zlib, lz4, model));
        case DumpClass::Dkc: break;
    }
    // The plain class starts with model 0 rather than the model passed in; CheckDumpFileHeader
    // sets m_model from the file header.
    return std::unique_ptr<CDataManager>(new CDataManager(options, zlib, lz4, 0));
}

CDataManager::CDataManager(const CConversionOptions* options, CExtLib_zlib* zlib, CExtLib_lz4* lz4, int model)
    : m_model(model),
      m_options(options),
      m_zlib(zlib),
      m_lz4(lz4),
      m_readBuf(new char[kBufferSize]),
      m_inflateBuf(new char[kBufferSize]) {
    // The header and the report span behind it start out defined.
    std::memset(m_readBuf.get(), 0, 2 * DataHeader::kSize);
}

CDataManager::~CDataManager() { CloseReadDump(); }

bool CDataManager::OpenReadDump(const char* path) {
    // Each new input gets its own attempt to start the reading ahead, which ReadDumpData makes at
    // the first legal record.
    m_aheadTried = false;
    m_reader = CReadDump::Create();
    return m_reader->OpenDump(path);
}

bool CDataManager::AdoptReader(std::unique_ptr<CReadDump> reader, bool reopened) {
    // Closing comes first, so that the reading ahead on the earlier input is gone before its
    // reader is replaced.
    CloseReadDump();
    m_aheadTried = false;
    m_reader = std::move(reader);
    // Replay has to succeed before the adopted reader is used. A null reader takes the same
    // failure path, with an empty file name.
    if (m_reader && m_reader->Replay(reopened)) return true;
    const char* name = m_reader ? m_reader->GetFileName() : "";
    com_Fail(Failure(RC_READ_FILE).At(name, "a pipe can be read only once"),
             "!!! Error !!! Failed to read the file.(file=%s)", name);
    return false;
}

std::unique_ptr<CReadDump> CDataManager::ReleaseReader() {
    // The reading ahead belongs to this input and ends before the reader changes hands; the caller
    // owns the reader afterwards and m_reader is null.
    m_ahead.reset();
    return std::move(m_reader);
}

void CDataManager::CloseReadDump() {
    m_ahead.reset();
    if (!m_reader) return;
    m_reader->CloseDump();
    m_reader.reset();
}

namespace {
// Records the failure and returns false, so that a check can return its result directly. A null
// reader is allowed and gives an empty file name.
bool HeaderFail(const CReadDump* reader, const char* why, const char* reason) {
    com_Fail(Failure(RC_NOT_SYSTEM_DUMP).At(reader != nullptr ? reader->GetFileName() : "", reason),
             "!!! Error !!! Not System dump file.(%s)", why);
    return false;
}

// Offsets are printed as two 32-bit halves: 0x123456789 gives 0x00000001 and 0x23456789.
unsigned High(uint64_t position) { return static_cast<unsigned>(position >> 32); }
unsigned Low(uint64_t position) { return static_cast<unsigned>(position & 0xFFFFFFFFu); }
}  // namespace

// Moves the input past the file header, so it runs once after opening and before the first
// ReadDumpData. The end of the input is tested before the magic, because at the end the buffer
// holds no header to compare.
bool CDataManager::CheckDumpFileHeader() {
    const CReadDump* reader = m_reader.get();
    if (!m_reader) return HeaderFail(reader, "Illegal header", "not open");
    bool eof = false;
    if (!m_reader->ReadDump(m_readBuf.get(), kFileHeaderSize, &eof))
        return HeaderFail(reader, "Illegal header", "shorter than a file header");
    if (eof) return HeaderFail(reader, "Illegal header(EOF)", "empty file");
    if (std::memcmp(m_readBuf.get(), kFileHeaderMagic, sizeof(kFileHeaderMagic)) != 0)
        return HeaderFail(reader, "Illegal header", "no system dump file header");

    const uint32_t family = com_GetLong(m_readBuf.get() + kFileHeaderFamilyOffset);
    const uint32_t model = com_GetLong(m_readBuf.get() + kFileHeaderModelOffset);
    // Tells the two lookup failures apart: a known series with an unknown model, or a series that
    // is not known at all.
    bool familyKnown = false;
    const DkcModelInfo* named = FindDkcModelByHeader(family, model, &familyKnown);
    if (named == nullptr)
        return HeaderFail(reader, familyKnown ? "Illegal model" : "Not ORV Qxxx",
                          familyKnown ? "unknown controller model" : "unknown controller series");
    m_model = named->dkcModel;
    return true;
}

bool CDataManager::isDataCompress() const {
    const uint32_t apId = GetERRXApId();
    if (apId != DataHeader::kApIdDkc1 && apId != DataHeader::kApIdDkc2 && apId != DataHeader::kApIdGum) return false;
    return (GetERRXTransReserved() & (DataHeader::kZlibBit | DataHeader::kLz4Bit)) != 0;
}

// The zlib bit is tested first and wins when both bits are set; PayloadDecodes keeps the same
// order. The results 1 and 2 are the types that ReadPayload passes to the reading ahead.
int CDataManager::GetDataCompressType() const {
    const uint32_t reserved = GetERRXTransReserved();
    if (reserved & DataHeader::kZlibBit) return 1;
    if (reserved & DataHeader::kLz4Bit) return 2;
    return 0;
}

bool CDataManager::isResultCheck(const DumpDataInfo* info) {
    return info->type == DUMP_TYPE_GUM_RESULT || info->type == DUMP_TYPE_DKC_RESULT ||
           info->type == DUMP_TYPE_FINAL_REPORT;
}

uint32_t CDataManager::GetGMFTAdditinalInfo(unsigned long index) const {
    // The top bit of the first value is masked off, so 0x80000003 is returned as 3; the second
    // value is returned whole.
    if (index == 0) return Field(DataHeader::kAdditinalInfo0) & 0x7FFFFFFFu;
    return Field(DataHeader::kAdditinalInfo1);
}

// Returns true with *eof false for a record, true with *eof true at the end of the input, and
// false on failure or a stop. The loop repeats only after Resync has found another record, which
// is then read like any other.
bool CDataManager::ReadDumpData(bool* eof) {
    for (;;) {
        *eof = false;
        m_decodeFailed = false;
        m_inputCut = false;
        m_storedLength = 0;
        m_recordOffset = GetConsumed();
        uint64_t position = 0;
        if (!m_reader || !m_reader->GetFilePosition(&position)) return false;

        // A failing read may change the return code, so the earlier one is kept for EndAtCut to
        // put back.
        const int codeBefore = com_GetRetrunCode();
        if (!m_reader->ReadDump(m_readBuf.get(), DataHeader::kSize, eof)) {
            m_inputCut = m_reader->EndedShort();
            // A stop asked for while the input stalled is no reading error.
            if (m_reader->IsStopped()) return false;
            if (m_salvage && m_inputCut) return EndAtCut(codeBefore, eof);
            com_OutputTrace("!!! Error !!! Failed in the reading of the data header.(Offset=0x%08X_%08X)",
                            High(position), Low(position));
            return false;
        }
        if (*eof) {
            // An input that ends before its first record is a failure, not a normal end, so *eof
            // is taken back before returning false.
            if (m_noRecordYet) {
                com_Fail(Failure(RC_NO_DATA).At(m_reader->GetFileName(), "no data record after the file header"),
                         "!!! Error !!! No dump data.");
                *eof = false;
                return false;
            }
            return true;
        }
        m_noRecordYet = false;
        const bool compressed = isDataCompress();
        const uint32_t dataSize = GetERRXDataSize();
        // The size field counts kDataSizeBase on top of the payload. A smaller value would wrap
        // around in the unsigned subtraction, so it gives length 0 here and is rejected by legal
        // below.
        const uint64_t payloadLength = dataSize >= DataHeader::kDataSizeBase ? dataSize - DataHeader::kDataSizeBase : 0;
        // A payload that cannot fit its buffer is as illegal as one with a negative length.
        const bool fits = payloadLength <= (compressed ? kMaxCompressedPayload : kMaxStoredPayload);
        const bool legal = dataSize >= DataHeader::kDataSizeBase && fits;

        // Salvage only traces the illegal header and records no failure, since the search below
        // may still find further records.
        if (!legal && m_salvage) {
            com_OutputTrace("!!! Warning !!! Illegal data header, the next record is searched for.(Offset=0x%08X_%08X)",
                            High(position), Low(position));
        } else if (!legal) {
            char reason[96];
            std::snprintf(reason, sizeof(reason), "record at offset 0x%08X_%08X has data size 0x%08X", High(position),
                          Low(position), static_cast<unsigned>(dataSize));
            com_Fail(Failure(RC_ILLEGAL_DATA_HEADER).At(m_reader->GetFileName(), reason),
                     "!!! Error !!! Illegal data header.(Offset=0x%08X_%08X)", High(position), Low(position));
        }
        if (com_GetOutputTraceMode()) {
            const uint32_t traced = legal ? dataSize + 32u : dataSize;
            com_OutputTrace(
                "DataRead : Offset=0x%08X_%08X, Size=0x%08X, Compress=%s, Data=%s", High(position), Low(position),
                static_cast<unsigned>(traced), compressed ? "true " : "false",
                com_Bin2Str(reinterpret_cast<const unsigned char*>(m_readBuf.get()), DataHeader::kSize).c_str());
        }
        if (!legal) {
            // Resync hands the bytes of the record it found back to the reader, so going round the
            // loop reads that header from the start.
            if (!m_salvage || !Resync(position, eof)) return false;
            if (*eof) return true;
            continue;
        }
        m_storedLength = payloadLength;
        if (!m_aheadTried) {
            // Worker threads read and decode the compressed records from here on.
            m_aheadTried = true;
            // A pipe is read in order only: the split reads every record itself.
            if (m_zlib != nullptr && m_lz4 != nullptr && !m_reader->IsSequential())
                m_ahead = CInflateAhead::Start(GetInputDescriptor(), position, m_zlib);
        }
        const bool ok = ReadPayload(dataSize, position, eof);
        // A header whose payload is missing ends the input as at its end, one
        // whose payload comes short fails the read: the container was cut there
        // either way.
        m_inputCut = ok ? *eof : m_reader->EndedShort();
        if (!ok && m_salvage && m_inputCut) return EndAtCut(codeBefore, eof);
        return ok;
    }
}

// Turns a read that failed at a cut into a normal end: the return code from before the read is
// restored, the recorded failure is cleared, and the caller gets true with *eof set.
bool CDataManager::EndAtCut(int codeBefore, bool* eof) {
    // Salvage keeps every record before a cut: the input ends there.
    com_SetReturnCode(codeBefore);
    com_ClearLastFailure();
    com_OutputTrace("!!! Warning !!! The file ends inside a record.(Offset=0x%08X_%08X)", High(m_recordOffset),
                    Low(m_recordOffset));
    *eof = true;
    return true;
}

// Judges a possible header from its fields alone, before any payload is read. It applies the same
// size limits as ReadDumpData, so a header accepted here is not rejected as illegal when it is
// read again. An m_inputSize of 0 means the size is unknown and drops the check against the file's
// end.
bool CDataManager::PlausibleHeader(const char* header, uint64_t position) const {
    const uint32_t apId = com_GetLong(header + DataHeader::kApId);
    if (apId != DataHeader::kApIdDkc1 && apId != DataHeader::kApIdDkc2 && apId != DataHeader::kApIdGum) return false;
    const uint32_t dataSize = com_GetLong(header + DataHeader::kDataSize);
    if (dataSize < DataHeader::kDataSizeBase) return false;
    const uint32_t flags = com_GetLong(header + DataHeader::kTransReserved);
    const bool compressed = (flags & (DataHeader::kZlibBit | DataHeader::kLz4Bit)) != 0;
    const uint64_t stored = dataSize - DataHeader::kDataSizeBase;
    if (stored > (compressed ? kMaxCompressedPayload : kMaxStoredPayload)) return false;
    // The record lies inside the file (a file's size is known, a pipe's not).
    return m_inputSize == 0 || position + DataHeader::kSize + stored <= m_inputSize;
}

// Tries the payload out into m_inflateBuf and discards the output. The header must have passed
// PlausibleHeader, or the subtraction below could wrap. A payload stored without compression
// offers nothing to test and is accepted.
bool CDataManager::PayloadDecodes(const char* header, const char* payload) {
    const uint32_t flags = com_GetLong(header + DataHeader::kTransReserved);
    const uint64_t stored = com_GetLong(header + DataHeader::kDataSize) - DataHeader::kDataSizeBase;
    if ((flags & DataHeader::kZlibBit) != 0) {
        ZlibInflateResult result;
        return m_zlib != nullptr &&
               m_zlib->Decode(payload, m_inflateBuf.get(), static_cast<unsigned long>(stored), nullptr, &result);
    }
    if ((flags & DataHeader::kLz4Bit) != 0)
        return CExtLib_lz4::Decode(payload, m_inflateBuf.get(), static_cast<unsigned long>(stored)) >= 0;
    return true;
}

// Searches byte by byte for a header that is plausible and whose payload decodes. On success the
// reader stands at that record again and *eof is untouched; with nothing found *eof is set, and
// false means that reading or putting back failed. The reading ahead is not started again
// afterwards, as m_aheadTried stays true.
bool CDataManager::Resync(uint64_t position, bool* eof) {
    // The threads read ahead along the sizes that led here: the rest is read here.
    m_ahead.reset();
    // The file size is looked up only once a search needs it. A pipe keeps 0, which switches off
    // the check against the end in PlausibleHeader.
    if (m_inputSize == 0 && !m_reader->IsSequential()) {
        uint64_t size = 0;
        PlatformError error;
        if (plat_GetFileSize(m_reader->GetFileName(), &size, &error)) m_inputSize = size;
    }
    // The search starts one byte after the header that cannot be read, in a
    // window that moves on through the input and never holds more than one
    // record besides what is being looked at.
    constexpr size_t kPiece = 64 * 1024;
    constexpr size_t kKeep = kBufferSize + DataHeader::kSize + kPiece;
    // The reader already stands behind the rejected header, so the header's remaining bytes are
    // taken from m_readBuf. From here on window[i] is the input byte at offset base + i.
    std::vector<char> window(m_readBuf.get() + 1, m_readBuf.get() + DataHeader::kSize);
    uint64_t base = position + 1;
    size_t at = 0;
    bool ended = false;
    // Extends the window to at least need bytes unless the input ends first; false means a read
    // error. Callers must therefore compare the window size again after a true result.
    const auto fill = [&](size_t need) {
        while (window.size() < need && !ended) {
            const size_t old = window.size();
            window.resize(old + std::max(kPiece, need - old));
            const int64_t got = m_reader->ReadSome(window.data() + old, window.size() - old);
            // Cuts the window back to the bytes that really arrived, so that its size can be
            // relied on as the amount of input held.
            window.resize(old + static_cast<size_t>(got > 0 ? got : 0));
            if (got < 0) return false;
            if (static_cast<size_t>(got) < kPiece && window.size() < need) ended = true;
        }
        return true;
    };
    for (;;) {
        if (!fill(at + DataHeader::kSize)) return false;
        if (window.size() < at + DataHeader::kSize) {
            // Nothing more reads as a record: what is left is skipped to the end.
            NoteSkipped(position, base + window.size());
            *eof = true;
            return true;
        }
        const char* header = window.data() + at;
        if (PlausibleHeader(header, base + at)) {
            const size_t stored = com_GetLong(header + DataHeader::kDataSize) - DataHeader::kDataSizeBase;
            if (!fill(at + DataHeader::kSize + stored)) return false;
            // Filling may have moved the window's memory, so the header pointer is taken again.
            header = window.data() + at;
            if (window.size() >= at + DataHeader::kSize + stored &&
                PayloadDecodes(header, header + DataHeader::kSize)) {
                // Everything from the header on goes back, including bytes read beyond this
                // record; otherwise the records behind it would lose their beginning.
                if (!m_reader->Unread(header, window.size() - at)) return false;
                NoteSkipped(position, base + at);
                return true;
            }
        }
        ++at;
        // Searched bytes are dropped in bulk, because erasing one per step would shift the whole
        // window each time. Moving base by at and setting at to 0 leaves base + at, the offset
        // being looked at, unchanged.
        if (at >= kKeep) {
            window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(at));
            base += at;
            at = 0;
        }
    }
}

// Counts one gap covering from up to but not including to: 0x100 to 0x180 adds 0x80 bytes. Beyond
// kMaxRanges the single ranges are no longer kept, while count and bytes go on growing.
void CDataManager::NoteSkipped(uint64_t from, uint64_t to) {
    com_OutputTrace("!!! Warning !!! Bytes skipped to the next record.(Offset=0x%08X_%08X, Size=0x%08X_%08X)",
                    High(from), Low(from), High(to - from), Low(to - from));
    ++m_skipped.count;
    m_skipped.bytes += to - from;
    if (m_skipped.ranges.size() < SkippedBytes::kMaxRanges) m_skipped.ranges.push_back({from, to});
}

// Brings the payload behind the header in m_readBuf, decoded where needed. The caller must have
// found the header legal, as the length is subtracted unchecked and the buffers are not tested
// again. A true result can also mean a skipped payload, an emptied record or, with *eof set, a
// missing payload.
bool CDataManager::ReadPayload(uint32_t dataSize, uint64_t position, bool* eof) {
    const uint64_t payloadLength = dataSize - DataHeader::kDataSizeBase;
    char* payload = m_readBuf.get() + DataHeader::kSize;
    // Short or empty payloads leave no bytes of an earlier record where the
    // result records are reported from.
    const size_t reportSpan = 192;
    // A payload of 10 bytes has bytes 10 to 191 cleared. This is done before reading, so it also
    // holds for an empty payload, which returns at once.
    if (payloadLength < reportSpan) std::memset(payload + payloadLength, 0, reportSpan - payloadLength);
    if (payloadLength == 0) return true;

    DumpDataInfo info;
    GetDumpDataInfo(&info, false);
    // A record nobody selected is stepped over without decoding; its header stays in m_readBuf for
    // the caller to classify.
    if (info.type == DUMP_TYPE_NOT_SELECTED) return m_reader->SkipDump(payloadLength, eof);

    if (!isDataCompress()) {
        if (!m_reader->ReadDump(payload, payloadLength, eof)) return false;
        // The payload is missing entirely: the record is dropped, the input ends.
        return true;
    }

    const int type = GetDataCompressType();
    unsigned long inflated = 0;
    bool ok = false;
    // When the threads have no result for this record, Take gives null and the payload is read and
    // decoded here instead.
    if (const CInflateAhead::Record* ahead = m_ahead ? m_ahead->Take(position, payloadLength, type) : nullptr) {
        // Read and decoded ahead: move past the payload as the read would
        // have, then report the decode exactly as the inflaters do.
        if (!m_reader->SkipDump(payloadLength, eof)) {
            // A record taken from the threads has to be given back on each way out, the failing
            // one included.
            m_ahead->Release(ahead);
            return false;
        }
        if (type == 1)
            ok = CExtLib_zlib::Report(static_cast<unsigned long>(payloadLength), ahead->zlib, &inflated);
        else
            ok = CExtLib_lz4::Report(ahead->lz4Result, &inflated);
        // The output is copied behind the header, so callers find it in the same place whichever
        // way it was decoded. This must happen before Release.
        if (ok) std::memcpy(payload, ahead->output.get(), inflated);
        m_ahead->Release(ahead);
    } else {
        // The inflaters read only the payloadLength bytes just read: no clearing.
        if (!m_reader->ReadDump(m_inflateBuf.get(), payloadLength, eof)) return false;
        // The compressed bytes are missing, so there is nothing to decode; ReadDumpData notes the
        // cut from *eof.
        if (*eof) return true;
        if (type == 1)
            ok = m_zlib != nullptr && m_zlib->InflateData(m_inflateBuf.get(), payload, payloadLength, &inflated);
        else
            ok = m_lz4 != nullptr && m_lz4->InflateData(m_inflateBuf.get(), payload, payloadLength, &inflated);
    }
    if (ok) {
        // The header now states the decoded length: 0x1000 decoded bytes give kDataSizeBase +
        // 0x1000. Code that takes the length from the header after this gets the size of what is
        // in the buffer.
        SetERRXDataSize(static_cast<uint32_t>(inflated + DataHeader::kDataSizeBase));
        if (inflated < reportSpan) std::memset(payload + inflated, 0, reportSpan - inflated);
        return true;
    }
    // A zlib library that is not there would fail for each such record, so it stops the read
    // instead of emptying the record as corrupt data does.
    if (type == 1 && (m_zlib == nullptr || !m_zlib->IsLibraryLoad())) {
        com_Fail(Failure(RC_ZLIB_LOAD).At(m_reader->GetFileName(), "a zlib record, and zlib could not be loaded"),
                 "!!! Error !!! Failed to load zlib library.\n");
        return false;
    }
    // A corrupt payload only empties its record; the stream goes on.
    m_decodeFailed = true;
    // A size equal to kDataSizeBase means an empty payload, so nothing of a partly decoded one is
    // taken for data.
    SetERRXDataSize(DataHeader::kDataSizeBase);
    std::memset(payload, 0, reportSpan);
    return true;
}

namespace {
// The formats come only from the class tables, whose conversions are checked
// at compile time (DataClassTable.h); a format with one value ignores a1.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void FormatFilePart(char* out, size_t size, const char* checkedFormat, uint32_t a0, uint32_t a1) {
    std::snprintf(out, size, checkedFormat, a0, a1);
}
#pragma GCC diagnostic pop

}  // namespace

void CDataManager::MakeWCHK1FilePart(char* out, size_t size, uint32_t a0, uint32_t a1) const {
    WCHK1Name::Make(out, size, a0, a1);
}

// Classifies the record in m_readBuf by application id and SubCode, and builds its file name from
// the class row and the additional values. ReadPayload calls it without a trace to learn whether
// the payload is wanted at all.
void CDataManager::GetDumpDataInfo(DumpDataInfo* info, bool trace) {
    const uint32_t apId = GetERRXApId();
    info->SubCode = GetGMFTSubCode();
    info->AdditinalInfo[0] = GetGMFTAdditinalInfo(0);
    info->AdditinalInfo[1] = GetGMFTAdditinalInfo(1);
    const uint32_t a0 = info->AdditinalInfo[0];
    const uint32_t a1 = info->AdditinalInfo[1];

    // A record of another application id leaves the structure as it is.
    const bool classified =
        apId == DataHeader::kApIdDkc1 || apId == DataHeader::kApIdDkc2 || apId == DataHeader::kApIdGum;
    if (classified) {
        // These defaults remain when the id is known but no row has the SubCode: type unknown and
        // an empty name.
        info->type = DUMP_TYPE_UNKNOWN;
        info->fileName[0] = '\0';
    }
    DumpClassRow row;
    const bool found = FindDumpClassRow(apId, info->SubCode, &row);
    // Result records belong to no dump type and are always taken.
    if (found && row.dumpType != nullptr && (m_options == nullptr || !m_options->IsConvertDump(*row.dumpType, a0))) {
        // Without options no dump type counts as selected, so only result records get past this
        // point.
        info->type = DUMP_TYPE_NOT_SELECTED;
    } else if (found) {
        info->type = row.type;
        char part[256];
        switch (row.name) {
            // A dummy name is used as it stands; the other kinds build a part first, which is put
            // below the dump directory after the switch.
            case DumpName::Dummy: std::snprintf(info->fileName, sizeof(info->fileName), "%s", row.filePart); break;
            case DumpName::Fixed: std::snprintf(part, sizeof(part), "%s", row.filePart); break;
            case DumpName::A0:
            case DumpName::A0A1: FormatFilePart(part, sizeof(part), row.filePart, a0, a1); break;
            case DumpName::WCHK1: MakeWCHK1FilePart(part, sizeof(part), a0, a1); break;
        }
        if (row.name != DumpName::Dummy)
            std::snprintf(info->fileName, sizeof(info->fileName), KELVO_TREE_DUMP KELVO_SEP "%s", part);
    }
    if (trace)
        com_OutputTrace(
            "DumpData : TransSta=0x%08X, APID=0x%08X, SubCode=0x%08X, AddInfo=[0x%08X, 0x%08X], SeqNum=0x%08X",
            GetERRXTransSta(), apId, info->SubCode, a0, a1, GetGMFTSeqNum());
}

void CDataManager::RenameWCHK1Dump(const char*) {}

// Looks the row up again from the header in m_readBuf, so info must belong to the record read
// last. The type is "?" for result records and for records without a row.
void CDataManager::DescribeDumpFile(const DumpDataInfo& info, std::string* type, std::string* unit) const {
    DumpClassRow row;
    const bool found = FindDumpClassRow(GetERRXApId(), info.SubCode, &row);
    *type = found && row.dumpType != nullptr ? row.dumpType->name : "?";
    char text[32] = "";
    // A record without a row is treated like a dummy and gets the unit "-".
    switch (found ? row.name : DumpName::Dummy) {
        case DumpName::Dummy:
        case DumpName::Fixed: *unit = "-"; return;
        // At least two hex digits are written: 1 gives 01, and with a second value of 0x1f the
        // next case gives 01_1f.
        case DumpName::A0: std::snprintf(text, sizeof(text), "%02x", info.AdditinalInfo[0]); break;
        case DumpName::A0A1:
            std::snprintf(text, sizeof(text), "%02x_%02x", info.AdditinalInfo[0], info.AdditinalInfo[1]);
            break;
        case DumpName::WCHK1: {
            // The numbers as the family names the file.
            const char* leaf = std::strrchr(info.fileName, KELVO_SEP[0]);
            *unit = WCHK1Name::Unit(leaf != nullptr ? leaf + 1 : info.fileName);
            return;
        }
    }
    *unit = text;
}

namespace {
const char* LeafOf(const char* name) {
    const char* sep = std::strrchr(name, KELVO_SEP[0]);
    return sep != nullptr ? sep + 1 : name;
}
}  // namespace

bool CDataManager::CreateWriteDump(const char* directory, const char* name, std::unique_ptr<CWriteDump>* out,
                                   const char* logName, bool announce) {
    if (m_dryRun) {
        // A dry run succeeds with a null file, which WriteDumpData, RewindDump and CloseWriteDump
        // accept.
        out->reset();
        return true;
    }
    *out = CWriteDump::Create(OutputKind::DumpFile);
    // A new pass beside the file never stands for it: no digest.
    if (m_dumpDigest && logName == nullptr) (*out)->TakeDigest();
    // Only the SM dumps are read by the configuration pass, by their names in
    // the dump directory; a file standing in for one is not among them.
    const char* leaf = LeafOf(name);
    if (logName != nullptr)
        (*out)->StandIn(logName, announce);
    else if (m_scanIndex != nullptr && wildcardmatch("dkcsm*", leaf) != 0)
        (*out)->SetScanIndex(m_scanIndex->Open(leaf));
    return (*out)->CreateDump(directory, name);
}

void CDataManager::DropScanIndex(const char* name) {
    // The index is keyed by the leaf name, as in CreateWriteDump, so name may carry a directory.
    if (m_scanIndex != nullptr) m_scanIndex->Drop(LeafOf(name));
}

// Closes and frees the file even when closing fails, and keeps that failure in m_writeFailed for
// later. A null file counts as closed.
bool CDataManager::CloseWriteDump(std::unique_ptr<CWriteDump>* file, bool vouched) {
    if (!*file) return true;
    // The digest has to be given up before CloseDump, while the file is still open.
    if (!vouched) (*file)->ForgoDigest();
    const bool ok = (*file)->CloseDump();
    file->reset();
    if (!ok) m_writeFailed = true;
    return ok;
}

bool CDataManager::WriteDumpData(CWriteDump* file, const char* data, uint64_t size) {
    // The dry run is tested first because file is null then and must not be used.
    return m_dryRun || file->WriteDump(data, size);
}

bool CDataManager::RewindDump(CWriteDump* file) { return m_dryRun || file->RewindDump(); }
