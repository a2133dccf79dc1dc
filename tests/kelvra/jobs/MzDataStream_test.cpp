// The workbench's streaming mzData reader: fixtures of MzDataWriter and the
// real files of the shared data folder give the scans of the core's reader.
#include "MzDataStream.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "MzDataWriter.h"
#include "SyntheticRun.h"
#include "TestPaths.h"
#include "mzSample.h"

namespace {

// Four scans: MS1, MS2 (negative), MS1 and one written with MS level 0.
SyntheticRun smallRun() {
    // Scan i gets 3 + i points, that is 3, 4, 5 and 6, so scans that are swapped or merged show up
    // in the sizes. The m/z values have more digits than a float holds, so the tests compare them
    // after a cast to float.
    SyntheticRun run;
    run.name = "small";
    const int levels[] = {1, 2, 1, 0};
    for (int i = 0; i < 4; ++i) {
        SyntheticScan s;
        s.rt = 1.5f + i;
        s.mslevel = levels[i];
        s.polarity = i == 1 ? -1 : 1;
        for (int k = 0; k < 3 + i; ++k) {
            s.mz.push_back(100.123456789 + 50 * k);
            s.intensity.push_back(1000.5 * (k + 1) + i);
        }
        run.scans.push_back(s);
    }
    return run;
}

// Everything one load leaves behind, kept together so that a test can check the sample, the error
// text, the messages and the progress calls of the same run. A null sample means that the load
// failed.
struct Streamed {
    std::unique_ptr<mzSample> sample;
    QString error;
    std::string err;  // what the reader wrote
    std::vector<std::pair<int, int>> progress;
};

// The capture has to be closed before returning, since GoogleTest allows one stderr capture at a
// time and the next load opens its own. The callback appends in call order, so progress also
// records the sequence of the steps.
Streamed stream(const std::string& path) {
    Streamed s;
    testing::internal::CaptureStderr();
    s.sample = loadMzData(QString::fromStdString(path), &s.error,
                          [&](int step, int total) { s.progress.emplace_back(step, total); });
    s.err = testing::internal::GetCapturedStderr();
    return s;
}

// The reference for the streaming reader. What loadSample writes to stderr is captured and
// dropped, and its outcome is not checked here: callers that depend on a successful load look at
// the scans themselves.
std::unique_ptr<mzSample> loadWithCore(const std::string& path) {
    auto sample = std::make_unique<mzSample>();
    testing::internal::CaptureStderr();
    sample->loadSample(path.c_str());
    testing::internal::GetCapturedStderr();
    return sample;
}

// Returns void because the fatal ASSERT macros need it. Equal scan counts are required first, as
// the loop indexes both lists by the same i. Points are compared exactly, while the retention time
// may differ by a few units in the last place of a float.
void expectSameScans(const mzSample& streamed, const mzSample& core) {
    ASSERT_EQ(streamed.scans.size(), core.scans.size());
    for (std::size_t i = 0; i < core.scans.size(); ++i) {
        SCOPED_TRACE("scan " + std::to_string(i));
        const Scan* a = streamed.scans[i];
        const Scan* b = core.scans[i];
        EXPECT_EQ(a->scannum, b->scannum);
        EXPECT_EQ(a->mslevel, b->mslevel);
        EXPECT_EQ(a->polarity, b->polarity);
        EXPECT_FLOAT_EQ(a->rt, b->rt);
        EXPECT_EQ(a->mz, b->mz);
        EXPECT_EQ(a->intensity, b->intensity);
        // Stops after the first scan that differs, so that a long real file does not flood the
        // log. HasFailure covers the whole running test, so an earlier failure also ends the loop
        // after one scan.
        if (testing::Test::HasFailure()) return;
    }
}

// Writes the same run in several encodings and expects the same scans from each. What the file
// cannot carry has a fixed result: without a polarity attribute the scan reads 0.
TEST(MzDataStream, WriterFixturesGiveTheScansWritten) {
    struct Case {
        const char* name;
        int precision;
        bool bigEndian;
        MzDataWriterOptions::RtUnit unit;
        bool polarity;
    };
    const Case cases[] = {
        {"32-bit, minutes", 32, false, MzDataWriterOptions::TimeInMinutes, true},
        {"64-bit, TimeInSeconds", 64, false, MzDataWriterOptions::TimeInSeconds, true},
        {"32-bit big-endian, Time In Seconds", 32, true, MzDataWriterOptions::TimeInSecondsSpaced, true},
        {"64-bit, no polarity", 64, false, MzDataWriterOptions::TimeInMinutes, false},
    };
    const SyntheticRun run = smallRun();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kelvratest::TempDir dir;
        MzDataWriterOptions o;
        o.precision = c.precision;
        o.bigEndian = c.bigEndian;
        o.rtUnit = c.unit;
        o.writePolarity = c.polarity;
        const std::string path = dir.file("run.mzData").string();
        ASSERT_TRUE(MzDataWriter(o).write(run, path));
        Streamed s = stream(path);
        ASSERT_TRUE(s.sample) << s.error.toStdString();
        ASSERT_EQ(s.sample->scans.size(), run.scans.size());
        for (std::size_t i = 0; i < run.scans.size(); ++i) {
            const Scan* scan = s.sample->scans[i];
            const SyntheticScan& w = run.scans[i];
            EXPECT_EQ(scan->scannum, static_cast<int>(i));
            // The scan written with level 0 comes back as level 1: max(0, 1) = 1, while levels 1
            // and 2 stay as they are.
            EXPECT_EQ(scan->mslevel, std::max(w.mslevel, 1));
            EXPECT_EQ(scan->polarity, c.polarity ? w.polarity : 0);
            // Times come back in minutes whatever unit was written, so 1.5 min stored as 90 s must
            // read 1.5 again; the tolerance covers the rounding of that conversion.
            EXPECT_NEAR(scan->rt, w.rt, 1e-5);
            ASSERT_EQ(scan->mz.size(), w.mz.size());
            ASSERT_EQ(scan->intensity.size(), w.intensity.size());
            for (std::size_t k = 0; k < w.mz.size(); ++k) {
                EXPECT_EQ(scan->mz[k], static_cast<float>(w.mz[k]));
                EXPECT_EQ(scan->intensity[k], static_cast<float>(w.intensity[k]));
            }
            // Holds for the MS2 scan too, as smallRun gives it no precursor.
            EXPECT_EQ(scan->precursorMz, 0);
        }
        expectSameScans(*s.sample, *loadWithCore(path));
        // one progress step per spectrum, never reaching the end
        const std::vector<std::pair<int, int>> steps = {{1, 110}, {2, 110}, {3, 110}, {4, 110}};
        EXPECT_EQ(s.progress, steps);
    }
}

