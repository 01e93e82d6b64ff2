#include "dump/DumpWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/ConversionReport.h"
#include "common/OutputTree.h"

namespace {
// Tells a stray copy of a stream's first record from a first record of other
// data; not a guard against crafted collisions.
uint64_t BytesHash(const char* data, uint64_t size) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ size;
    uint64_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    for (; i < size; ++i) h = (h ^ static_cast<unsigned char>(data[i])) * 0x100000001B3ull;
    return h ^ (h >> 32);
}

// A new pass is written beside the file, under a name no pass of the
// conversion reads or packs, until it takes the file's place.
std::string NewPassName(const char* name) {
    const char* sep = std::strrchr(name, KELVO_SEP[0]);
    if (sep == nullptr) return std::string(".") + name + ".new";
    return std::string(name, static_cast<size_t>(sep - name + 1)) + "." + (sep + 1) + ".new";
}

// A name of the conversion's own below the output directory that no file
// holds (one an earlier run left is never truncated): name, else name.1, ...
std::string FreeName(const std::string& outputDirectory, const std::string& name) {
    std::string candidate = name;
    for (int n = 1; n < 1000; ++n) {
        if (plat_EntryType((outputDirectory + KELVO_SEP + candidate).c_str()) == PlatformEntry::Missing) break;
        candidate = name + "." + std::to_string(n);
    }
    return candidate;
}

void SplitName(const std::string& name, std::string* directory, std::string* leaf) {
    const size_t sep = name.rfind(KELVO_SEP[0]);
    *directory = sep == std::string::npos ? std::string() : name.substr(0, sep);
    *leaf = sep == std::string::npos ? name : name.substr(sep + 1);
}
}  // namespace

// ---- scratch space -------------------------------------------------------------------

bool CHeldBackScratch::Open() {
    m_name = FreeName(m_directory, kName);
    const std::string path = m_directory + KELVO_SEP + m_name;
    const int fd = com_CreateOutputFile(m_directory.c_str(), m_name.c_str());
    if (fd < 0) {
        Fail(errno != 0 ? errno : ENOENT);
        return false;
    }
    m_created = true;
    m_stream = fdopen(fd, "wb");
    if (m_stream == nullptr) {
        const int err = errno;
        plat_Close(fd);
        Remove();
        Fail(err);
        return false;
    }
    // Read back through a descriptor of its own: the writes keep their position.
    uint64_t size = 0;
    const TreeFile tree = com_IsOutputRecordActive() ? com_OpenTreeOutput(m_name.c_str(), &size) : TreeFile();
    m_readFd = tree.IsOpen() ? tree.fd : plat_OpenRead(path.c_str());
    if (m_readFd < 0) {
        const int err = tree.err != 0 ? tree.err : errno;
        Remove();
        Fail(err != 0 ? err : EIO);
        return false;
    }
    return true;
}

void CHeldBackScratch::Fail(int err) {
    m_failed = true;
    com_OutputTrace("!!! Warning !!! Failed to use the scratch file, held-back records stay in memory.(file=%s,%s)",
                    m_name.c_str(), plat_ErrorFields(plat_Error(err)).c_str());
}

bool CHeldBackScratch::Put(const char* data, uint64_t size, uint64_t* at) {
    if (!IsAvailable() || (m_stream == nullptr && !Open())) return false;
    if (std::fwrite(data, 1, static_cast<size_t>(size), m_stream) != size) {
        const int err = errno != 0 ? errno : EIO;
        Remove();
        Fail(err);
        return false;
    }
    *at = m_size;
    m_size += size;
    return true;
}

const char* CHeldBackScratch::Get(uint64_t at, uint64_t size) {
    if (m_stream == nullptr || std::fflush(m_stream) != 0) return nullptr;
    if (m_buffer.size() < size) m_buffer.resize(static_cast<size_t>(size));
    if (size != 0 && !plat_ReadAt(m_readFd, m_buffer.data(), static_cast<size_t>(size), at)) return nullptr;
    return m_buffer.data();
}

void CHeldBackScratch::Remove() {
    if (m_stream != nullptr) std::fclose(m_stream);
    m_stream = nullptr;
    if (m_readFd >= 0) plat_Close(m_readFd);
    m_readFd = -1;
    if (m_created && (!com_IsOutputRecordActive() || !com_RemoveTreeOutput(m_name.c_str())))
        std::remove((m_directory + KELVO_SEP + m_name).c_str());
    m_created = false;
    m_size = 0;
    std::vector<char>().swap(m_buffer);
}

