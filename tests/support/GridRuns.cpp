/*
 * Fills scans with ascending m/z values, on a grid or at random fractions, from a fixed seed so
 * that equal arguments give equal runs.
 */
#include "GridRuns.h"

#include <cmath>
#include <random>

#include "Scan.h"
#include "mzSample.h"

namespace kelvratest {

std::unique_ptr<mzSample> runOnGrid(double step, double from, int scans, int points)
{
    auto sample = std::make_unique<mzSample>();
    std::mt19937 random(7);
    std::uniform_real_distribution<double> fraction(0.0, 0.9);
    for (int s = 0; s < scans; ++s) {
        Scan* scan = new Scan(sample.get(), s, 1, 0.1f * static_cast<float>(s), 0, 1);
        for (int k = 0; k < points; ++k) {
            // With step 0.1 and from 200, scan 1 starts at 2001 * 0.1 = 200.1 and goes on 0.3
            // apart. Off the grid, fractions below 0.9 keep the values ascending.
            const double mz = step > 0 ? static_cast<double>(std::llround(from / step) + 3 * k + s % 3) * step
                                       : from + k + fraction(random);
            scan->mz.push_back(static_cast<float>(mz));
            scan->intensity.push_back(1000.0f + static_cast<float>(k));
        }
        sample->addScan(scan);
    }
    return sample;
}

}  // namespace kelvratest
