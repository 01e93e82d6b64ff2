// Owner of one open system dump container: file header check, record
// reading, inflation and classification.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/ConversionReport.h"
#include "common/WriteDump.h"
#include "common/common.h"
#include "dump/ReadDump.h"

class CConversionOptions;
class CDumpLedger;
class CSmScanIndex;
class CHeldBackBudget;
class CHeldBackScratch;
class CExtLib_zlib;
class CExtLib_lz4;
class CInflateAhead;

// Record types of the classification.
enum DumpDataType : int {
    DUMP_TYPE_UNKNOWN = 0,
    DUMP_TYPE_GUM_DATA = 1,
    DUMP_TYPE_GUM_RESULT = 2,
    DUMP_TYPE_DKC_DATA = 3,
    DUMP_TYPE_DKC_RESULT = 4,
    DUMP_TYPE_FINAL_REPORT = 5,
    DUMP_TYPE_NOT_SELECTED = 6,
};

struct DumpDataInfo {
    int type = DUMP_TYPE_UNKNOWN;
    uint32_t SubCode = 0;
    uint32_t AdditinalInfo[2] = {0, 0};
    char fileName[KELVO_PATH_MAX] = {0};  // relative to the output directory
};

// The 192-byte data header of a record: ERRX part, then GMFT part.
namespace DataHeader {
constexpr size_t kSize = 192;
constexpr size_t kTransSta = 4;
constexpr size_t kTransFrame = 16;
constexpr size_t kTransReserved = 28;
constexpr size_t kApId = 36;
constexpr size_t kDataSize = 40;
constexpr size_t kSubCode = 64;
constexpr size_t kAdditinalInfo0 = 68;
constexpr size_t kAdditinalInfo1 = 72;
constexpr size_t kErrorCode = 76;
constexpr size_t kSeqNum = 80;
constexpr uint32_t kDataSizeBase = 160;  // DataSize counts from offset 32: 160 header bytes + payload
constexpr uint32_t kZlibBit = 0x4;
constexpr uint32_t kLz4Bit = 0x8;
constexpr uint32_t kApIdDkc1 = 1;
constexpr uint32_t kApIdDkc2 = 2;
constexpr uint32_t kApIdGum = 0x30001;
constexpr uint32_t kLastTransFrame = 0xFFFFFFFFu;
// gum_mapp_inft at the start of a GUM payload.
constexpr size_t kGumFuncCode = kSize + 0;
constexpr size_t kGumErrorCode = kSize + 4;
constexpr size_t kGumMappInftSize = 16;
}  // namespace DataHeader

class CDataManager {
public:
    static constexpr size_t kBufferSize = 0x100000;  // read and inflate buffers, 1 MiB each
    // Largest payloads the buffers hold: stored behind the header, or compressed.
    static constexpr uint64_t kMaxStoredPayload = kBufferSize - DataHeader::kSize;
    static constexpr uint64_t kMaxCompressedPayload = kBufferSize;

    static std::unique_ptr<CDataManager> Create(const CConversionOptions* options, CExtLib_zlib* zlib, CExtLib_lz4* lz4,
                                                int model);
    virtual ~CDataManager();
    CDataManager(const CDataManager&) = delete;
    CDataManager& operator=(const CDataManager&) = delete;

    virtual void GetDumpDataInfo(DumpDataInfo* info, bool trace);
    virtual void RenameWCHK1Dump(const char* outputDirectory);