// ---- the writer -----------------------------------------------------------------------

CDumpWriter::CDumpWriter(CDataManager* dataManager, DumpDataInfo* info) : m_dataManager(dataManager), m_info(info) {}

CDumpWriter::~CDumpWriter() {
    Settle();
    if (!m_file) return;
    Pass& file = *m_file;
    // Whatever is still held back reaches the file, in order, even across gaps.
    while (!file.pending.empty()) {
        const bool ok = file.pending.begin()->first >= file.next ? WritePendingData(&file) : DestroyPendingData(&file);
        if (!ok) break;
    }
    while (!file.pending.empty()) DeletePendingData(&file);
    // The digest lands in the record once the file is closed whole, when it stands for the file.
    if (m_dataManager != nullptr) m_dataManager->CloseWriteDump(&file.output, file.inOrder);
    Publish();
}

bool CDumpWriter::Initialize(DumpDataInfo* info, const char* outputDirectory) {
    m_outputDirectory = outputDirectory;
    if (CDumpLedger* ledger = m_dataManager->GetDumpLedger()) {
        std::string type;
        std::string unit;
        m_dataManager->DescribeDumpFile(*info, &type, &unit);
        m_figures = ledger->Open(info->fileName, type, unit);
    }
    // A file an earlier writer completed stays as it is: what comes now is a
    // new pass, made beside it on its first record.
    if (m_figures->complete) return true;
    m_file.reset(new Pass());
    m_file->diskName = info->fileName;
    return m_dataManager->CreateWriteDump(outputDirectory, info->fileName, &m_file->output);
}

// The offset is clamped first, so limit - offset cannot wrap, and the size is compared with that
// remainder because offset + size could overflow. An offset at or past the limit leaves size 0.
void ClampToReadBuffer(uint64_t* offset, uint64_t* size) {
    const uint64_t limit = CDataManager::kBufferSize;
    if (*offset > limit) *offset = limit;
    if (*size > limit - *offset) *size = limit - *offset;
}

int CDumpWriter::PatternOf(const Pass& pass, uint32_t cur) const {
    if (!pass.pending.empty()) {
        const uint32_t h = pass.pending.begin()->first;
        if (h == pass.next) return PATTERN_WRITE_PENDING;
        if (h < pass.next) return PATTERN_DESTROY_PENDING;
    }
    if (cur == pass.next || (!pass.started && cur < pass.next)) return PATTERN_WRITE;
    if (cur > pass.next) return PATTERN_PENDING;
    if (pass.base < cur) return PATTERN_SKIP;
    return pass.pending.empty() ? PATTERN_REWIND : PATTERN_DESTROY_PENDING;
}

int CDumpWriter::CheckWritePattern_exec() const {
    const Pass* pass = Logged();
    return pass == nullptr ? PATTERN_NONE : PatternOf(*pass, m_dataManager->GetGMFTSeqNum());
}

int CDumpWriter::CheckWritePattern_close() const {
    const Pass* pass = m_file.get();
    if (pass == nullptr || pass->pending.empty()) return PATTERN_NONE;
    return pass->pending.begin()->first >= pass->next ? PATTERN_WRITE_PENDING : PATTERN_DESTROY_PENDING;
}

