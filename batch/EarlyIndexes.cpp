#include "EarlyIndexes.h"

#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "EicIndex.h"
#include "ParallelFor.h"
#include "mzSample.h"

BesideThread::BesideThread(std::function<void()> work) {
    thread_ = std::thread([this, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            error_ = std::current_exception();
        }
    });
}

BesideThread::~BesideThread() {
    if (thread_.joinable()) thread_.join();
}

void BesideThread::join() {
    if (thread_.joinable()) thread_.join();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

EarlyIndexes::EarlyIndexes(const std::vector<mzSample*>& samples, EicIndexes& indexes, unsigned threads)
    : samples_(samples), indexes_(indexes), threads_(threads) {
    if (threads_ <= 1 || samples_.empty()) return;
    indexes_.resize(samples_.size());
    auto work = [this] {
        parallelFor(samples_.size(), threads_, [this](std::size_t k) {
            mzSample* sample = samples_[k];
            std::unique_ptr<EicIndex>& index = indexes_[k];
            try {
                prepareIndex(index, sample, sample != nullptr);
            } catch (const std::bad_alloc&) {
                // Left to the pass, which builds it again or fails as it would have
                index.reset();
            }
        });
    };
    try {
        worker_ = std::make_unique<BesideThread>(work);
    } catch (const std::system_error&) {
        // No thread to spare: the pass makes its indexes itself
    }
}

EarlyIndexes::~EarlyIndexes() {
    try {
        finish();
    } catch (...) {
        // What failed is the pass's to meet again when it takes the indexes
    }
}

void EarlyIndexes::finish() {
    if (!worker_) return;
    std::unique_ptr<BesideThread> worker = std::move(worker_);
    worker->join();
}
