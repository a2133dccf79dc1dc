#pragma once

// Runs in memory for the tests of low-resolution data: full scans whose m/z
// values all lie on one grid, or accurate masses that lie on none.

#include <memory>

class mzSample;

namespace kelvratest {

// `scans` full scans of `points` ascending values from about `from`, each on
// the grid of `step` a few steps apart and different from scan to scan; a
// step of 0 gives accurate masses (one value per unit mass, at a random
// fraction of it)
std::unique_ptr<mzSample> runOnGrid(double step, double from = 200.0, int scans = 40, int points = 200);

}  // namespace kelvratest
