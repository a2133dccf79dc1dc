/*
 * Builds a run scan by scan from seeded noise and elution peaks: each scan's points gather in a
 * map, which is copied out as parallel m/z and intensity arrays, and the sample's ranges are
 * computed after the last scan.
 */
#include "AccurateRuns.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "Scan.h"
#include "mzSample.h"

namespace kelvratest {

std::unique_ptr<mzSample> accurateRun(const std::string& name, const std::vector<IonPeak>& peaks, unsigned seed,
                                      int scans, float scanTime, int noise) {
    auto sample = std::make_unique<mzSample>();
    sample->sampleName = name;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> mass(100.0, 900.0), level(150.0, 400.0);
    for (int s = 0; s < scans; ++s) {
        const float rt = scanTime * static_cast<float>(s);
        // The map keeps masses ascending and lets points at the same mass add up.
        std::map<double, double> points;
        for (int k = 0; k < noise; ++k) points[mass(random)] += level(random);
        for (const IonPeak& peak : peaks) {
            double height = peak.height * std::exp(-0.5 * std::pow((rt - peak.rt) / peak.sigma, 2));
            // With tail equal to sigma the curves cross 2 sigma after the apex, both at exp(-2),
            // about 0.135 of the height; beyond that the tail is higher.
            if (peak.tail > 0 && rt > peak.rt) height = std::max(height, peak.height * std::exp(-(rt - peak.rt) / peak.tail));
            if (height >= 50) points[peak.mz] += height;
        }
        Scan* scan = new Scan(sample.get(), s, 1, rt, 0, 1);
        for (const auto& [mz, intensity] : points) {
            scan->mz.push_back(static_cast<float>(mz));
            scan->intensity.push_back(static_cast<float>(intensity));
        }
        sample->addScan(scan);
    }
    sample->calculateMzRtRange();
    return sample;
}

}  // namespace kelvratest
