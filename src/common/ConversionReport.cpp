/*
 * Keeps the list of output files the conversion bound to the calling thread has made, with each
 * file's kind, failure, digest and dump figures. Recording starts with com_BeginOutputRecord and
 * stops with com_EndOutputRecord; in between, notes from the passes and from digest workers update
 * entries under one mutex. Entries sit in a vector, a map leads from a name to its position, and a
 * second map holds the number of its latest creation. Later passes query the same record to decide
 * what they may read or pack.
 */
#include "common/ConversionReport.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "common/ConversionState.h"
#include "common/OutputDigest.h"
#include "common/TreeNames.h"

using OutputRecord = CConversionState::RecordPart;

// The caller must hold the record's lock. The reference points into a vector, so it holds only
// until the next new name is added; the index stores positions because those survive growth.
OutputFileState& OutputRecord::Entry(const std::string& name) {
    auto it = index.find(name);
    if (it != index.end()) return files[it->second];
    index.emplace(name, files.size());
    OutputFileState entry;
    entry.name = name;
    files.push_back(entry);
    return files.back();
}

namespace {
// The record of the conversion this thread works for; outside any, one that
// never records (each note is dropped, every file may be packed and read).
OutputRecord& Record() {
    static OutputRecord none;
    CConversionState* state = CConversionState::Current();
    return state != nullptr ? state->record : none;
}
}  // namespace

void com_BeginOutputRecord(const char* outputDirectory) {
    com_BeginDiagnostics();
    com_BeginOutputTree(outputDirectory);
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    // With no conversion bound, Record() gave the shared fallback, which must stay inactive or
    // unrelated threads would start recording into it.
    if (CConversionState::Current() == nullptr) return;
    r.active = true;
    r.cut = InputCut();
    r.counts = ContainerCounts();
    r.counted = false;
    r.files.clear();
    r.index.clear();
    // lastCreation is not reset, so a creation number from an earlier recording can never match an
    // entry of this one.
    r.creations.clear();
}

void com_EndOutputRecord() {
    // The last digests land while the record still takes them, and no
    // digest worker outlives the conversion.
    com_FinishOutputDigests();
    {
        // The lock is taken only after the digests are finished, because com_NoteOutputDigest
        // needs the same non-recursive mutex to store them.
        OutputRecord& r = Record();
        std::lock_guard<std::mutex> guard(r.lock);
        r.active = false;
    }
    com_EndOutputTree();
}
bool com_IsOutputRecordActive() {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.active;
}

uint64_t com_NoteOutputCreated(const char* name, OutputKind kind) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.active) return 0;
    // Created anew (a restarted stream truncates its file): an earlier
    // failure of the same name is history.
    OutputFileState& e = r.Entry(name);
    // The reset clears the old failure, digest and figures but keeps the slot, so a file made
    // again stays at the place of its first creation.
    e = OutputFileState();
    e.name = name;
    e.kind = kind;
    // Numbers start at 1, which leaves 0 free to mean that nothing was recorded.
    const uint64_t creation = ++r.lastCreation;
    r.creations[name] = creation;
    return creation;
}

void com_NoteOutputDigest(const char* name, uint64_t creation, const FileDigest& digest) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.active || creation == 0) return;
    // The entry of that creation, wherever it moved since (a rename comes
    // before or after the last piece); none when the name was made anew.
    auto made = r.creations.find(name);
    // Example: a file created as a with number 5 and renamed to b is found by the scan as b. Had a
    // been created again as 6, number 5 would be nowhere and the digest would be dropped.
    if (made == r.creations.end() || made->second != creation)
        made =
            std::find_if(r.creations.begin(), r.creations.end(),
                         [creation](const std::pair<const std::string, uint64_t>& c) { return c.second == creation; });
    if (made == r.creations.end()) return;
    auto it = r.index.find(made->first);
    if (it == r.index.end()) return;
    OutputFileState& e = r.files[it->second];
    if (!e.failed) e.digest = digest;
}

void com_NoteOutputFailed(const char* name, int err, OutputKind kind) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.active) return;
    OutputFileState& e = r.Entry(name);
    // The kind given at creation wins; the argument only fills in an entry that has none.
    if (e.kind == OutputKind::Other) e.kind = kind;
    // The first failure's errno stays, even if it is 0; later failures do not overwrite it.
    if (!e.failed) e.err = err;
    e.failed = true;
}

namespace {
// The entry of a file this conversion created, or null.
OutputFileState* Created(OutputRecord& r, const char* name) {
    if (!r.active || name == nullptr) return nullptr;
    auto it = r.index.find(name);
    return it == r.index.end() ? nullptr : &r.files[it->second];
}
}  // namespace

// Only the figures of the current stream are cleared. Totals over the container, such as records,
// stored and repeats, keep counting across restarts.
void DumpFileFigures::StartOver() {
    ++restarts;
    written = 0;
    bytes = 0;
    missing = 0;
    undecodedRecords.clear();
    gaps.clear();
    complete = false;
    mixed = false;
    hasFirst = false;
}

