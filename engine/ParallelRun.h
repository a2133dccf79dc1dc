#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

// Threads of a trovix run. Work that does not depend on order (loading one
// sample, extracting and scoring one slice) runs on worker threads; the
// results are taken on the calling thread strictly in input order, so every
// decision and every message comes out exactly as in a run on one thread:
// a worker holds what the core reports (HeldDiagnostics bound with a
// DiagnosticsScope) and the calling thread writes it at the item's turn.

// Worker threads of a run: the value of KELVRA_THREADS when it is a whole
// number of at least 1 (at most kMaxThreads), else the machine's cores. An
// unusable value is reported on err.
unsigned threadCountFromEnvironment(std::ostream& err);
// The same rule for a given text (null: not set) and core count
unsigned threadCountFrom(const char* value, unsigned cores, std::ostream& err);
constexpr unsigned kMaxThreads = 256;

// Sets up the memory allocator for a run on that many threads (nothing for one)
void prepareAllocatorForThreads(unsigned threads);
// Sets up the memory allocator for the slice passes of a run on that many
// threads, once its samples are loaded (nothing for one): what the passes
// free at the top of a thread's heap goes back to the system in steps of a
// few megabytes instead of staying with the heap
void prepareAllocatorForPasses(unsigned threads);
// Hands the free pages of every thread's heap back to the system. Memory a
// stage freed stays with the heap of the thread that allocated it, where the
// next stage's threads may not reuse it: called between stages, it keeps the
// run's footprint to what it holds.
void releaseFreeMemory();
// The same release on a thread of its own while the caller goes on to its
// next stage: the threads of a run need not wait for it. A release asked
// for while one runs is done once more after it. With threads <= 1 (a run
// on one thread starts no thread) the release is done here and now.
void releaseFreeMemoryBeside(unsigned threads);
// Waits until no release asked for with releaseFreeMemoryBeside is pending
void awaitMemoryRelease();
// The name of the thread of those releases
constexpr const char* kMemoryReleaseThreadName = "kelvra-release";

// Runs produce(k) for k = 0 .. n-1 on `threads` worker threads, never more
// than `window` items ahead of the consumer, and hands each result to
// consume(k, result) on the calling thread in order k = 0, 1, ... When
// consume returns false the run stops: nothing new is started and the
// results not yet consumed are discarded. An exception of produce reaches
// the caller when its item's turn comes, after the workers have ended.
template <class Result, class Produce, class Consume>
void runOrdered(std::size_t n, unsigned threads, std::size_t window, Produce&& produce, Consume&& consume) {
    if (n == 0) return;
    if (window == 0) window = 1;
    if (threads == 0) threads = 1;
    if (threads > n) threads = static_cast<unsigned>(n);

    struct Slot {
        std::optional<Result> result;
        std::exception_ptr error;
        bool ready = false;
    };
    std::vector<Slot> slots(window);
    std::mutex mutex;
    std::condition_variable readyChanged, spaceChanged;
    std::size_t nextItem = 0;  // next item a worker may claim
    std::size_t consumed = 0;  // items handed to consume (or discarded)
    unsigned waiting = 0;      // workers waiting for room in the window
    bool stop = false;

    auto work = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            ++waiting;
            spaceChanged.wait(lock, [&] { return stop || nextItem >= n || nextItem < consumed + window; });
            --waiting;
            if (stop || nextItem >= n) return;
            const std::size_t k = nextItem++;
            lock.unlock();
            std::optional<Result> result;
            std::exception_ptr error;
            try {
                result.emplace(produce(k));
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            Slot& slot = slots[k % window];
            slot.result = std::move(result);
            slot.error = error;
            slot.ready = true;
            // The consumer waits only for the item after the last one it took
            if (k == consumed) readyChanged.notify_one();
        }
    };

    // Ends the workers on every way out of this function
    struct Crew {
        std::vector<std::thread> threads;
        std::mutex& mutex;
        std::condition_variable& spaceChanged;
        bool& stop;
        ~Crew() {
            {
                std::lock_guard<std::mutex> lock(mutex);
                stop = true;
            }
            spaceChanged.notify_all();
            for (std::thread& t : threads)
                if (t.joinable()) t.join();
        }
    } crew{{}, mutex, spaceChanged, stop};
    crew.threads.reserve(threads);
    for (unsigned t = 0; t < threads; ++t) crew.threads.emplace_back(work);

    for (std::size_t k = 0; k < n; ++k) {
        std::optional<Result> result;
        std::exception_ptr error;
        bool wake = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            Slot& slot = slots[k % window];
            readyChanged.wait(lock, [&] { return slot.ready; });
            result = std::move(slot.result);
            error = slot.error;
            slot.result.reset();
            slot.error = nullptr;
            slot.ready = false;
            consumed = k + 1;
            wake = waiting > 0;
        }
        // One more item fits into the window: one waiting worker may take it.
        if (wake) spaceChanged.notify_one();
        if (error) std::rethrow_exception(error);
        if (!consume(k, *result)) return;
    }
}