    int GetDkcModel() const { return m_model; }
    bool OpenReadDump(const char* path);
    // A sequential input another manager opened and read the header of
    // (ReleaseReader), read again from its beginning; false when it cannot be.
    // reopened false: the log tells it as opened here first (a reader the
    // front end checked before the conversion began).
    bool AdoptReader(std::unique_ptr<CReadDump> reader, bool reopened = true);
    std::unique_ptr<CReadDump> ReleaseReader();
    // Whether the open input cannot seek (a pipe): it can be opened only once.
    bool IsSequentialInput() const { return m_reader && m_reader->IsSequential(); }
    void CloseReadDump();
    bool CheckDumpFileHeader();
    bool ReadDumpData(bool* eof);
    // Salvage: a data header that cannot be read starts a search for the next
    // one that reads as valid, and a cut ends the input (see CConversionOptions).
    void SetSalvage(bool salvage) { m_salvage = salvage; }
    const SkippedBytes& GetSkipped() const { return m_skipped; }
    // Facts of the last ReadDumpData: bytes of the container consumed so far,
    // where the record began, its payload's length as stored, and whether the
    // payload failed to inflate (it then stands empty).
    uint64_t GetConsumed() const { return m_reader ? m_reader->GetConsumed() : 0; }
    uint64_t GetRecordOffset() const { return m_recordOffset; }
    uint64_t GetStoredPayloadLength() const { return m_storedLength; }
    bool IsPayloadDecodeFailed() const { return m_decodeFailed; }
    // Whether the container ended inside the last record read or tried (its
    // header or its payload cut off): the input was cut there.
    bool IsInputCut() const { return m_inputCut; }
    // The open container's descriptor, -1 when none is open.
    int GetInputDescriptor() const { return m_reader ? m_reader->GetFileDescriptor() : -1; }
    // The open container's fingerprint, from its first byte (CReadDump::StartDigest).
    bool StartInputDigest() { return m_reader && m_reader->StartDigest(); }
    InputFingerprint FinishInputDigest() { return m_reader ? m_reader->FinishDigest() : InputFingerprint(); }

    bool isDataCompress() const;
    int GetDataCompressType() const;
    static bool isResultCheck(const DumpDataInfo* info);

    char* GetReadBuf() { return m_readBuf.get(); }
    const char* GetReadBuf() const { return m_readBuf.get(); }
    uint32_t GetERRXTransSta() const { return Field(DataHeader::kTransSta); }
    uint32_t GetERRXTransFrame() const { return Field(DataHeader::kTransFrame); }
    uint32_t GetERRXTransReserved() const { return Field(DataHeader::kTransReserved); }
    uint32_t GetERRXApId() const { return Field(DataHeader::kApId); }
    uint32_t GetERRXDataSize() const { return Field(DataHeader::kDataSize); }
    void SetERRXDataSize(uint32_t size) { com_SetLong(m_readBuf.get() + DataHeader::kDataSize, size); }
    uint32_t GetGMFTSubCode() const { return Field(DataHeader::kSubCode); }
    uint32_t GetGMFTAdditinalInfo(unsigned long index) const;
    uint32_t GetGMFTErrorCode() const { return Field(DataHeader::kErrorCode); }
    uint32_t GetGMFTSeqNum() const { return Field(DataHeader::kSeqNum); }
    uint32_t GetOzGUMFuncCode() const { return Field(DataHeader::kGumFuncCode) & 0x7FFFFFFFu; }
    uint32_t GetOzGUMErrorCode() const { return Field(DataHeader::kGumErrorCode); }
    const char* GetOzGUMgum_mapp_inft() const { return m_readBuf.get() + DataHeader::kSize; }
    const char* GetGMFTdmpresultt() const { return m_readBuf.get() + DataHeader::kSize; }

    // The dump type and unit numbers of the file the current record goes to
    // (classified into info), as reports name them.
    void DescribeDumpFile(const DumpDataInfo& info, std::string* type, std::string* unit) const;

