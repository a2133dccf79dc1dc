// Movie frames of the pathway animation and their encoding by an outside program.
#include "GuiTest.h"
#include "MetaboliteNode.h"
#include "MovieRecorder.h"
#include "PathwayWidget.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// An encoder stand-in: records its arguments, one a line, and writes the
// movie file named by its last argument
QString fakeEncoder(const kelvratest::TempDir& dir, int exitCode = 0)
{
    const std::filesystem::path script = dir.file("fake-encoder.sh");
    kelvratest::writeFile(script, "#!/bin/sh\n"
                                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                      dir.file("args.txt").string() +
                                      "\"\n"
                                      "for last in \"$@\"; do :; done\n"
                                      "echo movie > \"$last\"\n"
                                      "echo 'encoder says hello' >&2\n"
                                      "exit " +
                                      std::to_string(exitCode) + "\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return QString::fromStdString(script.string());
}

QImage frame(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::blue);
    return image;
}

}  // namespace

TEST(MovieRecorder, FramesAreNamedByThousandthsInAPrivateFolder)
{
    EXPECT_EQ(MovieRecorder::frameName(0.5), "video_000500.png");
    EXPECT_EQ(MovieRecorder::frameName(0.01), "video_000010.png");
    EXPECT_EQ(MovieRecorder::frameName(1), "video_001000.png");
    MovieRecorder one, two;
    ASSERT_TRUE(one.saveFrame(frame(20, 10), 0.25));
    ASSERT_TRUE(two.saveFrame(frame(20, 10), 0.25));
    EXPECT_NE(one.folder(), two.folder());
    EXPECT_TRUE(one.folder().startsWith(QDir::tempPath()));
    EXPECT_EQ(one.frames(), QStringList{"video_000250.png"});
    const QString folder = one.folder();
    one.clear();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(two.frames().size() == 1);
    // the frame size is capped, the aspect kept
    ASSERT_TRUE(one.saveFrame(frame(MovieRecorder::kMaxFrameSide * 2, 100), 0));
    const QImage saved(QDir(one.folder()).filePath(one.frames().first()));
    EXPECT_EQ(saved.size(), QSize(MovieRecorder::kMaxFrameSide, 50));
}

TEST(MovieRecorder, TheEncoderGetsAnArgumentListAndTheFramesGoAfterwards)
{
    kelvratest::TempDir dir;
    MovieRecorder recorder;
    recorder.encoderProgram = fakeEncoder(dir);
    for (double f : {0.0, 0.5, 1.0})
        ASSERT_TRUE(recorder.saveFrame(frame(16, 16), f));
    const QString folder = recorder.folder();
    // a movie name with blanks and quotes stays one argument
    const QString movie = QString::fromStdString(dir.file("my \"movie\" $HOME.avi").string());
    const MovieRecorder::Result result = recorder.encode(movie);
    EXPECT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.errorLog.trimmed(), "encoder says hello");
    EXPECT_EQ(kelvratest::readFile(dir.file("args.txt")),
              "mf://" + QDir(folder).filePath("video_*.png").toStdString() +
                  "\n-mf\nfps=10\n-lavcopts\nvcodec=msmpeg4v2:vbitrate=800\n-ovc\nlavc\n-o\n" + movie.toStdString() +
                  "\n");
    EXPECT_TRUE(QFileInfo::exists(movie));
    EXPECT_TRUE(recorder.frames().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(MovieRecorder, FailuresAreReportedAsFailures)
{
    kelvratest::TempDir dir;
    const QString movie = QString::fromStdString(dir.file("m.avi").string());
    MovieRecorder recorder;
    // nothing recorded: no process
    recorder.encoderProgram = fakeEncoder(dir);
    EXPECT_FALSE(recorder.encode(movie).ok);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.file("args.txt").string())));

    ASSERT_TRUE(recorder.saveFrame(frame(8, 8), 0));
    recorder.encoderProgram = QString::fromStdString(dir.file("no-such-encoder").string());
    MovieRecorder::Result missing = recorder.encode(movie);
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.message.isEmpty());
    EXPECT_EQ(recorder.frames().size(), 1);  // kept for another try

    recorder.encoderProgram = fakeEncoder(dir, 3);
    const MovieRecorder::Result failed = recorder.encode(movie);
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.message.contains("3")) << failed.message.toStdString();
}

// Little-endian 32-bit number at `at` of the file's bytes
static quint32 word32(const std::string& bytes, size_t at)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return v;
}

// The encoder the program finds on the PATH (the test set-up installs it)
// turns eleven frames into an AVI movie of eleven 64x48 frames.
TEST(MovieRecorder, RealEncoderMakesAMovie)
{
    const QString mencoder = QStandardPaths::findExecutable(QStringLiteral("mencoder"));
    if (mencoder.isEmpty()) {
        if (std::getenv("CI"))
            FAIL() << "mencoder is not installed: the test set-up installs it";
        GTEST_SKIP() << "mencoder is not installed";
    }
    kelvratest::TempDir dir;
    MovieRecorder recorder;
    for (int i = 0; i <= 10; ++i) {
        QImage image = frame(64, 48);
        image.fill(QColor(i * 20, 0, 255 - i * 20));
        ASSERT_TRUE(recorder.saveFrame(image, i / 10.0));
    }
    const QString movie = QString::fromStdString(dir.file("movie.avi").string());
    const MovieRecorder::Result result = recorder.encode(movie);
    ASSERT_TRUE(result.ok) << result.message.toStdString() << "\n" << result.errorLog.toStdString();
    const std::string bytes = kelvratest::readFile(dir.file("movie.avi"));
    ASSERT_GT(bytes.size(), 1000u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 4), "AVI ");
    EXPECT_EQ(word32(bytes, 4) + 8, bytes.size());
    // The main AVI header: frame count, then (after streams and buffer size) width and height
    const size_t avih = bytes.find("avih");
    ASSERT_NE(avih, std::string::npos);
    ASSERT_LT(avih + 48, bytes.size());
    EXPECT_EQ(word32(bytes, avih + 8 + 16), 11u);
    EXPECT_EQ(word32(bytes, avih + 8 + 32), 64u);
    EXPECT_EQ(word32(bytes, avih + 8 + 36), 48u);
    // Every frame was handed over and the frames are gone
    EXPECT_TRUE(recorder.frames().isEmpty());
}

// While recording, every animation step leaves one frame; starting again
// drops the frames of the run before
TEST(MovieRecorder, RecordingAnAnimationSavesAFramePerStep)
{
    kelvratest::TempDir dir;
    PathwayWidget map(nullptr);
    MetaboliteNode* n = map.addCompound("a", nullptr);
    n->show();
    n->concentrations = {10, 20, 30, 40};
    map.setupAnimationMatrix();
    map.setEncodeVideo(true);
    for (float f : {0.01f, 0.02f, 0.25f, 0.25f})
        map.showAnimationStep(f);
    EXPECT_EQ(map.movieRecorder().frames(),
              QStringList({"video_000010.png", "video_000020.png", "video_000250.png"}));
    map.clearVideoFrames();
    EXPECT_TRUE(map.movieRecorder().frames().isEmpty());

    map.showAnimationStep(0.5f);
    map.movieRecorder().encoderProgram = fakeEncoder(dir);
    EXPECT_TRUE(map.encodeMovie(QString::fromStdString(dir.file("out.wmv").string())));
    EXPECT_FALSE(map.encodeVideo);  // the next animation records nothing
}
