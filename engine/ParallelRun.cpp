#include "ParallelRun.h"

#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#ifdef __linux__
#include <pthread.h>
#endif
#include <cstdlib>
#include <cstring>
#include <ostream>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <system_error>

unsigned threadCountFrom(const char* value, unsigned cores, std::ostream& err) {
    if (cores == 0) cores = 1;
    if (cores > kMaxThreads) cores = kMaxThreads;
    if (value == nullptr || *value == '\0') return cores;
    const char* end = value + std::strlen(value);
    unsigned long long count = 0;
    const auto [ptr, ec] = std::from_chars(value, end, count);
    if (ec != std::errc() || ptr != end || count < 1) {
        err << "KELVRA_THREADS=" << value << " is not a number of threads; using " << cores << '\n';
        return cores;
    }
    if (count > kMaxThreads) {
        err << "KELVRA_THREADS=" << value << " is too many threads; using " << kMaxThreads << '\n';
        return kMaxThreads;
    }
    return static_cast<unsigned>(count);
}

unsigned threadCountFromEnvironment(std::ostream& err) {
    return threadCountFrom(std::getenv("KELVRA_THREADS"), std::thread::hardware_concurrency(), err);
}

void prepareAllocatorForThreads(unsigned threads) {
#ifdef __GLIBC__
    // The C library grows each thread's heap with mprotect just far enough
    // for the allocation at hand. With several threads every such call takes
    // the address-space lock exclusively and flushes the TLBs of all CPUs, and
    // loading samples allocates a few kilobytes per scan: the loaders end up
    // waiting on each other in the kernel. Heaps that grow 64 MB at a time
    // make those calls rare; untouched pages cost no memory.
    if (threads > 1) mallopt(M_TOP_PAD, 64 << 20);
#else
    (void)threads;
#endif
}

void prepareAllocatorForPasses(unsigned threads) {
#ifdef __GLIBC__
    // The heaps grew while the samples were read and keep their mappings:
    // growing again needs no mprotect. Left at 64 MB, the step would also be
    // the free space every thread's heap keeps at its top, which
    // malloc_trim does not return for the heaps of other threads than the
    // first. From here on a heap returns its free top once it exceeds 8 MB,
    // down to 1 MB.
    if (threads > 1) {
        mallopt(M_TOP_PAD, 1 << 20);
        mallopt(M_TRIM_THRESHOLD, 8 << 20);
    }
#else
    (void)threads;
#endif
}

void releaseFreeMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

namespace {

// The thread that releases free memory for releaseFreeMemoryBeside, started
// at the first request and ended when the program ends
class MemoryReleaser {
public:
    ~MemoryReleaser() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    // False: no thread could be started, nothing was asked for
    bool ask() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] {
#ifdef __linux__
                    // Named, so that one can tell it among the run's threads
                    pthread_setname_np(pthread_self(), kMemoryReleaseThreadName);
#endif
                    work();
                });
            } catch (const std::system_error&) {
                return false;
            }
        }
        ++asked_;
        changed_.notify_all();
        return true;
    }

    void await() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return done_ == asked_; });
    }

private:
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stop_ || done_ != asked_; });
            if (done_ == asked_) return;  // stopped with nothing pending
            // Every request made so far is met by the release that starts now
            const std::uint64_t meeting = asked_;
            lock.unlock();
            releaseFreeMemory();
            lock.lock();
            done_ = meeting;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t asked_ = 0, done_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

MemoryReleaser& memoryReleaser() {
    static MemoryReleaser releaser;
    return releaser;
}

}  // namespace

void releaseFreeMemoryBeside(unsigned threads) {
    if (threads <= 1 || !memoryReleaser().ask()) releaseFreeMemory();
}

void awaitMemoryRelease() { memoryReleaser().await(); }