bool CDumpWriter::Exec(bool* finished) {
    if (CDataManager::isResultCheck(m_info)) {
        ResultAndFinishProccess();
        return true;
    }
    DumpFileFigures& figures = *m_figures;
    ++figures.records;
    figures.stored += m_dataManager->GetStoredPayloadLength();
    figures.compressions |= 1u << (m_dataManager->isDataCompress() ? m_dataManager->GetDataCompressType() : 0);
    const uint32_t dataSize = m_dataManager->GetERRXDataSize();
    const uint64_t inflated = dataSize > DataHeader::kDataSizeBase ? dataSize - DataHeader::kDataSizeBase : 0;

    Current cur{m_dataManager->GetGMFTSeqNum(), 0, 0, isLastdata(), m_dataManager->IsPayloadDecodeFailed()};
    GetWriteOffset_WriteSize(&cur.offset, &cur.size);
    ClampToReadBuffer(&cur.offset, &cur.size);

    bool ok = true;
    Taken taken = Taken::Repeat;
    if (!m_file && !m_new) {
        // The file is complete: a record of it again is a repeat, unless it
        // is the first record, which starts a new pass beside the file.
        if (m_figures->hasFirst && cur.seq > m_figures->firstSeq) {
            com_OutputTrace("DataSkip : %s, SeqNum=0x%08X", m_info->fileName, cur.seq);
        } else {
            if (!StartNewPass(cur, true)) return false;
            taken = Feed(m_new.get(), cur, &ok);
        }
    } else if (!m_new) {
        Pass& file = *m_file;
        if (!DrainQueue(&file)) return false;
        if (file.started && !file.finished && cur.seq < file.next && cur.seq <= file.base) {
            // The stream starts over. The file keeps all it has until the new
            // pass is whole; the log follows the new pass.
            for (const auto& entry : file.pending)
                com_OutputTrace("Destroy  : %s, SeqNum=0x%08X", m_info->fileName, entry.first);
            com_OutputTrace("Rewind   : %s, SeqNum=0x%08X", m_info->fileName, cur.seq);
            if (file.output) com_OutputTrace("Rewind %s", m_info->fileName);
            if (!StartNewPass(cur, false)) return false;
            file.logged = false;
            if (file.output) file.output->SetQuiet(true);
            Feed(&file, cur, &ok);
            taken = Feed(m_new.get(), cur, &ok);
        } else {
            taken = Feed(&file, cur, &ok);
        }
    } else {
        // A new pass is coming: the file's pass still takes what it lacks, quietly.
        Pass& fresh = *m_new;
        const Taken forFile = m_file ? Feed(m_file.get(), cur, &ok) : Taken::Repeat;
        if (forFile != Taken::Repeat) m_file->inOrder = false;
        if (forFile != Taken::Repeat && !fresh.sameStart) m_file->figures.mixed = true;
        if (!DrainQueue(&fresh)) return false;
        if (fresh.started && !fresh.finished && cur.seq < fresh.next && cur.seq <= fresh.base && !Restart(&fresh, cur))
            return false;
        const bool first = !fresh.started;
        taken = Feed(&fresh, cur, &ok);
        if (taken != Taken::Repeat && forFile == Taken::Repeat && !(first && fresh.sameStart)) fresh.divergent = true;
    }
    if (!ok) return false;
    if (taken == Taken::Repeat)
        ++figures.repeats;
    else
        figures.inflated += inflated;
    // A new pass that came whole takes the file's place.
    if (m_new && m_new->finished && !TakeNewPass()) return false;
    *finished = m_file && m_file->finished && !m_new;
    return true;
}

bool CDumpWriter::DrainQueue(Pass* pass) {
    // The queue is looked at before each record is judged. A record whose
    // payload could not be decoded keeps its place open for an intact copy
    // until the end of the input.
    while (!pass->finished && !pass->pending.empty()) {
        const auto first = pass->pending.begin();
        if (first->first > pass->next) break;
        if (first->first == pass->next && first->second.undecoded) break;
        if (!(first->first == pass->next ? WritePendingData(pass) : DestroyPendingData(pass))) return false;
    }
    return true;
}

CDumpWriter::Taken CDumpWriter::Feed(Pass* pass, const Current& cur, bool* ok) {
    if (!DrainQueue(pass)) *ok = false;
    if (pass->finished) return Taken::Repeat;
    // The queue is done with: the record is judged against the next number.
    const bool inTurn = cur.seq == pass->next || (!pass->started && cur.seq < pass->next);
    if (inTurn && !(cur.undecoded && pass->started)) {
        if (!WriteCurrentData(pass, cur) || !DrainInOrder(pass)) *ok = false;
        return Taken::Written;
    }
    // Early, or in turn but not decoded (an intact copy may still come): it waits.
    if (inTurn || cur.seq > pass->next) {
        // A copy held back already: this one is dropped when their place comes.
        const bool repeat = pass->pending.count(cur.seq) != 0;
        if (!EntryPendingData(pass, cur)) *ok = false;
        return repeat ? Taken::Repeat : Taken::Held;
    }
    // Below the next number: its place is taken (a start again is the caller's).
    SkipCurrentData(pass, cur);
    return Taken::Repeat;
}

bool CDumpWriter::DrainInOrder(Pass* pass) {
    // A held-back last record closes the pass as soon as its gap fills.
    return pass->lastsHeld == 0 || DrainQueue(pass);
}

