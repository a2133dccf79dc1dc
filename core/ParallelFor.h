#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// Runs work(i) for every i in [0, n) on up to `threads` threads, the calling
// thread among them; items are claimed one at a time, so uneven items
// balance. Returns when every item is done. The first exception thrown by an
// item reaches the caller after the other threads have ended; items not yet
// started are then skipped.
template <class Work>
void parallelFor(std::size_t n, unsigned threads, Work&& work) {
    if (n == 0) return;
    if (threads <= 1 || n == 1) {
        for (std::size_t i = 0; i < n; ++i) work(i);
        return;
    }
    if (threads > n) threads = static_cast<unsigned>(n);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorMutex;
    auto run = [&] {
        for (;;) {
            if (failed.load(std::memory_order_relaxed)) return;
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= n) return;
            try {
                work(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(errorMutex);
                if (!error) error = std::current_exception();
                failed = true;
            }
        }
    };
    std::vector<std::thread> crew;
    crew.reserve(threads - 1);
    // A thread that cannot be started leaves its share to the others
    try {
        for (unsigned t = 1; t < threads; ++t) crew.emplace_back(run);
    } catch (const std::system_error&) {
    }
    run();
    for (std::thread& t : crew) t.join();
    if (error) std::rethrow_exception(error);
}
