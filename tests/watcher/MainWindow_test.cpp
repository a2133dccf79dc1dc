/*
 * Drives a real MainWindow over temporary folders, with small shell scripts in the role of the
 * converter. A test stores the settings and writes the source files first, because constructing
 * the window reads the settings and already runs a pass over an existing source folder. It then
 * changes files or widgets, calls the window's methods directly and compares the database rows,
 * the tree, the log and the calls the script wrote down. A conversion returns to the test only
 * when the converter has ended, but events are handled meanwhile, so whatever must happen in the
 * middle is queued on a timer beforehand.
 */
#include "MainWindow.h"

#include "BackgroundThread.h"
#include "TestPaths.h"
#include "WatcherTestSupport.h"
#include "WatcherForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTimerEvent>

#include <functional>
#include <memory>

using watchertest::setModified;
using watchertest::writeFile;
using watchertest::writeScript;

namespace {

// Every test gets its own settings store, data folder (HOME with the test mode
// of QStandardPaths) and source and destination folders.
class WatcherWindowTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    // HOME belongs to the whole process, so TearDown has to put the old value back for the tests
    // that follow.
    QByteArray savedHome;
    QString src, dst, calls;

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        savedHome = qgetenv("HOME");
        QDir().mkpath(tmp.filePath(QStringLiteral("home")));
        qputenv("HOME", QFile::encodeName(tmp.filePath(QStringLiteral("home"))));
        QStandardPaths::setTestModeEnabled(true);
        const QString settingsDir = tmp.filePath(QStringLiteral("settings"));
        // QSettings::setPath does not affect objects that already exist, so it has to run before a
        // test or a window opens its settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir);
        src = tmp.filePath(QStringLiteral("src"));
        dst = tmp.filePath(QStringLiteral("dst"));
        calls = tmp.filePath(QStringLiteral("calls.txt"));
        QDir().mkpath(src);
        QDir().mkpath(dst);
    }
    void TearDown() override { qputenv("HOME", savedHome); }

    // A fake converter: logs its arguments, sleeps, writes the output file
    // (its last argument) and exits with the given status.
    QString fakeConverter(int status = 0, int pauseSeconds = 0)
    {
        // Status and pause are part of the name, so converters with different behaviour do not
        // overwrite each other: status 1 without a pause gives conv-1-0.sh.
        const QString path = tmp.filePath(QStringLiteral("conv-%1-%2.sh").arg(status).arg(pauseSeconds));
        // Each argument gets its own line in brackets, which makes blanks and wrong splits
        // visible. The text is appended, so the file collects the calls of all passes in a test.
        QByteArray body = "{ echo \"call $#\"; for a in \"$@\"; do echo \"arg[$a]\"; done; } >> '" +
                          QFile::encodeName(calls) + "'\n";
        if (pauseSeconds > 0)
            body += "sleep " + QByteArray::number(pauseSeconds) + "\n";
        // The empty loop leaves the last argument in "last". With fewer than two arguments nothing
        // is written, since the only argument could be the source itself. The output is written
        // before the exit, so a converter with a failing status leaves an output file too.
        body += "for last; do :; done\n[ $# -ge 2 ] && echo converted > \"$last\"\n";
        body += "exit " + QByteArray::number(status) + "\n";
        return writeScript(path, body);
    }

    // Has to be called before the window is constructed, which is when the stored values are read
    // into the form. The limit of 5 days is what keeps a file aged 30 days out of the table.
    void storeSettings(const QString& commandTemplate, const QString& ext = QStringLiteral("wiff"))
    {
        QSettings s(QStringLiteral("folvan"), QStringLiteral("folvan Settings"));
        s.setValue(QStringLiteral("sourceFolder"), src);
        s.setValue(QStringLiteral("destFolder"), dst);
        s.setValue(QStringLiteral("extention"), ext);
        s.setValue(QStringLiteral("convertCommand"), commandTemplate);
        s.setValue(QStringLiteral("maxDayDiff"), 5);
        s.sync();
    }

    // Keeps a program path with blanks together when the template is split. Quotes inside the path
    // are not escaped.
    static QString quoted(const QString& path) { return QLatin1Char('"') + path + QLatin1Char('"'); }

    // Rows of the table: file name to (converted, size).
    static QMap<QString, QPair<int, qint64>> rows(MainWindow& w)
    {
        // Reads through the window's own connection, so it needs an open database. For a name
        // without a row, value() on the result gives (0, 0); comparing the size as well therefore
        // also proves that the row exists.
        QMap<QString, QPair<int, qint64>> out;
        QSqlQuery q(w.database);
        EXPECT_TRUE(q.exec(QStringLiteral("select filename, fileConverted, fileSize from datafiles")))
            << q.lastError().text().toStdString();
        while (q.next())
            out.insert(q.value(0).toString(), {q.value(1).toInt(), q.value(2).toLongLong()});
        return out;
    }

    static QString log(MainWindow& w) { return w.ui->logWidget->toPlainText(); }

    int callCount() const
    {
        // Argument lines start with "arg[", so the anchored pattern counts just the header line
        // that the script writes for each call.
        return int(watchertest::readText(calls).count(QRegularExpression(QStringLiteral("^call "),
                                                                          QRegularExpression::MultilineOption)));
    }

    // Column 2 of a row holds the full path. When no row has the path, nothing is selected and no
    // failure is reported here.
    static void selectInTree(MainWindow& w, const QString& path)
    {
        for (int i = 0; i < w.ui->treeWidget->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = w.ui->treeWidget->topLevelItem(i);
            if (item->text(2) == path)
                item->setSelected(true);
        }
    }
};

}  // namespace

