// mzCSV reader: hand-written lines for the column rules, and runs written by
// MzCsvWriter with LF and CRLF line ends.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "MzCsvWriter.h"
#include "TestPaths.h"
#include "mzSample.h"

namespace {

// The sample sits behind a unique_ptr, so its address stays the same when a Loaded is returned by
// value, and the raw Scan pointers that a test takes from it stay usable as long as the Loaded
// lives.
struct Loaded {
    std::unique_ptr<mzSample> sample = std::make_unique<mzSample>();
    std::string err;
};

Loaded loadText(const kelvratest::TempDir& dir, const std::string& text) {
    const std::string path = dir.file("run.mzCSV").string();
    // Binary mode keeps the CR and LF bytes as given on every platform. The stream is a temporary,
    // so the file is flushed and closed at the end of this statement, before the parser opens it.
    std::ofstream(path, std::ios::binary) << text;
    Loaded l;
    testing::internal::CaptureStderr();
    l.sample->parseMzCSV(path.c_str());
    l.err = testing::internal::GetCapturedStderr();
    return l;
}

TEST(mzCSVReader, ColumnRules) {
    kelvratest::TempDir dir;
    // Seven lines follow the header. Two have too few columns and are dropped, which leaves five
    // points; the first two share scan 5, so four scans come out.
    Loaded l = loadText(dir,
                        "5,30,100.5,10,1\r\n"             // the header: never data, whatever it holds
                        "5,30,100.5,10,1\r\n"             // exactly five columns
                        "5,31,101.5,20,1\r\n"             // same scan: rt of later lines not read
                        "short,line\r\n"                  // fewer than five columns: skipped
                        "6,60,150.2,30,2,300.1,+\r\n"     // MS2: precursor and product
                        "5,90,100.25,40,0,,,-SRM 1>2\r\n" // a second scan 5; polarity from column 8
                        "7,120,,50,1,,-,filter,extra\r\n" // empty m/z reads 0; columns beyond 8 ignored
                        "8\r\n");
    ASSERT_EQ(l.sample->scans.size(), 4u);
    const Scan* a = l.sample->scans[0];
    // The rt column is in seconds and Scan::rt in minutes: 30 / 60 = 0.5. Had the second line's 31
    // been taken, this would be about 0.517.
    EXPECT_FLOAT_EQ(a->rt, 0.5f);
    EXPECT_EQ(a->mslevel, 1);
    EXPECT_EQ(a->precursorMz, 0);
    EXPECT_EQ(a->polarity, 0);
    EXPECT_TRUE(a->filterLine.empty());
    EXPECT_EQ(a->mz, (std::vector<float>{100.5f, 101.5f}));
    EXPECT_EQ(a->intensity, (std::vector<float>{10, 20}));

    const Scan* b = l.sample->scans[1];
    EXPECT_EQ(b->mslevel, 2);
    EXPECT_FLOAT_EQ(b->precursorMz, 300.1f);
    // For an MS2 line the m/z column gives both the point's m/z and the product m/z.
    EXPECT_FLOAT_EQ(b->productMz, 150.2f);
    EXPECT_EQ(b->polarity, 1);
    EXPECT_EQ(b->mz, (std::vector<float>{150.2f}));

    // Scan number 5 comes back after scan 6 and opens a new scan. Lines are joined only while the
    // number stays the same from one line to the next.
    const Scan* c = l.sample->scans[2];
    EXPECT_EQ(c->mslevel, 1);  // MS level 0 reads as 1
    EXPECT_EQ(c->polarity, -1);
    EXPECT_EQ(c->filterLine, "-SRM 1>2");  // the CR is not part of it
    EXPECT_FLOAT_EQ(c->rt, 1.5f);

    const Scan* d = l.sample->scans[3];
    // The point with the empty m/z is kept, so the m/z and intensity lists stay the same length.
    EXPECT_EQ(d->mz, (std::vector<float>{0}));
    EXPECT_EQ(d->intensity, (std::vector<float>{50}));
    EXPECT_EQ(d->polarity, -1);
    EXPECT_EQ(d->filterLine, "filter");
    EXPECT_NE(l.err.find("Loading "), std::string::npos);
}

TEST(mzCSVReader, HeaderOnlyAndMissingFile) {
    kelvratest::TempDir dir;
    Loaded header = loadText(dir, "scan,rt,mz,intensity,mslevel\n");
    EXPECT_TRUE(header.sample->scans.empty());

    // loadText creates its file, so the missing path is parsed directly here. The failure shows up
    // as a message on stderr and an empty sample.
    mzSample sample;
    testing::internal::CaptureStderr();
    sample.parseMzCSV(dir.file("absent.mzCSV").string().c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(sample.scans.empty());
    EXPECT_NE(err.find("Unable to open file"), std::string::npos);
}

TEST(mzCSVReader, WrittenRunsReadBack) {
    SyntheticRunOptions options;
    options.rtEnd = 1.0;
    options.noisePoints = 5;
    const SyntheticRun run = generateSyntheticRun(options);
    for (bool crlf : {false, true}) {
        SCOPED_TRACE(crlf ? "CRLF" : "LF");
        kelvratest::TempDir dir;
        MzCsvWriterOptions o;
        o.crlf = crlf;
        const std::string path = dir.file("run.mzCSV").string();
        ASSERT_TRUE(MzCsvWriter(o).write(run, path));
        mzSample sample;
        testing::internal::CaptureStderr();
        // loadSample is given just the path, so this test also covers the way from a file name to
        // the mzCSV reader.
        sample.loadSample(path.c_str());
        testing::internal::GetCapturedStderr();
        // scans without points have no line in the file
        std::vector<const SyntheticScan*> written;
        // The pointers refer to elements of run.scans, which is const and outlives them. The list
        // lines up index by index with the scans read back.
        for (const SyntheticScan& s : run.scans)
            if (!s.mz.empty()) written.push_back(&s);
        ASSERT_EQ(sample.scans.size(), written.size());
        for (std::size_t i = 0; i < written.size(); ++i) {
            const Scan* s = sample.scans[i];
            const SyntheticScan& w = *written[i];
            // The rt passes through text in seconds and a division by 60, hence a tolerance. The
            // m/z and intensity values below must match exactly once narrowed to float, so the
            // written text has to carry enough digits.
            ASSERT_NEAR(s->rt, w.rt, 1e-5);
            ASSERT_EQ(s->mslevel, w.mslevel);
            ASSERT_EQ(s->polarity, w.polarity);
            ASSERT_FLOAT_EQ(s->precursorMz, static_cast<float>(w.precursorMz));
            ASSERT_EQ(s->filterLine, w.filterLine);
            ASSERT_EQ(s->mz.size(), w.mz.size());
            for (std::size_t k = 0; k < w.mz.size(); ++k) {
                ASSERT_EQ(s->mz[k], static_cast<float>(w.mz[k]));
                ASSERT_EQ(s->intensity[k], static_cast<float>(w.intensity[k]));
            }
        }
    }
}

}  // namespace
