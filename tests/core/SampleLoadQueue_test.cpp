// The sample loader's work list with a loading thread and a taking thread:
// samples handed over while the list is still being loaded, in list order,
// failures named, a stop between files, and a list that cannot change under
// a running load.
#include "SampleLoadQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MzXmlWriter.h"
#include "SyntheticRun.h"
#include "TestPaths.h"
#include "mzSample.h"

namespace {

// A deadline no loaded machine reaches: a test that waits this long has hung
constexpr auto kHung = std::chrono::seconds(120);

// A flag one thread raises and another waits for
class Latch {
public:
    // Raises the flag under the mutex, so a waiter that has just found it down cannot miss the
    // notification. The flag is not lowered again: an open before the wait counts, and opening
    // twice does no harm.
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    // Gives true once the flag is up, at once if it already was, and false if kHung passes first.
    // The predicate also keeps a spurious wake-up from ending the wait early.
    bool wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, kHung, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// A sample with a name and no scans, enough to follow which file went where without reading
// anything from disk.
std::unique_ptr<mzSample> namedSample(const std::string& name)
{
    auto sample = std::make_unique<mzSample>();
    sample->sampleName = name;
    return sample;
}

// The samples are held by unique pointers, so the tests compare their names; the order of the list
// is kept.
std::vector<std::string> namesOf(const std::vector<std::unique_ptr<mzSample>>& samples)
{
    std::vector<std::string> names;
    for (const auto& s : samples) names.push_back(s->sampleName);
    return names;
}

}  // namespace

TEST(SampleLoadQueueThreads, SamplesAreTakenWhileTheListIsStillLoading)
{
    // Real files, read by the core's reader on the loading thread
    kelvratest::TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        SyntheticRunOptions options;
        options.seed = std::uint32_t(i + 1);
        options.rtEnd = 1.0;
        const std::string path = dir.file("run" + std::to_string(i) + ".mzXML").string();
        ASSERT_TRUE(MzXmlWriter().write(generateSyntheticRun(options), path));
        files.push_back(path);
        // The absent file goes in second, so the list is run0, absent, run1, run2 and files[2] is
        // run1.
        if (i == 0) files.push_back(dir.file("absent.mzXML").string());
    }

    SampleLoadQueue queue;
    ASSERT_TRUE(queue.setFiles(files));
    Latch firstTaken;
    // This flag and the steps are written on the loading thread without a lock; they may be read
    // here only after the join.
    bool waitedForTheTaker = false;
    std::vector<std::pair<std::size_t, std::size_t>> steps;
    std::thread loading([&] {
        queue.run(
            [&](const std::string& file, std::string& why) -> std::unique_ptr<mzSample> {
                // The second sample is loaded only once the first was taken:
                // the hand-over cannot wait for the end of the list
                if (file == files[2]) waitedForTheTaker = firstTaken.wait();
                auto sample = std::make_unique<mzSample>();
                sample->loadSample(file.c_str());
                // A null sample together with a reason is what makes the queue record a failure
                // for this file; the run then goes on with the next one.
                if (sample->scans.empty()) {
                    why = "no scans";
                    return nullptr;
                }
                // The last ten characters are the bare file name, as in "run0.mzXML", without the
                // changing temporary folder.
                sample->sampleName = file.substr(file.size() - 10);
                return sample;
            },
            [&](std::size_t step, std::size_t total, const std::string&) { steps.emplace_back(step, total); });
    });

    std::vector<std::unique_ptr<mzSample>> taken;
    const auto deadline = std::chrono::steady_clock::now() + kHung;
    // Three samples are expected from four files. The deadline ends the polling if one never
    // comes, and the loader's own wait on the latch is limited too, so the join below can still
    // finish.
    while (taken.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        for (auto& sample : queue.takeLoaded()) {
            taken.push_back(std::move(sample));
            firstTaken.open();
        }
        std::this_thread::yield();
    }
    loading.join();

