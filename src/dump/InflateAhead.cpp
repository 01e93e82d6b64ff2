#include "dump/InflateAhead.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <system_error>

#include "common/ConversionState.h"
#include "dump/DataManager.h"
#include "extlib/ExtLib_lz4.h"

namespace {
// Atomic because it may be set while another thread starts a split; Start reads it once, so a
// running split keeps its count.
std::atomic<unsigned> g_threadCount{0};
CInflateAhead::WorkerHook g_workerHook = nullptr;
}  // namespace

void CInflateAhead::SetWorkerHook(WorkerHook hook) { g_workerHook = hook; }

void CInflateAhead::SetThreadCount(unsigned threads) { g_threadCount = threads; }
unsigned CInflateAhead::GetThreadCount() { return g_threadCount; }

std::unique_ptr<CInflateAhead> CInflateAhead::Start(int input, uint64_t firstRecord, CExtLib_zlib* zlib) {
    unsigned threads = g_threadCount;
    if (threads == 0) threads = std::min(std::max(std::thread::hardware_concurrency(), 1u), kMaxThreads);
    threads = std::min(threads, kMaxThreads);
    if (threads <= 1 || zlib == nullptr) return nullptr;
    const int fd = plat_DuplicateForRead(input);
    if (fd < 0) return nullptr;
    std::unique_ptr<CInflateAhead> ahead;
    try {
        ahead.reset(new CInflateAhead(fd, firstRecord, zlib, threads));
        // The workers work for the split's conversion.
        CConversionState* conversion = CConversionState::Current();
        CInflateAhead* self = ahead.get();
        for (unsigned i = 0; i < threads; ++i)
            ahead->m_threads.emplace_back([self, conversion] {
                CConversionScope bound(conversion);
                self->Worker();
            });
    } catch (const std::bad_alloc&) {
        // Without memory or threads for reading ahead, the split reads every
        // record itself, as with one thread.
        if (!ahead) plat_Close(fd);
        return nullptr;
    } catch (const std::system_error&) {
        return nullptr;  // the destructor stops the threads already started
    }
    return ahead;
}

// Four threads get 2 * 4 + 2 = 10 slots, so workers can run ahead while finished records wait. The
// vector never changes size afterwards, which keeps the Slot and Record pointers handed out valid.
CInflateAhead::CInflateAhead(int fd, uint64_t firstRecord, CExtLib_zlib* zlib, unsigned threads)
    : m_fd(fd), m_zlib(zlib), m_slots(2 * threads + 2), m_next(firstRecord) {
    for (Slot& s : m_slots) {
        // Allocated once at the largest size and reused for each record; ReadNext's payload limit
        // relies on this capacity.
        s.record.input.reset(new char[CDataManager::kMaxCompressedPayload]);
        s.record.output.reset(new char[CExtLib_zlib::kInflateCapacity]);
    }
}

