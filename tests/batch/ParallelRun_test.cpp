// The threads of trovix in one process: the thread count, the ordered work
// runner, the diagnostics of workers and slice passes on one thread
// and on eight.
#include "BatchDriver.h"
#include "BatchLoader.h"
#include "BatchRun.h"
#include "ClassifierNeuralNet.h"
#include "Diagnostics.h"
#include "EicIndex.h"
#include "MzXmlWriter.h"
#include "ParallelRun.h"
#include "PeaksReport.h"
#include "SliceProcessor.h"
#include "SyntheticRun.h"
#include "mzSample.h"
#include "TestPaths.h"

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

TEST(ParallelThreadCount, FromTheVariableOrTheCores) {
    struct Case {
        const char* value;
        unsigned expected;
        bool message;
    };
    const Case cases[] = {
        {nullptr, 12, false}, {"", 12, false},    {"1", 1, false},       {"8", 8, false},
        {"256", 256, false},  {"0", 12, true},    {"-3", 12, true},      {"four", 12, true},
        {"4x", 12, true},     {" 4", 12, true},   {"100000", 256, true}, {"99999999999999999999999", 12, true},
    };
    for (const Case& c : cases) {
        std::ostringstream err;
        EXPECT_EQ(threadCountFrom(c.value, 12, err), c.expected) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(!err.str().empty(), c.message) << err.str();
    }
    std::ostringstream err;
    EXPECT_EQ(threadCountFrom(nullptr, 0, err), 1u);
}

// Bytes of the process in memory
std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Once a run is set up for its passes, what a worker thread frees at the top
// of its heap goes back to the system: a thread that fills 48 MB of blocks
// small enough for its heap and frees them keeps no more than a few
// megabytes of them (set up for loading only, it keeps them all)
TEST(ParallelAllocator, WhatAWorkerFreesGoesBackInThePasses) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KELVRA_SANITIZER_ALLOCATOR 1
#endif
#endif
#if !defined(__GLIBC__) || !defined(__linux__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || \
    defined(KELVRA_SANITIZER_ALLOCATOR)
    GTEST_SKIP() << "the C library's own allocator only";
#else
    prepareAllocatorForThreads(4);
    prepareAllocatorForPasses(4);
    constexpr std::size_t kBlock = 64 << 10, kBlocks = 768;
    std::size_t before = 0, filled = 0, after = 0;
    std::thread worker([&] {
        std::vector<char*> blocks(kBlocks, nullptr);
        before = residentBytes();
        for (char*& block : blocks) {
            block = static_cast<char*>(std::malloc(kBlock));
            ASSERT_NE(block, nullptr);
            std::memset(block, 1, kBlock);
        }
        filled = residentBytes();
        for (std::size_t k = kBlocks; k-- > 0;) std::free(blocks[k]);
        after = residentBytes();
    });
    worker.join();
    ASSERT_GT(filled, before + (40u << 20)) << "the blocks were not all in memory at once";
    EXPECT_LT(after, before + (16u << 20)) << (after - before) / 1024 << " KiB stayed";
#endif
}

// Threads of this process with that name
std::size_t threadsNamed(const std::string& name) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string comm;
        std::getline(std::ifstream(it->path() / "comm"), comm);
        if (comm == name) ++n;
    }
    return n;
}

