#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

// The converter thread: runs one converter process per start and reports every
// step through statusChanged, which the window logs.
class BackgroundThread : public QThread {
    Q_OBJECT
public:
    // How the last run ended.
    enum Outcome { NotRun, Done, FailedToStart, Failed, Stopped };

    explicit BackgroundThread(QObject* parent = nullptr);
    ~BackgroundThread() override;

    // Set by the GUI thread (stopConversion, close); read by the converter thread.
    std::atomic_bool stopRequested{false};
    // Program and arguments of the next run; written only while the thread is idle.
    QStringList command;

    // Outcome of the last finished run.
    Outcome outcome() const { return static_cast<Outcome>(lastOutcome.load()); }

    // Milliseconds between a polite termination request and a kill.
    static constexpr int terminateGraceMs = 3000;
    // Converter output logged per run at most; the rest is read and dropped.
    static constexpr int maxLoggedOutputBytes = 64 * 1024;

signals:
    void statusChanged(QString status);

protected:
    void run() override;

private:
    void forwardOutput(const QByteArray& chunk, bool flush);

    std::atomic_int lastOutcome{NotRun};
    QByteArray pendingLine;
    int loggedBytes = 0;
    bool truncatedNoted = false;
};