bool CDumpWriter::StartNewPass(const Current& cur, bool announce) {
    std::unique_ptr<Pass> fresh(new Pass());
    fresh->diskName = FreeName(m_outputDirectory, NewPassName(m_info->fileName));
    // A new pass begins with the record that starts it over; beside a
    // complete file, sequence numbers begin at 1 again.
    fresh->next = announce ? (cur.seq == 0 ? 0 : 1) : cur.seq;
    fresh->sameStart = IsFirstOfFile(cur);
    if (!m_dataManager->CreateWriteDump(m_outputDirectory.c_str(), fresh->diskName.c_str(), &fresh->output,
                                        m_info->fileName, announce))
        return false;
    m_new = std::move(fresh);
    return true;
}

bool CDumpWriter::IsFirstOfFile(const Current& cur) const {
    // The file's pass, or (when an earlier writer completed it) what the ledger keeps of it.
    const DumpFileFigures& held = m_file ? m_file->figures : *m_figures;
    return held.hasFirst && held.firstSize == cur.size &&
           held.firstHash == BytesHash(m_dataManager->GetReadBuf() + cur.offset, cur.size);
}

bool CDumpWriter::Restart(Pass* pass, const Current& cur) {
    while (!pass->pending.empty()) DestroyPendingData(pass);
    com_OutputTrace("Rewind   : %s, SeqNum=0x%08X", m_info->fileName, cur.seq);
    pass->next = cur.seq;
    pass->started = false;
    pass->finished = false;
    pass->divergent = false;
    pass->figures = DumpFileFigures();
    pass->sameStart = IsFirstOfFile(cur);
    return !pass->output || m_dataManager->RewindDump(pass->output.get());
}

bool CDumpWriter::TakeNewPass() {
    Pass& fresh = *m_new;
    // What it holds past its last record came from another pass.
    while (!fresh.pending.empty()) DestroyPendingData(&fresh);
    if (m_file) {
        while (!m_file->pending.empty()) DeletePendingData(m_file.get());
        if (m_file->output) m_file->output->SetQuiet(true);
        m_dataManager->CloseWriteDump(&m_file->output);
    }
    if (fresh.output) {
        PlatformError error;
        if (!RenameOutput(fresh.diskName, m_info->fileName, &error)) {
            const std::string path = m_outputDirectory + KELVO_SEP + m_info->fileName;
            com_Fail(Failure(RC_WRITE_FILE).ShowErrno(error.err).At(path.c_str(), error.err),
                     "!!! Error !!! Failed to write the file.(file=%s,%s)", m_info->fileName,
                     plat_ErrorFields(error).c_str());
            com_NoteOutputFailed(m_info->fileName, error.err, OutputKind::DumpFile);
            return false;
        }
        com_NoteOutputReplaced(fresh.diskName.c_str(), m_info->fileName);
        fresh.output->Renamed(m_info->fileName);
        // What was indexed for the configuration pass is of the pass replaced.
        m_dataManager->DropScanIndex(m_info->fileName);
    }
    fresh.diskName = m_info->fileName;
    fresh.logged = true;
    fresh.inOrder = false;
    ++m_figures->restarts;
    m_file = std::move(m_new);
    Publish();
    return true;
}

bool CDumpWriter::Settle() {
    if (!m_new) return true;
    Pass& fresh = *m_new;
    com_OutputTrace("Restore  : %s, SeqNum=0x%08X", m_info->fileName, fresh.base);
    if (fresh.divergent || !fresh.sameStart)
        com_OutputTrace(
            "!!! Warning !!! A restart of the dump came incomplete, the file keeps the pass it "
            "held.(file=%s,SeqNum=0x%08X)",
            m_info->fileName, fresh.base);
    while (!fresh.pending.empty()) DeletePendingData(&fresh);
    if (fresh.output) {
        fresh.output->SetQuiet(true);
        m_dataManager->CloseWriteDump(&fresh.output);
        RemoveOutput(fresh.diskName);
        com_NoteOutputRemoved(fresh.diskName.c_str());
    }
    m_new.reset();
    if (m_file) {
        m_file->logged = true;
        if (m_file->output) m_file->output->SetQuiet(false);
    }
    return true;
}

void CDumpWriter::RemoveOutput(const std::string& name) const {
    if (!com_IsOutputRecordActive() || !com_RemoveTreeOutput(name.c_str()))
        std::remove((m_outputDirectory + KELVO_SEP + name).c_str());
}

