/*
 * Loads a file into a local sample with stderr captured, and copies the results out before the
 * sample is destroyed.
 */
#include "SampleLoads.h"

#include "mzSample.h"

#include <gtest/gtest.h>

namespace kelvratest {

LoadedRun loadRun(const std::string& path) {
    mzSample sample;
    testing::internal::CaptureStderr();
    sample.loadSample(path.c_str());
    LoadedRun l;
    l.err = testing::internal::GetCapturedStderr();
    l.scans = sample.scans.size();
    l.loadError = sample.loadError;
    return l;
}

}  // namespace kelvratest
