#include "BackgroundThread.h"

#include "WatcherTestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMutex>
#include <QTemporaryDir>

namespace {

// Runs one command in the thread and collects its messages.
struct ConverterRun {
    BackgroundThread::Outcome outcome = BackgroundThread::NotRun;
    QStringList messages;
    qint64 elapsedMs = 0;
};

ConverterRun runCommand(const QStringList& command, int stopAfterMs = -1)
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
    QElapsedTimer clock;
    clock.start();
    thread.start();
    if (stopAfterMs >= 0) {
        thread.wait(QDeadlineTimer(stopAfterMs));
        thread.stopRequested = true;
    }
    thread.wait();
    result.elapsedMs = clock.elapsed();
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

TEST_F(BackgroundThreadTest, MissingProgramFailsToStart)
{
    const ConverterRun r = runCommand({dir.filePath(QStringLiteral("no-such-converter"))});
    EXPECT_EQ(r.outcome, BackgroundThread::FailedToStart);
    EXPECT_TRUE(r.messages.contains(QStringLiteral("Command Failed!")));
    EXPECT_LT(r.elapsedMs, 10000);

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

TEST_F(BackgroundThreadTest, StopEndsTheConverterWithinTheGracePeriod)
{
    struct Case {
        const char* name;
        QByteArray body;
    } cases[] = {
        {"sleeper.sh", "exec sleep 30\n"},
        // Ignores the polite request; the kill after the grace period ends it.
        {"stubborn.sh", "trap '' TERM\nexec sleep 30\n"},
    };
    for (const Case& c : cases) {
        const ConverterRun r = runCommand({script(c.name, c.body)}, 300);
        EXPECT_EQ(r.outcome, BackgroundThread::Stopped) << c.name;
        EXPECT_TRUE(r.messages.contains(QStringLiteral("Job killed"))) << c.name;
        EXPECT_LT(r.elapsedMs, 300 + 2 * BackgroundThread::terminateGraceMs + 1000) << c.name;
    }
}
