/*
 * Runs one converter process per thread start and turns its output and result into statusChanged
 * messages. run() starts the program, then loops over short waits, passing whatever was read to
 * forwardOutput(), which cuts it into lines and counts the bytes logged. The loop ends when the
 * process exits or stopRequested is set, and lastOutcome then tells how the run went. command has
 * to be set before the thread starts.
 */
#include "BackgroundThread.h"

#include "ConverterCommand.h"

#include <QElapsedTimer>
#include <QProcess>

BackgroundThread::BackgroundThread(QObject* parent) : QThread(parent) {}

BackgroundThread::~BackgroundThread()
{
    // A QThread must not be destroyed while it runs, so this asks the loop to stop and blocks
    // until run() has returned.
    stopRequested = true;
    wait();
}

// Sends the converter's output to the log line by line, up to a fixed amount per
// run, so a chatty converter neither blocks on a full pipe nor floods the log.
void BackgroundThread::forwardOutput(const QByteArray& chunk, bool flush)
{
    if (truncatedNoted)
        return;  // past the limit the output is only drained
    pendingLine += chunk;
    qsizetype start = 0;
    for (;;) {
        qsizetype nl = pendingLine.indexOf('\n', start);
        const bool last = nl < 0;
        if (last && !flush)
            break;
        // On a flush, the text after the last newline counts as a line too.
        if (last)
            nl = pendingLine.size();
        QByteArray line = pendingLine.mid(start, nl - start);
        while (line.endsWith('\r'))
            line.chop(1);
        start = nl + 1;
        if (!line.trimmed().isEmpty()) {
            // With 65000 bytes logged, room is 536: a 600-byte line is cut to 536, the total
            // reaches 65536 and the closing note is sent once.
            const int room = maxLoggedOutputBytes - loggedBytes;
            if (room > 0) {
                if (line.size() > room)
                    line.truncate(room);
                loggedBytes += int(line.size());
                emit statusChanged(QString::fromLocal8Bit(line));
            }
            if (loggedBytes >= maxLoggedOutputBytes && !truncatedNoted) {
                truncatedNoted = true;
                emit statusChanged(QStringLiteral("(further converter output not shown)"));
            }
        }
        if (last)
            break;
    }
    // After a flush start is one past the end, hence the qMin; otherwise the unfinished line stays
    // for the next chunk.
    pendingLine.remove(0, qMin(start, pendingLine.size()));
    // A line without an end never grows without bound.
    if (pendingLine.size() > maxLoggedOutputBytes)
        forwardOutput(QByteArray(), true);
}

void BackgroundThread::run()
{
    // The object is reused between runs, so leftovers of the previous one are cleared first.
    lastOutcome = NotRun;
    pendingLine.clear();
    loggedBytes = 0;
    truncatedNoted = false;

    if (command.isEmpty()) {
        emit statusChanged(QStringLiteral("Command Failed! The converter command is empty"));
        lastOutcome = FailedToStart;
        return;
    }

    // Created here rather than as a member, so the process belongs to the converter thread, which
    // does the waiting.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProgram(command.first());
    process.setArguments(command.mid(1));
    process.start(QIODevice::ReadWrite);

    emit statusChanged(QStringLiteral("Runing ") + folvan::displayCommand(command));

    if (!process.waitForStarted(30000)) {
        emit statusChanged(QStringLiteral("Command Failed!"));
        emit statusChanged(QStringLiteral("The converter did not start: ") + process.errorString());
        process.kill();
        lastOutcome = FailedToStart;
        return;
    }
    // The converter gets no input; a program that reads it sees the end at once.
    process.closeWriteChannel();

    QElapsedTimer sinceNote;
    sinceNote.start();
    for (;;) {
        // Short waits keep a stop (also from closing the window) prompt.
        const bool finished = process.waitForFinished(100);
        forwardOutput(process.readAll(), finished);
        // waitForFinished() also returns false for a process that has already ended, so the state
        // is checked as well.
        if (finished || process.state() == QProcess::NotRunning) {
            forwardOutput(process.readAll(), true);
            if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
                emit statusChanged(QStringLiteral("Converstion done!"));
                lastOutcome = Done;
            } else if (process.exitStatus() == QProcess::CrashExit) {
                emit statusChanged(QStringLiteral("Conversion failed: the converter crashed (") +
                                   process.errorString() + QLatin1Char(')'));
                lastOutcome = Failed;
            } else {
                emit statusChanged(QStringLiteral("Conversion failed: exit status ") +
                                   QString::number(process.exitCode()));
                lastOutcome = Failed;
            }
            return;
        }
        // Tested after the exit check, so a converter that ended during the wait still reports its
        // own result.
        if (stopRequested) {
            process.terminate();
            // A stop can take up to two grace periods of 3 seconds, one after terminate() and one
            // after kill().
            if (!process.waitForFinished(terminateGraceMs)) {
                process.kill();
                process.waitForFinished(terminateGraceMs);
            }
            forwardOutput(process.readAll(), true);
            emit statusChanged(QStringLiteral("Job killed"));
            stopRequested = false;
            lastOutcome = Stopped;
            return;
        }
        if (sinceNote.elapsed() >= 30000) {
            emit statusChanged(QStringLiteral("Running conversion"));
            sinceNote.restart();
        }
    }
}
