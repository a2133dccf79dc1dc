/*
 * Builds samples whose scans hold one point per feature, its Gaussian height plus a floor, and
 * supplies a ready list of such features.
 */
#include "PeakLadder.h"

#include <algorithm>
#include <cmath>

#include "Scan.h"
#include "mzSample.h"

namespace kelvratest {

std::unique_ptr<mzSample> syntheticSample(const std::string& name, const std::vector<Feature>& features,
                                          float rtShift) {
    auto sample = std::make_unique<mzSample>();
    sample->sampleName = name;
    // Sorting a copy gives each scan ascending m/z whatever the caller's order, and leaves that
    // list as it was.
    std::vector<Feature> byMz = features;
    std::sort(byMz.begin(), byMz.end(), [](const Feature& a, const Feature& b) { return a.mz < b.mz; });
    for (int i = 0; i <= 300; ++i) {
        const float rt = 0.02f * float(i);
        auto* scan = new Scan(sample.get(), i, 1, rt, 0, 1);
        for (const Feature& f : byMz) {
            const double d = (rt - f.rt - rtShift) / 0.05;
            scan->mz.push_back(float(f.mz));
            scan->intensity.push_back(float(10 + f.height * std::exp(-0.5 * d * d)));
        }
        sample->addScan(scan);
    }
    sample->calculateMzRtRange();
    return sample;
}

std::vector<Feature> ladder(int count) {
    std::vector<Feature> out;
    // k = 2 gives m/z 164, rt 1.26 and height about 333333. From k = 39 the apex, at 6.07, lies
    // past the last scan at rt 6.
    for (int k = 0; k < count; ++k) out.push_back({150.0 + 7.0 * k, 1.0 + 0.13 * k, 1e6 / (1 + k)});
    return out;
}

}  // namespace kelvratest
