#include "BackgroundPeakUpdate.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <sstream>

#include "BatchLoader.h"
#include "BatchRun.h"
#include "ClassifierNeuralNet.h"
#include "Compound.h"
#include "EIC.h"
#include "EicPull.h"
#include "MainWindow.h"
#include "PeakLadder.h"
#include "PeaksReport.h"
#include "RunProgram.h"
#include "Scan.h"
#include "TestPaths.h"
#include "mzSample.h"
#include "mzSlice.h"

namespace {

using kelvratest::Feature;
using kelvratest::ladder;

// A synthetic sample the caller frees
mzSample* newSyntheticSample(const std::string& name, const std::vector<Feature>& features, float rtShift = 0)
{
    return kelvratest::syntheticSample(name, features, rtShift).release();
}

struct Samples {
    std::vector<mzSample*> list;
    explicit Samples(const std::vector<Feature>& features, int count = 3)
    {
        for (int s = 0; s < count; ++s)
            list.push_back(newSyntheticSample("s" + std::to_string(s), features, 0.01f * float(s)));
    }
    ~Samples()
    {
        for (mzSample* s : list)
            delete s;
    }
};

// A worker on the window with filters that keep every clean synthetic peak
std::unique_ptr<BackgroundPeakUpdate> newWorker(MainWindow& window, const QString& job,
                                                const std::vector<mzSample*>& samples)
{
    auto worker = std::make_unique<BackgroundPeakUpdate>(nullptr);
    worker->mainwindow = &window;
    worker->setRunFunction(job);
    worker->setSamples(samples);
    worker->settings.minGroupIntensity = 1000;
    worker->settings.minNoNoiseObs = 1;
    worker->settings.minSignalBaseLineRatio = 0;
    worker->settings.minSignalBlankRatio = 0;
    worker->keepFoundGroups = true;
    worker->setThreadCount(3);
    return worker;
}

// Runs the worker to its end and lets the queued finished() reach the GUI
// thread; callers assert on the result, so a worker that does not end stops
// the test before anything reads what it is still writing
[[nodiscard]] ::testing::AssertionResult runToEnd(BackgroundPeakUpdate& worker)
{
    QSignalSpy finished(&worker, &QThread::finished);
    worker.start();
    if (!(finished.count() > 0 || finished.wait(120000)) || !worker.wait(120000))
        return ::testing::AssertionFailure() << "the worker did not finish within 120 s";
    QCoreApplication::processEvents();
    return ::testing::AssertionSuccess();
}

std::vector<mzSlice*> featureSlices(const std::vector<Feature>& features, std::vector<mzSlice>& store)
{
    store.clear();
    for (const Feature& f : features) {
        mzSlice slice(float(f.mz - 0.01), float(f.mz + 0.01), 0, 10);
        slice.ionCount = float(f.height);
        store.push_back(slice);
    }
    std::vector<mzSlice*> pointers;
    for (mzSlice& s : store)
        pointers.push_back(&s);
    return pointers;
}

bool hasGroupNear(const std::vector<PeakGroup>& groups, double mz, double rt)
{
    return std::any_of(groups.begin(), groups.end(), [&](const PeakGroup& g) {
        return std::fabs(g.meanMz - mz) < 0.01 && std::fabs(g.meanRt - rt) < 0.05;
    });
}

TEST(BackgroundPeakUpdate, MassSliceJobFindsEachFeatureOnceAndHandsCopiesOver)
{
    MainWindow window;
    const std::vector<Feature> features = ladder(6);
    Samples samples(features);
    auto worker = newWorker(window, QStringLiteral("processMassSlices"), samples.list);
    QSignalSpy groups(worker.get(), &BackgroundPeakUpdate::newPeakGroup);
    QSignalSpy progress(worker.get(), &BackgroundPeakUpdate::updateProgressBar);
    ASSERT_TRUE(runToEnd(*worker));

    ASSERT_EQ(worker->allgroups.size(), features.size());
    for (const Feature& f : features)
        EXPECT_TRUE(hasGroupNear(worker->allgroups, f.mz, f.rt + 0.01)) << f.mz;
    ASSERT_EQ(groups.count(), int(features.size()));
    for (int k = 0; k < groups.count(); ++k) {
        const auto copy = groups.at(k).at(0).value<SharedPeakGroup>();
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->meanMz, worker->allgroups[std::size_t(k)].meanMz);
        EXPECT_EQ(copy->peaks.size(), samples.list.size());
    }
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first().at(0).toString(), QStringLiteral("Computing Mass Slices"));
    EXPECT_EQ(progress.last().at(0).toString(), QStringLiteral("Done"));
}

