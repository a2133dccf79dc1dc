// The sample loader on its own thread: the progress it reports, the samples
// it hands to the main window (on the GUI thread, in list order), two
// loaders at once, and real mzData files read through the loader.
#include "mzFileIO.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "GuiTest.h"
#include "JobsFixtures.h"
#include "MainWindow.h"
#include "TestPaths.h"
#include "mzSample.h"

namespace {

using Progress = std::tuple<QString, int, int>;

// Starts a loader for the files and records its progress as the GUI thread
// receives it; returns once the loader has finished and freed itself. Every
// sample must reach the window on the GUI thread, never from the loader's.
std::vector<Progress> loadInThread(MainWindow* window, const QStringList& files, QObject* context)
{
    std::vector<Progress> progress;
    auto* loader = new mzFileIO(nullptr);
    QPointer<mzFileIO> alive(loader);
    loader->setMainWindow(window);
    QObject::connect(loader, &mzFileIO::updateProgressBar, context,
                     [&progress](QString text, int step, int total) { progress.emplace_back(text, step, total); });
    int handedOver = 0;
    QObject::connect(loader, &mzFileIO::sampleLoaded, loader, [&handedOver](mzSample*) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        ++handedOver;
    }, Qt::DirectConnection);
    loader->setFileList(files);
    EXPECT_TRUE(jobstest::processEventsUntil([&] { return alive.isNull(); })) << "the loader did not free itself";
    if (window)
        EXPECT_EQ(std::size_t(handedOver), window->samples.size());
    else
        EXPECT_EQ(handedOver, 0);
    return progress;
}

}  // namespace

TEST(mzFileIOThread, ReportsEachFileAndHandsTheSamplesOnInOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = jobstest::writeSampleFile(dir, QStringLiteral("Run1.mzXML"));
    const QString missing = dir.filePath(QStringLiteral("Absent.mzXML"));
    const QString third = jobstest::writeSampleFile(dir, QStringLiteral("Run3.mzXML"), -1, 2);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(third.isEmpty());

    auto window = std::make_unique<MainWindow>();
    QObject context;
    const std::vector<Progress> progress = loadInThread(window.get(), {first, missing, third}, &context);

    const std::vector<Progress> expected = {
        {QStringLiteral("Importing files"), 3, 3},
        {QStringLiteral("Importing file %1").arg(first), 1, 3},
        {QStringLiteral("Importing file %1").arg(missing), 2, 3},
        {QStringLiteral("Importing file %1").arg(third), 3, 3},
        {QStringLiteral("Done importing: 1 of 3 files not loaded"), 3, 3},
    };
    EXPECT_EQ(progress, expected);
    // The file that gave no sample is named in the status bar with its reason
    EXPECT_EQ(window->statusLabel->text(), QStringLiteral("Could not open Absent.mzXML: no such file"));

    ASSERT_EQ(window->samples.size(), 2u);
    EXPECT_EQ(window->samples[0]->sampleName, "Run1");
    EXPECT_EQ(window->samples[1]->sampleName, "Run3");
    EXPECT_EQ(window->samples[0]->sampleOrder, 0);
    EXPECT_EQ(window->samples[1]->sampleOrder, 1);
    // The stored file name keeps its letter case, so a saved project finds it again
    EXPECT_EQ(window->samples[0]->fileName, orbel::corePath(first));
    EXPECT_EQ(window->samples[1]->fileName, orbel::corePath(third));
    // The end of the run gave every sample a colour and refilled the sample dock
    for (const mzSample* sample : window->samples)
        EXPECT_GT(sample->color[0] + sample->color[1] + sample->color[2], 0.0f);
    EXPECT_EQ(window->ionizationMode, -1);
}

TEST(mzFileIOThread, EmptyListOnlyFinishes)
{
    auto window = std::make_unique<MainWindow>();
    QObject context;
    EXPECT_TRUE(loadInThread(window.get(), {}, &context).empty());
    EXPECT_TRUE(window->samples.empty());
}

TEST(mzFileIOThread, WithoutMainWindowReportsProgressButLoadsNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = jobstest::writeSampleFile(dir, QStringLiteral("a.mzXML"));
    QObject context;
    const std::vector<Progress> progress = loadInThread(nullptr, {file}, &context);
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_EQ(std::get<0>(progress.back()), QStringLiteral("Done importing"));
}

