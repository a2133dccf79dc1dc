#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

#include "PassEngine.h"

class mzSample;

// Work on a thread of its own beside the calling thread, from construction
// until join(): the calling thread goes on with its own work in the
// meantime. What the work throws reaches the caller from join(). The
// destructor joins too (and drops what the work threw).
class BesideThread {
public:
    explicit BesideThread(std::function<void()> work);
    ~BesideThread();
    BesideThread(const BesideThread&) = delete;
    BesideThread& operator=(const BesideThread&) = delete;

    // Waits for the work; rethrows what it threw, once
    void join();

private:
    std::exception_ptr error_;
    std::thread thread_;
};

// The m/z indexes a pass over the samples will take, made while the calling
// thread slices: each sample's index in `indexes` (resized to the samples)
// is built when the sample has none and brought up to the scans' retention
// times when it has one, on `threads` threads beside the caller. The pass
// then finds them ready (it drops those it does not want); the indexes are
// the ones it would make itself. finish() waits for them and must come
// before anything else touches `indexes`. An index that cannot be built (no
// memory) is left out: the pass builds it or does without, as it would.
// Nothing is started for one thread: the pass builds its own then.
class EarlyIndexes {
public:
    EarlyIndexes(const std::vector<mzSample*>& samples, EicIndexes& indexes, unsigned threads);
    ~EarlyIndexes();
    EarlyIndexes(const EarlyIndexes&) = delete;
    EarlyIndexes& operator=(const EarlyIndexes&) = delete;

    // Waits until every index is made
    void finish();

private:
    std::vector<mzSample*> samples_;
    EicIndexes& indexes_;
    unsigned threads_;
    std::unique_ptr<BesideThread> worker_;
};