// The defaults every starter builds on: the peak-detection dialog sets only
// its form's fields, so the rest reach its jobs as they stand here
TEST(BackgroundPeakUpdate, DefaultsKeepTheFoundGroupsAndFilterAsDocumented)
{
    const BackgroundPeakUpdate worker(nullptr);
    EXPECT_TRUE(worker.keepFoundGroups);
    EXPECT_TRUE(worker.showProgressFlag);
    EXPECT_FALSE(worker.writeCSVFlag);
    EXPECT_FALSE(worker.alignSamplesFlag);
    EXPECT_FALSE(worker.pullIsotopesFlag);
    EXPECT_FALSE(worker.settings.matchRtFlag);
    EXPECT_EQ(worker.settings.eic_smoothingWindow, 10);
    EXPECT_EQ(worker.settings.minGoodGroupCount, 1);
    EXPECT_EQ(worker.settings.minSignalBlankRatio, 2);
    EXPECT_EQ(worker.settings.minNoNoiseObs, 1);
    EXPECT_EQ(worker.settings.minSignalBaseLineRatio, 2);
    EXPECT_EQ(worker.settings.minGroupIntensity, 500);
    EXPECT_EQ(worker.settings.compoundPPMWindow, 10);
    EXPECT_EQ(worker.settings.compoundRTWindow, 2);
    EXPECT_EQ(worker.settings.grouping_maxRtWindow, 0.5f);
    EXPECT_EQ(worker.settings.limitGroupCount, std::numeric_limits<int>::max());
    EXPECT_EQ(worker.settings.rtStepSize, 20);
    EXPECT_EQ(worker.settings.ppmMerge, 30);
}

TEST(BackgroundPeakUpdate, WithoutWindowNoJobRunsButFinishedArrives)
{
    Samples samples(ladder(2));
    BackgroundPeakUpdate worker(nullptr);
    worker.setRunFunction(QStringLiteral("processMassSlices"));
    worker.setSamples(samples.list);
    QSignalSpy progress(&worker, &BackgroundPeakUpdate::updateProgressBar);
    ASSERT_TRUE(runToEnd(worker));
    EXPECT_TRUE(worker.allgroups.empty());
    EXPECT_TRUE(progress.isEmpty());
}

// Jobs that have nothing to do say nothing: an unknown name (names are
// compared exactly) and a slice job without slices
TEST(BackgroundPeakUpdate, JobsWithNothingToDoEmitNoProgress)
{
    MainWindow window;
    Samples samples(ladder(2));
    for (const char* job : {"processmassslices", "ProcessSlices", "processSlices", "computePeaks"}) {
        auto worker = newWorker(window, QString::fromLatin1(job), samples.list);
        QSignalSpy progress(worker.get(), &BackgroundPeakUpdate::updateProgressBar);
        ASSERT_TRUE(runToEnd(*worker));
        EXPECT_TRUE(progress.isEmpty()) << job;
        EXPECT_TRUE(worker->allgroups.empty()) << job;
    }
}

TEST(BackgroundPeakUpdate, StopRequestEndsTheLoopAfterTheCurrentSlice)
{
    MainWindow window;
    const std::vector<Feature> features = ladder(40);
    Samples samples(features);
    std::vector<mzSlice> store;

    // Reference: the same pass over the first twelve slices only
    auto reference = newWorker(window, QStringLiteral("processSlices"), samples.list);
    reference->slices = featureSlices(std::vector<Feature>(features.begin(), features.begin() + 12), store);
    ASSERT_TRUE(runToEnd(*reference));
    ASSERT_EQ(reference->allgroups.size(), 12u);

    std::vector<mzSlice> allStore;
    auto worker = newWorker(window, QStringLiteral("processSlices"), samples.list);
    worker->slices = featureSlices(features, allStore);
    // Progress of slice index 10 comes before the stop test of slice 11: the
    // request is seen there, once slice 11 has been kept.
    BackgroundPeakUpdate* w = worker.get();
    QObject::connect(
        w, &BackgroundPeakUpdate::updateProgressBar, w,
        [w](QString, int step, int) {
            if (step == 11)
                w->stopped = true;
        },
        Qt::DirectConnection);
    QSignalSpy progress(w, &BackgroundPeakUpdate::updateProgressBar);
    ASSERT_TRUE(runToEnd(*worker));

    ASSERT_EQ(worker->allgroups.size(), reference->allgroups.size());
    for (std::size_t k = 0; k < reference->allgroups.size(); ++k)
        EXPECT_EQ(worker->allgroups[k].meanMz, reference->allgroups[k].meanMz);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last().at(0).toString(), QStringLiteral("Done"));
}