TEST_F(WatcherWindowTest, FirstStartWritesTheDefaults)
{
    // Nothing was stored before, so the constructor has to fall back to its defaults for each
    // value.
    MainWindow w;
    EXPECT_EQ(w.ui->extentionEdit->text(), QStringLiteral("wiff"));
    EXPECT_EQ(w.ui->sourceFolderEdit->text(), QStringLiteral("C:/Analyst Data/Projects/Metabolomics/"));
    EXPECT_EQ(w.ui->destFolderEdit->text(), QStringLiteral("Y:/Metabolomics/Data/"));
    EXPECT_EQ(w.ui->commandEdit->text(), QStringLiteral("mzWiff.exe --mzXML \"%1\" \"%2\" "));
    EXPECT_EQ(w.ui->dayDiffBox->value(), 5);
    EXPECT_EQ(w.pos(), QPoint(200, 200));
    EXPECT_EQ(w.size(), QSize(400, 400));

    // The window is still open here: its defaults are already in the store, but its position is
    // not.
    QSettings s(QStringLiteral("folvan"), QStringLiteral("folvan Settings"));
    EXPECT_EQ(s.value(QStringLiteral("maxDayDiff")).toInt(), 5);
    EXPECT_FALSE(s.contains(QStringLiteral("pos")));
    EXPECT_FALSE(s.contains(QStringLiteral("geometry")));
    // The default folders do not exist here: the form read says so and runs no pass.
    EXPECT_TRUE(log(w).contains(QStringLiteral("Source Path doesn't exists")));
    EXPECT_TRUE(log(w).contains(QStringLiteral("Staring monitoring service.")));
    EXPECT_EQ(w.ui->monitorDial->styleSheet(), QStringLiteral("background: green;"));
    EXPECT_TRUE(w.ui->progressBar->isHidden());
    // The table lives in the data folder, which is created when missing.
    const QString db = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                       QStringLiteral("/folvaner.db");
    // Also proves that the redirection in SetUp works. Otherwise the tests would use the database
    // of the user who runs them.
    EXPECT_TRUE(db.startsWith(tmp.path()));
    EXPECT_TRUE(QFile::exists(db));
    EXPECT_TRUE(log(w).contains(QStringLiteral("Using Datababase: ") + db));
}

