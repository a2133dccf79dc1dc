#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "AlignerCrew.h"

namespace {

// Waits until `inside` reaches `wanted` items at once, for a minute at most
// (a deadline no loaded machine reaches while the items do overlap)
bool meetAll(std::atomic<int>& inside, int wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    ++inside;
    while (inside.load() < wanted)
        if (std::chrono::steady_clock::now() > deadline) return false;
        else std::this_thread::yield();
    return true;
}

}  // namespace

TEST(AlignerCrew, ItemsOfAStepRunOnAllItsThreadsAtOnce) {
    // Every item waits for the others: the step ends only when four threads
    // ran its four items together, the caller's among them; and so again in
    // a later step, on the same threads
    AlignerCrew crew(4);
    ASSERT_EQ(crew.size(), 4u);
    std::set<std::thread::id> firstIds;
    for (int step = 0; step < 3; ++step) {
        std::atomic<int> inside{0};
        std::mutex idsMutex;
        std::set<std::thread::id> ids;
        std::vector<char> met(4, 0);
        crew.run(4, [&](std::size_t i) {
            met[i] = meetAll(inside, 4);
            std::lock_guard<std::mutex> lock(idsMutex);
            ids.insert(std::this_thread::get_id());
        });
        EXPECT_EQ(met, std::vector<char>(4, 1)) << "step " << step;
        EXPECT_EQ(ids.size(), 4u);
        EXPECT_EQ(ids.count(std::this_thread::get_id()), 1u);
        if (step == 0) firstIds = ids;
        EXPECT_EQ(ids, firstIds) << "a step started threads of its own";
    }
}

TEST(AlignerCrew, EveryItemRunsOnceWhateverTheCount) {
    AlignerCrew crew(5);
    for (std::size_t n : {0u, 1u, 2u, 4u, 5u, 6u, 97u, 1000u}) {
        std::vector<std::atomic<int>> runs(n);
        crew.run(n, [&](std::size_t i) { ++runs[i]; });
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(runs[i].load(), 1) << "item " << i << " of " << n;
    }
    // A crew of one is the calling thread
    AlignerCrew alone(1);
    EXPECT_EQ(alone.size(), 1u);
    std::set<std::thread::id> ids;
    alone.run(8, [&](std::size_t) { ids.insert(std::this_thread::get_id()); });
    EXPECT_EQ(ids, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(AlignerCrew, AnItemsExceptionReachesTheCallerAndTheCrewGoesOn) {
    AlignerCrew crew(3);
    std::atomic<int> ran{0};
    EXPECT_THROW(crew.run(50,
                          [&](std::size_t i) {
                              ++ran;
                              if (i == 7) throw std::runtime_error("item 7");
                          }),
                 std::runtime_error);
    EXPECT_GE(ran.load(), 8);
    std::atomic<int> next{0};
    crew.run(10, [&](std::size_t) { ++next; });
    EXPECT_EQ(next.load(), 10);
}