// A release asked for beside the caller gives back the free pages inside a
// worker's heap (which the heap itself keeps: a block above them holds its
// top), on a thread of its own; a run on one thread starts none
TEST(ParallelAllocator, ReleaseBesideGivesBackFreePagesOnAThreadOfItsOwn) {
#if !defined(__GLIBC__) || !defined(__linux__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || \
    defined(KELVRA_SANITIZER_ALLOCATOR)
    GTEST_SKIP() << "the C library's own allocator only";
#else
    constexpr std::size_t kBlock = 64 << 10, kBlocks = 768;
    // Freed on a worker whose heap keeps them: a small block stays above them
    std::vector<char*> blocks(kBlocks, nullptr);
    char* top = nullptr;
    std::thread worker([&] {
        for (char*& block : blocks) {
            block = static_cast<char*>(std::malloc(kBlock));
            ASSERT_NE(block, nullptr);
            std::memset(block, 1, kBlock);
        }
        top = static_cast<char*>(std::malloc(64));
        for (char* block : blocks) std::free(block);
    });
    worker.join();

    // One thread: released here, no thread started
    awaitMemoryRelease();
    const std::size_t releasersBefore = threadsNamed(kMemoryReleaseThreadName);
    const std::size_t kept = residentBytes();
    releaseFreeMemoryBeside(1);
    EXPECT_EQ(threadsNamed(kMemoryReleaseThreadName), releasersBefore);
    const std::size_t afterOne = residentBytes();
    EXPECT_LT(afterOne + (32u << 20), kept) << "released on one thread: " << (kept - afterOne) / 1024 << " KiB";

    // Again, freed and kept, then released beside the caller
    std::thread again([&] {
        for (char*& block : blocks) {
            block = static_cast<char*>(std::malloc(kBlock));
            ASSERT_NE(block, nullptr);
            std::memset(block, 1, kBlock);
        }
        std::free(top);
        top = static_cast<char*>(std::malloc(64));
        for (char* block : blocks) std::free(block);
    });
    again.join();
    const std::size_t keptAgain = residentBytes();
    ASSERT_GT(keptAgain, afterOne + (32u << 20)) << "the freed blocks did not stay with the heap";
    releaseFreeMemoryBeside(4);
    awaitMemoryRelease();
    EXPECT_EQ(threadsNamed(kMemoryReleaseThreadName), 1u) << "no thread of its own";
    const std::size_t released = residentBytes();
    EXPECT_LT(released + (32u << 20), keptAgain) << "released beside: " << (keptAgain - released) / 1024 << " KiB";
    std::free(top);
#endif
}

TEST(ParallelOrderedRun, ResultsAreTakenInInputOrder) {
    for (unsigned threads : {1u, 3u, 8u}) {
        std::vector<std::size_t> taken;
        runOrdered<std::size_t>(
            500, threads, 7,
            [](std::size_t k) {
                // Uneven work, so that later items often finish first
                volatile std::size_t spin = (k * 7919) % 2000;
                while (spin > 0) spin = spin - 1;
                return k * k;
            },
            [&](std::size_t k, std::size_t& square) {
                EXPECT_EQ(square, k * k);
                taken.push_back(k);
                return true;
            });
        ASSERT_EQ(taken.size(), 500u) << threads;
        for (std::size_t k = 0; k < taken.size(); ++k) EXPECT_EQ(taken[k], k);
    }
}

TEST(ParallelOrderedRun, StopsWhereTheConsumerSaysAndStaysWithinTheWindow) {
    std::atomic<std::size_t> produced{0};
    std::atomic<std::size_t> highest{0};
    std::size_t taken = 0;
    runOrdered<int>(
        10000, 8, 16,
        [&](std::size_t k) {
            ++produced;
            std::size_t seen = highest.load();
            while (k > seen && !highest.compare_exchange_weak(seen, k)) {
            }
            return static_cast<int>(k);
        },
        [&](std::size_t k, int&) {
            ++taken;
            return k < 37;
        });
    EXPECT_EQ(taken, 38u);
    // Nothing is started further ahead than the window of the last item taken
    EXPECT_LT(highest.load(), 38u + 16u);
    EXPECT_LT(produced.load(), 38u + 16u + 1u);
}

TEST(ParallelOrderedRun, AnExceptionReachesTheCallerAtItsTurn) {
    std::size_t taken = 0;
    EXPECT_THROW(runOrdered<int>(
                     100, 4, 8,
                     [](std::size_t k) -> int {
                         if (k == 20) throw std::runtime_error("item 20");
                         return 0;
                     },
                     [&](std::size_t, int&) {
                         ++taken;
                         return true;
                     }),
                 std::runtime_error);
    EXPECT_EQ(taken, 20u);
}