TEST_F(WatcherWindowTest, FormRoundTripsTheSettings)
{
    {
        QSettings s(QStringLiteral("folvan"), QStringLiteral("folvan Settings"));
        // A present key keeps its value, also an empty one.
        s.setValue(QStringLiteral("convertCommand"), QString());
        s.sync();
    }
    {
        // The inner block destroys this window before the next one is built, so the second can
        // learn the values only from what was stored. The missing extention key still gets its
        // default, unlike the empty command.
        MainWindow w;
        EXPECT_EQ(w.ui->commandEdit->text(), QString());
        EXPECT_EQ(w.ui->extentionEdit->text(), QStringLiteral("wiff"));
        w.ui->sourceFolderEdit->setText(src);
        w.ui->destFolderEdit->setText(dst);
        w.ui->commandEdit->setText(QStringLiteral("conv \"%1\" \"%2\""));
        w.ui->extentionEdit->setText(QStringLiteral("raw"));
        w.ui->dayDiffBox->setValue(7);  // also runs a form read
        w.getFormValues();
        w.move(120, 130);
        w.close();
    }
    MainWindow again;
    EXPECT_EQ(again.ui->sourceFolderEdit->text(), src);
    EXPECT_EQ(again.ui->destFolderEdit->text(), dst);
    EXPECT_EQ(again.ui->commandEdit->text(), QStringLiteral("conv \"%1\" \"%2\""));
    EXPECT_EQ(again.ui->extentionEdit->text(), QStringLiteral("raw"));
    EXPECT_EQ(again.ui->dayDiffBox->value(), 7);
    EXPECT_EQ(again.maxDayDiff, 7u);
    EXPECT_EQ(again.pos(), QPoint(120, 130));
}

TEST_F(WatcherWindowTest, LogLinesCarryTheTimeOfDay)
{
    MainWindow w;
    w.ui->logWidget->clear();
    // The three line breaks put the stamp on a line of its own, followed by two empty lines and
    // the text. That makes the stamp the fourth line from the end.
    w.setStatus(QStringLiteral("\n\n\nProcessing <b>x</b>.wiff"));
    const QStringList lines = log(w).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 4);
    const QString& stamp = lines.at(lines.size() - 4);
    // Hours run from 1 to 12 and no part has a leading zero: "9:5:3 pm:" matches, "09:05:03 pm:"
    // does not.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^([1-9]|1[0-2]):([0-9]|[1-5][0-9]):([0-9]|[1-5][0-9]) (am|pm):$"))
                    .match(stamp)
                    .hasMatch())
        << stamp.toStdString();
    // Text is never taken as markup.
    EXPECT_EQ(lines.last(), QStringLiteral("Processing <b>x</b>.wiff"));
}

