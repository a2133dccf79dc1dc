// The threads of trovix in one process: the thread count, the ordered work
// runner, the capture of the standard streams and slice passes on one thread
// and on eight.
#include "BatchDriver.h"
#include "BatchLoader.h"
#include "BatchRun.h"
#include "ClassifierNeuralNet.h"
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
#include <cstdio>
#include <iostream>
#include <sstream>
#include <stdexcept>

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

TEST(ParallelOutputCapture, ThreadsWriteIntoTheirOwnTextReplayedInOrder) {
    testing::internal::CaptureStderr();
    {
        OutputCapture capture;
        std::vector<CapturedText> texts(16);
        runOrdered<int>(
            texts.size(), 4, 4,
            [&](std::size_t k) {
                OutputCapture::Scope scope(texts[k]);
                std::cerr << "item " << k << " stream" << std::endl;
                std::fprintf(stderr, "item %zu C stream\n", k);
                std::cerr << "item " << k << " again\n";
                return 0;
            },
            [&](std::size_t k, int&) {
                std::cerr << "take " << k << '\n';
                capture.replay(texts[k]);
                return true;
            });
    }
    std::fprintf(stderr, "after\n");
    const std::string text = testing::internal::GetCapturedStderr();
    std::string expected;
    for (int k = 0; k < 16; ++k) {
        const std::string n = std::to_string(k);
        expected += "take " + n + "\nitem " + n + " stream\nitem " + n + " C stream\nitem " + n + " again\n";
    }
    expected += "after\n";
    EXPECT_EQ(text, expected);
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
    EXPECT_EQ(logs[0], "Processing slices:0% groups=0\nProcessing slices:20% groups=0\nConverged.. \n");
    EXPECT_EQ(logs[1], logs[0]);
    std::size_t lines = 0;
    for (char c : messages[0]) lines += c == '\n';
    EXPECT_EQ(lines, 3u * 1000u);
    EXPECT_EQ(messages[0].rfind("getEIC(mzrange,rtrange,mslevel): is empty", 0), 0u) << messages[0].substr(0, 200);
    EXPECT_TRUE(messages[1] == messages[0]);
}

}  // namespace