// Workers hold what they and the core report and the calling thread writes
// it at each item's turn: the first item finishes last, after the others
// have written everything (so a worker that wrote to the run's sink at once
// would put its text first), and every message still arrives whole, in
// input order, in the run's sink and nowhere else.
TEST(ParallelDiagnostics, WorkersMessagesArriveWholeInInputOrder) {
    constexpr std::size_t n = 12;
    std::mutex mutex;
    std::condition_variable othersDone;
    std::size_t finished = 0;  // items 1 .. 3 that have written everything
    bool overlapped = false;

    std::ostringstream sink;
    sink.precision(3);
    testing::internal::CaptureStderr();
    {
        DiagnosticsScope runScope(sink);
        std::ios format(nullptr);
        format.copyfmt(sink);
        runOrdered<HeldDiagnostics>(
            n, 4, n,
            [&](std::size_t k) {
                HeldDiagnostics held(format);
                DiagnosticsScope scope(held.stream());
                if (k == 0) {
                    std::unique_lock<std::mutex> lock(mutex);
                    overlapped = othersDone.wait_for(lock, std::chrono::minutes(2), [&] { return finished == 3; });
                }
                diagnostics() << "item " << k << " at " << 1.0 / 3;
                diagnostics() << " of " << n << '\n';
                mzSample empty;
                empty.getScan(static_cast<int>(k));  // the core's own message
                if (k >= 1 && k <= 3) {
                    std::lock_guard<std::mutex> lock(mutex);
                    ++finished;
                    othersDone.notify_all();
                }
                return held;
            },
            [&](std::size_t k, HeldDiagnostics& held) {
                diagnostics() << "take " << k << '\n';
                held.writeTo(diagnostics());
                return true;
            });
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(overlapped) << "the first item never saw the next three finish";
    std::string expected;
    for (std::size_t k = 0; k < n; ++k) {
        const std::string i = std::to_string(k);
        expected += "take " + i + "\nitem " + i + " at 0.333 of 12\nWarning bad scan number " + i + "\n";
    }
    EXPECT_EQ(sink.str(), expected);
}

// The readers' messages of a threaded load reach the run's log, each after
// its file's "Loading" line, exactly as on one thread; nothing goes to the
// error stream
TEST(ParallelDiagnostics, LoadingWritesTheReadersMessagesToTheRunsLog) {
    kelvratest::TempDir dir;
    kelvratest::writeFile(dir.file("garbage.mzData"), "this is no mzData file");
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i) {
        SyntheticRunOptions options;
        options.seed = 70 + static_cast<std::uint32_t>(i);
        options.ms2Every = 0;
        const auto path = dir.file("run" + std::to_string(i) + ".mzXML");
        ASSERT_TRUE(MzXmlWriter().write(generateSyntheticRun(options), path.string()));
        files.push_back(path.string());
        if (i == 1) files.push_back(dir.file("missing.mzXML").string());
        if (i == 2) files.push_back(dir.file("garbage.mzData").string());
    }
    std::string logs[3];
    const unsigned threads[3] = {1, 3, 8};
    for (int t = 0; t < 3; ++t) {
        BatchRun run;
        std::ostringstream log;
        run.log = &log;
        run.threads = threads[t];
        run.filenames = files;
        testing::internal::CaptureStderr();
        EXPECT_EQ(loadSamples(run), 4);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << threads[t] << " threads";
        logs[t] = log.str();
    }
    EXPECT_EQ(logs[1], logs[0]);
    EXPECT_EQ(logs[2], logs[0]);
    const std::string& log = logs[0];
    std::size_t from = 0;
    for (const std::string& file : files) {
        const std::string loading = "Loading " + file + "\n";
        const std::size_t at = log.find(loading, from);
        ASSERT_NE(at, std::string::npos) << loading << "in:\n" << log;
        from = at + loading.size();
        const std::string part = log.substr(from, log.find("Loading ", from) - from);
        if (std::filesystem::path(file).filename().string().rfind("run", 0) == 0) {
            // A good run's reader reports its ranges, then the loader its summary
            EXPECT_NE(part.find("calculateMzRtRange() rt="), std::string::npos) << part;
            EXPECT_NE(part.find("Num of obs:"), std::string::npos) << part;
        } else {
            // A bad file's reader says why, then the loader drops it
            EXPECT_EQ(part.rfind("Failed to load " + file + ": ", 0), 0u) << part;
            EXPECT_NE(part.find("Dropped " + file + ": "), std::string::npos) << part;
        }
    }
}

// Three generated runs loaded into a run with the given threads
class ParallelSlices : public testing::Test {
protected:
    static void SetUpTestSuite() {
        data_ = new kelvratest::TempDir();
        for (int i = 0; i < 3; ++i) {
            SyntheticRunOptions options;
            options.seed = 40 + static_cast<std::uint32_t>(i);
            options.scanInterval = 0.04;
            options.ms2Every = 0;
            options.rtDrift = 0.02 * i;
            const auto path = data_->file("r" + std::to_string(i) + ".mzXML");
            ASSERT_TRUE(MzXmlWriter().write(generateSyntheticRun(options), path.string()));
            files_.push_back(path.string());
        }
    }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
        files_.clear();
    }

    // Loads the runs (the reader's messages are not compared here)
    static void load(BatchRun& run, unsigned threads, std::ostream& log) {
        run.log = &log;
        run.threads = threads;
        run.filenames = files_;
        testing::internal::CaptureStderr();
        loadSamples(run);
        testing::internal::GetCapturedStderr();
    }

    static kelvratest::TempDir* data_;
    static std::vector<std::string> files_;
};

