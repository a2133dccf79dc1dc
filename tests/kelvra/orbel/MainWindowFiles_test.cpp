// Files reaching the main window: the open dialog's choice, the command line,
// samples handed over from loader threads, and the PDF of the chromatogram.
#include "MainWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QSettings>
#include <QSplashScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>

#include "EicWidget.h"
#include "GuiTest.h"
#include "PeaksFile.h"
#include "TableDockWidget.h"
#include "TestPaths.h"
#include "mzFileIO.h"
#include "mzSample.h"

namespace {

// Drives a MainWindow through the ways files reach and leave it, and checks the title, status
// line, tables, samples and settings that result. Opening samples starts loader threads that the
// window lists in its jobs, and their results come back as posted events. A test therefore makes
// its request, calls finishJobs, and then looks at the window. Tests that read real runs skip
// themselves when the shared files are absent, while the others make what they need in a temporary
// folder.
QString realRun(int number)
{
    return QString::fromStdString(
        kelvratest::sharedFile("ncGTW/example" + std::to_string(number) + ".mzxml").string());
}

// Waits for every job of the window and delivers what they handed over
void finishJobs(MainWindow& window)
{
    // The list holds guarded pointers, so a job that has already been deleted reads as null and is
    // skipped. Waiting comes before delivery because a thread still running could post another
    // sample after the queue had been emptied.
    for (const QPointer<QThread>& job : window.jobs)
        if (job)
            job->wait();
    // Delivers what is already queued for this thread, such as the samples handed over by the
    // loaders. The processEvents call after it takes care of events that this delivery caused in
    // turn.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QStringList sampleNames(const MainWindow& window)
{
    QStringList names;
    for (const mzSample* sample : window.samples)
        names << QString::fromStdString(sample->sampleName);
    return names;
}

int runningJobs(const MainWindow& window)
{
    // A job that is null has been deleted and counts as not running, just like one that has
    // finished.
    int running = 0;
    for (const QPointer<QThread>& job : window.jobs)
        if (job && !job->isFinished())
            ++running;
    return running;
}

void writeText(const QString& path, const QByteArray& text)
{
    // A failed ASSERT leaves only this helper, so the calling test carries on with the failure
    // recorded. The file is flushed and closed when the QFile goes out of scope, so the text is on
    // disk once the helper returns.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

}  // namespace

TEST(MainWindowFiles, OpenFilesSortsTheChoiceByKind)
{
    if (realRun(2).isEmpty() || !QFile::exists(realRun(2)))
        GTEST_SKIP() << "no shared data";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString peaks = dir.filePath(QStringLiteral("night run.mzPeaks"));
    // An empty table is enough here, since the test looks at the dock and the button made for the
    // file and not at any peaks.
    ASSERT_TRUE(savePeakTable(peaks, {}));
    const QString project = dir.filePath(QStringLiteral("study.kelvra"));
    writeText(project, "<project/>\n");
    // This path is only named and never written, so opening it has to fail.
    const QString missing = dir.filePath(QStringLiteral("gone.mzXML"));
    const QString other = dir.filePath(QStringLiteral("notes.txt"));
    writeText(other, "nothing\n");

    // In the first case two of three files fail, so the message counts them and joins the reasons
    // with a semicolon, and the third file names the window. One failure alone, as in the last
    // case, is reported without a count. In the second case the project stands between a sample
    // and a peaks file, yet neither of those is opened.
    const struct {
        const char* name;
        QStringList files;
        QStringList tables;  // tool tips of the new tables' side-bar buttons
        QStringList samples;
        QString title;   // the first file that opened names the window
        QString status;  // what the status bar says of the files that did not
    } cases[] = {
        {"missing sample and a peaks file", {missing, other, peaks}, {"Group Set night run.mzPeaks"}, {},
         "night run.mzPeaks",
         "Could not open 2 files: gone.mzXML: no such file; notes.txt: not a sample, project or peaks file"},
        {"project opens alone", {realRun(2), project, peaks}, {}, {}, "study.kelvra", QString()},
        {"samples load in order", {realRun(3), missing, realRun(2)}, {}, {"example3", "example2"},
         QFileInfo(realRun(3)).fileName(), "Could not open gone.mzXML: no such file"},
    };
    for (const auto& c : cases) {
        MainWindow window;
        // The side bar has buttons of its own, so their number is taken before opening. The
        // actions from this index on are the ones added for new tables.
        const int sideButtons = window.sideBar->actions().size();
        window.openFiles(c.files);
        finishJobs(window);
        EXPECT_EQ(window.windowTitle(), QStringLiteral("ORBEL 2011.6.17 ") + c.title) << c.name;
        // An empty expected status means that the label is not checked, not that it has to be
        // empty.
        if (!c.status.isEmpty()) {
            EXPECT_EQ(window.statusLabel->text(), c.status) << c.name;
        }
        // The folder of the first chosen file is remembered even if that file could not be opened:
        // in the first case it is the folder of gone.mzXML, which does not exist.
        EXPECT_EQ(window.settings->value(QStringLiteral("lastDir")).toString(),
                  QFileInfo(c.files.first()).absoluteDir().absolutePath())
            << c.name;
        ASSERT_EQ(window.groupTables.size(), c.tables.size()) << c.name;
        QStringList tips;
        for (int i = sideButtons; i < window.sideBar->actions().size(); ++i)
            tips << window.sideBar->actions().at(i)->toolTip();
        EXPECT_EQ(tips, c.tables) << c.name;
        for (const QPointer<TableDockWidget>& table : window.groupTables)
            EXPECT_TRUE(table->windowTitle().startsWith(QLatin1String("Group Set "))) << c.name;
        // The order is that of the choice and not of the names, so example3 stays ahead of
        // example2.
        EXPECT_EQ(sampleNames(window), c.samples) << c.name;
        for (std::size_t i = 0; i < window.samples.size(); ++i)
            EXPECT_EQ(window.samples[i]->sampleOrder, int(i)) << c.name;
    }
}

TEST(MainWindowFiles, CommandLineOpensSamplesInOrderAndIgnoresOthers)
{
    if (!QFile::exists(realRun(4)))
        GTEST_SKIP() << "no shared data";
    MainWindow window;
    QPixmap picture(200, 100);
    picture.fill(Qt::black);
    QSplashScreen splash(picture);
    // The first argument is the program's own name. Of the other four, x.xml and a.kelvra.bak are
    // passed over, the latter because the project ending is not at its end.
    window.openCommandLine({QStringLiteral("orbel"), realRun(5), QStringLiteral("x.xml"), realRun(4),
                            QStringLiteral("a.kelvra.bak")},
                           &splash);
    // Read before the jobs are waited for, because the announcement is made during the call
    // itself. The last message is for example4, as the argument after it is not a sample.
    EXPECT_EQ(splash.message(), QStringLiteral("Loading ") + realRun(4));  // each sample announced as typed
    finishJobs(window);
    EXPECT_EQ(sampleNames(window), QStringList({"example5", "example4"}));

    MainWindow empty;
    empty.openCommandLine({QStringLiteral("orbel")});
    EXPECT_TRUE(empty.jobs.isEmpty());  // no loader without sample files
}

TEST(MainWindowFiles, AddSampleFromAWorkerThreadArrivesOnTheGuiThreadInOrder)
{
    if (!QFile::exists(realRun(6)))
        GTEST_SKIP() << "no shared data";
    MainWindow window;
    // Keeps the addresses for the comparison at the end; it does not own the samples, which pass
    // to the window with addSample.
    std::vector<mzSample*> loaded;
    for (int number : {6, 7, 8}) {
        loaded.push_back(mzFileIO(nullptr).loadSample(realRun(number)));
        ASSERT_NE(loaded.back(), nullptr) << number;
    }
    // The lambda holds references to two locals of this test, which stay valid because the thread
    // is waited for before the test goes on.
    std::unique_ptr<QThread> worker(QThread::create([&window, &loaded] {
        for (mzSample* sample : loaded)
            EXPECT_TRUE(window.addSample(sample));
        // From a worker, true means that the sample was handed over, not that it was kept: the
        // list below ends with three samples although four were accepted. The same call on the GUI
        // thread returns false at once.
        EXPECT_TRUE(window.addSample(new mzSample));  // empty: freed on the GUI thread
    }));
    worker->start();
    worker->wait();
    EXPECT_TRUE(window.samples.empty());  // nothing was touched from the worker
    // Delivers just the queued calls addressed to this window. The four arrive in the order
    // posted, so 6, 7 and 8 keep their order and the empty sample leaves no entry.
    QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall);
    EXPECT_EQ(sampleNames(window), QStringList({"example6", "example7", "example8"}));
    for (std::size_t i = 0; i < window.samples.size(); ++i)
        EXPECT_EQ(window.samples[i], loaded[i]);
}

TEST(MainWindowFiles, ClosingWaitsForRunningLoaders)
{
    if (!QFile::exists(realRun(9)))
        GTEST_SKIP() << "no shared data";
    // The second case skips close, so the destructor meets loaders that may still be running and
    // has to cope with them itself.
    const struct {
        bool close;
    } cases[] = {{true}, {false}};
    for (const auto& c : cases) {
        auto window = std::make_unique<MainWindow>();
        window->openFiles({realRun(9), realRun(10), realRun(11), realRun(12)});
        if (c.close) {
            window->close();
            // Checked with no wait in the test, so close itself has to have waited for the four
            // files' loaders.
            EXPECT_EQ(runningJobs(*window), 0);
        }
        window.reset();  // a window destroyed with or without close frees its loader and samples
    }
}

TEST(MainWindowFiles, PdfExportWritesAPdfOrSaysWhyNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MainWindow window;
    const QString pdf = dir.filePath(QStringLiteral("eic.pdf"));
    EXPECT_TRUE(window.writePdf(pdf));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A PDF file begins with these four characters, which tells a real document from an empty or
    // foreign file.
    EXPECT_EQ(file.read(4), QByteArray("%PDF"));

    // The folder in this path is never created, so the file cannot be opened for writing. The
    // export has to return false, give the reason in the status bar and leave no file behind.
    const QString unwritable = dir.filePath(QStringLiteral("no such folder/eic.pdf"));
    EXPECT_FALSE(window.writePdf(unwritable));
    EXPECT_TRUE(window.statusBar()->currentMessage().contains(QLatin1String("failed to open file, is it writable?")));
    EXPECT_FALSE(QFile::exists(unwritable));
}

TEST(MainWindowFiles, ClipboardPictureIsTwiceTheView)
{
    MainWindow window;
    window.eicWidget->resize(300, 200);
    window.exportSVG();
    const QPixmap picture = QApplication::clipboard()->pixmap();
    // Both sides are doubled: a view of 300 x 200 gives a picture of 600 x 400. The comparison
    // uses the widget's present size instead of fixed numbers.
    EXPECT_EQ(picture.size(), window.eicWidget->size() * 2);
    EXPECT_EQ(window.statusBar()->currentMessage(), QStringLiteral("EIC Image copied to Clipboard"));
}

TEST(MainWindowFiles, CompoundListsReportTheirCountAndAreRemembered)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString list = dir.filePath(QStringLiteral("mylist.csv"));
    // One header row and two compounds, so the count expected below is 2.
    writeText(list, "id,name,formula\nML1,glucose,C6H12O6\nML2,citrate,C6H8O7\n");
    const struct {
        QString file;
        const char* status;
    } cases[] = {
        {list, "loadCompounds: done after loading 2 compounds"},
        {dir.filePath(QStringLiteral("absent.csv")), "loadCompounds: done after loading 0 compounds"},
    };
    // One window serves both cases, so the 0 for the absent file also shows that the count is that
    // of the latest load and not a running total.
    MainWindow window;
    for (const auto& c : cases) {
        window.loadCompoundsFile(c.file);
        EXPECT_EQ(window.statusLabel->text(), QLatin1String(c.status)) << c.status;
        // The path is remembered even when nothing was loaded from it, as the absent file shows.
        EXPECT_EQ(window.settings->value(QStringLiteral("lastDatabaseFile")).toString(), c.file);
    }
}
