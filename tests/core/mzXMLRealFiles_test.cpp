/*
 * Loads real mzXML files through mzSample::loadSample and compares the scans it builds with stored
 * figures. Each row of the table becomes a test case of its own, which walks the scans once to
 * gather level counts, point counts and an intensity sum, then compares these with the row. Two
 * further tests look at run details the table has no columns for, such as polarity, precursor,
 * filter line and instrument. The shared-data macro comes first in each test body, before a path
 * is resolved.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

#include "TestPaths.h"
#include "mzSample.h"

namespace {

// Figures of an independent reading of each file (tests/support/mzxml_reference.py:
// Python's xml, base64, zlib and struct modules), computed once and kept here.
struct RealFile {
    const char* path;
    std::size_t scans;
    // In each row ms1 + ms2 equals scans, for example 87 + 434 = 521 for mzmine/DOM_b.mzXML. A
    // file with scans of a third level would need another column, because the test also checks the
    // number of distinct levels.
    int ms1;
    int ms2;
    double firstRt;  // minutes
    double lastRt;
    std::size_t points;  // pairs with m/z > 0 and intensity > 0
    double intensitySum;
    std::size_t firstScanPoints;
    std::size_t lastScanPoints;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// RealFile. Without it a failing case would print the struct as raw bytes.
void PrintTo(const RealFile& f, std::ostream* os) { *os << f.path; }

const RealFile kFiles[] = {
    {"ms-mint/broken.mzXML", 1617, 0, 1617, 0.00352585, 15.0036333, 84778, 52677305.109130859, 43, 51},
    {"ms_deisotope/microscans.mzXML", 4, 4, 0, 0.483448333, 0.490183333, 4915, 119798800.56604385, 1261, 1323},
    {"mzmine/DOM_b.mzXML", 521, 87, 434, 7.23453333, 8.98603333, 250821, 38031521083.727173, 269, 41},
    {"ncGTW/example1.mzxml", 250, 250, 0, 5.08671667, 6.4503, 2205, 1116328.4513320923, 9, 7},
    {"ncGTW/example10.mzxml", 250, 250, 0, 5.0855, 6.44908333, 2228, 1128938.5749588013, 7, 9},
    {"ncGTW/example11.mzxml", 250, 250, 0, 5.08558333, 6.44918333, 2237, 1135757.8305187225, 6, 6},
    {"ncGTW/example12.mzxml", 250, 250, 0, 5.08551667, 6.4491, 2181, 1065895.8814468384, 7, 10},
    {"ncGTW/example13.mzxml", 250, 250, 0, 5.0855, 6.44908333, 2157, 885999.52138519287, 3, 10},
    {"ncGTW/example14.mzxml", 250, 250, 0, 5.08558333, 6.44915, 2222, 1054245.2873859406, 10, 4},
    {"ncGTW/example15.mzxml", 250, 250, 0, 5.0855, 6.44908333, 2168, 850006.31965827942, 10, 10},
    {"ncGTW/example16.mzxml", 250, 250, 0, 5.08548333, 6.44908333, 2131, 932783.79624557495, 10, 6},
    {"ncGTW/example17.mzxml", 250, 250, 0, 5.08548333, 6.44906667, 2113, 817440.09645843506, 8, 9},
    {"ncGTW/example18.mzxml", 250, 250, 0, 5.0855, 6.44908333, 2061, 843209.53803634644, 7, 9},
    {"ncGTW/example19.mzxml", 250, 250, 0, 5.0855, 6.44908333, 2031, 687565.62154006958, 6, 9},
    {"ncGTW/example2.mzxml", 250, 250, 0, 5.08595, 6.44953333, 2237, 1335147.47772789, 6, 10},
    {"ncGTW/example20.mzxml", 250, 250, 0, 5.0855, 6.44908333, 2083, 897469.73328781128, 5, 11},
    {"ncGTW/example3.mzxml", 250, 250, 0, 5.0855, 6.44915, 2322, 1459972.6791763306, 11, 11},
    {"ncGTW/example4.mzxml", 250, 250, 0, 5.08555, 6.44913333, 2225, 1202336.3515548706, 7, 8},
    {"ncGTW/example5.mzxml", 250, 250, 0, 5.08553333, 6.4491, 2215, 1290310.3070793152, 6, 7},
    {"ncGTW/example6.mzxml", 250, 250, 0, 5.0855, 6.44908333, 2157, 985293.23931312561, 7, 7},
    {"ncGTW/example7.mzxml", 250, 250, 0, 5.0855, 6.4491, 2138, 964578.8221206665, 8, 11},
    {"ncGTW/example8.mzxml", 250, 250, 0, 5.08548333, 6.44908333, 2145, 1068579.5716056824, 6, 7},
    {"ncGTW/example9.mzxml", 250, 250, 0, 5.08548333, 6.44913333, 2134, 1059491.6598892212, 5, 7},
    {"openms-converted/MM14.mzXML", 112, 112, 0, 4.50556667, 5.12796667, 160930, 11233830, 1378, 1473},
    {"pyteomics/test.mzXML", 2, 1, 1, 5.8905, 5.94466667, 1356, 17440163, 1313, 43},
};

// Holds no state and only carries the parameter. The plain TESTs further down share the suite name
// without deriving from this class, while the parameterised cases run under the SharedData/
// prefix.
class RealMzXml : public ::testing::TestWithParam<RealFile> {};

TEST_P(RealMzXml, MatchesAnIndependentReading) {
    KELVRA_REQUIRE_SHARED_DATA();
    const RealFile& f = GetParam();
    const auto path = kelvratest::sharedFile(f.path);
    ASSERT_FALSE(path.empty()) << f.path << " is missing from " << kelvratest::sharedData();

    mzSample s;
    s.loadSample(path.string().c_str());
    // Must be an ASSERT: front() and back() below need at least one scan, which a match guarantees
    // as no row has a count of 0.
    ASSERT_EQ(s.scans.size(), f.scans);
    std::map<int, int> levels;
    std::size_t points = 0;
    double sum = 0;
    for (const Scan* scan : s.scans) {
        ++levels[scan->mslevel];
        // The loop below indexes both arrays with the same i, so unequal lengths have to end the
        // test here.
        ASSERT_EQ(scan->mz.size(), scan->intensity.size());
        points += scan->mz.size();
        for (std::size_t i = 0; i < scan->mz.size(); ++i) {
            sum += scan->intensity[i];
            if (i > 0) {
                // Equal neighbours pass; only a step down in m/z fails.
                ASSERT_LE(scan->mz[i - 1], scan->mz[i]);
            }
        }
    }
    // Compare the size before using levels[1] and levels[2], since operator[] inserts a missing
    // key. For ms_deisotope/microscans.mzXML the map holds one level here, and looking up
    // levels[2] afterwards makes it two.
    EXPECT_EQ(levels.size(), static_cast<std::size_t>((f.ms1 > 0) + (f.ms2 > 0)));
    EXPECT_EQ(levels[1], f.ms1);
    EXPECT_EQ(levels[2], f.ms2);
    EXPECT_NEAR(s.scans.front()->rt, f.firstRt, 1e-5);
    EXPECT_NEAR(s.scans.back()->rt, f.lastRt, 1e-5);
    EXPECT_EQ(points, f.points);
    // The tolerance is relative: a sum of 17440163 may be off by about 0.000017. The total kept by
    // the sample gets a million times more room on the next line, about 17.4 for the same file.
    EXPECT_NEAR(sum, f.intensitySum, f.intensitySum * 1e-12);
    EXPECT_NEAR(s.totalIntensity, f.intensitySum, f.intensitySum * 1e-6);
    EXPECT_EQ(s.scans.front()->mz.size(), f.firstScanPoints);
    EXPECT_EQ(s.scans.back()->mz.size(), f.lastScanPoints);
    EXPECT_FLOAT_EQ(s.minRt, s.scans.front()->rt);
}

INSTANTIATE_TEST_SUITE_P(SharedData, RealMzXml, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<RealFile>& info) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores, so other
                             // characters become '_': "ms-mint/broken.mzXML" gives
                             // "ms_mint_broken_mzXML". Names must also be unique, so two paths
                             // differing only in punctuation would clash. The cast is needed
                             // because isalnum is undefined for negative char values.
                             for (const char* p = info.param.path; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(RealMzXml, ThermoNegativeRunDetails) {
    KELVRA_REQUIRE_SHARED_DATA();
    mzSample s;
    s.loadSample(kelvratest::sharedFile("ms-mint/broken.mzXML").string().c_str());
    // With no scans the loop would pass without checking anything and front() would be undefined.
    ASSERT_FALSE(s.scans.empty());
    for (const Scan* scan : s.scans) {
        EXPECT_EQ(scan->polarity, -1);
        EXPECT_EQ(scan->mslevel, 2);
        EXPECT_NEAR(scan->precursorMz, 111.02, 0.01);
        EXPECT_FALSE(scan->filterLine.empty());
    }
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // line is left open.
    EXPECT_EQ(s.scans.front()->filterLine.rfind("FTMS - p ESI Full ms2 111.0200@hcd", 0), 0u);
    // at() throws on an absent key, so a missing entry fails the test instead of being added as an
    // empty string.
    EXPECT_EQ(s.instrumentInfo.at("msManufacturer"), "Thermo Finnigan");
    EXPECT_EQ(s.instrumentInfo.at("msMassAnalyzer"), "FTMS");
    // Every distinct filter line (one per collision energy) is an SRM index entry.
    EXPECT_EQ(s.srmScans.size(), 6u);
}

TEST(RealMzXml, OrbitrapDdaRunDetails) {
    KELVRA_REQUIRE_SHARED_DATA();
    mzSample s;
    s.loadSample(kelvratest::sharedFile("mzmine/DOM_b.mzXML").string().c_str());
    ASSERT_EQ(s.scans.size(), 521u);
    EXPECT_EQ(s.instrumentInfo.at("msModel"), "Q Exactive");
    int ms2 = 0;
    for (const Scan* scan : s.scans) {
        EXPECT_EQ(scan->polarity, 1);
        // Precursor and collision energy are checked for level 2 only; the other 87 of the 521
        // scans are checked for polarity alone.
        if (scan->mslevel == 2) {
            ++ms2;
            EXPECT_GT(scan->precursorMz, 0.0f);
            EXPECT_FLOAT_EQ(scan->collisionEnergy, 30.0f);
        }
    }
    EXPECT_EQ(ms2, 434);
    EXPECT_NEAR(s.minMz, 75.0, 0.1);
    EXPECT_NEAR(s.maxMz, 1499.6, 0.1);
}

}  // namespace
