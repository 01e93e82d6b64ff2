#include "common/OutputDigest.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

#include "common/ConversionState.h"
#include "common/Platform.h"
#include "common/Sha256.h"

static_assert(CSha256::kDigestSize == 32, "a piece's digest is a SHA-256");

// What the writer and the jobs of one file share.
struct COutputDigest::Shared {
    explicit Shared(int readFd) : fd(readFd) {}
    ~Shared() { plat_Close(fd); }  // the last job of the file is done
    const int fd;

    std::mutex lock;
    std::condition_variable settled;
    std::string name;
    uint64_t creation = 0;
    // A restart makes what is queued or being hashed of the file stale.
    uint64_t generation = 0;
    std::vector<std::array<unsigned char, 32>> pieces;
    size_t outstanding = 0;  // pieces of this generation not hashed yet
    bool failed = false;     // a piece of this generation could not be read back
    bool forgone = false;
    bool closed = false;
    bool done = false;  // closed and every piece hashed: result holds the digest
    uint64_t bytes = 0;
    FileDigest result;
};

namespace {
// Ends a closed file whose last piece was hashed: the digest is made and,
// unless the conversion was asked to stop, lands in the record. Called with
// the lock held; leaves it released.
void Complete(COutputDigest::Shared& f, std::unique_lock<std::mutex>& held) {
    f.done = true;
    FileDigest digest;
    if (!f.failed && !f.forgone && !com_IsStopRequested()) {
        digest.known = true;
        digest.bytes = f.bytes;
        digest.pieces = f.pieces;
    }
    f.result = digest;
    const std::string name = f.name;
    const uint64_t creation = f.creation;
    held.unlock();
    f.settled.notify_all();
    if (digest.known) com_NoteOutputDigest(name.c_str(), creation, digest);
}
}  // namespace

COutputDigest::COutputDigest(int readFd, const std::string& name, uint64_t creation)
    : m_shared(std::make_shared<Shared>(readFd)), m_workers(com_OutputDigestWorkers()) {
    m_shared->name = name;
    m_shared->creation = creation;
    if (readFd < 0) m_shared->failed = true;
}

COutputDigest::~COutputDigest() {
    if (!m_shared->closed) Forgo();
}

void COutputDigest::HandOver() {
    while (m_bytes - m_handedOver >= kDigestPiece) {
        Submit(m_handedOver, kDigestPiece);
        m_handedOver += kDigestPiece;
    }
}

void COutputDigest::Submit(uint64_t offset, uint64_t length) {
    Job job{m_shared, 0, offset, length};
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        if (m_shared->failed || m_shared->forgone) return;
        const size_t index = static_cast<size_t>(offset / kDigestPiece);
        if (m_shared->pieces.size() <= index) m_shared->pieces.resize(index + 1);
        ++m_shared->outstanding;
        job.generation = m_shared->generation;
    }
    if (m_workers && m_workers->Submit(job)) return;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kReadChunk]);
    if (!buffer) {
        // Without memory to read it back by, the piece is lost: the digest stays unknown.
        std::unique_lock<std::mutex> held(m_shared->lock);
        m_shared->failed = true;
        --m_shared->outstanding;
        return;
    }
    Run(job, buffer.get(), kReadChunk);
}

void COutputDigest::Run(const Job& job, char* buffer, size_t size) {
    Shared& f = *job.file;
    {
        std::lock_guard<std::mutex> guard(f.lock);
        if (f.generation != job.generation) return;
    }
    CSha256 hash;
    bool ok = !com_IsStopRequested();
    for (uint64_t at = 0; ok && at < job.length;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size, job.length - at));
        ok = plat_ReadAt(f.fd, buffer, n, job.offset + at);
        if (ok) hash.Update(buffer, n);
        at += n;
    }
    std::array<unsigned char, 32> digest{};
    if (ok) hash.Final(digest.data());
    std::unique_lock<std::mutex> held(f.lock);
    if (f.generation != job.generation) return;
    if (ok)
        f.pieces[static_cast<size_t>(job.offset / kDigestPiece)] = digest;
    else
        f.failed = true;
    --f.outstanding;
    if (f.closed && f.outstanding == 0) Complete(f, held);
}

