// Preloaded into a test program (and the programs it runs): the first thread
// the process starts appends the name in THREAD_SPY_TEST to the file named by
// THREAD_SPY_OUT, then the thread starts as usual.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
std::atomic<bool> noted{false};

void note() {
    if (noted.exchange(true)) return;
    const char* out = std::getenv("THREAD_SPY_OUT");
    const char* name = std::getenv("THREAD_SPY_TEST");
    if (!out || !name) return;
    const int fd = ::open(out, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0) return;
    const size_t length = std::strlen(name);
    // One write of the whole line, so that lines of several processes stay apart
    char line[1024];
    if (length + 1 < sizeof line) {
        std::memcpy(line, name, length);
        line[length] = '\n';
        (void)!::write(fd, line, length + 1);
    }
    ::close(fd);
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    static const auto real = reinterpret_cast<CreateFunction>(::dlsym(RTLD_NEXT, "pthread_create"));
    note();
    return real(thread, attr, start, arg);
}
