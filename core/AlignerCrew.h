#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// Worker threads kept for the passes of one alignment. A pass fits every
// sample once, a few microseconds to a millisecond each, and an alignment
// makes up to ten passes with a few steps each: threads started for every
// step would cost more than the step. The crew's threads start once and
// sleep between steps; run() hands them the items of one step.
class AlignerCrew {
public:
    // Up to `threads` threads in all, the caller's among them
    explicit AlignerCrew(unsigned threads) {
        // A thread that cannot be started leaves its share to the others
        try {
            for (unsigned t = 1; t < threads; ++t) workers_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
        }
    }
    ~AlignerCrew() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_) t.join();
    }
    AlignerCrew(const AlignerCrew&) = delete;
    AlignerCrew& operator=(const AlignerCrew&) = delete;

    // Threads that take items, the caller's included
    unsigned size() const { return static_cast<unsigned>(workers_.size()) + 1; }

    // Runs work(i) for every i in [0, n), on the crew and the calling
    // thread, and returns when all are done. The first exception of an
    // item reaches the caller once the others have stopped; items not yet
    // started are then skipped.
    void run(std::size_t n, const std::function<void(std::size_t)>& work) {
        if (n == 0) return;
        if (workers_.empty() || n == 1) {
            for (std::size_t i = 0; i < n; ++i) work(i);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            work_ = &work;
            count_ = n;
            next_.store(0, std::memory_order_relaxed);
            failed_.store(false, std::memory_order_relaxed);
            error_ = nullptr;
            // Only as many workers as there are items besides the caller's
            active_ = static_cast<unsigned>(std::min<std::size_t>(workers_.size(), n - 1));
            joined_ = 0;
            seats_ = active_;
            ++step_;
        }
        wake_.notify_all();
        take();
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return joined_ == active_; });
        work_ = nullptr;
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(std::size_t)>* work_ = nullptr;
    std::size_t count_ = 0;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> failed_{false};
    std::exception_ptr error_;
    unsigned long step_ = 0;  // steps handed out so far
    unsigned active_ = 0;     // workers that join the current step
    unsigned joined_ = 0;     // of those, the ones that have finished it
    unsigned seats_ = 0;      // of those, the ones not yet woken
    bool quit_ = false;

    // Claims and runs items of the current step until none is left
    void take() {
        for (;;) {
            if (failed_.load(std::memory_order_relaxed)) return;
            const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
            if (i >= count_) return;
            try {
                (*work_)(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!error_) error_ = std::current_exception();
                failed_.store(true, std::memory_order_relaxed);
            }
        }
    }

    void serve() {
        unsigned long seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return quit_ || step_ != seen; });
            if (quit_) return;
            seen = step_;
            // Workers beyond the step's share sit it out
            if (seats_ == 0) continue;
            --seats_;
            lock.unlock();
            take();
            lock.lock();
            if (++joined_ == active_) done_.notify_one();
        }
    }
};
