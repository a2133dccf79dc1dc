#pragma once

// Frames of an animation and their encoding into a movie by an outside
// encoder program. Every recording has a private temporary folder of its own;
// the encoder is started with an argument list (no shell) and waited for
// within a bound.

#include <QString>
#include <QStringList>

#include <memory>

class QImage;
class QTemporaryDir;

class MovieRecorder {
public:
    // Frames larger than this on either side are scaled down, keeping the aspect
    static constexpr int kMaxFrameSide = 4096;
    static constexpr int kFramesPerSecond = 10;

    struct Result {
        bool ok = false;
        QString message;   // for the user
        QString errorLog;  // the encoder's standard error
    };

    MovieRecorder();
    ~MovieRecorder();
    MovieRecorder(const MovieRecorder&) = delete;
    MovieRecorder& operator=(const MovieRecorder&) = delete;

    // Program that encodes; empty: "mencoder" found on the PATH
    QString encoderProgram;
    // Longest wait for the encoder to end, in milliseconds
    int encodeTimeoutMs = 10 * 60 * 1000;

    // Name of the frame of an animation fraction: thousandths, six digits
    static QString frameName(double fraction);
    // Arguments of the encoder for the frames of folder into movieFile
    static QStringList encoderArguments(const QString& folder, const QString& movieFile);

    // Saves one frame as PNG; starts a new recording folder when none is open
    bool saveFrame(const QImage& frame, double fraction);
    // Frames of the current recording, by name
    QStringList frames() const;
    QString folder() const;
    // Drops the current recording and its frames
    void clear();
    // Runs the encoder over the frames; the frames are dropped once it has ended
    Result encode(const QString& movieFile);

private:
    std::unique_ptr<QTemporaryDir> dir_;
};
