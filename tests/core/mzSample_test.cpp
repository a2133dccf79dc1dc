/*
 * Checks the sample object that the readers fill: its defaults, the choice of reader from a path,
 * and the work done on its list of scans. Most tests build a sample in memory through the addScan
 * helper and then call one operation, such as the range calculation, the SRM index or the sort by
 * rt; only the blank test writes and loads files. A scan's number is its position in the list, so
 * operations that reorder scans must also renumber them and update what refers to positions. The
 * scan filters are static members of mzSample and shared by all samples, so a test that changes
 * them must put them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>

#include "MzXmlWriter.h"
#include "SyntheticRun.h"
#include "TestPaths.h"
#include "mzSample.h"

namespace {

// The points are filled in before sample.addScan because the filters run during that call; points
// set later would escape them. The returned pointer stays usable, so tests can go on to set fields
// such as filterLine or look at the filtered result.
Scan* addScan(mzSample& sample, float rt, int mslevel, std::vector<float> mz = {}, std::vector<float> in = {}) {
    Scan* s = new Scan(&sample, 99, mslevel, rt, 0, 1);
    s->mz = std::move(mz);
    s->intensity = std::move(in);
    sample.addScan(s);
    return s;
}

// Resets the class-wide filters when a test ends.
struct FilterGuard {
    // A destructor also runs when a failed ASSERT leaves the test early. The values must match
    // those in the Defaults test, which would otherwise depend on the order in which tests run.
    ~FilterGuard() {
        mzSample::filter_centroidScans = false;
        mzSample::filter_intensityQuantile = 0;
        mzSample::filter_minIntensity = -1;
    }
};

TEST(mzSample, Defaults) {
    mzSample s;
    EXPECT_TRUE(s.isSelected);
    EXPECT_FALSE(s.isBlank);
    EXPECT_EQ(s.setName, "A");
    EXPECT_EQ(s.normalizationConstant, 1.0f);
    EXPECT_EQ(s.color[3], 1.0f);
    EXPECT_EQ(s.sampleOrder, 0);
    EXPECT_FALSE(mzSample::filter_centroidScans);
    EXPECT_EQ(mzSample::filter_intensityQuantile, 0);
    EXPECT_EQ(mzSample::filter_minIntensity, -1);
}

TEST(mzSample, ReaderChoice) {
    // The suffix is compared without regard to case and decides first. Only when it is unknown is
    // the rest of the path searched for a format name, and mzData is the last resort.
    struct Case {
        const char* path;
        const char* reader;
    } cases[] = {
        {"C:/data/Blank_01.mzXML", "mzXML"},
        {"run.MZXML", "mzXML"},
        {"x.cdf.mzXML", "mzXML"},
        {"/data/mzxml/run.mzData", "mzData"},        // the suffix wins over the folder name
        {"/data/cdf_runs/run.mzdata.xml", "mzData"},
        {"/data/mzdata/ko15.CDF", "CDF"},
        {"a.netcdf", "CDF"},
        {"a.nc", "CDF"},
        {"/data/mzxml/run.mzCSV", "mzCSV"},
        {"run.raw", "mzData"},                       // no suffix and no name: mzData
        {"run.mzxml.gz", "mzXML"},                   // no known suffix: first name in the path
    };
    for (const Case& c : cases) EXPECT_EQ(mzSample::readerForPath(c.path), c.reader) << c.path;
}

TEST(mzSample, BlankTestLooksAtTheFileNameOnly) {
    kelvratest::TempDir dir;
    // The second file has a neutral name inside a folder called blanks. A search for the word over
    // the whole path would wrongly mark that sample as a blank.
    std::filesystem::create_directories(dir.path() / "blanks");
    SyntheticRunOptions o;
    o.rtEnd = 0.1;
    const SyntheticRun run = generateSyntheticRun(o);
    const auto blank = dir.file("Blank_01.mzXML");
    const auto inFolder = dir.path() / "blanks" / "run1.mzXML";
    ASSERT_TRUE(MzXmlWriter().write(run, blank.string()));
    ASSERT_TRUE(MzXmlWriter().write(run, inFolder.string()));

    mzSample a;
    a.loadSample(blank.string().c_str());
    EXPECT_TRUE(a.isBlank);
    EXPECT_EQ(a.fileName, blank.string());
    EXPECT_FALSE(a.scans.empty());

    mzSample b;
    b.loadSample(inFolder.string().c_str());
    EXPECT_FALSE(b.isBlank);
    EXPECT_FALSE(b.scans.empty());
}

TEST(mzSample, AddScanNumbersScans) {
    mzSample s;
    addScan(s, 1.0f, 1);
    addScan(s, 2.0f, 1);
    // A null scan is ignored: it takes up no place in the list and uses up no number.
    s.addScan(nullptr);
    ASSERT_EQ(s.scans.size(), 2u);
    EXPECT_EQ(s.scans[0]->scannum, 0);
    EXPECT_EQ(s.scans[1]->scannum, 1);
}

TEST(mzSample, GetScanOutsideTheListIsNull) {
    mzSample s;
    testing::internal::CaptureStderr();
    // In an empty sample even 0 is out of range.
    EXPECT_EQ(s.getScan(0), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Warning bad scan number 0"), std::string::npos);
    for (int i = 0; i < 10; ++i) addScan(s, 0.1f * i, 1);
    EXPECT_EQ(s.getScan(3), s.scans[3]);
    EXPECT_EQ(s.getScan(9), s.scans[9]);
    // Valid numbers here are 0 to 9, so -1 and 10 are the first bad values on each side. The
    // negative ones would slip through if only the upper end were tested.
    for (int bad : {-5, -1, 10, 1000}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(s.getScan(bad), nullptr) << bad;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Warning bad scan number " + std::to_string(bad)),
                  std::string::npos);
    }
}

TEST(mzSample, RangesOverAllPoints) {
    mzSample s;
    addScan(s, 1.0f, 1, {100, 200}, {5, 50});
    // The MS2 scan counts towards the ranges as well. The point at m/z 0 is left out of minMz
    // only: its intensity 1 is the expected minimum and is part of the total, 5 + 50 + 1 + 2 + 3 =
    // 61.
    addScan(s, 2.0f, 2, {0, 150, 300}, {1, 2, 3});  // m/z 0 is not a minimum
    s.calculateMzRtRange();
    EXPECT_EQ(s.minRt, 1.0f);
    EXPECT_EQ(s.maxRt, 2.0f);
    EXPECT_EQ(s.minMz, 100.0f);
    EXPECT_EQ(s.maxMz, 300.0f);
    EXPECT_EQ(s.minIntensity, 1.0f);
    EXPECT_EQ(s.maxIntensity, 50.0f);
    EXPECT_EQ(s.totalIntensity, 61.0f);

    mzSample single;
    addScan(single, 3.25f, 1, {100}, {1});
    single.calculateMzRtRange();
    EXPECT_EQ(single.minRt, 3.25f);
    EXPECT_EQ(single.maxRt, 3.25f);

    mzSample empty;
    testing::internal::CaptureStderr();
    empty.calculateMzRtRange();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("sample has no data"), std::string::npos);
    // Without data the maximum must read 0 and not some starting value of the search.
    EXPECT_EQ(empty.maxMz, 0.0f);
}

TEST(mzSample, TotalIntensityKeepsSmallPoints) {
    // 1e8 followed by a million ones: a float running sum stays at 1e8.
    mzSample s;
    std::vector<float> mz(1000001), in(1000001, 1.0f);
    // The m/z values rise from 100 to about 200 in steps that a float can still tell apart, so the
    // scan is in m/z order like a real one.
    for (std::size_t i = 0; i < mz.size(); ++i) mz[i] = 100.0f + i * 1e-4f;
    in[0] = 1e8f;
    addScan(s, 1.0f, 1, mz, in);
    s.calculateMzRtRange();
    // Neighbouring floats at 1e8 are 8 apart, so adding 1 to a float sum changes nothing. The sum
    // has to be kept in a wider type and narrowed once at the end; 101000000 is itself exact as a
    // float.
    EXPECT_EQ(s.totalIntensity, static_cast<float>(1e8 + 1e6));
}

TEST(mzSample, RtClamps) {
    mzSample s;
    addScan(s, -1.0f, 1, {100}, {1});
    addScan(s, 20000.0f, 1, {100}, {1});
    // The sample's range is held within 0 to 10000 minutes, whatever the scans say.
    s.calculateMzRtRange();
    EXPECT_EQ(s.minRt, 0.0f);
    EXPECT_EQ(s.maxRt, 10000.0f);
}

TEST(mzSample, OriginalRetentionTimes) {
    mzSample s;
    addScan(s, 1.0f, 1);
    addScan(s, 2.0f, 1);
    s.saveOriginalRetentionTimes();
    // This change comes between two saves. If the second save overwrote the first, restoring would
    // bring back 5.0 instead of 1.0.
    s.scans[0]->rt = 5.0f;
    s.saveOriginalRetentionTimes();  // the first saved state survives
    EXPECT_EQ(s.originalRetentionTimes, (std::vector<float>{1.0f, 2.0f}));
    s.scans[1]->rt = 7.0f;
    s.restoreOriginalRetentionTimes();
    EXPECT_EQ(s.scans[0]->rt, 1.0f);
    EXPECT_EQ(s.scans[1]->rt, 2.0f);
}

TEST(mzSample, AverageFullScanTime) {
    mzSample s;
    // With no scans there is no gap to average, and the result is 0 rather than a division by
    // zero.
    EXPECT_EQ(s.getAverageFullScanTime(), 0.0f);
    addScan(s, 1.0f, 1);
    addScan(s, 1.5f, 1);
    addScan(s, 2.0f, 1);
    EXPECT_FLOAT_EQ(s.getAverageFullScanTime(), 0.5f);
    // This scan does not split the gap around it: the step from 2.0 to 3.0 still enters the
    // average as 1.0.
    addScan(s, 2.2f, 2);  // MS2 scans do not count
    addScan(s, 3.0f, 1);
    EXPECT_FLOAT_EQ(s.getAverageFullScanTime(), 0.75f);  // (0.5 + 1.0) / 2
}

TEST(mzSample, SrmIndex) {
    mzSample s;
    addScan(s, 1.0f, 2)->filterLine = "SRM:200.1 [100.1]";
    addScan(s, 1.1f, 2)->filterLine = "SRM:300 [150]";
    addScan(s, 1.2f, 1);
    addScan(s, 1.3f, 2)->filterLine = "SRM:200.1 [100.1]";
    // The index maps a filter line to the positions of the scans that carry it. It is built by
    // this call and not by addScan, so the filter lines can be set after the scans are added. The
    // scan at position 2 has no filter line and gets no entry.
    s.enumerateSRMScans();
    // The size is checked before the lookups, since operator[] on a standard map adds an entry for
    // a missing key.
    ASSERT_EQ(s.srmScans.size(), 2u);
    EXPECT_EQ(s.srmScans["SRM:200.1 [100.1]"], (std::vector<int>{0, 3}));
    EXPECT_EQ(s.srmScans["SRM:300 [150]"], (std::vector<int>{1}));
}

TEST(mzSample, SortScansByRtIsStableAndKeepsWhatDependsOnPositions) {
    mzSample s;
    Scan* a = addScan(s, 2.0f, 1);
    Scan* b = addScan(s, 3.0f, 2);
    Scan* c = addScan(s, 1.0f, 1);
    Scan* d = addScan(s, 2.0f, 2);  // same rt as a: stays after it
    // NaN compares false with every number, so a plain less-than would not give std::stable_sort a
    // valid ordering. It needs a rule of its own that puts such scans last.
    Scan* e = addScan(s, std::numeric_limits<float>::quiet_NaN(), 1);  // no rt: last
    b->filterLine = "SRM:300 [150]";
    d->filterLine = "SRM:300 [150]";
    s.enumerateSRMScans();
    s.saveOriginalRetentionTimes();
    // One value per scan, in the order before sorting. Because they differ from the scans' rts,
    // the check below shows that they were moved along with their scans and not copied afresh.
    s.originalRetentionTimes = {20, 30, 10, 21, 99};  // told apart from the scans' rts

    testing::internal::CaptureStderr();
    EXPECT_TRUE(s.sortScansByRt());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("scans not in retention-time order; sorted by rt (4 of 5 scans moved)"), std::string::npos)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;  // the message and the rebuilt SRM index

    // The order a, b, c, d, e becomes c, a, d, b, e. Only e keeps its place, hence 4 of 5 moved.
    // The SRM scans b and d are now at positions 3 and 2, so the index has to be rebuilt.
    EXPECT_EQ(std::vector<Scan*>(s.scans.begin(), s.scans.end()), (std::vector<Scan*>{c, a, d, b, e}));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s.scans[i]->scannum, i);
    EXPECT_EQ(s.originalRetentionTimes, (std::vector<float>{10, 20, 21, 30, 99}));
    EXPECT_EQ(s.srmScans["SRM:300 [150]"], (std::vector<int>{2, 3}));

    // In order already: nothing changes, nothing is written
    testing::internal::CaptureStderr();
    // The NaN scan at the end must count as being in order, or each call would report a sort
    // again.
    EXPECT_FALSE(s.sortScansByRt());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(std::vector<Scan*>(s.scans.begin(), s.scans.end()), (std::vector<Scan*>{c, a, d, b, e}));
}

TEST(mzSample, ScanFiltersApplyOnAdd) {
    FilterGuard guard;
    mzSample::filter_minIntensity = 10;
    mzSample s;
    Scan* a = addScan(s, 1.0f, 1, {1, 2, 3}, {5, 10, 20});
    // The limit itself is dropped too: with a minimum of 10, only the point with intensity 20
    // stays.
    EXPECT_EQ(a->intensity, (std::vector<float>{20}));
    // The intensity filter is turned off again so that the next scan shows the effect of
    // centroiding alone.
    mzSample::filter_minIntensity = -1;
    mzSample::filter_centroidScans = true;
    Scan* b = addScan(s, 1.0f, 1, {1, 2, 3, 4, 5}, {0, 5, 10, 5, 0});
    EXPECT_TRUE(b->centroided);
    // The five points form one peak, 0, 5, 10, 5, 0, which is reduced to its apex at m/z 3.
    EXPECT_EQ(b->mz, (std::vector<float>{3}));
}

TEST(mzSample, CompSampleOrder) {
    mzSample a, b;
    a.sampleOrder = 1;
    b.sampleOrder = 2;
    // Orders sample pointers by ascending sampleOrder, in the form that std::sort takes as a
    // comparison.
    EXPECT_TRUE(mzSample::compSampleOrder(&a, &b));
    EXPECT_FALSE(mzSample::compSampleOrder(&b, &a));
}

}  // namespace
