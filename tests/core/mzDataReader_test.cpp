// mzData reader: fixtures written by MzDataWriter in every encoding, the real
// OpenMS-converted runs (figures of tests/support/mzdata_reference.py and the
// mzXML copies of the same runs) and the malformed real file.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "MzDataWriter.h"
#include "TestPaths.h"
#include "mzSample.h"

namespace {

// Three scans: MS1, MS2 (negative, with a precursor), MS1; values that need 64 bits to be exact
SyntheticRun smallRun() {
    // The scans hold 4, 5 and 6 points at rt 1.5, 2.5 and 3.5. The differing sizes reveal a reader
    // that mixes up the arrays of neighbouring spectra, and the length mismatch test counts on
    // them.
    SyntheticRun run;
    // A bare ampersand is not allowed in XML text or attributes, so the writer has to escape it if
    // the name goes into the file.
    run.name = "small & run";
    const int levels[] = {1, 2, 1};
    for (int i = 0; i < 3; ++i) {
        SyntheticScan s;
        s.rt = 1.5f + i;
        s.mslevel = levels[i];
        s.polarity = i == 1 ? -1 : 1;
        s.precursorMz = i == 1 ? 300.123456789 : 0;
        for (int k = 0; k < 4 + i; ++k) {
            // For the first scan this gives m/z 100.123456789, 150.123456789 and so on, with
            // intensities 1000.5, 2001, 3001.5 and 4002. Adding i makes the intensities differ
            // between scans.
            s.mz.push_back(100.123456789 + 50 * k);
            s.intensity.push_back(1000.5 * (k + 1) + i);
        }
        run.scans.push_back(s);
    }
    return run;
}

struct Loaded {
    std::unique_ptr<mzSample> sample = std::make_unique<mzSample>();
    std::string err;
};

// Calls parseMzData directly, so the choice of reader by file name plays no part. Stderr is
// captured around the parse alone and kept in err, where tests look for messages or for their
// absence.
Loaded load(const std::string& path) {
    Loaded l;
    testing::internal::CaptureStderr();
    l.sample->parseMzData(path.c_str());
    l.err = testing::internal::GetCapturedStderr();
    return l;
}

TEST(mzDataReader, EncodingTable) {
    struct Case {
        const char* name;
        int precision;
        bool bigEndian;
        MzDataWriterOptions::RtUnit unit;
    };
    // Both precisions are crossed with both byte orders. The time units ride along: little-endian
    // rows use minutes, and the big-endian rows use the two spellings of seconds.
    const Case cases[] = {
        {"32-bit little, minutes", 32, false, MzDataWriterOptions::TimeInMinutes},
        {"64-bit little, minutes", 64, false, MzDataWriterOptions::TimeInMinutes},
        {"32-bit big, TimeInSeconds", 32, true, MzDataWriterOptions::TimeInSeconds},
        {"64-bit big, Time In Seconds", 64, true, MzDataWriterOptions::TimeInSecondsSpaced},
    };
    const SyntheticRun run = smallRun();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kelvratest::TempDir dir;
        MzDataWriterOptions o;
        o.precision = c.precision;
        o.bigEndian = c.bigEndian;
        o.rtUnit = c.unit;
        const std::string path = dir.file("run.mzData").string();
        ASSERT_TRUE(MzDataWriter(o).write(run, path));
        Loaded l = load(path);
        ASSERT_EQ(l.sample->scans.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            const Scan* s = l.sample->scans[i];
            const SyntheticScan& w = run.scans[i];
            // Scans are numbered by their position from 0.
            EXPECT_EQ(s->scannum, static_cast<int>(i));
            EXPECT_EQ(s->mslevel, w.mslevel);
            EXPECT_EQ(s->polarity, w.polarity);
            // The same minutes are expected whichever unit the file used, so values stored in
            // seconds must be divided by 60 on reading.
            EXPECT_NEAR(s->rt, w.rt, 1e-6);
            EXPECT_EQ(s->precursorMz, 0);  // the precursor list is not read
            ASSERT_EQ(s->mz.size(), w.mz.size());
            ASSERT_EQ(s->intensity.size(), w.intensity.size());
            for (std::size_t k = 0; k < w.mz.size(); ++k) {
                // Both precisions must end at the same float. A 32-bit file holds the value
                // already narrowed, while a 64-bit one is narrowed on reading. A wrong byte order
                // or element width would give quite different numbers, so exact comparison is
                // fitting.
                EXPECT_EQ(s->mz[k], static_cast<float>(w.mz[k]));
                EXPECT_EQ(s->intensity[k], static_cast<float>(w.intensity[k]));
            }
        }
        // Arrays of equal length must not set off the reader's own message, the one the length
        // mismatch test expects. Other output on stderr is allowed.
        EXPECT_EQ(l.err.find("parseMzData"), std::string::npos) << l.err;
    }
}