kelvratest::TempDir* ParallelSlices::data_ = nullptr;
std::vector<std::string> ParallelSlices::files_;

TEST_F(ParallelSlices, LoadingKeepsTheCommandLineOrder) {
    std::ostringstream oneLog, eightLog;
    BatchRun one, eight;
    load(one, 1, oneLog);
    load(eight, 8, eightLog);
    EXPECT_EQ(eightLog.str(), oneLog.str());
    ASSERT_EQ(eight.samples.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(eight.samples[k]->sampleName, one.samples[k]->sampleName);
        EXPECT_EQ(eight.samples[k]->scans.size(), one.samples[k]->scans.size());
    }
}

TEST_F(ParallelSlices, MassSlicePassKeepsTheSameGroups) {
    ClassifierNeuralNet classifier;
    testing::internal::CaptureStderr();
    classifier.loadModel((kelvratest::projectData() / "default.model").string());
    testing::internal::GetCapturedStderr();

    std::string reports[2], logs[2];
    const unsigned threads[2] = {1, 8};
    for (int m = 0; m < 2; ++m) {
        std::ostringstream log;
        BatchRun run;
        load(run, threads[m], log);
        run.classifier = &classifier;
        run.settings.writeReportFlag = false;
        run.settings.checkConvergence = true;
        testing::internal::CaptureStderr();
        processMassSlices(run, 0);
        logs[m] = log.str() + testing::internal::GetCapturedStderr();
        EXPECT_FALSE(run.allgroups.empty());
        reports[m] = peaksXMLText(run.samples, run.allgroups);
    }
    EXPECT_EQ(reports[1], reports[0]);
    EXPECT_EQ(logs[1], logs[0]);
}

// The main pass after alignment finds the same groups whether it starts from
// the alignment pass's indexes (given the aligned retention times) or builds
// its own, on one thread and on eight
TEST(ParallelCarriedIndexes, MainPassOnTheAlignmentPassIndexesKeepsTheSameGroups) {
    KELVRA_REQUIRE_SHARED_DATA();
    ClassifierNeuralNet classifier;
    testing::internal::CaptureStderr();
    classifier.loadModel((kelvratest::projectData() / "default.model").string());
    testing::internal::GetCapturedStderr();

    for (unsigned threads : {1u, 8u}) {
        SCOPED_TRACE(threads);
        std::string reports[2], logs[2];
        for (int carried = 0; carried < 2; ++carried) {
            std::ostringstream log;
            BatchRun run;
            run.log = &log;
            run.threads = threads;
            for (const char* name : {"faahKO/ko15.CDF", "faahKO/wt15.CDF", "faahKO/wt22.CDF"})
                run.filenames.push_back(kelvratest::sharedFile(name).string());
            run.classifier = &classifier;
            EicIndexes indexes;
            testing::internal::CaptureStderr();
            loadSamples(run);
            ASSERT_EQ(run.samples.size(), 3u);
            std::vector<float> before;
            for (const Scan* scan : run.samples[1]->scans) before.push_back(scan->rt);
            alignSamplesStep(run, carried ? &indexes : nullptr);
            // The alignment moved the scans the indexes were built over
            std::vector<float> after;
            for (const Scan* scan : run.samples[1]->scans) after.push_back(scan->rt);
            EXPECT_NE(after, before);
            if (carried) {
                ASSERT_EQ(indexes.size(), run.samples.size());
                EXPECT_TRUE(std::all_of(indexes.begin(), indexes.end(), [](const auto& i) { return i && i->usable(); }));
            } else {
                EXPECT_TRUE(indexes.empty());
            }
            run.settings.writeReportFlag = false;
            run.settings.checkConvergence = true;
            processMassSlices(run, 0, carried ? &indexes : nullptr);
            logs[carried] = log.str() + testing::internal::GetCapturedStderr();
            EXPECT_FALSE(run.allgroups.empty());
            reports[carried] = peaksXMLText(run.samples, run.allgroups);
        }
        EXPECT_EQ(reports[1], reports[0]);
        EXPECT_EQ(logs[1], logs[0]);
    }
}