// A stop asked for as soon as start() returns is not undone by the job
// starting up: at most the slice under way when it is seen is kept
TEST(BackgroundPeakUpdate, StopRightAfterStartIsKept)
{
    MainWindow window;
    const std::vector<Feature> features = ladder(40);
    Samples samples(features);
    std::vector<mzSlice> store;
    auto worker = newWorker(window, QStringLiteral("processSlices"), samples.list);
    worker->slices = featureSlices(features, store);
    QSignalSpy finished(worker.get(), &QThread::finished);
    worker->start();
    worker->stopped = true;
    ASSERT_TRUE(finished.count() > 0 || finished.wait(120000));
    QCoreApplication::processEvents();
    EXPECT_LE(worker->allgroups.size(), 1u);
}

TEST(BackgroundPeakUpdate, GroupLimitEndsTheLoopAfterTheSliceThatPassesIt)
{
    MainWindow window;
    const std::vector<Feature> features = ladder(10);
    Samples samples(features);
    std::vector<mzSlice> store;
    auto worker = newWorker(window, QStringLiteral("processSlices"), samples.list);
    worker->slices = featureSlices(features, store);
    worker->settings.limitGroupCount = 4;
    ASSERT_TRUE(runToEnd(*worker));
    EXPECT_EQ(worker->allgroups.size(), 5u);
}

TEST(BackgroundPeakUpdate, CompoundLinksWaitForTheEventLoopAfterFinished)
{
    MainWindow window;
    // Two peaks of one m/z: the stronger groups first, both rank 0
    const std::vector<Feature> features = {{300.0, 2.0, 2e5}, {300.0, 4.0, 8e5}, {420.0, 3.0, 5e5}};
    Samples samples(features);
    Compound a("A", "A", "", 0);
    a.mass = 300.0f;
    Compound twin("A2", "A2", "", 0);
    twin.mass = 300.0f;
    Compound absent("B", "B", "", 0);
    absent.mass = 555.0f;
    absent.group.meanMz = 555.0f;  // a stale result of an earlier search

    auto worker = newWorker(window, QStringLiteral("computePeaks"), samples.list);
    worker->compounds = {&a, &twin, &absent};
    QSignalSpy finished(worker.get(), &QThread::finished);
    worker->start();
    ASSERT_TRUE(worker->wait(120000));
    // The job has ended, but the links wait for the GUI thread
    EXPECT_EQ(a.group.meanMz, 0.0f);
    QCoreApplication::processEvents();

    // Duplicates on compound slices are kept: two groups for each twin
    EXPECT_EQ(worker->allgroups.size(), 4u);
    EXPECT_NEAR(a.group.meanMz, 300.0, 0.01);
    EXPECT_NEAR(a.group.meanRt, 4.0, 0.05);  // equal ranks: the first kept group
    EXPECT_EQ(a.group.compound, &a);
    EXPECT_NEAR(twin.group.meanRt, 4.0, 0.05);
    EXPECT_EQ(absent.group.meanMz, 0.0f);
    EXPECT_TRUE(absent.hasGroup);
}

// Receives groups on the GUI thread and reads them there
class GroupSink : public QObject {
public:
    std::vector<float> mzs;
    void take(SharedPeakGroup group) { mzs.push_back(group->meanMz + float(group->peaks.size()) * 0); }
};