TEST(mzDataReader, LengthMismatchIsTruncated) {
    kelvratest::TempDir dir;
    MzDataWriterOptions o;
    // Each spectrum is written with one intensity fewer than its m/z values: 4 and 3, 5 and 4, 6
    // and 5.
    o.droppedIntensities = 1;
    const std::string path = dir.file("short.mzData").string();
    ASSERT_TRUE(MzDataWriter(o).write(smallRun(), path));
    Loaded l = load(path);
    ASSERT_EQ(l.sample->scans.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Both lists are cut to the shorter length, giving 3, 4 and 5 points, so code that walks
        // them with one index stays in range.
        EXPECT_EQ(l.sample->scans[i]->mz.size(), 3 + i);
        EXPECT_EQ(l.sample->scans[i]->intensity.size(), 3 + i);
    }
    EXPECT_NE(l.err.find("parseMzData: spectrum 1 has 4 m/z and 3 intensity values; keeping 3"), std::string::npos)
        << l.err;
}

TEST(mzDataReader, AbsentPrecisionAndPolarity) {
    kelvratest::TempDir dir;
    MzDataWriterOptions o;
    o.writePrecision = false;
    o.writePolarity = false;
    const std::string path = dir.file("bare.mzData").string();
    ASSERT_TRUE(MzDataWriter(o).write(smallRun(), path));
    Loaded l = load(path);
    ASSERT_EQ(l.sample->scans.size(), 3u);
    // Without a precision the width of the encoded numbers is unknown, so the points are left out
    // but the scans themselves stay. A polarity that the file does not give reads as 0.
    for (const Scan* s : l.sample->scans) {
        EXPECT_TRUE(s->mz.empty());
        EXPECT_TRUE(s->intensity.empty());
        EXPECT_EQ(s->polarity, 0);
    }
}

TEST(mzDataReader, HandWrittenParameters) {
    // Parameter names compared over their leading characters, a later one
    // overriding an earlier one, msLevel 0 read as 1, no spectrumList at all
    kelvratest::TempDir dir;
    const std::string path = dir.file("hand.mzData").string();
    // Neither spectrum has data arrays, so only the parameters are under test. The first gives 90
    // seconds under an upper-case name, which is 90 / 60 = 1.5 minutes. The second first gives 30
    // seconds, or 0.5 minutes, and then 2.25 minutes under a name with an extra trailing X; the
    // later one wins.
    std::ofstream(path) << R"(<mzData><spectrumList>
<spectrum id="1"><spectrumDesc><spectrumSettings><spectrumInstrument msLevel="0">
<cvParam name="TIME IN SECONDS" value="90"/><cvParam name="Polarity" value="Negative"/>
</spectrumInstrument></spectrumSettings></spectrumDesc></spectrum>
<spectrum id="2"><spectrumDesc><spectrumSettings><spectrumInstrument msLevel="2">
<cvParam name="TimeInSeconds" value="30"/><cvParam name="TimeInMinutesX" value="2.25"/>
<cvParam name="polarity" value="positive"/>
</spectrumInstrument></spectrumSettings></spectrumDesc></spectrum>
</spectrumList></mzData>)";
    Loaded l = load(path);
    ASSERT_EQ(l.sample->scans.size(), 2u);
    EXPECT_FLOAT_EQ(l.sample->scans[0]->rt, 1.5f);
    EXPECT_EQ(l.sample->scans[0]->mslevel, 1);
    EXPECT_EQ(l.sample->scans[0]->polarity, -1);
    EXPECT_FLOAT_EQ(l.sample->scans[1]->rt, 2.25f);
    EXPECT_EQ(l.sample->scans[1]->mslevel, 2);
    EXPECT_EQ(l.sample->scans[1]->polarity, 1);

    const std::string empty = dir.file("empty.mzData").string();
    std::ofstream(empty) << "<mzData><description/></mzData>";
    Loaded e = load(empty);
    EXPECT_TRUE(e.sample->scans.empty());
    // A document without spectra is valid input and not an error, so stderr must stay completely
    // empty.
    EXPECT_EQ(e.err, "");
}

