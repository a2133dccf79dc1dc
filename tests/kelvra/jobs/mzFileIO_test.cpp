// The sample loader's one-file load: the names and flags it sets and the
// files it refuses.
#include "mzFileIO.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "FileDispatch.h"
#include "GuiTest.h"
#include "MzDataWriter.h"
#include "MzXmlWriter.h"
#include "SyntheticRun.h"
#include "mzSample.h"

namespace {

SyntheticRun shortRun()
{
    SyntheticRunOptions options;
    options.rtEnd = 1.0;
    options.ms2Every = 0;
    return generateSyntheticRun(options);
}

}  // namespace

TEST(mzFileIO, LoadSampleNamesTheSampleAndMarksBlanks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // One run serves all four cases, so they differ only in file name and format, and the scan
    // count checked below has the same expected value each time.
    const SyntheticRun run = shortRun();
    const struct {
        const char* file;
        const char* name;
        bool blank;
    } cases[] = {
        {"run7.mzXML", "run7", false},
        {"Blank_02.mzXML", "Blank_02", true},
        {"stream.mzData", "stream", false},
        {"stream2.mzdata.xml", "stream2", false},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.file));
        // Ignoring case lets both stream.mzData and stream2.mzdata.xml pick the mzData writer; the
        // two .mzXML names fall to the other one.
        const bool mzData = path.contains(QLatin1String("mzdata"), Qt::CaseInsensitive);
        ASSERT_TRUE(mzData ? MzDataWriter().write(run, orbel::corePath(path))
                           : MzXmlWriter().write(run, orbel::corePath(path)));
        // The load runs directly on the test's thread. The temporary loader is gone after this
        // statement, so the sample has to outlive it, and the test owns and frees it.
        std::unique_ptr<mzSample> sample(mzFileIO(nullptr).loadSample(path));
        ASSERT_TRUE(sample) << c.file;
        EXPECT_EQ(sample->sampleName, c.name);
        EXPECT_EQ(sample->isBlank, c.blank) << c.file;
        EXPECT_EQ(sample->fileName, orbel::corePath(path));
        EXPECT_EQ(sample->scans.size(), run.scans.size()) << c.file;
        EXPECT_GT(sample->maxRt, sample->minRt) << c.file;
    }
}

TEST(mzFileIO, LoadSampleRefusesMissingAndEmptyFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(mzFileIO(nullptr).loadSample(dir.filePath(QStringLiteral("absent.mzXML"))), nullptr);

    const QString empty = dir.filePath(QStringLiteral("empty.mzXML"));
    QFile file(empty);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file exists and its XML is well formed but holds no scan, so the refusal has to come
    // from the content.
    file.write("<mzXML><msRun></msRun></mzXML>");
    // Closing flushes the buffered text, so the loader reads these elements and not a file of zero
    // bytes.
    file.close();
    EXPECT_EQ(mzFileIO(nullptr).loadSample(empty), nullptr);
}

TEST(mzFileIO, SampleNameDropsFolderAndSampleExtensions)
{
    // Extensions match in any case and may repeat: g.mzCSV.mzCSV gives g. Text after a known one
    // goes too, as in h.xml.bak, while f.txt stays whole. Only a forward slash ends a folder, so
    // the backslash path keeps its folders.
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/data/a/run1.mzXML", "run1"},
        {"b.mzCSV", "b"},
        {"c.CDF", "c"},
        {"/data/run/Liver_01.mzXML", "Liver_01"},
        {"/d/QC3.mzdata.xml", "QC3"},
        {"/d/s9.cdf", "s9"},
        {"/d/t.mzCSV", "t"},
        {"/d/u.mzxml", "u"},
        {"/d/ko15.CDF", "ko15"},
        {"d.mzdata.xml", "d"},
        {"e.raw", "e"},
        {"f.txt", "f.txt"},
        {"g.mzCSV.mzCSV", "g"},
        {"h.xml.bak", "h"},
        {"C:\\runs\\k2.mzXML", "C:\\runs\\k2"},
        {"/d/.mzXML", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mzFileIO::sampleNameOf(QLatin1String(c.path)), QLatin1String(c.name)) << c.path;
}