bool CDumpWriter::RenameOutput(const std::string& from, const std::string& to, PlatformError* error) const {
    if (!com_IsOutputRecordActive())
        return plat_RenameFile((m_outputDirectory + KELVO_SEP + from).c_str(),
                               (m_outputDirectory + KELVO_SEP + to).c_str(), error);
    std::string directory, fromLeaf, toLeaf;
    SplitName(from, &directory, &fromLeaf);
    SplitName(to, &directory, &toLeaf);
    return com_RenameTreeOutput(directory.c_str(), fromLeaf.c_str(), toLeaf.c_str(), error);
}

void CDumpWriter::Publish() {
    if (!m_file) return;
    const DumpFileFigures& f = m_file->figures;
    DumpFileFigures& out = *m_figures;
    out.written = f.written;
    out.bytes = f.bytes;
    out.missing = f.missing;
    out.gaps = f.gaps;
    out.undecodedRecords = f.undecodedRecords;
    out.complete = f.complete;
    out.mixed = f.mixed;
    out.hasFirst = f.hasFirst;
    out.firstSeq = f.firstSeq;
    out.firstSize = f.firstSize;
    out.firstHash = f.firstHash;
}

bool CDumpWriter::WriteCurrentData(Pass* pass, const Current& cur) {
    if (!pass->started) {
        pass->started = true;
        pass->base = cur.seq;
        pass->figures.hasFirst = true;
        pass->figures.firstSeq = cur.seq;
        pass->figures.firstSize = cur.size;
        pass->figures.firstHash = BytesHash(m_dataManager->GetReadBuf() + cur.offset, cur.size);
    }
    pass->next = static_cast<uint64_t>(cur.seq) + 1;
    CountWritten(pass, cur.seq, cur.size, m_dataManager->GetRecordOffset(), cur.undecoded, cur.last);
    if (cur.size == 0) {
        if (pass->logged) com_OutputTrace("DataWrite(Skip): %s, SeqNum=0x%08X", m_info->fileName, cur.seq);
        return true;
    }
    if (pass->logged)
        com_OutputTrace("DataWrite: %s, SeqNum=0x%08X, WriteLen=0x%08X", m_info->fileName, cur.seq,
                        static_cast<unsigned>(cur.size));
    return m_dataManager->WriteDumpData(pass->output.get(), m_dataManager->GetReadBuf() + cur.offset, cur.size);
}

bool CDumpWriter::SkipCurrentData(Pass* pass, const Current& cur) {
    if (pass->logged) com_OutputTrace("DataSkip : %s, SeqNum=0x%08X", m_info->fileName, cur.seq);
    return true;
}

bool CDumpWriter::EntryPendingData(Pass* pass, const Current& cur) {
    if (pass->logged) com_OutputTrace("Pending  : %s, SeqNum=0x%08X", m_info->fileName, cur.seq);
    AddPendingData(pass, cur);
    return WriteOutOverLimit(pass);
}

bool CDumpWriter::WriteOutOverLimit(Pass* pass) {
    CHeldBackBudget* budget = m_dataManager->GetHeldBackBudget();
    while (!pass->pending.empty() && budget != nullptr && budget->IsOver()) {
        // A repeat of the record just written out is covered already, as in the destructor.
        if (pass->pending.begin()->first < pass->next) {
            DestroyPendingData(pass);
            continue;
        }
        if (pass->logged)
            com_OutputTrace("!!! Warning !!! Too many held-back records, written out early.(file=%s,SeqNum=0x%08X)",
                            m_info->fileName, pass->pending.begin()->first);
        if (!WritePendingData(pass)) return false;
    }
    return true;
}

void CDumpWriter::CountWritten(Pass* pass, uint32_t seq, uint64_t size, uint64_t offset, bool undecoded, bool last) {
    DumpFileFigures& f = pass->figures;
    if (undecoded) f.undecodedRecords.push_back(UndecodedRecord{offset, seq, f.bytes});
    ++f.written;
    f.bytes += size;
    if (last) {
        f.complete = true;
        pass->finished = true;
    }
}

