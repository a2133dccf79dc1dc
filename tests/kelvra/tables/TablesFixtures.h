#pragma once

// Small groups, samples and compounds shared by the tables' tests.

#include <memory>
#include <string>
#include <vector>

#include "Compound.h"
#include "Database.h"
#include "PeakGroup.h"
#include "mzSample.h"

namespace tablestest {

// Two samples named s1 and s2 (sample order 0 and 1)
struct TwoSamples {
    TwoSamples() {
        for (int i = 0; i < 2; ++i) {
            owned.push_back(std::make_unique<mzSample>());
            owned.back()->sampleName = "s" + std::to_string(i + 1);
            owned.back()->sampleOrder = i;
            list.push_back(owned.back().get());
        }
    }
    std::vector<std::unique_ptr<mzSample>> owned;
    std::vector<mzSample*> list;
};

// A peak of the sample with every field set to a distinct value
inline Peak makePeak(mzSample* sample, float mz, float rt, float scale) {
    Peak p;
    p.pos = 12;
    p.minpos = 10;
    p.maxpos = 15;
    p.rt = rt;
    p.rtmin = rt - 0.25f;
    p.rtmax = rt + 0.5f;
    p.mzmin = mz - 0.001f;
    p.mzmax = mz + 0.001f;
    p.scan = 101;
    p.minscan = 99;
    p.maxscan = 104;
    p.peakArea = 123456.5f * scale;
    p.peakAreaCorrected = 120000.25f * scale;
    p.peakAreaTop = 4567.75f * scale;
    p.peakAreaFractional = 0.5f;
    p.peakRank = 3;
    p.peakIntensity = 8900.5f * scale;
    p.peakBaseLineLevel = 12.125f;
    p.peakMz = mz;
    p.medianMz = mz + 0.0002f;
    p.baseMz = mz - 0.0001f;
    p.quality = 0.875f;
    p.width = 6;
    p.gaussFitSigma = 1.5f;
    p.gaussFitR2 = 0.25f;
    p.groupNum = 99;
    p.noNoiseObs = 7;
    p.noNoiseFraction = 0.625f;
    p.symmetry = 2.5f;
    p.signalBaselineRatio = 734.0625f;
    p.groupOverlap = 0.75f;
    p.groupOverlapFrac = -0.5f;
    p.localMaxFlag = true;
    p.fromBlankSample = false;
    p.label = 'b';
    p.sample = sample;
    return p;
}

}  // namespace tablestest