uint64_t DumpFileFigures::EarlyFrom() const {
    uint64_t from = UINT64_MAX;
    for (const UndecodedRecord& u : undecodedRecords) from = std::min(from, u.fileOffset);
    // Looking at the front alone relies on gaps being kept in ascending file offset. With an
    // undecoded record at 4096 and a first gap at 1024, the result is 1024.
    if (!gaps.empty()) from = std::min(from, gaps.front().fileOffset);
    return from;
}

void com_NoteDumpFile(const char* name, const DumpFileFigures& figures) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (OutputFileState* e = Created(r, name)) {
        e->dump = figures;
        e->incomplete = !figures.complete;
    }
}

void com_NoteOutputUnread(const char* path, const char* reason) {
    const std::string name = com_OutputRelativeName(path);
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (OutputFileState* e = Created(r, name.c_str())) {
        // The first reason is kept, and a file whose writing failed is not also marked unread.
        if (e->failed || e->unread) return;
        e->unread = true;
        e->unreadReason = reason != nullptr ? reason : "";
    }
}

void com_NoteConfigSourceReach(const char* configName, const char* dumpFile, uint64_t end) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    OutputFileState* config = Created(r, configName);
    if (config == nullptr) return;
    const std::string dumpName = std::string(KELVO_TREE_DUMP KELVO_SEP) + dumpFile;
    const OutputFileState* dump = Created(r, dumpName.c_str());
    if (dump == nullptr) return;
    // The dump file's figures must have been noted by com_NoteDumpFile before this; until then
    // they are empty and nothing counts as early.
    const uint64_t from = dump->dump.EarlyFrom();
    // end is exclusive: with early bytes from 4096, a read up to 4096 is untouched and one up to
    // 4097 is noted.
    if (from == UINT64_MAX || end <= from) return;
    for (const OutputFileState::EarlySource& e : config->earlySources)
        if (e.dumpFile == dumpName) return;
    config->earlySources.push_back(OutputFileState::EarlySource{dumpName, from});
}

void com_NoteInputCut(uint64_t offset) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.active) return;
    r.cut.cut = true;
    r.cut.offset = offset;
}

void com_NoteContainerCounts(const ContainerCounts& counts) {
    {
        OutputRecord& r = Record();
        std::lock_guard<std::mutex> guard(r.lock);
        if (!r.active) return;
        r.counts = counts;
        r.counted = true;
    }
    // The observer is called after the lock is released, so it may query the record itself without
    // deadlock.
    if (CConversionObserver* observer = com_GetConversionObserver()) observer->OnContainerCounted(counts);
}

namespace {
// The record of from now bears the name to; a file of that name made earlier
// in this run is replaced. keepPlace: the record stays where to's stood.
void MoveRecordEntry(const char* from, const char* to, bool keepPlace) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.active) return;
    auto it = r.index.find(from);
    if (it == r.index.end()) return;
    size_t at = it->second;
    r.index.erase(it);
    // The creation goes with its entry.
    auto made = r.creations.find(from);
    const uint64_t creation = made != r.creations.end() ? made->second : 0;
    if (made != r.creations.end()) r.creations.erase(made);
    // Dropped even when from has no number, so a late digest of the replaced file cannot land on
    // its successor.
    r.creations.erase(to);
    if (creation != 0) r.creations[to] = creation;
    auto old = r.index.find(to);
    if (old != r.index.end()) {
        if (keepPlace) {
            r.files[old->second] = r.files[at];
            r.files[at].name.clear();
            at = old->second;
        } else {
            r.files[old->second].name.clear();
        }
        r.index.erase(old);
    }
    r.files[at].name = to;
    r.index.emplace(to, at);
}
}  // namespace

void com_NoteOutputRenamed(const char* from, const char* to) { MoveRecordEntry(from, to, false); }

void com_NoteOutputReplaced(const char* from, const char* to) { MoveRecordEntry(from, to, true); }

void com_NoteOutputRemoved(const char* name) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.active) return;
    auto it = r.index.find(name);
    if (it == r.index.end()) return;
    r.files[it->second].name.clear();
    r.index.erase(it);
    // Without its creation number, a digest still on its way finds no entry and is dropped.
    r.creations.erase(name);
}

bool com_IsPackableOutput(const char* name) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.active) return true;
    auto it = r.index.find(name);
    // Only a failure bars a file; a dump file marked incomplete still passes.
    return it != r.index.end() && !r.files[it->second].failed;
}

bool com_IsConversionInput(const char* path) {
    const std::string name = com_OutputRelativeName(path);
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.active) return true;
    auto it = r.index.find(name);
    return !name.empty() && it != r.index.end() && !r.files[it->second].failed;
}

std::vector<OutputFileState> com_OutputsSoFar() {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    // Copies are returned, so the caller can use them after the lock is gone while other threads
    // go on noting.
    std::vector<OutputFileState> out;
    if (!r.active) return out;
    for (const OutputFileState& f : r.files)
        if (!f.name.empty()) out.push_back(f);
    return out;
}

CConversionObserver* com_GetConversionObserver() {
    const CConversionState* state = CConversionState::Current();
    return state != nullptr ? state->Observer() : nullptr;
}

bool com_IsStopRequested() {
    const CConversionObserver* observer = com_GetConversionObserver();
    return observer != nullptr && observer->IsStopRequested();
}
