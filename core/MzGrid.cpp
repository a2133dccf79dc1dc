#include "MzGrid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <unordered_set>

#include "Scan.h"
#include "mzSample.h"

namespace {

// The steps tried, coarsest first: data on a 0.2 grid also lies on the 0.1 grid
constexpr float kSteps[] = {1.0f, 0.5f, 0.25f, 0.2f, 0.1f, 0.05f};
// Full scans looked at per sample, spread over the run
constexpr std::size_t kScansLooked = 64;
// Fewer points or distinct values than these tell nothing about a grid
constexpr std::size_t kMinPoints = 1000;
constexpr std::size_t kMinDistinct = 50;

// Whether a value sits on the grid of the step: a value stored as a float
// carries its rounding, relative to its size
bool onGrid(float mz, float step) {
    const double v = mz;
    const double k = std::nearbyint(v / step);
    return std::fabs(v - k * step) <= 4.0 * FLT_EPSILON * std::fabs(v) + 1e-6;
}

}  // namespace

float mzGridStep(const mzSample& sample) {
    std::vector<const Scan*> full;
    for (const Scan* scan : sample.scans)
        if (scan && scan->mslevel == 1 && !scan->mz.empty()) full.push_back(scan);
    if (full.empty()) return 0;

    const std::size_t stride = std::max<std::size_t>(1, full.size() / kScansLooked);
    std::vector<float> values;
    for (std::size_t k = 0; k < full.size(); k += stride)
        for (float mz : full[k]->mz)
            if (mz > 0 && std::isfinite(mz)) values.push_back(mz);
    if (values.size() < kMinPoints) return 0;

    for (float step : kSteps) {
        // Every value must sit on the grid; of the distinct ones, kMinDistinct are enough
        std::unordered_set<long long> distinct;
        bool all = true;
        for (float mz : values) {
            if (!onGrid(mz, step)) {
                all = false;
                break;
            }
            if (distinct.size() < kMinDistinct) distinct.insert(std::llround(static_cast<double>(mz) / step));
        }
        if (!all) continue;
        return distinct.size() >= kMinDistinct ? step : 0.0f;
    }
    return 0;
}

float mzGridStep(const std::vector<mzSample*>& samples) {
    float common = -1;
    for (const mzSample* sample : samples) {
        if (!sample || sample->scans.empty()) continue;
        const float step = mzGridStep(*sample);
        if (common < 0) common = step;
        else if (step != common) return 0;
    }
    return common > 0 ? common : 0.0f;
}