TEST(BackgroundPeakUpdate, QueuedGroupsOutliveARestartOfTheWorker)
{
    MainWindow window;
    const std::vector<Feature> features = ladder(8);
    Samples samples(features);
    auto worker = newWorker(window, QStringLiteral("processMassSlices"), samples.list);
    GroupSink sink;
    QObject::connect(worker.get(), &BackgroundPeakUpdate::newPeakGroup, &sink, &GroupSink::take,
                     Qt::QueuedConnection);
    worker->start();
    ASSERT_TRUE(worker->wait(120000));
    // Restart while every group of the first run still waits in the queue:
    // the second run empties and refills the kept list
    worker->start();
    ASSERT_TRUE(worker->wait(120000));
    const std::vector<PeakGroup> second = worker->allgroups;
    worker.reset();
    QCoreApplication::processEvents();
    ASSERT_EQ(sink.mzs.size(), 2 * second.size());
    for (std::size_t k = 0; k < second.size(); ++k) {
        EXPECT_EQ(sink.mzs[k], second[k].meanMz);
        EXPECT_EQ(sink.mzs[k + second.size()], second[k].meanMz);
    }
}

TEST(BackgroundPeakUpdateThreads, WorkerAndGuiSidePullEicsShareTheSamples)
{
    MainWindow window;
    const std::vector<Feature> features = ladder(12);
    Samples samples(features);
    auto worker = newWorker(window, QStringLiteral("processMassSlices"), samples.list);
    const mzSlice slice(float(features[3].mz - 0.01), float(features[3].mz + 0.01), 0, 10);
    // The worker's first progress from inside its slice loop holds the job
    // until the GUI side has pulled: the pull provably runs while the job does
    QSemaphore pulled;
    std::atomic_bool workerWaiting{false};
    std::atomic_bool workerWaited{false};
    QObject::connect(
        worker.get(), &BackgroundPeakUpdate::updateProgressBar, worker.get(),
        [&](QString text, int, int) {
            if (!text.startsWith(QLatin1String("Found")) || workerWaiting)
                return;
            workerWaiting = true;
            workerWaited = pulled.tryAcquire(1, 120000);
        },
        Qt::DirectConnection);
    QSignalSpy finished(worker.get(), &QThread::finished);
    worker->start();
    int rounds = 0;
    int pullsWhileTheJobWaited = 0;
    bool released = false;
    std::vector<float> first;
    while (worker->isRunning() || rounds < 3) {
        const bool jobHeld = workerWaiting && !released;
        std::vector<EIC*> eics = pullEICs(&slice, samples.list, 1, 5, 0, 0);
        std::vector<float> maxima;
        for (EIC* eic : eics) {
            maxima.push_back(eic->maxIntensity);
            delete eic;
        }
        if (rounds == 0)
            first = maxima;
        EXPECT_EQ(maxima, first);
        ++rounds;
        if (jobHeld) {
            ++pullsWhileTheJobWaited;
            released = true;
            pulled.release();
        }
    }
    ASSERT_TRUE(worker->wait(120000));
    ASSERT_TRUE(finished.count() > 0 || finished.wait(10000));
    EXPECT_EQ(pullsWhileTheJobWaited, 1);
    EXPECT_TRUE(workerWaited) << "the job went on without the GUI side's pull";
    EXPECT_EQ(first.size(), samples.list.size());
    EXPECT_EQ(worker->allgroups.size(), features.size());
}

