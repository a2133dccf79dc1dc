/*
 * Checks how file names are sorted into samples, projects, peak tables and others, and how paths
 * are handed to the core readers. The kind comes from the name's ending alone. Command line
 * arguments are sorted by that kind without asking whether the files exist, while opened files
 * must also be present on disk.
 */
#include "FileDispatch.h"

#include "GuiTest.h"

#include "MzXmlWriter.h"
#include "SyntheticRun.h"
#include "mzSample.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace orbel;

namespace {

// Turns the kind into text, so a failed comparison prints a readable word instead of an enum
// value.
const char* kindName(FileKind kind)
{
    switch (kind) {
    case FileKind::Sample:
        return "sample";
    case FileKind::Project:
        return "project";
    case FileKind::Peaks:
        return "peaks";
    case FileKind::Other:
        break;
    }
    return "other";
}

// Creates an empty file (and its folders) below dir; returns its path.
QString touch(const QTemporaryDir& dir, const QString& relative)
{
    const QString path = dir.filePath(relative);
    // Opening a file for writing does not create missing folders, so they have to be made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.close();
    return path;
}

}  // namespace

TEST(FileDispatch, KindComesFromTheFileNamesEnding)
{
    // Case does not matter, and only the end of the name counts: a.kelvra.bak is no project. A
    // plain .xml is not a sample, but the double ending .mzData.xml is.
    struct Case {
        const char* path;
        const char* kind;
    } cases[] = {
        {"A.KELVRA", "project"},
        {"/data/study/run.kelvra", "project"},
        {"a.kelvra.bak", "other"},
        {"x.mzXML", "sample"},
        {"x.MZCSV", "sample"},
        {"x.cdf", "sample"},
        {"x.nc", "sample"},
        {"run7.NC", "sample"},
        {".nc", "sample"},
        {"x.netCDF", "sample"},
        {"x.mzData", "sample"},
        {"x.mzData.xml", "sample"},
        {"x.xml", "other"},
        {"x.mzPeaks", "peaks"},
        {"X.MZPEAKS", "peaks"},
        // Folder names never decide.
        {"/data/mzData/study.kelvra", "project"},
        {"/data/mzData/groups.mzPeaks", "peaks"},
        {"/data/mzData/notes.txt", "other"},
        {"/data/run.mzXML/notes.txt", "other"},
        {"/data/runs.nc/study.kelvra", "project"},
        // An ending without a dot is no suffix.
        {"sync", "other"},
        {"runmzXML", "other"},
        {"", "other"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(kindName(fileKind(QString::fromUtf8(c.path))), c.kind) << c.path;
}

TEST(FileDispatch, CommandLineKeepsProjectsAndSamplesInOrder)
{
    // The first argument is the program itself and is skipped, even though its name here ends like
    // a project. The peaks file, the unknown endings and the option -h end up in neither list.
    const QStringList arguments = {"/usr/bin/orbel.kelvra", "x.mzXML", "A.KELVRA", "a.kelvra.bak", "x.MZCSV",
                                   "x.xml",  "groups.mzPeaks", "x.cdf", "/data/mzData/p.kelvra", "x.nc", "-h"};
    const CommandLineFiles files = dispatchCommandLine(arguments);
    EXPECT_EQ(files.projects, (QStringList{"A.KELVRA", "/data/mzData/p.kelvra"}));
    EXPECT_EQ(files.samples, (QStringList{"x.mzXML", "x.MZCSV", "x.cdf", "x.nc"}));

    const CommandLineFiles none = dispatchCommandLine({"orbel"});
    EXPECT_TRUE(none.projects.isEmpty());
    EXPECT_TRUE(none.samples.isEmpty());
    // An empty list has no program name to skip and must still work.
    EXPECT_TRUE(dispatchCommandLine({}).samples.isEmpty());
}

TEST(FileDispatch, OpenedFilesAreSortedAndMissingOnesDropped)
{
    QTemporaryDir dir;
    const QString sample1 = touch(dir, "b.mzXML");
    const QString project = touch(dir, "mzData/study.kelvra");
    const QString peaks = touch(dir, "mzData/groups.mzPeaks");
    const QString sample2 = touch(dir, "mzData/run.mzData.xml");
    const QString other = touch(dir, "mzData/readme.txt");
    const QString missing = dir.filePath("gone.mzXML");
    // A folder whose name ends like a sample. It exists, but it is not a file and must be dropped.
    QDir().mkpath(dir.filePath("folder.mzXML"));
    // The kinds are mixed on purpose: sample1 and sample2 stand at opposite ends of the input and
    // must keep their order in the result.
    const OpenedFiles sorted =
        sortOpenedFiles({sample1, missing, project, other, peaks, dir.filePath("folder.mzXML"), sample2});
    EXPECT_EQ(sorted.samples, (QStringList{sample1, sample2}));
    EXPECT_EQ(sorted.projects, QStringList{project});
    EXPECT_EQ(sorted.peaks, QStringList{peaks});
}

TEST(FileDispatch, NonAsciiPathsReachTheCoreReaders)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Proben ä"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/Glukose-β 1.mzXML");
    // The core takes paths as UTF-8 bytes. The space, the umlaut and the Greek letter must all
    // survive the conversion.
    ASSERT_EQ(corePath(path), path.toUtf8().toStdString());

    SyntheticRunOptions options;
    options.rtEnd = 1.0;
    options.ms2Every = 0;
    const SyntheticRun run = generateSyntheticRun(options);
    ASSERT_TRUE(MzXmlWriter().write(run, corePath(path)));
    // Qt must find the file under the original name, which shows that the writer did not create it
    // under a garbled one.
    ASSERT_TRUE(QFile::exists(path));

    mzSample sample;
    // Keeps the reader's messages out of the test output. Each capture has to be ended by
    // GetCapturedStderr before another one can start.
    testing::internal::CaptureStderr();
    sample.loadSample(corePath(path).c_str());
    testing::internal::GetCapturedStderr();
    // An equal scan count shows that the file was really opened and read.
    EXPECT_EQ(sample.scans.size(), run.scans.size());
}