    // Output file services of the writers. A dry run (a split that only
    // counts what it would write) creates, writes and rewinds nothing.
    void SetDryRun(bool dryRun) { m_dryRun = dryRun; }
    bool IsDryRun() const { return m_dryRun; }
    // Whether the dump files made from here on take their digest (by pieces,
    // beside the writer) as they are written.
    void SetDumpDigest(bool take) { m_dumpDigest = take; }
    // logName: the file stands in for that one until it replaces it (its
    // lines name logName; announce: whether its creation is told).
    bool CreateWriteDump(const char* directory, const char* name, std::unique_ptr<CWriteDump>* out,
                         const char* logName = nullptr, bool announce = true);
    // A failed close is remembered: the split must not report success then.
    // vouched: the file holds one pass of its stream, written in order from
    // its start, so its digest (when taken) may stand for it.
    bool CloseWriteDump(std::unique_ptr<CWriteDump>* file, bool vouched = false);
    bool HasWriteFailed() const { return m_writeFailed; }
    // The held-back budget of the split, lent by its driver (null: unbounded).
    void LendHeldBackBudget(CHeldBackBudget* budget) { m_heldBack = budget; }
    CHeldBackBudget* GetHeldBackBudget() const { return m_heldBack; }
    // Its scratch space for held-back records (null: none).
    void LendHeldBackScratch(CHeldBackScratch* scratch) { m_scratch = scratch; }
    CHeldBackScratch* GetHeldBackScratch() const { return m_scratch; }
    // The configuration pass's index of an SM dump file no longer holds: it
    // is read afresh.
    void DropScanIndex(const char* name);
    // The ledger of the split's dump files, lent by its driver (null: none).
    // The SM dump files written are indexed there for the configuration pass (null: not).
    void LendScanIndex(CSmScanIndex* index) { m_scanIndex = index; }
    void LendDumpLedger(CDumpLedger* ledger) { m_ledger = ledger; }
    CDumpLedger* GetDumpLedger() const { return m_ledger; }
    bool WriteDumpData(CWriteDump* file, const char* data, uint64_t size);
    bool RewindDump(CWriteDump* file);

protected:
    CDataManager(const CConversionOptions* options, CExtLib_zlib* zlib, CExtLib_lz4* lz4, int model);

    // Fills the file part of the output name; the WCHK1 naming differs per family.
    virtual void MakeWCHK1FilePart(char* out, size_t size, uint32_t a0, uint32_t a1) const;
    uint32_t Field(size_t offset) const { return com_GetLong(m_readBuf.get() + offset); }
    bool ReadPayload(uint32_t dataSize, uint64_t position, bool* eof);
    bool Resync(uint64_t position, bool* eof);
    bool PlausibleHeader(const char* header, uint64_t position) const;
    bool PayloadDecodes(const char* header, const char* payload);
    void NoteSkipped(uint64_t from, uint64_t to);
    bool EndAtCut(int codeBefore, bool* eof);

    int m_model;
    const CConversionOptions* m_options;
    std::unique_ptr<CReadDump> m_reader;
    bool m_aheadTried = false;               // reading ahead was set up (or refused) for it
    std::unique_ptr<CInflateAhead> m_ahead;  // null: every record is read here
    CExtLib_zlib* m_zlib;
    CExtLib_lz4* m_lz4;
    // Neither buffer is cleared as a whole: every byte that is used is read or
    // cleared first, and clearing 2 MiB per reader showed up in every profile.
    std::unique_ptr<char[]> m_readBuf;
    std::unique_ptr<char[]> m_inflateBuf;
    bool m_noRecordYet = true;
    bool m_writeFailed = false;
    CHeldBackBudget* m_heldBack = nullptr;
    CHeldBackScratch* m_scratch = nullptr;
    CDumpLedger* m_ledger = nullptr;
    CSmScanIndex* m_scanIndex = nullptr;
    bool m_dryRun = false;
    bool m_dumpDigest = false;
    bool m_decodeFailed = false;
    bool m_inputCut = false;
    bool m_salvage = false;
    SkippedBytes m_skipped;
    uint64_t m_inputSize = 0;  // of a file, once a search needs it
    uint64_t m_recordOffset = 0;
    uint64_t m_storedLength = 0;
};