// A report of a few hundred groups (with peaks and child groups), saved on
// one thread and on eight: the same text, and the text of the whole document
// built at once
TEST_F(ParallelSlices, ReportTextIsTheSameOnEightThreads) {
    std::ostringstream log;
    BatchRun run;
    load(run, 1, log);
    run.settings.writeReportFlag = false;
    testing::internal::CaptureStderr();
    processMassSlices(run, 0);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(run.allgroups.empty());
    std::vector<PeakGroup> groups;
    for (int copy = 0; groups.size() < 300; ++copy)
        for (const PeakGroup& g : run.allgroups) {
            groups.push_back(g);
            groups.back().meanMz += static_cast<float>(copy);
            if (copy % 3 == 1) groups.back().children.push_back(g);
        }
    for (std::size_t count : {std::size_t(0), std::size_t(64), std::size_t(65), groups.size()}) {
        const std::vector<PeakGroup> some(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(count));
        const std::string one = peaksXMLText(run.samples, some, 1);
        // The report as one document built and saved at once
        pugi::xml_document doc;
        pugi::xml_node root = doc.append_child("Trovix");
        writeSamplesXML(root, run.samples);
        if (!some.empty()) {
            pugi::xml_node list = root.append_child("PeakGroups");
            for (const PeakGroup& g : some) writePeakGroupXML(list, &g);
        }
        std::ostringstream whole;
        doc.save(whole, "\t", pugi::format_default);
        EXPECT_TRUE(whole.str() == one) << count << " groups";
        EXPECT_TRUE(peaksXMLText(run.samples, some, 8) == one) << count << " groups";
        EXPECT_TRUE(peaksXMLText(run.samples, some, 3) == one) << count << " groups";
    }
}

// 5000 slices before the first scan: every sample reports each slice's empty
// trace, nothing is kept, and the pass stops before slice 1000 in both modes,
// with the messages of exactly the 1000 slices processed.
TEST_F(ParallelSlices, ConvergedPassProcessesTheSameSlices) {
    std::vector<mzSlice> slices(5000);
    for (std::size_t k = 0; k < slices.size(); ++k) {
        slices[k].mzmin = 100.0f + static_cast<float>(k) * 0.1f;
        slices[k].mzmax = slices[k].mzmin + 0.01f;
        slices[k].rtmin = -3.0f;
        slices[k].rtmax = -2.0f;
    }
    std::string logs[2], messages[2];
    const unsigned threads[2] = {1, 8};
    for (int m = 0; m < 2; ++m) {
        std::ostringstream log;
        BatchRun run;
        load(run, threads[m], log);
        log.str("");
        run.settings.writeReportFlag = false;
        run.settings.checkConvergence = true;
        testing::internal::CaptureStderr();
        processSlices(run, slices, "allslices");
        messages[m] = testing::internal::GetCapturedStderr();
        logs[m] = log.str();
        EXPECT_TRUE(run.allgroups.empty());
    }
    // The extraction's messages of the 1000 slices before the 20% line (one
    // per sample) are the run's, in its log between the progress lines; none
    // reaches the error stream
    const std::string first = "Processing slices:0% groups=0\n";
    const std::string last = "Processing slices:20% groups=0\nConverged.. \n";
    ASSERT_GT(logs[0].size(), first.size() + last.size());
    EXPECT_EQ(logs[0].rfind(first, 0), 0u) << logs[0].substr(0, 200);
    EXPECT_EQ(logs[0].compare(logs[0].size() - last.size(), last.size(), last), 0)
        << logs[0].substr(logs[0].size() - 200);
    const std::string between = logs[0].substr(first.size(), logs[0].size() - first.size() - last.size());
    std::size_t lines = 0, extraction = 0;
    for (std::size_t at = 0; at < between.size();) {
        const std::size_t end = between.find('\n', at);
        if (end == std::string::npos) break;
        ++lines;
        extraction += between.compare(at, 41, "getEIC(mzrange,rtrange,mslevel): is empty") == 0;
        at = end + 1;
    }
    EXPECT_EQ(lines, 3u * 1000u);
    EXPECT_EQ(extraction, lines);
    EXPECT_TRUE(logs[1] == logs[0]) << "the messages differ between one and eight threads";
    EXPECT_EQ(messages[0], "");
    EXPECT_EQ(messages[1], "");
}

}  // namespace