    EXPECT_TRUE(waitedForTheTaker);
    EXPECT_EQ(namesOf(taken), (std::vector<std::string>{"run0.mzXML", "run1.mzXML", "run2.mzXML"}));
    for (const auto& sample : taken) EXPECT_FALSE(sample->scans.empty());
    // Steps count from 1 and include the file that fails, so the total is 4 although only three
    // samples arrive.
    EXPECT_EQ(steps, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    EXPECT_EQ(queue.failures(), (std::vector<SampleLoadQueue::Failure>{{files[1], "no scans"}}));
    // Taking moves the samples out of the queue, so nothing is left for a second call.
    EXPECT_TRUE(queue.takeLoaded().empty());
    EXPECT_FALSE(queue.running());
}

TEST(SampleLoadQueueThreads, AStopEndsTheRunBeforeTheNextFile)
{
    SampleLoadQueue queue;
    ASSERT_TRUE(queue.setFiles({"a", "b", "c", "d"}));
    // Two latches place the stop inside the load of "a": inFirst tells that the loader has entered
    // it, and stopped holds it there until the request has been made.
    Latch inFirst, stopped;
    std::vector<std::string> told, loaded;
    std::thread loading([&] {
        queue.run(
            [&](const std::string& file, std::string&) {
                loaded.push_back(file);
                if (file == "a") {
                    inFirst.open();
                    stopped.wait();
                }
                return namedSample(file);
            },
            [&](std::size_t, std::size_t, const std::string& file) { told.push_back(file); });
    });
    ASSERT_TRUE(inFirst.wait());
    EXPECT_TRUE(queue.running());
    // The request must come before the latch opens; otherwise the loader could finish "a" and
    // begin "b" before the stop is set.
    queue.requestStop();
    stopped.open();
    loading.join();

    // The file after the stop is announced but not loaded
    EXPECT_EQ(loaded, (std::vector<std::string>{"a"}));
    EXPECT_EQ(told, (std::vector<std::string>{"a", "b"}));
    // A stop does not discard the file in progress: "a" was finished after the request and is
    // still handed over.
    EXPECT_EQ(namesOf(queue.takeLoaded()), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(queue.stopRequested());

    // A new run starts unstopped
    std::vector<std::string> again;
    // The list survives the stop, and the new run begins again at its first file instead of
    // resuming at "b". This run is on the test's own thread, and the progress callback is left
    // out.
    EXPECT_TRUE(queue.run([&](const std::string& file, std::string&) {
        again.push_back(file);
        return namedSample(file);
    }));
    EXPECT_EQ(again, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_FALSE(queue.stopRequested());
}

TEST(SampleLoadQueueThreads, ARunningListCannotBeChangedOrRunTwice)
{
    SampleLoadQueue queue;
    ASSERT_TRUE(queue.setFiles({"a", "b"}));
    // The loader is held inside "a" so that the second run and the list change below surely meet a
    // running load.
    Latch inFirst, release;
    std::thread loading([&] {
        queue.run([&](const std::string& file, std::string&) {
            if (file == "a") {
                inFirst.open();
                release.wait();
            }
            return namedSample(file);
        });
    });
    ASSERT_TRUE(inFirst.wait());
    bool secondRunLoaded = false;
    // The refused run returns false at once and does not call its loader, which would set the
    // flag.
    EXPECT_FALSE(queue.run([&](const std::string& file, std::string&) {
        secondRunLoaded = true;
        return namedSample(file);
    }));
    EXPECT_FALSE(queue.setFiles({"x"}));
    // The refused change leaves the whole old list in place, and the first run later completes
    // both of its files.
    EXPECT_EQ(queue.files(), (std::vector<std::string>{"a", "b"}));
    release.open();
    loading.join();

    EXPECT_FALSE(secondRunLoaded);
    EXPECT_EQ(namesOf(queue.takeLoaded()), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(queue.setFiles({"x"}));
}

TEST(SampleLoadQueue, FilesPassedOverWithoutAReasonAreNoFailures)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        std::unique_ptr<mzSample> (*load)(const std::string&, std::string&);
        std::size_t loaded;
        std::size_t failed;
        // Calls of the third callback of run, expected once for each sample loaded and not for
        // files that failed or were passed over.
        std::size_t signalled;
    };
    const Case cases[] = {
        {"loaded", [](const std::string& f, std::string&) { return namedSample(f); }, 2, 0, 2},
        {"failed with a reason",
         [](const std::string&, std::string& why) -> std::unique_ptr<mzSample> {
             why = "damaged";
             return nullptr;
         },
         0, 2, 0},
        {"passed over", [](const std::string&, std::string&) -> std::unique_ptr<mzSample> { return nullptr; }, 0, 0,
         0},
    };
    for (const Case& c : cases) {
        SampleLoadQueue queue;
        ASSERT_TRUE(queue.setFiles({"one", "two"}));
        std::size_t signalled = 0;
        // An empty progress callback is accepted, and run returns true even when no file gave a
        // sample: the result tells that the list was worked through, not that loading succeeded.
        EXPECT_TRUE(queue.run(c.load, {}, [&] { ++signalled; })) << c.what;
        EXPECT_EQ(queue.takeLoaded().size(), c.loaded) << c.what;
        EXPECT_EQ(queue.failures().size(), c.failed) << c.what;
        EXPECT_EQ(signalled, c.signalled) << c.what;
    }
}

TEST(SampleLoadQueue, ALoaderThatThrowsEndsTheRunAndLeavesTheQueueUsable)
{
    SampleLoadQueue queue;
    ASSERT_TRUE(queue.setFiles({"a", "bad", "c"}));
    const auto load = [](const std::string& file, std::string&) {
        if (file == "bad") throw std::runtime_error("reader fault");
        return namedSample(file);
    };
    // The run is on this thread, so the loader's exception reaches the caller directly. On a
    // separate thread it would have to be caught there, or the program would terminate.
    EXPECT_THROW(queue.run(load), std::runtime_error);
    EXPECT_FALSE(queue.running());
    // What was loaded before the throw stays available, while "c", after the bad file, was not
    // reached.
    EXPECT_EQ(namesOf(queue.takeLoaded()), (std::vector<std::string>{"a"}));
    // Accepting a new list shows that the throw did not leave the queue marked as running, for a
    // running queue refuses it.
    ASSERT_TRUE(queue.setFiles({"c"}));
    EXPECT_TRUE(queue.run(load));
    EXPECT_EQ(namesOf(queue.takeLoaded()), (std::vector<std::string>{"c"}));
}
