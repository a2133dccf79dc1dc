#include "ParallelRun.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <system_error>

namespace {

// Where this thread's writes to the standard streams go; null: the real streams
thread_local CapturedText* captureTarget = nullptr;

// Writes of threads outside a capture scope reach the real streams one at a time
std::mutex& realStreamMutex() {
    static std::mutex m;
    return m;
}

// Captured text that cannot be stored (out of memory) is lost rather than
// thrown through the stream that wrote it: an exception inside a stream
// buffer would leave std::cerr failed for every thread of the run.
void appendQuietly(CapturedText& target, int stream, const char* text, std::size_t length) noexcept {
    try {
        target.append(stream, text, length);
    } catch (...) {
    }
}

#ifdef __GLIBC__
// The C stream stderr while a capture is installed: captured text of the
// calling thread, or the real stderr
ssize_t writeStderr(void* cookie, const char* buffer, size_t size) {
    if (CapturedText* target = captureTarget) {
        appendQuietly(*target, 2, buffer, size);
        return static_cast<ssize_t>(size);
    }
    std::lock_guard<std::mutex> lock(realStreamMutex());
    std::FILE* real = static_cast<std::FILE*>(cookie);
    const std::size_t written = std::fwrite(buffer, 1, size, real);
    std::fflush(real);
    return written == size ? static_cast<ssize_t>(size) : -1;
}
#endif

}  // namespace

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

void CapturedText::append(int stream, const char* text, std::size_t length) {
    if (length == 0) return;
    if (segments.empty() || segments.back().first != stream) segments.emplace_back(stream, std::string());
    segments.back().second.append(text, length);
}

OutputCapture::Dispatch::int_type OutputCapture::Dispatch::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

std::streamsize OutputCapture::Dispatch::xsputn(const char* s, std::streamsize n) {
    if (n <= 0) return 0;
    if (CapturedText* target = captureTarget) {
        appendQuietly(*target, stream, s, static_cast<std::size_t>(n));
        return n;
    }
    std::lock_guard<std::mutex> lock(realStreamMutex());
    return real->sputn(s, n);
}

int OutputCapture::Dispatch::sync() {
    if (captureTarget) return 0;
    std::lock_guard<std::mutex> lock(realStreamMutex());
    return real->pubsync();
}

OutputCapture::OutputCapture()
    : errDispatch(std::cerr.rdbuf(), 2), outDispatch(std::cout.rdbuf(), 1) {
    std::cout.flush();
    std::cerr.flush();
    std::cerr.rdbuf(&errDispatch);
    std::cout.rdbuf(&outDispatch);
#ifdef __GLIBC__
    // Some readers write their summaries with the C library's stderr.
    std::fflush(stderr);
    realStderr = stderr;
    cookie_io_functions_t io{};
    io.write = writeStderr;
    fakeStderr = fopencookie(realStderr, "w", io);
    if (fakeStderr) {
        std::setvbuf(fakeStderr, nullptr, _IONBF, 0);
        stderr = fakeStderr;
    }
#endif
}

OutputCapture::~OutputCapture() {
#ifdef __GLIBC__
    if (fakeStderr) {
        stderr = realStderr;
        std::fclose(fakeStderr);
    }
#endif
    std::cerr.rdbuf(errDispatch.real);
    std::cout.rdbuf(outDispatch.real);
}

void OutputCapture::replay(const CapturedText& text) {
    for (const auto& [stream, segment] : text.segments) {
        std::ostream& os = stream == 1 ? std::cout : std::cerr;
        os.write(segment.data(), static_cast<std::streamsize>(segment.size()));
        if (stream == 2) os.flush();
    }
}

OutputCapture::Scope::Scope(CapturedText& text) : previous(captureTarget) { captureTarget = &text; }

OutputCapture::Scope::~Scope() { captureTarget = previous; }