// Follows files through several passes. A new file is only recorded; it is converted in a later
// pass once its size differs from the recorded one, it is larger than the minimum and it has not
// been written for the waiting time.
TEST_F(WatcherWindowTest, PassRecordsNewFilesAndConvertsOnlyChangedOldLargeFiles)
{
    const QDateTime now = QDateTime::currentDateTime();
    QDir().mkpath(src + QStringLiteral("/batch1"));
    const QString grown = src + QStringLiteral("/a.wiff");
    const QString fresh = src + QStringLiteral("/batch1/b.wiff");
    const QString small = src + QStringLiteral("/d.WIFF");
    const QString old = src + QStringLiteral("/old.wiff");
    const QString other = src + QStringLiteral("/notes.txt");
    // Matches a LIKE pattern "%wiff%" but does not end with the ending.
    const QString lookalike = src + QStringLiteral("/batch1/x.wiff.bak");
    ASSERT_TRUE(writeFile(grown, 100));
    ASSERT_TRUE(writeFile(fresh, 100));
    // The ending in capitals shows that the scan ignores case, as this file gets a row too.
    ASSERT_TRUE(writeFile(small, 3));
    ASSERT_TRUE(writeFile(old, 100));
    ASSERT_TRUE(writeFile(other, 100));
    ASSERT_TRUE(writeFile(lookalike, 100));
    ASSERT_TRUE(setModified(old, now.addDays(-30)));

    storeSettings(quoted(fakeConverter()) + QStringLiteral(" \"%1\" \"%2\""));
    MainWindow w;
    // The constructor has already run the first pass. It recorded three files and started no
    // converter, because there was no earlier size to compare with.
    auto table = rows(w);
    EXPECT_EQ(table.size(), 3);
    EXPECT_TRUE(table.contains(grown));
    EXPECT_TRUE(table.contains(fresh));
    EXPECT_TRUE(table.contains(small));
    EXPECT_FALSE(table.contains(old));
    EXPECT_EQ(table.value(grown), qMakePair(0, qint64(100)));
    EXPECT_EQ(w.ui->treeWidget->topLevelItemCount(), 3);
    EXPECT_EQ(callCount(), 0);

    // The grown file is old enough, the fresh one was just written, the small
    // one is not larger than the minimum.
    ASSERT_TRUE(writeFile(grown, 200));
    ASSERT_TRUE(writeFile(fresh, 200));
    ASSERT_TRUE(writeFile(small, 8));
    // The times are set after the writing, since writing a file makes it new again.
    ASSERT_TRUE(setModified(grown, now.addSecs(-600)));
    ASSERT_TRUE(setModified(small, now.addSecs(-600)));
    w.ui->converter_waitTime->setValue(1);
    w.ui->minimumsFileSize->setValue(10);
    w.updateFileList();

    EXPECT_EQ(callCount(), 1);
    table = rows(w);
    // Only a converted file takes over its new size. The fresh and the small file keep the
    // recorded 100 and 3; storing 200 or 8 now would hide the change from later passes, and they
    // would not be converted.
    EXPECT_EQ(table.value(grown), qMakePair(1, qint64(200)));
    EXPECT_EQ(table.value(fresh), qMakePair(0, qint64(100)));
    EXPECT_EQ(table.value(small), qMakePair(0, qint64(3)));
    EXPECT_TRUE(QFile::exists(dst + QStringLiteral("/a.mzXML")));
    EXPECT_TRUE(log(w).contains(QStringLiteral("Processing changed file: ") + grown + QLatin1Char(' ')));
    EXPECT_TRUE(log(w).contains(QStringLiteral("Converstion done!")));

    // The tree shows the changes: +100 for the fresh file, which is yellow.
    for (int i = 0; i < w.ui->treeWidget->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = w.ui->treeWidget->topLevelItem(i);
        if (item->text(2) == fresh) {
            // Column 1 is the size on disk minus the recorded size: 200 - 100 = 100.
            EXPECT_EQ(item->text(1), QStringLiteral("100"));
            EXPECT_EQ(item->background(0).color(), QColor(Qt::yellow));
        }
    }

    // Converted at its new size: the next pass leaves it alone; the fresh file
    // is converted once it has been left alone long enough.
    ASSERT_TRUE(setModified(fresh, now.addSecs(-600)));
    w.updateFileList();
    EXPECT_EQ(callCount(), 2);
    w.updateFileList();
    EXPECT_EQ(callCount(), 2);
    table = rows(w);
    EXPECT_EQ(table.value(fresh), qMakePair(1, qint64(200)));
    EXPECT_EQ(table.value(grown), qMakePair(1, qint64(200)));
    EXPECT_TRUE(QFile::exists(dst + QStringLiteral("/batch1/b.mzXML")));

    // A converted row is green.
    for (int i = 0; i < w.ui->treeWidget->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = w.ui->treeWidget->topLevelItem(i);
        if (item->text(2) == grown) {
            EXPECT_EQ(item->background(0).color(), QColor(Qt::green));
        }
    }

    // Screenshot of the window after a pass, kept with the build as a test artefact.
    w.resize(700, 720);
    w.show();
    // Lets the pending show and resize events run before the window is drawn into the picture.
    QApplication::processEvents();
    const QString artefacts =
        QString::fromStdString((kelvratest::buildDir() / "test-artifacts").string());
    QDir().mkpath(artefacts);
    EXPECT_TRUE(w.grab().save(artefacts + QStringLiteral("/folvan-after-pass.png")));

    // Clearing empties the tree; the next pass records the files again, unconverted.
    w.clearTables();
    EXPECT_EQ(w.ui->treeWidget->topLevelItemCount(), 0);
    w.updateFileList();
    table = rows(w);
    EXPECT_EQ(table.size(), 3);
    EXPECT_EQ(table.value(grown), qMakePair(0, qint64(200)));
    EXPECT_EQ(callCount(), 2);
}

