#include "ParallelRun.h"

#include <charconv>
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