TEST(mzDataReader, MalformedRealFileLoadsNothing) {
    KELVRA_REQUIRE_SHARED_DATA();
    const auto path = kelvratest::sharedFile("cheminfo-mzparsers/tiny.mzData.xml");
    ASSERT_FALSE(path.empty());
    Loaded l = load(path.string());
    // Malformed XML is rejected as a whole: no scans from the part before the error are kept, and
    // the message names the full path so that a user can tell which file failed.
    EXPECT_TRUE(l.sample->scans.empty());
    EXPECT_NE(l.err.find("Failed to load " + path.string()), std::string::npos);
}

TEST(mzDataReader, RealRuns) {
    KELVRA_REQUIRE_SHARED_DATA();
    // Figures of tests/support/mzdata_reference.py
    struct Figures {
        const char* path;
        const char* mzxml;  // the same run as mzXML
        // Here points is the total over all spectra, while first and last are the point counts of
        // the first and the last spectrum.
        std::size_t spectra, ms1, points, first, last;
        // Retention times are in minutes, as in Scan::rt.
        double rtFirst, rtLast, intensitySum;
    };
    // In MM14 all 112 spectra are MS1. DOM_b has 87 MS1 spectra out of 521, so it is the row that
    // shows whether MS levels are told apart.
    const Figures files[] = {
        {"openms-converted/MM14.mzData", "openms-converted/MM14.mzXML", 112, 112, 160930, 1378, 1473, 4.50556667,
         5.12796667, 11233830},
        {"openms-converted/DOM_b.mzData", "mzmine/DOM_b.mzXML", 521, 87, 250821, 269, 41, 7.23453333, 8.98603333,
         38031521083.727173},
    };
    for (const Figures& f : files) {
        SCOPED_TRACE(f.path);
        const auto path = kelvratest::sharedFile(f.path);
        ASSERT_FALSE(path.empty());
        mzSample sample;
        testing::internal::CaptureStderr();
        sample.loadSample(path.string().c_str());
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(sample.scans.size(), f.spectra);
        std::size_t points = 0, ms1 = 0;
        // The sum is kept in double. At 3.8e10 neighbouring floats are 4096 apart, so a float sum
        // would lose the smaller intensities.
        double sum = 0;
        for (const Scan* s : sample.scans) {
            points += s->mz.size();
            ms1 += s->mslevel == 1;
            for (float v : s->intensity) sum += v;
            EXPECT_EQ(s->polarity, 1);
        }
        EXPECT_EQ(points, f.points);
        EXPECT_EQ(ms1, f.ms1);
        // The tolerance is relative: about 0.011 for MM14 and about 38 for DOM_b.
        EXPECT_NEAR(sum, f.intensitySum, 1e-9 * f.intensitySum);
        EXPECT_EQ(sample.scans.front()->mz.size(), f.first);
        EXPECT_EQ(sample.scans.back()->mz.size(), f.last);
        EXPECT_NEAR(sample.scans.front()->rt, f.rtFirst, 1e-5);
        EXPECT_NEAR(sample.scans.back()->rt, f.rtLast, 1e-5);

        // Cross-reader check: the mzXML copy has the same scans and rts
        const auto other = kelvratest::sharedFile(f.mzxml);
        ASSERT_FALSE(other.empty());
        mzSample copy;
        testing::internal::CaptureStderr();
        copy.loadSample(other.string().c_str());
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(copy.scans.size(), sample.scans.size());
        // Retention time, MS level and point count are compared scan by scan, but not the m/z and
        // intensity values. The rt tolerance is ten times wider than the one above, as the two
        // files store their times separately.
        for (std::size_t i = 0; i < copy.scans.size(); ++i) {
            ASSERT_NEAR(copy.scans[i]->rt, sample.scans[i]->rt, 1e-4) << i;
            ASSERT_EQ(copy.scans[i]->mslevel, sample.scans[i]->mslevel) << i;
            ASSERT_EQ(copy.scans[i]->mz.size(), sample.scans[i]->mz.size()) << i;
        }
    }
}

}  // namespace