TEST_F(WatcherWindowTest, SelectedFileWithBlanksAndQuotesIsOneArgument)
{
    const QString name = QString::fromUtf8("my \"run\" 1;$(touch pwned)&µ.wiff");
    const QString path = src + QLatin1Char('/') + name;
    ASSERT_TRUE(writeFile(path, 100));
    storeSettings(quoted(fakeConverter()) + QStringLiteral(" --mzXML \"%1\" \"%2\" "));
    MainWindow w;
    ASSERT_EQ(w.ui->treeWidget->topLevelItemCount(), 1);
    selectInTree(w, path);
    // A selected file is converted on request even though it was just written and has not changed
    // since the first pass.
    w.startConversion();

    const QString expectedOut = dst + QString::fromUtf8("/my \"run\" 1;$(touch pwned)&µ.mzXML");
    // Three arguments also mean that the blank at the end of the template adds none. Passing both
    // values to one arg() call keeps text from the first from being taken as a marker for the
    // second.
    EXPECT_EQ(watchertest::readText(calls),
              QStringLiteral("call 3\narg[--mzXML]\narg[%1]\narg[%2]\n").arg(path, expectedOut));
    EXPECT_TRUE(QFile::exists(expectedOut));
    // A shell that evaluated the file name would have run the touch command in it and created this
    // file.
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));
    EXPECT_EQ(rows(w).value(path).first, 1);
    EXPECT_EQ(w.ui->runButton->text(), QStringLiteral("Update File List"));
    EXPECT_TRUE(w.ui->progressBar->isHidden());
}

TEST_F(WatcherWindowTest, FailedConversionLeavesTheFileUnconverted)
{
    const QString path = src + QStringLiteral("/s01.wiff");
    ASSERT_TRUE(writeFile(path, 100));
    struct Case {
        const char* what;
        QString commandTemplate;
        const char* message;
    } cases[] = {
        {"exit 1", quoted(fakeConverter(1)) + QStringLiteral(" \"%1\" \"%2\""),
         "Conversion failed: exit status 1"},
        {"missing program", quoted(tmp.filePath(QStringLiteral("missing"))) + QStringLiteral(" %1"),
         "Command Failed!"},
    };
    for (const Case& c : cases) {
        // Each row gets a new window, because the command is read from the store at construction.
        // Both windows use the same database file, so the second finds the row that the first one
        // left unconverted.
        storeSettings(c.commandTemplate);
        MainWindow w;
        selectInTree(w, path);
        w.startConversion();
        EXPECT_TRUE(log(w).contains(QString::fromLatin1(c.message))) << c.what;
        EXPECT_TRUE(log(w).contains(QStringLiteral("Left unconverted: ") + path)) << c.what;
        // The converter with exit status 1 has written an output file, so the status decides about
        // success and not the existence of the output.
        EXPECT_EQ(rows(w).value(path), qMakePair(0, qint64(100))) << c.what;
    }
}

