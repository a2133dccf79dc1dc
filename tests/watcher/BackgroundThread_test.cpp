#include "BackgroundThread.h"

#include "WatcherTestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>

namespace {

// Runs one command in the thread and collects its messages.
struct ConverterRun {
    BackgroundThread::Outcome outcome = BackgroundThread::NotRun;
    QStringList messages;
};

// Stops the run once the file exists (the converter writes it when it is
// running); an empty path runs the command to its end.
ConverterRun runCommand(const QStringList& command, const QString& stopOnceExists = QString())
{
    BackgroundThread thread;
    QMutex mutex;
    ConverterRun result;
    QObject::connect(
        &thread, &BackgroundThread::statusChanged, &thread,
        [&](const QString& m) {
            QMutexLocker lock(&mutex);
            result.messages << m;
        },
        Qt::DirectConnection);
    thread.command = command;
    thread.start();
    if (!stopOnceExists.isEmpty()) {
        while (!QFileInfo(stopOnceExists).size() && !thread.isFinished())
            QThread::msleep(10);
        thread.stopRequested = true;
    }
    thread.wait();
    result.outcome = thread.outcome();
    return result;
}

class BackgroundThreadTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString script(const char* name, const QByteArray& body)
    {
        return watchertest::writeScript(dir.filePath(QString::fromLatin1(name)), body);
    }
};

}  // namespace

TEST_F(BackgroundThreadTest, ReportsTheOutcomeOfTheConverter)
{
    struct Case {
        const char* name;
        QByteArray body;
        BackgroundThread::Outcome outcome;
        const char* message;
    } cases[] = {
        {"ok.sh", "echo converting \"$1\"\nexit 0\n", BackgroundThread::Done, "Converstion done!"},
        {"fail.sh", "echo broken >&2\nexit 3\n", BackgroundThread::Failed,
         "Conversion failed: exit status 3"},
        {"crash.sh", "kill -SEGV $$\n", BackgroundThread::Failed,
         "Conversion failed: the converter crashed"},
    };
    for (const Case& c : cases) {
        const ConverterRun r = runCommand({script(c.name, c.body), QStringLiteral("a b")});
        EXPECT_EQ(r.outcome, c.outcome) << c.name;
        ASSERT_FALSE(r.messages.isEmpty()) << c.name;
        EXPECT_TRUE(r.messages.first().startsWith(QStringLiteral("Runing "))) << c.name;
        EXPECT_TRUE(r.messages.last().startsWith(QString::fromLatin1(c.message)))
            << c.name << ": " << r.messages.join(QLatin1Char('|')).toStdString();
    }
    // The converter's own output reaches the log, stderr included.
    const ConverterRun ok = runCommand({script("ok2.sh", "echo converting \"$1\"\n"), QStringLiteral("x y")});
    EXPECT_TRUE(ok.messages.contains(QStringLiteral("converting x y")));
    const ConverterRun fail = runCommand({script("fail2.sh", "echo broken >&2\nexit 1\n")});
    EXPECT_TRUE(fail.messages.contains(QStringLiteral("broken")));
}

// A program that does not exist fails at once with the system's reason,
// not by waiting out the start time-out.
TEST_F(BackgroundThreadTest, MissingProgramFailsToStart)
{
    const ConverterRun r = runCommand({dir.filePath(QStringLiteral("no-such-converter"))});
    EXPECT_EQ(r.outcome, BackgroundThread::FailedToStart);
    ASSERT_EQ(r.messages.size(), 3) << r.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(r.messages[0].startsWith(QStringLiteral("Runing ")));
    EXPECT_EQ(r.messages[1], QStringLiteral("Command Failed!"));
    EXPECT_TRUE(r.messages[2].startsWith(QStringLiteral("The converter did not start: ")));
    EXPECT_TRUE(r.messages[2].contains(QStringLiteral("No such file"))) << r.messages[2].toStdString();
    EXPECT_FALSE(r.messages[2].contains(QStringLiteral("timed out"))) << r.messages[2].toStdString();

    const ConverterRun empty = runCommand({});
    EXPECT_EQ(empty.outcome, BackgroundThread::FailedToStart);
}

TEST_F(BackgroundThreadTest, ChattyConverterDoesNotHang)
{
    // About 24 MB of output, far beyond a pipe's buffer.
    const ConverterRun r = runCommand(
        {script("chatty.sh", "i=0\nwhile [ $i -lt 12 ]; do head -c 2000000 /dev/zero | tr '\\0' 'x'; "
                             "echo; i=$((i+1)); done\nexit 0\n")});
    EXPECT_EQ(r.outcome, BackgroundThread::Done);
    qint64 logged = 0;
    for (const QString& m : r.messages)
        logged += m.size();
    // The log keeps a bounded part of the output.
    EXPECT_LT(logged, 4 * BackgroundThread::maxLoggedOutputBytes);
    EXPECT_TRUE(r.messages.contains(QStringLiteral("(further converter output not shown)")));
}

// A stop asked for while the converter runs is seen: the converter, polite or
// not (the kill after the grace period ends one that ignores the request),
// is gone when the thread ends, long before it would have ended by itself.
TEST_F(BackgroundThreadTest, StopEndsTheConverter)
{
    struct Case {
        const char* name;
        QByteArray trap;
    } cases[] = {
        {"sleeper.sh", ""},
        {"stubborn.sh", "trap '' TERM\n"},
    };
    for (const Case& c : cases) {
        const QString pidFile = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".pid"));
        // The pid is written once the trap is set, just before the sleep takes the shell's place
        const QByteArray body = c.trap + "echo $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 300\n";
        const ConverterRun r = runCommand({script(c.name, body)}, pidFile);
        EXPECT_EQ(r.outcome, BackgroundThread::Stopped) << c.name;
        ASSERT_FALSE(r.messages.isEmpty()) << c.name;
        EXPECT_TRUE(r.messages.first().startsWith(QStringLiteral("Runing "))) << c.name;
        EXPECT_EQ(r.messages.last(), QStringLiteral("Job killed")) << c.name;
        EXPECT_FALSE(watchertest::processExists(pidFile)) << c.name << ": the converter outlived the stop";
    }
}