TEST(MzDataStream, ArraysThatCannotBeReadAreSkippedOrCut) {
    struct Case {
        const char* name;
        MzDataWriterOptions options;
        const char* message;  // written by the reader; the points kept per scan follow
        // How many points each scan loses against what was written; not used when noPoints is set.
        std::size_t keptBelowWritten;
        bool noPoints;
    };
    MzDataWriterOptions noPrecision;
    noPrecision.writePrecision = false;
    MzDataWriterOptions shortIntensities;
    shortIntensities.droppedIntensities = 1;
    const Case cases[] = {
        {"no precision", noPrecision, "no precision given", 0, true},
        {"one intensity short", shortIntensities, "intensity values; keeping", 1, false},
    };
    const SyntheticRun run = smallRun();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kelvratest::TempDir dir;
        const std::string path = dir.file("run.mzData").string();
        ASSERT_TRUE(MzDataWriter(c.options).write(run, path));
        Streamed s = stream(path);
        ASSERT_TRUE(s.sample) << s.error.toStdString();
        EXPECT_NE(s.err.find(c.message), std::string::npos) << s.err;
        ASSERT_EQ(s.sample->scans.size(), run.scans.size());
        for (std::size_t i = 0; i < run.scans.size(); ++i) {
            const Scan* scan = s.sample->scans[i];
            // With one intensity dropped, the first scan keeps 3 - 1 = 2 points and the last 6 - 1
            // = 5. The m/z array is cut to the same length, so the two arrays stay parallel.
            const std::size_t expected = c.noPoints ? 0 : run.scans[i].mz.size() - c.keptBelowWritten;
            EXPECT_EQ(scan->mz.size(), expected);
            EXPECT_EQ(scan->intensity.size(), expected);
        }
    }
}

