// The m/z grid of low-resolution data: runs whose reported values are all
// rounded to one coarse step, told apart from accurate-mass runs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GridRuns.h"
#include "MzGrid.h"
#include "Scan.h"
#include "TestPaths.h"
#include "mzSample.h"

namespace {

// A sample of `scans` full scans of `points` ascending values each, the k-th
// value of a scan given by `mzAt`
std::unique_ptr<mzSample> sampleOf(int scans, int points, const std::function<float(int, int)>& mzAt) {
    auto sample = std::make_unique<mzSample>();
    for (int s = 0; s < scans; ++s) {
        Scan* scan = new Scan(sample.get(), s, 1, 0.1f * static_cast<float>(s), 0, 1);
        for (int k = 0; k < points; ++k) {
            scan->mz.push_back(mzAt(s, k));
            scan->intensity.push_back(1000.0f + static_cast<float>(k));
        }
        sample->addScan(scan);
    }
    return sample;
}

// The value 200.0 is fixed here, and the defaults ask for 40 scans of 200 points, 8000 values in
// all. The row with too few points passes 3 and 20 instead, which makes 60.
std::unique_ptr<mzSample> gridSample(double step, int scans = 40, int points = 200) {
    return kelvratest::runOnGrid(step, 200.0, scans, points);
}

std::unique_ptr<mzSample> accurateSample() { return kelvratest::runOnGrid(0); }

// A step of 0 is the answer for no grid, so it stands for accurate masses as well as for runs with
// too little to judge by. The high m/z row runs from 1900.0 to 1959.9, where neighbouring floats
// are about 0.00012 apart, so tenths are held less exactly there than near 200.
TEST(MzGrid, StepOfOneSample) {
    const struct {
        const char* what;
        std::function<std::unique_ptr<mzSample>()> make;
        float step;
    } cases[] = {
        {"tenths (quadrupole)", [] { return gridSample(0.1); }, 0.1f},
        {"twentieths", [] { return gridSample(0.05); }, 0.05f},
        {"fifths", [] { return gridSample(0.2); }, 0.2f},
        {"nominal masses", [] { return gridSample(1.0); }, 1.0f},
        {"tenths at high m/z", [] { return sampleOf(40, 200, [](int s, int k) { return static_cast<float>((19000 + 3 * k + s % 3) * 0.1); }); }, 0.1f},
        {"accurate masses", [] { return accurateSample(); }, 0.0f},
        {"tenths with one accurate value",
         [] {
             // One value out of 8000 is moved off the tenths, and that alone has to turn the
             // answer to 0.
             auto sample = gridSample(0.1);
             sample->scans[0]->mz[5] = 210.4321f;
             return sample;
         },
         0.0f},
        {"too few points to tell", [] { return gridSample(0.1, 3, 20); }, 0.0f},
        {"one value over and over", [] { return sampleOf(40, 200, [](int, int) { return 300.1f; }); }, 0.0f},
        {"no scans", [] { return std::make_unique<mzSample>(); }, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto sample = c.make();
        EXPECT_FLOAT_EQ(mzGridStep(*sample), c.step);
    }
}

TEST(MzGrid, SamplesMustAgree) {
    auto tenthsA = gridSample(0.1), tenthsB = gridSample(0.1), fifths = gridSample(0.2), accurate = accurateSample();
    auto empty = std::make_unique<mzSample>();
    // The sample without scans and the null pointer do not count as disagreement; the two runs in
    // tenths decide.
    EXPECT_FLOAT_EQ(mzGridStep({tenthsA.get(), tenthsB.get(), empty.get(), nullptr}), 0.1f);
    EXPECT_FLOAT_EQ(mzGridStep({tenthsA.get(), accurate.get()}), 0.0f);
    // Multiples of 0.2 are also multiples of 0.1, yet two different steps give 0 and not the finer
    // one.
    EXPECT_FLOAT_EQ(mzGridStep({tenthsA.get(), fifths.get()}), 0.0f);
    // The type is spelled out because bare braces could also be read as a default-built sample.
    EXPECT_FLOAT_EQ(mzGridStep(std::vector<mzSample*>{}), 0.0f);
}

TEST(MzGrid, RealRuns) {
    KELVRA_REQUIRE_SHARED_DATA();
    const struct {
        const char* file;
        float step;
    } cases[] = {
        {"faahKO/ko15.CDF", 0.1f},             // single-quadrupole LC-MS
        {"cheminfo-gcms/agilent-gcms.cdf", 0.1f},  // GC-MS
        {"mzmine/DOM_b.mzXML", 0.0f},          // accurate-mass runs
        {"openms-converted/MM14.mzXML", 0.0f},
        {"ncGTW/example1.mzxml", 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        mzSample sample;
        sample.loadSample(kelvratest::sharedFile(c.file).string().c_str());
        // A sample without scans has step 0 too, so without this check a file that was not read
        // would pass the accurate-mass rows.
        ASSERT_FALSE(sample.scans.empty());
        EXPECT_FLOAT_EQ(mzGridStep(sample), c.step);
    }
}

}  // namespace
