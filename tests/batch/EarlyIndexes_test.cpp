// Indexes made beside the slicing: the thread that makes them runs while the
// caller goes on, and the indexes are those a pass would make itself.
#include "EarlyIndexes.h"

#include "EIC.h"
#include "EicIndex.h"
#include "GridRuns.h"
#include "Scan.h"
#include "mzSample.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Generous: a loaded machine starts a thread in far less
constexpr std::chrono::seconds kDeadline(120);

TEST(BesideThread, WorkRunsWhileTheCallerGoesOn) {
    // The work waits for a signal the caller sends only after the thread was
    // started: work run before the constructor returns would never get it
    std::promise<void> callerWentOn;
    std::future<void> signal = callerWentOn.get_future();
    std::promise<void> workSawIt;
    std::future<void> done = workSawIt.get_future();
    bool sawSignal = false;
    BesideThread beside([&] {
        sawSignal = signal.wait_for(kDeadline) == std::future_status::ready;
        workSawIt.set_value();
    });
    callerWentOn.set_value();
    // and the caller, too, sees the work end while it still holds the thread
    EXPECT_EQ(done.wait_for(kDeadline), std::future_status::ready);
    beside.join();
    EXPECT_TRUE(sawSignal);
}

TEST(BesideThread, WhatTheWorkThrowsReachesJoinOnce) {
    BesideThread beside([] { throw std::runtime_error("no index"); });
    EXPECT_THROW(beside.join(), std::runtime_error);
    EXPECT_NO_THROW(beside.join());
    // a destructor of unjoined failed work stays quiet
    { BesideThread quiet([] { throw std::runtime_error("dropped"); }); }
}

// Every point of the index's EIC over a few windows, against a new index's
struct Windows {
    float mzmin, mzmax, rtmin, rtmax;
};
const Windows kWindows[] = {{200, 201, 0, 1e9}, {230.2f, 230.9f, 0.2f, 0.9f}, {250, 400, 0.5f, 0.7f}, {900, 901, 0, 1e9}};

void expectSameIndex(const EicIndex& made, mzSample* sample) {
    const EicIndex fresh(sample, 1);
    EXPECT_EQ(made.usable(), fresh.usable());
    EXPECT_EQ(made.bandCount(), fresh.bandCount());
    EXPECT_EQ(made.listingCount(), fresh.listingCount());
    for (const Windows& w : kWindows) {
        std::unique_ptr<EIC> a(made.getEIC(w.mzmin, w.mzmax, w.rtmin, w.rtmax));
        std::unique_ptr<EIC> b(fresh.getEIC(w.mzmin, w.mzmax, w.rtmin, w.rtmax));
        ASSERT_EQ(a == nullptr, b == nullptr);
        if (!a) continue;
        EXPECT_EQ(a->rt, b->rt);
        EXPECT_EQ(a->mz, b->mz);
        EXPECT_EQ(a->intensity, b->intensity);
        EXPECT_EQ(a->maxIntensity, b->maxIntensity);
    }
}

// A sample's scans moved later in rt, as alignment moves them
void shiftRetentionTimes(mzSample& sample, float by) {
    for (Scan* scan : sample.scans) scan->rt += by;
    sample.minRt += by;
    sample.maxRt += by;
}

TEST(EarlyIndexes, BuildsMissingIndexesAndRefreshesKeptOnes) {
    std::vector<std::unique_ptr<mzSample>> owned;
    std::vector<mzSample*> samples;
    for (double step : {0.0, 0.1, 0.0, 1.0}) {
        owned.push_back(kelvratest::runOnGrid(step, 200.0, 60, 300));
        samples.push_back(owned.back().get());
    }
    samples.push_back(nullptr);  // a slot without a sample gets no index

    // The second sample's index is kept from before its scans moved
    EicIndexes indexes(2);
    indexes[1] = std::make_unique<EicIndex>(samples[1], 1);
    const EicIndex* kept = indexes[1].get();
    shiftRetentionTimes(*samples[1], 0.25f);

    {
        EarlyIndexes early(samples, indexes, 3);
        early.finish();
        early.finish();  // a second wait has nothing to wait for
    }
    ASSERT_EQ(indexes.size(), samples.size());
    EXPECT_EQ(indexes[1].get(), kept);  // brought up to date, not built again
    for (std::size_t k = 0; k + 1 < samples.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(indexes[k]);
        expectSameIndex(*indexes[k], samples[k]);
    }
    EXPECT_FALSE(indexes.back());
}

TEST(EarlyIndexes, OneThreadLeavesTheIndexesToThePass) {
    std::unique_ptr<mzSample> sample = kelvratest::runOnGrid(0.0);
    EicIndexes indexes;
    { EarlyIndexes early({sample.get()}, indexes, 1); }
    EXPECT_TRUE(indexes.empty());
}

}  // namespace