// The samples of a window closed while its loader runs are freed with the
// loader, not left in a queued call that nobody receives (the leak checker of
// the address-sanitizer build sees the difference)
TEST(mzFileIOThread, AWindowClosedDuringTheLoadTakesNoSample)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList files;
    for (int i = 0; i < 3; ++i)
        files << jobstest::writeSampleFile(dir, QStringLiteral("Closed%1.mzXML").arg(i), 1, std::uint32_t(i + 1));

    auto window = std::make_unique<MainWindow>();
    auto* loader = new mzFileIO(nullptr);
    QPointer<mzFileIO> alive(loader);
    loader->setMainWindow(window.get());
    int handedOver = 0;
    QObject::connect(loader, &mzFileIO::sampleLoaded, loader, [&handedOver](mzSample*) { ++handedOver; });
    loader->setFileList(files);
    window.reset();
    ASSERT_TRUE(jobstest::processEventsUntil([&] { return alive.isNull(); })) << "the loader did not free itself";
    EXPECT_EQ(handedOver, 0);
}

TEST(mzFileIOThread, TwoLoadersAtOnceAddEverySampleOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList lists[2];
    for (int list = 0; list < 2; ++list)
        for (int i = 0; i < 3; ++i) {
            const QString name = QStringLiteral("L%1_%2.mzXML").arg(list).arg(i);
            const QString path = jobstest::writeSampleFile(dir, name, 1, std::uint32_t(10 * list + i + 1));
            ASSERT_FALSE(path.isEmpty());
            lists[list] << path;
        }

    auto window = std::make_unique<MainWindow>();
    QPointer<mzFileIO> loaders[2];
    for (int list = 0; list < 2; ++list) {
        auto* loader = new mzFileIO(nullptr);
        loaders[list] = loader;
        loader->setMainWindow(window.get());
        loader->setFileList(lists[list]);
    }
    ASSERT_TRUE(jobstest::processEventsUntil([&] { return loaders[0].isNull() && loaders[1].isNull(); }));

    ASSERT_EQ(window->samples.size(), 6u);
    std::vector<int> orders;
    for (int list = 0; list < 2; ++list) {
        int previous = -1;
        for (int i = 0; i < 3; ++i) {
            const std::string name = QStringLiteral("L%1_%2").arg(list).arg(i).toStdString();
            const auto found = std::find_if(window->samples.begin(), window->samples.end(),
                                            [&](const mzSample* s) { return s->sampleName == name; });
            ASSERT_NE(found, window->samples.end()) << name;
            // Each loader's samples arrive in its list's order
            EXPECT_GT((*found)->sampleOrder, previous) << name;
            previous = (*found)->sampleOrder;
            orders.push_back((*found)->sampleOrder);
        }
    }
    std::sort(orders.begin(), orders.end());
    EXPECT_EQ(orders, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(mzFileIO, RealMzDataFilesGiveTheScansOfTheCoreReader)
{
    KELVRA_REQUIRE_SHARED_DATA();
    for (const char* relative : {"openms-converted/MM14.mzData", "openms-converted/DOM_b.mzData"}) {
        const std::filesystem::path path = kelvratest::sharedFile(relative);
        if (path.empty() || !std::filesystem::exists(path))
            continue;
        const QString file = QString::fromStdString(path.string());
        std::unique_ptr<mzSample> streamed(mzFileIO(nullptr).loadSample(file));
        mzSample dom;
        dom.loadSample(path.string().c_str());
        ASSERT_TRUE(streamed) << relative;
        ASSERT_EQ(streamed->scans.size(), dom.scans.size()) << relative;
        for (std::size_t i = 0; i < dom.scans.size(); ++i) {
            const Scan& a = *streamed->scans[i];
            const Scan& b = *dom.scans[i];
            EXPECT_FLOAT_EQ(a.rt, b.rt) << relative << " scan " << i;
            EXPECT_EQ(a.mslevel, b.mslevel) << relative << " scan " << i;
            EXPECT_EQ(a.mz, b.mz) << relative << " scan " << i;
            EXPECT_EQ(a.intensity, b.intensity) << relative << " scan " << i;
        }
        EXPECT_EQ(streamed->fileName, path.string());
        EXPECT_FALSE(streamed->sampleName.empty());
    }
}

TEST(mzFileIO, BlankSamplesAreFoundByTheFileNameOnly)
{
    const struct {
        const char* path;
        bool blank;
    } cases[] = {
        {"/data/blank_runs/s1.mzXML", false},
        {"/data/runs/Blank1.mzXML", true},
        {"/data/runs/QC_BLANK.cdf", true},
        {"/data/runs/plan.mzXML", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mzFileIO::isBlankFile(QLatin1String(c.path)), c.blank) << c.path;
}