void CDumpWriter::AddPendingData(Pass* pass, const Current& cur) {
    const char* data = m_dataManager->GetReadBuf() + cur.offset;
    PendingEntry entry{m_dataManager->GetERRXTransSta(),
                       {},
                       false,
                       0,
                       cur.size,
                       m_dataManager->GetRecordOffset(),
                       cur.undecoded,
                       cur.last,
                       0};
    CHeldBackBudget* budget = m_dataManager->GetHeldBackBudget();
    CHeldBackScratch* scratch = m_dataManager->GetHeldBackScratch();
    // What does not fit the memory budget waits in the scratch space, and
    // costs only its count there. A dry run copies nothing but decides as if
    // it did, so that it tells what a conversion would write.
    const uint64_t inMemory = cur.size + kPendingEntryCost;
    const bool fits = budget == nullptr || budget->Fits(inMemory);
    if (m_dataManager->IsDryRun()) {
        if (fits || scratch == nullptr) entry.cost = inMemory;
    } else if (fits || scratch == nullptr || !scratch->Put(data, cur.size, &entry.scratchAt)) {
        entry.data.assign(data, data + cur.size);
        entry.cost = inMemory;
    } else {
        entry.inScratch = true;
    }
    if (budget != nullptr) budget->Take(entry.cost);
    if (cur.last) ++pass->lastsHeld;
    // An intact copy goes before the copies of its number that could not be
    // decoded, so that it is the one written.
    auto at = pass->pending.upper_bound(cur.seq);
    if (!cur.undecoded)
        for (auto it = pass->pending.lower_bound(cur.seq); it != at; ++it)
            if (it->second.undecoded) {
                at = it;
                break;
            }
    pass->pending.emplace_hint(at, cur.seq, std::move(entry));
}

void CDumpWriter::DeletePendingData(Pass* pass) {
    const PendingEntry& entry = pass->pending.begin()->second;
    if (CHeldBackBudget* budget = m_dataManager->GetHeldBackBudget()) budget->Give(entry.cost);
    if (entry.last) --pass->lastsHeld;
    pass->pending.erase(pass->pending.begin());
}

bool CDumpWriter::WritePendingData(Pass* pass) {
    const uint32_t h = pass->pending.begin()->first;
    if (pass->logged)
        com_OutputTrace(h == pass->next ? "PendingWrite: %s, SeqNum=0x%08X" : "PendingSkipWrite: %s, SeqNum=0x%08X",
                        m_info->fileName, h);
    DumpFileFigures& f = pass->figures;
    // The numbers between never came: the file goes on without them.
    if (h > pass->next) {
        pass->inOrder = false;
        f.missing += h - pass->next;
        if (f.gaps.size() < DumpFileFigures::kMaxGaps)
            f.gaps.push_back({pass->next, static_cast<uint64_t>(h) - 1, f.bytes});
    }
    if (!pass->started) {
        pass->started = true;
        pass->base = h;
    }
    pass->next = static_cast<uint64_t>(h) + 1;
    const PendingEntry& entry = pass->pending.begin()->second;
    CountWritten(pass, h, entry.size, entry.offset, entry.undecoded, entry.last);
    bool ok = true;
    if (entry.size != 0 && !m_dataManager->IsDryRun()) {
        const char* data = entry.data.data();
        if (entry.inScratch) data = m_dataManager->GetHeldBackScratch()->Get(entry.scratchAt, entry.size);
        if (data == nullptr) {
            const std::string path = m_outputDirectory + KELVO_SEP + m_dataManager->GetHeldBackScratch()->GetName();
            const PlatformError error = plat_LastError();
            com_Fail(Failure(RC_WRITE_FILE).ShowErrno(error.err).At(path.c_str(), error.err),
                     "!!! Error !!! Failed to write the file.(file=%s,%s)", m_info->fileName,
                     plat_ErrorFields(error).c_str());
            ok = false;
        } else {
            ok = m_dataManager->WriteDumpData(pass->output.get(), data, entry.size);
        }
    }
    DeletePendingData(pass);
    return ok;
}

bool CDumpWriter::DestroyPendingData(Pass* pass) {
    if (pass->logged) com_OutputTrace("Destroy  : %s, SeqNum=0x%08X", m_info->fileName, pass->pending.begin()->first);
    // An intact copy took the place of one that could not be decoded: nothing
    // is lost, but the container holds a damaged record.
    if (pass->logged && pass->pending.begin()->second.undecoded && pass->pending.begin()->first < pass->next)
        com_OutputTrace(
            "!!! Warning !!! A record that could not be decoded came again "
            "intact.(file=%s,SeqNum=0x%08X,Offset=0x%08X_%08X)",
            m_info->fileName, pass->pending.begin()->first,
            static_cast<unsigned>(pass->pending.begin()->second.offset >> 32),
            static_cast<unsigned>(pass->pending.begin()->second.offset & 0xFFFFFFFFu));
    DeletePendingData(pass);
    return true;
}