TEST_F(WatcherWindowTest, OutputPathEqualToTheSourceIsRefused)
{
    // Destination and source folders are the same and so are the endings.
    const QString path = src + QStringLiteral("/run.mzXML");
    ASSERT_TRUE(writeFile(path, 100));
    {
        // Written by hand because storeSettings() sets dst as the destination, and this case needs
        // both folders to be the same.
        QSettings s(QStringLiteral("folvan"), QStringLiteral("folvan Settings"));
        s.setValue(QStringLiteral("sourceFolder"), src);
        s.setValue(QStringLiteral("destFolder"), src);
        s.setValue(QStringLiteral("extention"), QStringLiteral("mzXML"));
        s.setValue(QStringLiteral("convertCommand"), quoted(fakeConverter()) + QStringLiteral(" %1 %2"));
        s.sync();
    }
    MainWindow w;
    selectInTree(w, path);
    w.startConversion();
    EXPECT_EQ(callCount(), 0);
    EXPECT_TRUE(log(w).contains(QStringLiteral("Output path equals the source path")));
    // The fake converter would have replaced the 100 bytes with the short text "converted".
    EXPECT_EQ(watchertest::readText(path).size(), 100);
    EXPECT_EQ(rows(w).value(path).first, 0);
}

namespace {

// Calls fn once, from the event loop, as soon as ready() holds
void whenReady(QObject* context, std::function<bool()> ready, std::function<void()> fn)
{
    // The context owns the timer and also guards the connection, so nothing is called after the
    // context is destroyed. The functions are copied into the lambda because whenReady() returns
    // before they run; variables they capture by reference must still exist then.
    auto* poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, context, [poll, ready, fn] {
        if (!ready())
            return;
        // Stopping comes before fn(), which may handle events itself; another timeout would
        // otherwise call it a second time. deleteLater() is used because the timer is still
        // emitting its signal here.
        poll->stop();
        poll->deleteLater();
        fn();
    });
    poll->start(10);
}

}  // namespace

TEST_F(WatcherWindowTest, TickDuringAConversionStartsNothing)
{
    const QString path = src + QStringLiteral("/s01.wiff");
    const QString second = src + QStringLiteral("/s02.wiff");
    ASSERT_TRUE(writeFile(path, 100));
    ASSERT_TRUE(writeFile(second, 100));
    // A converter that runs until the test lets it finish
    const QString release = tmp.filePath(QStringLiteral("release"));
    // The script logs its call first and then waits for the release file. The limit of 6000 rounds
    // of 0.05 seconds, about 300 seconds, ends it even if the test never releases it.
    const QString held = writeScript(
        tmp.filePath(QStringLiteral("held.sh")),
        "echo \"call $#\" >> '" + QFile::encodeName(calls) + "'\n" +
            "i=0; while [ ! -e '" + QFile::encodeName(release) + "' ] && [ $i -lt 6000 ]; do sleep 0.05; i=$((i+1)); done\n"
            "for last; do :; done\necho converted > \"$last\"\n");
    storeSettings(quoted(held) + QStringLiteral(" \"%1\" \"%2\""));
    MainWindow w;
    // An id of 0 means that no timer runs, and the tick sent below needs the id of the running
    // one.
    ASSERT_NE(w.monitorTimerId, 0);
    selectInTree(w, path);
    bool tickSent = false;
    // The tick, a list update and a second file come while the converter runs
    whenReady(&w, [&] { return callCount() == 1; }, [&] {
        QTimerEvent tick(w.monitorTimerId);
        // sendEvent() delivers the tick at once, so the test does not wait for the real interval.
        QCoreApplication::sendEvent(&w, &tick);
        w.updateFileList();
        w.processFile(second);
        tickSent = true;
        // Comes last, so that the converter is still held during the three attempts above.
        watchertest::writeFile(release, 0);
    });
    w.startConversion();
    // Without this check the single call below would prove nothing if the attempts had never been
    // made.
    EXPECT_TRUE(tickSent);
    EXPECT_EQ(callCount(), 1);
    EXPECT_TRUE(log(w).contains(QStringLiteral("A conversion is running; not started now: ") + second));
    EXPECT_EQ(rows(w).value(path).first, 1);
    EXPECT_EQ(rows(w).value(second).first, 0);
}