TEST(MzDataStream, PrecisionsOtherThan32Or64BitsAreSkipped) {
    const std::string text = MzDataWriter().toString(smallRun());
    for (const char* precision : {"precision=\"16\"", "precision=\"0\"", "precision=\"48\"", "precision=\"x\""}) {
        SCOPED_TRACE(precision);
        std::string changed = text;
        // The search text is 14 characters long, hence the 14 in replace. Some replacements are
        // shorter, but the search resumes one past the start of the replaced text, so no later
        // match is skipped; as no replacement contains the search text, the loop ends. Only the
        // attribute changes, the encoded values stay as written.
        for (std::size_t at = changed.find("precision=\"32\""); at != std::string::npos;
             at = changed.find("precision=\"32\"", at + 1))
            changed.replace(at, 14, precision);
        kelvratest::TempDir dir;
        const std::string path = dir.file("run.mzData").string();
        kelvratest::writeFile(path, changed);
        Streamed s = stream(path);
        ASSERT_TRUE(s.sample) << s.error.toStdString();
        EXPECT_NE(s.err.find("array skipped"), std::string::npos) << s.err;
        // The scans themselves remain; just their points are missing.
        for (const Scan* scan : s.sample->scans) EXPECT_EQ(scan->mz.size(), 0u);
    }
}

TEST(MzDataStream, LineBreaksInTheBase64TextAddNoPoints) {
    std::string text = MzDataWriter(MzDataWriterOptions{64}).toString(smallRun());
    // break every array's text after each 8 characters, as writers that wrap at 76 do
    std::string wrapped;
    std::size_t from = 0;
    // Copies the text through to wrapped piece by piece: what lies before an array goes over
    // unchanged, the array's own text in chunks. from marks how far the copy has come.
    for (std::size_t at = text.find("<data"); at != std::string::npos; at = text.find("<data", from)) {
        const std::size_t open = text.find('>', at) + 1;
        const std::size_t close = text.find("</data>", open);
        wrapped += text.substr(from, open - from);
        // The last chunk is limited to close - k, so the end tag is not drawn into it: 20
        // characters become 8, 8 and 4, each followed by a line break, a tab and a blank.
        for (std::size_t k = open; k < close; k += 8) wrapped += text.substr(k, std::min<std::size_t>(8, close - k)) + "\n\t ";
        // Stays before the end tag, which the next round or the final append copies.
        from = close;
    }
    wrapped += text.substr(from);
    // Were no array found, the text would pass through unwrapped and the test would prove nothing.
    ASSERT_NE(wrapped.size(), text.size());
    kelvratest::TempDir dir;
    const std::string path = dir.file("run.mzData").string();
    kelvratest::writeFile(path, wrapped);
    Streamed s = stream(path);
    ASSERT_TRUE(s.sample) << s.error.toStdString();
    const SyntheticRun written = smallRun();
    ASSERT_EQ(s.sample->scans.size(), written.scans.size());
    for (std::size_t i = 0; i < written.scans.size(); ++i) {
        ASSERT_EQ(s.sample->scans[i]->mz.size(), written.scans[i].mz.size());
        // The last point is the telling one: white space counted as data would shift or lengthen
        // the end of the array.
        EXPECT_EQ(s.sample->scans[i]->mz.back(), static_cast<float>(written.scans[i].mz.back()));
    }
}