CInflateAhead::~CInflateAhead() {
    {
        // Set under the lock so that a worker between testing its condition and going to sleep
        // cannot miss the stop. A decode in progress is finished first, and the descriptor is
        // closed only after the joins because workers read through it.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_work.notify_all();
    for (std::thread& t : m_threads) t.join();
    plat_Close(m_fd);
}

CInflateAhead::Slot* CInflateAhead::FindSlot(SlotState state) {
    for (Slot& s : m_slots) {
        if (s.state == state) return &s;
    }
    return nullptr;
}

bool CInflateAhead::ReadAt(char* buffer, size_t size, uint64_t offset) const {
    return plat_ReadAt(m_fd, buffer, size, offset);
}

// Walks the records as the split does (header, then DataSize - 160 payload
// bytes) and reads the next compressed one into the slot. Anything the split
// would stop at ends the walk; the split then meets it on its own reads.
bool CInflateAhead::ReadNext(Slot* slot) {
    namespace H = DataHeader;
    while (!m_walkEnded) {
        char header[H::kSize];
        if (!ReadAt(header, sizeof(header), m_next)) break;
        const uint32_t apId = com_GetLong(header + H::kApId);
        const uint32_t reserved = com_GetLong(header + H::kTransReserved);
        const uint32_t dataSize = com_GetLong(header + H::kDataSize);
        // A smaller value would wrap the unsigned subtraction below into a huge payload; exactly
        // kDataSizeBase means an empty payload, which is walked past.
        if (dataSize < H::kDataSizeBase) break;
        const uint64_t payload = dataSize - H::kDataSizeBase;
        const bool compressed = (apId == H::kApIdDkc1 || apId == H::kApIdDkc2 || apId == H::kApIdGum) &&
                                (reserved & (H::kZlibBit | H::kLz4Bit)) != 0;
        if (payload > (compressed ? CDataManager::kMaxCompressedPayload : CDataManager::kMaxStoredPayload)) break;
        const uint64_t at = m_next;
        // Advanced before the payload is read: Take treats m_next beyond its position as proof
        // that the walk has already passed that record.
        m_next += H::kSize + payload;
        if (!compressed || payload == 0) continue;
        Record& r = slot->record;
        if (!ReadAt(r.input.get(), static_cast<size_t>(payload), at + H::kSize)) break;
        r.position = at;
        r.storedLength = payload;
        // The zlib bit wins when both bits are set.
        r.type = (reserved & H::kZlibBit) != 0 ? 1 : 2;
        return true;
    }
    m_walkEnded = true;
    return false;
}

void CInflateAhead::Worker() {
    // An exception must not leave the thread (it would end the host process):
    // reading ahead just stops, and the split reads the remaining records itself.
    Slot* slot = nullptr;
    try {
        // One inflater per thread, reused from record to record, so decoding needs no lock around
        // it.
        CFastInflater fast;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            slot = nullptr;
            // The condition also picks the slot. Once the walk has ended it holds only for a stop,
            // so idle workers sleep until the destructor wakes them.
            m_work.wait(lock,
                        [&] { return m_stop || (!m_walkEnded && (slot = FindSlot(SlotState::kFree)) != nullptr); });
            if (m_stop) return;
            // The slot is still free here; the wake-up is for a Take waiting on a record that will
            // now not be read ahead.
            if (!ReadNext(slot)) {
                m_ready.notify_all();
                continue;
            }
            // Marked before unlocking, so that no other worker claims the slot and Take knows to
            // wait for this record.
            slot->state = SlotState::kDecoding;
            lock.unlock();
            Decode(&slot->record, &fast);
            lock.lock();
            slot->state = SlotState::kReady;
            m_ready.notify_all();
        }
    } catch (...) {
        // Unwinding has already released the worker's own lock, so taking the mutex again cannot
        // deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_walkEnded = true;
        // A slot left in decoding would keep a Take for its position waiting forever.
        if (slot != nullptr && slot->state == SlotState::kDecoding) slot->state = SlotState::kFree;
        m_ready.notify_all();
    }
}

void CInflateAhead::Decode(Record* record, CFastInflater* fast) {
    Record& r = *record;
    if (g_workerHook != nullptr) g_workerHook();
    if (r.type == 1) {
        r.decoded =
            m_zlib->Decode(r.input.get(), r.output.get(), static_cast<unsigned long>(r.storedLength), fast, &r.zlib);
        r.length = r.decoded ? r.zlib.totalOut : 0;
    } else {
        // A negative result means failure, while 0 is a success with no output. Failed decodes
        // still become ready, so the caller of Take sees the result.
        r.lz4Result = CExtLib_lz4::Decode(r.input.get(), r.output.get(), static_cast<unsigned long>(r.storedLength));
        r.decoded = r.lz4Result >= 0;
        r.length = r.decoded ? static_cast<unsigned long>(r.lz4Result) : 0;
    }
}

// Each pass hands over the match, or frees ready records at or before position that do not match.
// Freeing them matters: with all slots full of unwanted records, the workers could never reach the
// wanted one.
const CInflateAhead::Record* CInflateAhead::Take(uint64_t position, uint64_t storedLength, int type) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        bool pending = false;
        for (Slot& s : m_slots) {
            if (s.state != SlotState::kReady && s.state != SlotState::kDecoding) continue;
            if (s.record.position > position) continue;
            // A buffer being decoded cannot be taken back; an earlier record is left for a later
            // call to free, and only the wanted one is worth waiting for.
            if (s.state == SlotState::kDecoding) {
                pending = pending || s.record.position == position;
                continue;
            }
            // Ready: an earlier record the split did not want, or this one.
            if (s.record.position == position && s.record.storedLength == storedLength && s.record.type == type) {
                s.state = SlotState::kTaken;
                return &s.record;
            }
            s.state = SlotState::kFree;
            m_work.notify_all();
        }
        // Null once the walk has passed position, or ended, with no decode of it pending.
        // Otherwise the walk is still behind and a later wake-up rescans the slots.
        if (!pending && (m_next > position || m_walkEnded)) return nullptr;
        m_ready.wait(lock);
    }
}

// A pointer that matches no slot, null included, changes nothing.
void CInflateAhead::Release(const Record* record) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Slot& s : m_slots) {
            if (&s.record == record) s.state = SlotState::kFree;
        }
    }
    m_work.notify_all();
}