TEST(BackgroundPeakUpdate, ConvertRawFileUsesAnArgumentListAndReportsFailure)
{
    kelvratest::TempDir dir;
    const QString out = QString::fromStdString(dir.file("out file.mzXML").string());
    // A program that cannot be started
    EXPECT_FALSE(BackgroundPeakUpdate::convertRawFile(QStringLiteral("in.raw"), out,
                                                      QString::fromStdString(dir.file("no-such-converter").string())));
    // A program that ends without writing the output
    EXPECT_FALSE(BackgroundPeakUpdate::convertRawFile(QStringLiteral("in.raw"), out, QStringLiteral("true")));
    // A program that never ends within the bound is stopped
    const std::string script = dir.file("slow.sh").string();
    kelvratest::writeFile(script, "#!/bin/sh\nexec sleep 30\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    EXPECT_FALSE(BackgroundPeakUpdate::convertRawFile(QStringLiteral("in.raw"), out, QString::fromStdString(script), 200));
    // Each argument arrives whole: the output path with its blank is one argument
    const std::string touch = dir.file("touch-last.sh").string();
    kelvratest::writeFile(touch, "#!/bin/sh\n[ \"$1\" = --centroid ] && [ \"$2\" = --mzXML ] && : > \"$4\"\n");
    std::filesystem::permissions(touch, std::filesystem::perms::owner_all);
    EXPECT_TRUE(BackgroundPeakUpdate::convertRawFile(QStringLiteral("in;rm -rf x.raw"), out, QString::fromStdString(touch)));
    // An existing output is not converted again
    EXPECT_TRUE(BackgroundPeakUpdate::convertRawFile(QStringLiteral("in.raw"), out, QStringLiteral("false")));
}

TEST(BackgroundPeakUpdate, ReportPathJoinsTheFolderAndTheSetName)
{
    BackgroundPeakUpdate worker(nullptr);
    worker.outputdir = QStringLiteral("out/reports");
    EXPECT_EQ(worker.reportPath(QStringLiteral("allslices")), QStringLiteral("out/reports/allslices.csv"));
    worker.outputdir = QStringLiteral("out/reports/");
    EXPECT_EQ(worker.reportPath(QStringLiteral("knowns")), QStringLiteral("out/reports/knowns.csv"));
}

// The mass-slice job over the faahKO runs, with trovix's settings, keeps
// exactly the groups of trovix's all-slices pass: the same report text.
// The job over the runs as the window lists them gives trovix's report of
// the same runs in the same order: in name order, and opened in another order
// (the passes of both walk the samples in an order of their own)
class MassSliceJobOverFaahKo : public ::testing::TestWithParam<bool> {};

TEST_P(MassSliceJobOverFaahKo, MatchesTrovix)
{
    KELVRA_REQUIRE_SHARED_DATA();
    const std::filesystem::path model = kelvratest::projectData() / "default.model";
    std::vector<std::string> files;
    for (const char* group : {"ko", "wt"})
        for (int n : {15, 16, 18, 19, 21, 22})
            files.push_back((kelvratest::sharedData() / "faahKO" / (group + std::to_string(n) + ".CDF")).string());
    if (GetParam()) {
        // wild types first, each half from the last run back
        std::reverse(files.begin(), files.end());
        std::rotate(files.begin(), files.begin() + 3, files.end());
    }

    kelvratest::TempDir work, scratch;
    std::vector<std::string> args = {"-m", model.string(), "-o", "out"};
    args.insert(args.end(), files.begin(), files.end());
    const kelvratest::ProcessResult r =
        kelvratest::runProgram(kelvratest::buildDir() / "batch" / "trovix", args, work.path(), scratch.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected = kelvratest::readFile(work.path() / "out" / "allslices.mzPeaks");
    ASSERT_FALSE(expected.empty());

    BatchRun loaded;
    std::ostringstream quiet;
    loaded.log = &quiet;
    loaded.filenames = files;
    ASSERT_EQ(loadSamples(loaded), int(files.size())) << quiet.str();
    ASSERT_EQ(loaded.samples.size(), files.size());

    MainWindow window;
    auto classifier = std::make_unique<ClassifierNeuralNet>();
    ASSERT_TRUE(classifier->loadModel(model.string()));
    window.clsf = std::move(classifier);
    auto worker = newWorker(window, QStringLiteral("processMassSlices"), loaded.samples);
    worker->settings.ppmMerge = 30;
    worker->settings.minGroupIntensity = 100;
    worker->settings.rtStepSize = 10;
    worker->settings.eic_smoothingWindow = 5;
    worker->settings.grouping_maxRtWindow = 0.5f;
    worker->settings.minGoodGroupCount = 1;
    worker->settings.minQuality = 0.5f;
    worker->settings.minNoNoiseObs = 3;
    worker->settings.minSignalBaseLineRatio = 2;
    worker->settings.minSignalBlankRatio = 2;
    worker->settings.limitGroupCount = std::numeric_limits<int>::max();
    worker->setThreadCount(4);
    ASSERT_TRUE(runToEnd(*worker));
    ASSERT_FALSE(worker->allgroups.empty());
    EXPECT_EQ(peaksXMLText(loaded.samples, worker->allgroups), expected);
}

INSTANTIATE_TEST_SUITE_P(BackgroundPeakUpdateRealData, MassSliceJobOverFaahKo, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "OpenedInAnotherOrder" : "OpenedInNameOrder");
                         });

}  // namespace
