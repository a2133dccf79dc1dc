/*
 * Stores animation frames as numbered PNG files and has an outside encoder turn them into a movie.
 * The temporary folder is the recording's whole state: saveFrame opens it on demand, encode reads
 * from it, and clear deletes it. Encoding blocks the caller until the program ends or its time
 * runs out.
 */
#include "MovieRecorder.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

// Defined here, where QTemporaryDir is a complete type, because the unique_ptr member needs that
// to delete it.
MovieRecorder::MovieRecorder() = default;
MovieRecorder::~MovieRecorder() = default;

QString MovieRecorder::frameName(double fraction)
{
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    // 0.5 gives video_000500.png. Zero padding makes name order equal animation order. Fractions
    // that round to the same thousandth, such as 0.1231 and 0.1234, share a name, and the later
    // frame replaces the earlier.
    const int thousandths = static_cast<int>(std::lround(clamped * 1000));
    return QStringLiteral("video_%1.png").arg(thousandths, 6, 10, QLatin1Char('0'));
}

QStringList MovieRecorder::encoderArguments(const QString& folder, const QString& movieFile)
{
    // No shell expands the asterisk; the encoder receives the pattern as it is. Each list entry is
    // one argument, so paths with spaces need no quoting.
    return {QStringLiteral("mf://") + QDir(folder).filePath(QStringLiteral("video_*.png")),
            QStringLiteral("-mf"),
            QStringLiteral("fps=%1").arg(kFramesPerSecond),
            QStringLiteral("-lavcopts"),
            QStringLiteral("vcodec=msmpeg4v2:vbitrate=800"),
            QStringLiteral("-ovc"),
            QStringLiteral("lavc"),
            QStringLiteral("-o"),
            movieFile};
}

bool MovieRecorder::saveFrame(const QImage& frame, double fraction)
{
    if (frame.isNull())
        return false;
    if (!dir_) {
        dir_ = std::make_unique<QTemporaryDir>(QDir(QDir::tempPath()).filePath(QStringLiteral("kelvra-movie-XXXXXX")));
        if (!dir_->isValid()) {
            // Dropping the invalid folder lets the next call try again.
            dir_.reset();
            return false;
        }
    }
    QImage scaled = frame;
    // The longer side decides: 8192 by 2048 becomes 4096 by 1024.
    if (frame.width() > kMaxFrameSide || frame.height() > kMaxFrameSide)
        scaled = frame.scaled(kMaxFrameSide, kMaxFrameSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return scaled.save(QDir(dir_->path()).filePath(frameName(fraction)), "PNG");
}

QStringList MovieRecorder::frames() const
{
    if (!dir_)
        return {};
    return QDir(dir_->path()).entryList({QStringLiteral("video_*.png")}, QDir::Files, QDir::Name);
}

QString MovieRecorder::folder() const
{
    return dir_ ? dir_->path() : QString();
}

void MovieRecorder::clear()
{
    // Destroying the QTemporaryDir also removes the folder and its PNG files from disk.
    dir_.reset();
}

MovieRecorder::Result MovieRecorder::encode(const QString& movieFile)
{
    Result result;
    if (frames().isEmpty()) {
        result.message = QObject::tr("No movie frames were recorded");
        return result;
    }
    const QString program = encoderProgram.isEmpty()
                                ? QStandardPaths::findExecutable(QStringLiteral("mencoder"))
                                : encoderProgram;
    if (program.isEmpty()) {
        result.message = QObject::tr("No movie encoder found: install mencoder to save movies");
        return result;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(encoderArguments(folder(), movieFile));
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(30000)) {
        result.message = QObject::tr("The movie encoder %1 could not be started: %2").arg(program, process.errorString());
        return result;
    }
    // On a timeout the frames are kept, as they are when the encoder is missing or cannot start,
    // so encoding can be tried again.
    if (!process.waitForFinished(encodeTimeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        result.errorLog = QString::fromLocal8Bit(process.readAllStandardError());
        result.message = QObject::tr("The movie encoder did not finish in time and was stopped");
        return result;
    }
    result.errorLog = QString::fromLocal8Bit(process.readAllStandardError());
    // Safe only once the process has ended, since it reads the PNG files. From here on the frames
    // are gone even if encoding failed.
    clear();
    // Both tests are needed, because the exit code means nothing after a crash.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        result.message = QObject::tr("The movie encoder failed (exit code %1)").arg(process.exitCode());
        return result;
    }
    if (!QFileInfo::exists(movieFile)) {
        result.message = QObject::tr("The movie encoder wrote no file %1").arg(movieFile);
        return result;
    }
    result.ok = true;
    result.message = QObject::tr("Movie saved to %1").arg(movieFile);
    return result;
}