TEST(MzDataStream, ScansAscendInRetentionTime) {
    SyntheticRunOptions o;
    o.rtStart = 1.0;
    o.rtEnd = 2.0;
    o.ms2Every = 1;
    const SyntheticRun run = converterLayout(generateSyntheticRun(o));
    kelvratest::TempDir dir;
    const std::string path = dir.file("run.mzData").string();
    ASSERT_TRUE(MzDataWriter().write(run, path));
    Streamed s = stream(path);
    ASSERT_TRUE(s.sample) << s.error.toStdString();
    ASSERT_EQ(s.sample->scans.size(), run.scans.size());
    // The message proves that the file really was out of order; otherwise the checks below would
    // hold without any sorting.
    EXPECT_NE(s.err.find("sorted by rt"), std::string::npos) << s.err;
    for (std::size_t i = 0; i < s.sample->scans.size(); ++i) {
        // Numbers follow the sorted position, not the place in the file.
        EXPECT_EQ(s.sample->scans[i]->scannum, static_cast<int>(i));
        if (i) {
            EXPECT_LE(s.sample->scans[i - 1]->rt, s.sample->scans[i]->rt);
        }
    }
    expectSameScans(*s.sample, *loadWithCore(path));
}

TEST(MzDataStream, FailuresNameTheFileAndTheReason) {
    const std::string text = MzDataWriter().toString(smallRun());
    struct Case {
        const char* name;
        std::string content;  // null content: no file at all
        bool exists;
        const char* reason;
    };
    const Case cases[] = {
        {"missing.mzData", "", false, "No such file"},
        {"truncated.mzData", text.substr(0, text.rfind("<intenArrayBinary>")), true, "line"},
        {"nospectrum.mzData", "<mzData version=\"1.05\"><spectrumList count=\"0\"/></mzData>", true, "no spectrum"},
        {"garbage.mzData", "this is no mzData file", true, "line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kelvratest::TempDir dir;
        const std::string path = dir.file(c.name).string();
        if (c.exists) kelvratest::writeFile(path, c.content);
        Streamed s = stream(path);
        EXPECT_FALSE(s.sample);
        // The path comes first in the message, so a user who loads several files can tell which
        // one failed.
        EXPECT_TRUE(s.error.startsWith(QString::fromStdString(path))) << s.error.toStdString();
        EXPECT_TRUE(s.error.contains(QLatin1String(c.reason), Qt::CaseInsensitive)) << s.error.toStdString();
    }
}

TEST(MzDataStream, RealFilesGiveTheScansOfTheCoreReader) {
    KELVRA_REQUIRE_SHARED_DATA();
    for (const char* name : {"openms-converted/MM14.mzData", "openms-converted/DOM_b.mzData"}) {
        SCOPED_TRACE(name);
        const std::string path = kelvratest::sharedFile(name).string();
        ASSERT_FALSE(path.empty());
        std::unique_ptr<mzSample> core = loadWithCore(path);
        // Two empty samples would compare equal, so the core must have read something before the
        // comparison means anything.
        ASSERT_FALSE(core->scans.empty()) << core->loadError;
        Streamed s = stream(path);
        ASSERT_TRUE(s.sample) << s.error.toStdString();
        expectSameScans(*s.sample, *core);
    }
}

// The real file whose last spectrum's end tag is cut: refused as a whole, as
// the core refuses it, rather than passed off as a run of two spectra.
TEST(MzDataStream, RealTruncatedFileIsRefused) {
    KELVRA_REQUIRE_SHARED_DATA();
    const std::string path = kelvratest::sharedFile("cheminfo-mzparsers/tiny.mzData.xml").string();
    ASSERT_FALSE(path.empty());
    // Pins the core's refusal first, so that the streaming reader is held to behaviour that is
    // checked here as well.
    EXPECT_TRUE(loadWithCore(path)->scans.empty());
    Streamed s = stream(path);
    EXPECT_FALSE(s.sample);
    EXPECT_TRUE(s.error.startsWith(QString::fromStdString(path))) << s.error.toStdString();
    EXPECT_TRUE(s.error.contains(QLatin1String("line 139"))) << s.error.toStdString();
}

}  // namespace