TEST_F(WatcherWindowTest, CloseDuringAConversionStopsIt)
{
    const QString path = src + QStringLiteral("/s01.wiff");
    ASSERT_TRUE(writeFile(path, 100));
    // A converter that ignores the polite request: the kill ends it.
    const QString pidFile = tmp.filePath(QStringLiteral("stubborn.pid"));
    // An ignored signal stays ignored across exec, so sleep does not react to TERM either. exec
    // also keeps the process id, so the id in the file is that of the sleeping process.
    const QString stubborn = writeScript(tmp.filePath(QStringLiteral("stubborn.sh")),
                                         "trap '' TERM\necho $$ > '" + QFile::encodeName(pidFile) +
                                             "'\nexec sleep 300\n");
    storeSettings(quoted(stubborn) + QStringLiteral(" \"%1\" \"%2\""));
    MainWindow w;
    const QString dbPath = w.database.databaseName();
    selectInTree(w, path);
    bool closed = false;
    // The shell creates the file before it writes the id into it, so the size is tested and not
    // the existence. A new QFileInfo for each poll avoids a cached size.
    whenReady(&w, [&] { return QFileInfo(pidFile).size() > 0; }, [&] {
        w.close();
        closed = true;
    });
    w.startConversion();
    ASSERT_TRUE(closed);
    EXPECT_FALSE(w.converterThread->isRunning());
    EXPECT_FALSE(watchertest::processExists(pidFile)) << "the converter outlived the close";
    EXPECT_TRUE(log(w).contains(QStringLiteral("Job killed")));
    EXPECT_FALSE(w.database.isOpen());

    // The file stays unconverted.
    {
        // Uses a connection of its own, since the window has closed its database. The block
        // destroys the query and the connection object before removeDatabase(), which needs the
        // connection to be out of use.
        QSqlDatabase check = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        check.setDatabaseName(dbPath);
        ASSERT_TRUE(check.open());
        QSqlQuery q(check);
        ASSERT_TRUE(q.exec(QStringLiteral("select fileConverted from datafiles")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 0);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

TEST_F(WatcherWindowTest, TableKeepsLargeSizesAndMatchesTheSuffix)
{
    storeSettings(quoted(fakeConverter()) + QStringLiteral(" %1 %2"));
    QDir().mkpath(src + QStringLiteral("/WIFF_data"));
    const QString big = src + QStringLiteral("/big.wiff");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 3 GiB is 3221225472 bytes, above the largest signed 32-bit value 2147483647, so a size
        // cut to an int anywhere on the way into the table would show. The shift needs the qint64
        // for the same reason.
        ASSERT_TRUE(f.resize(qint64(3) << 30));  // sparse, 3 GiB
    }
    ASSERT_TRUE(writeFile(src + QStringLiteral("/WIFF_data/a.raw"), 10));
    MainWindow w;
    auto table = rows(w);
    // The file in WIFF_data gets no row: the ending is compared with the end of the file name, not
    // with the folders.
    ASSERT_EQ(table.size(), 1);
    EXPECT_EQ(table.value(big).second, qint64(3) << 30);
    EXPECT_EQ(w.recordedSizes.size(), 0);
    // Fills recordedSizes from the table; the pass in the constructor left it empty.
    w.loadFileSizes();
    EXPECT_EQ(w.recordedSizes.value(big), qint64(3) << 30);

    // Wildcards of LIKE are plain characters here: "%" matches nothing.
    w.ui->extentionEdit->setText(QStringLiteral("%"));
    w.getFormValues();
    EXPECT_EQ(w.ui->treeWidget->topLevelItemCount(), 0);
    // In a LIKE pattern the underscore stands for any one character, so "_iff" would match
    // big.wiff.
    w.ui->extentionEdit->setText(QStringLiteral("_iff"));
    w.getFormValues();
    EXPECT_EQ(w.ui->treeWidget->topLevelItemCount(), 0);
    // An empty ending matches every file (the .raw gets a row too).
    w.ui->extentionEdit->setText(QString());
    w.getFormValues();
    EXPECT_EQ(rows(w).size(), 2);
    EXPECT_EQ(w.ui->treeWidget->topLevelItemCount(), 2);

    // Marking a file that has no row changes nothing and logs nothing.
    w.clearTables();
    // Cleared after clearTables(), so that the text checked below can only come from
    // markConverted().
    w.ui->logWidget->clear();
    w.markConverted(big);
    EXPECT_EQ(rows(w).size(), 0);
    EXPECT_FALSE(log(w).contains(QStringLiteral("SQL ERROR")));
}

TEST_F(WatcherWindowTest, MonitorStartsRestartsAndStopsTheTimer)
{
    MainWindow w;
    const int first = w.monitorTimerId;
    ASSERT_NE(first, 0);
    // Changing the interval replaces the running timer. The new id is not compared with the first
    // one, as Qt may hand out a freed id again.
    w.ui->monitorTimeout->setValue(120);
    const int second = w.monitorTimerId;
    EXPECT_NE(second, 0);
    EXPECT_TRUE(log(w).contains(QStringLiteral("Staring monitoring service.") + QString::number(second)));
    // Monitoring is on after the start, so the first click turns it off and sets the id back to 0.
    w.ui->autoconvert_flag->click();
    EXPECT_EQ(w.monitorTimerId, 0);
    EXPECT_TRUE(log(w).contains(QStringLiteral("Killing minitoring service.") + QString::number(second)));
    EXPECT_EQ(w.ui->monitorDial->styleSheet(), QStringLiteral("background: white;"));
    // The largest interval does not overflow.
    w.ui->autoconvert_flag->click();
    w.ui->monitorTimeout->setValue(w.ui->monitorTimeout->maximum());
    // startTimer() returns 0 when it cannot start a timer, as with an interval that has become
    // negative through overflow.
    EXPECT_NE(w.monitorTimerId, 0);
}

TEST_F(WatcherWindowTest, UnopenableDatabaseIsReported)
{
    // A plain file where the data folder should be.
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Only the parent folder is made. With a file in the place of the data folder, neither the
    // folder nor a database below it can be created, whatever rights the user has.
    QDir().mkpath(QFileInfo(dataFolder).absolutePath());
    ASSERT_TRUE(writeFile(dataFolder, 1));
    MainWindow w;
    EXPECT_TRUE(log(w).contains(QStringLiteral("Error: cannot open the database")));
    EXPECT_TRUE(log(w).contains(QStringLiteral("Error: showDataFilesTable:")));
    EXPECT_EQ(w.ui->treeWidget->topLevelItemCount(), 0);
}

TEST_F(WatcherWindowTest, ConvertToTempFolderWritesAScratchFile)
{
    const QString path = src + QStringLiteral("/s01.wiff");
    ASSERT_TRUE(writeFile(path, 100));
    storeSettings(quoted(fakeConverter()) + QStringLiteral(" \"%1\" \"%2\""));
    MainWindow w;
    w.convertToTempFolder(path);
    ASSERT_EQ(callCount(), 1);
    // The multiline option lets $ match at the end of the log line, so the capture is the path
    // alone and not the lines after it.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("TempFile=(.*)$"), QRegularExpression::MultilineOption)
            .match(log(w));
    // Has to stop the test when there is no match, because the folder removed at the end is
    // derived from the captured path.
    ASSERT_TRUE(m.hasMatch());
    const QString scratch = m.captured(1);
    EXPECT_TRUE(scratch.startsWith(QDir::tempPath() + QStringLiteral("/tmp")));
    EXPECT_TRUE(scratch.endsWith(QStringLiteral("/s01.mzXML")));
    EXPECT_TRUE(QFile::exists(scratch));
    EXPECT_EQ(rows(w).value(path).first, 1);
    // The scratch folder lies in the system's temporary folder and not in tmp, so it is not
    // removed together with the fixture.
    QDir(QFileInfo(scratch).absolutePath()).removeRecursively();
}
