#include "DumpImage.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "common.h"

namespace {

// Live mappings as the SIGBUS handler sees them: [begin, end) in whole pages.
// Only the handler reads them without the lock, so they are atomics.
struct GuardSlot {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<int> shrunk{0};
};
constexpr int kGuardSlots = 8;  // pass 2 holds at most two files at once
GuardSlot g_slots[kGuardSlots];
std::atomic<uintptr_t> g_pageSize{4096};

std::mutex g_lock;  // claims slots, installs and restores the handler
int g_live = 0;
struct sigaction g_previous;

void OnSigbus(int sig, siginfo_t* info, void* context) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (GuardSlot& s : g_slots) {
        const uintptr_t begin = s.begin.load(std::memory_order_acquire);
        const uintptr_t end = s.end.load(std::memory_order_acquire);
        if (begin == 0 || at < begin || at >= end) continue;
        // The file ends before this page now: zero pages from here to the end
        // of the mapping, and the access goes on.
        const uintptr_t page = at & ~(g_pageSize.load(std::memory_order_relaxed) - 1);
        void* zero =
            mmap(reinterpret_cast<void*>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zero != MAP_FAILED) {
            s.shrunk.store(1, std::memory_order_relaxed);
            return;
        }
    }
    // Not a fault of ours: what was there before handles it.
    if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
        g_previous.sa_sigaction(sig, info, context);
        return;
    }
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN && g_previous.sa_handler != nullptr) {
        g_previous.sa_handler(sig);
        return;
    }
    // The default action: the faulting access repeats and ends the process.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGBUS, &dfl, nullptr);
}

bool InstallLocked() {
    if (g_live > 0) return true;
    struct sigaction ours {};
    ours.sa_sigaction = &OnSigbus;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    return sigaction(SIGBUS, &ours, &g_previous) == 0;
}

void RestoreLocked() {
    if (g_live > 0) return;
    struct sigaction current {};
    // Someone who replaced ours meanwhile keeps theirs.
    if (sigaction(SIGBUS, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) != 0 &&
        current.sa_sigaction == &OnSigbus)
        sigaction(SIGBUS, &g_previous, nullptr);
}

}  // namespace

bool CDumpImage::Map(int fd, uint64_t size, const char* path) {
    Release();
    if (fd < 0 || size == 0 || size > SIZE_MAX / 2) return false;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize > 0) g_pageSize.store(static_cast<uintptr_t>(pageSize), std::memory_order_relaxed);
    const uintptr_t page = g_pageSize.load(std::memory_order_relaxed);

    std::lock_guard<std::mutex> guard(g_lock);
    int slot = -1;
    for (int i = 0; i < kGuardSlots && slot < 0; ++i)
        if (g_slots[i].begin.load(std::memory_order_relaxed) == 0) slot = i;
    if (slot < 0) return false;
    void* p = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return false;
    if (!InstallLocked()) {
        munmap(p, static_cast<size_t>(size));
        return false;
    }
    ++g_live;
    GuardSlot& s = g_slots[slot];
    const uintptr_t begin = reinterpret_cast<uintptr_t>(p);
    s.shrunk.store(0, std::memory_order_relaxed);
    s.end.store(begin + ((static_cast<uintptr_t>(size) + page - 1) & ~(page - 1)), std::memory_order_release);
    s.begin.store(begin, std::memory_order_release);
    m_slot = slot;
    m_data = static_cast<const char*>(p);
    m_size = size;
    m_path = path != nullptr ? path : "";
    return true;
}

void CDumpImage::Adopt(std::unique_ptr<char[]> buffer, uint64_t size) {
    Release();
    m_buffer = std::move(buffer);
    m_data = m_buffer.get();
    m_size = m_data != nullptr ? size : 0;
}

void CDumpImage::Release() {
    if (m_slot >= 0) {
        bool shrunk = false;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            GuardSlot& s = g_slots[m_slot];
            s.begin.store(0, std::memory_order_release);
            s.end.store(0, std::memory_order_release);
            shrunk = s.shrunk.exchange(0) != 0;
            munmap(const_cast<char*>(m_data), static_cast<size_t>(m_size));
            --g_live;
            RestoreLocked();
        }
        m_slot = -1;
        if (shrunk)
            com_OutputTrace(
                "!!! Warning !!! The file became shorter while it was read; the missing part is taken as "
                "zero.(file=%s)",
                m_path.c_str());
    }
    m_buffer.reset();
    m_data = nullptr;
    m_size = 0;
}
