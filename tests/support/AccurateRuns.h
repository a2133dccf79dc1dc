#pragma once

// Runs in memory for the tests of accurate-mass grouping: full scans of
// chosen ions with Gaussian elution profiles over sparse random background.

#include <memory>
#include <string>
#include <vector>

class mzSample;

namespace kelvratest {

// One elution peak of an ion: its m/z in this run, apex rt (minutes), width
// (standard deviation, minutes), apex height and, when positive, the decay
// time (minutes) of an exponential tail after the apex
struct IonPeak {
    double mz;
    double rt;
    double sigma;
    double height;
    double tail = 0;
};

// A run named `name` of `scans` full scans `scanTime` minutes apart from rt
// 0: every peak gives a point at its m/z in the scans where it is at least
// 50 counts (peaks at one m/z add up), over `noise` background points per
// scan at random masses from 100 to 900 (seeded by `seed`)
std::unique_ptr<mzSample> accurateRun(const std::string& name, const std::vector<IonPeak>& peaks,
                                      unsigned seed = 1, int scans = 400, float scanTime = 0.025f, int noise = 40);

}  // namespace kelvratest