void COutputDigest::Restart() {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    ++m_shared->generation;
    m_shared->pieces.clear();
    m_shared->outstanding = 0;
    m_shared->failed = m_shared->fd < 0;
    m_bytes = 0;
    m_handedOver = 0;
    m_restarted = true;
}

void COutputDigest::Renamed(const std::string& name) {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    m_shared->name = name;
}

void COutputDigest::Forgo() {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    m_shared->forgone = true;
}

void COutputDigest::Close() {
    if (m_shared->closed) return;
    HandOver();
    if (m_bytes > m_handedOver) Submit(m_handedOver, m_bytes - m_handedOver);
    m_handedOver = m_bytes;
    std::unique_lock<std::mutex> held(m_shared->lock);
    m_shared->closed = true;
    m_shared->bytes = m_bytes;
    // Emptied by a rewind and never written again: no pass stands behind it.
    if (m_restarted) m_shared->failed = true;
    if (m_shared->outstanding == 0) Complete(*m_shared, held);
}

FileDigest COutputDigest::Get() const {
    std::unique_lock<std::mutex> held(m_shared->lock);
    if (!m_shared->closed) return FileDigest();
    m_shared->settled.wait(held, [this] { return m_shared->done; });
    return m_shared->result;
}

// ---- the workers ----------------------------------------------------------------------

CDigestWorkers::CDigestWorkers(CConversionState* conversion) : m_conversion(conversion) {
    for (size_t i = 0; i < kWorkers; ++i) {
        try {
            m_threads.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            break;  // fewer workers; none: the writers hash their pieces themselves
        }
    }
}

CDigestWorkers::~CDigestWorkers() { Finish(); }

bool CDigestWorkers::Submit(COutputDigest::Job job) {
    std::unique_lock<std::mutex> held(m_lock);
    // Bounded: a writer far ahead of the hashing waits for room.
    m_room.wait(held, [this] { return m_finishing || m_threads.empty() || m_queue.size() < kQueue; });
    if (m_finishing || m_threads.empty()) return false;
    m_queue.push_back(std::move(job));
    held.unlock();
    m_work.notify_one();
    return true;
}

void CDigestWorkers::Work() {
    // A worker works for its conversion: its stop requests, its record.
    CConversionScope bound(m_conversion);
    char buffer[COutputDigest::kReadChunk];
    std::unique_lock<std::mutex> held(m_lock);
    for (;;) {
        m_work.wait(held, [this] { return !m_queue.empty() || m_finishing; });
        if (m_queue.empty()) return;  // finishing, and every piece queued is hashed
        COutputDigest::Job job = std::move(m_queue.front());
        m_queue.pop_front();
        held.unlock();
        m_room.notify_one();
        COutputDigest::Run(job, buffer, sizeof(buffer));
        job.file.reset();
        held.lock();
    }
}

void CDigestWorkers::Finish() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_finishing = true;
    }
    m_work.notify_all();
    m_room.notify_all();
    for (std::thread& t : m_threads)
        if (t.joinable()) t.join();
}

std::shared_ptr<CDigestWorkers> com_OutputDigestWorkers() {
    CConversionState* state = CConversionState::Current();
    if (state == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(state->digests.lock);
    if (!state->digests.workers) state->digests.workers = std::make_shared<CDigestWorkers>(state);
    return state->digests.workers;
}

void com_FinishOutputDigests() {
    CConversionState* state = CConversionState::Current();
    if (state == nullptr) return;
    std::shared_ptr<CDigestWorkers> workers;
    {
        std::lock_guard<std::mutex> guard(state->digests.lock);
        workers.swap(state->digests.workers);
    }
    if (workers) workers->Finish();
}
