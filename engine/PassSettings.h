#pragma once

#include <limits>

// The settings of one slice pass: everything the pass engine reads while it
// picks, groups, scores, filters, ranks and keeps the groups of its slices.
// trovix's settings extend this record with its command-line options; the
// workbench's worker holds one as its pass parameters. The defaults are
// trovix's; the worker sets its own in its constructor.
struct PassSettings {
    // Least goodPeakCount of a kept group (only with a classifier model)
    int minGoodGroupCount = 1;
    // Compound slices use an rt window around the expected rt, and the rank the rt difference
    bool matchRtFlag = true;
    // Maximum rt difference of peak grouping
    float grouping_maxRtWindow = 0.5f;
    // Least intensity of a slice's strongest EIC and of a kept group; minimum of mass slicing
    float minGroupIntensity = 100;
    // m/z tolerance (ppm) of mass slicing, duplicates and merging
    float ppmMerge = 30;
    // rt step (scans) of mass slicing
    int rtStepSize = 10;
    // Least maxQuality of a kept group (only with a classifier model)
    float minQuality = 0.5f;
    // Least maxNoNoiseObs of a kept group
    int minNoNoiseObs = 3;
    // Smoothing window (scans) of peak picking and grouping
    int eic_smoothingWindow = 5;
    // Least maxSignalBaselineRatio of a kept group
    float minSignalBaseLineRatio = 2.0f;
    // A kept group's maxIntensity must be at least this many times its blankMax
    float minSignalBlankRatio = 2.0f;
    // Charge used for compound m/z values
    int ionizationMode = -1;

    // Half-width (ppm) of a compound's m/z window
    float compoundPPMWindow = 30;
    // Half-width (minutes) of a compound's rt window when matchRtFlag is on
    float compoundRTWindow = 3.0f;
    // A compound's groups are all kept, duplicates included: its best is chosen afterwards
    bool keepCompoundDuplicates = false;
    // The pass ends once more groups than this are kept
    int limitGroupCount = std::numeric_limits<int>::max();

    // Merge overlapping kept groups before they are reported (set by each pass)
    bool reduceGroupsFlag = true;
    // Stop a pass after more than kConvergenceRun slices in a row that added no group
    bool checkConvergence = true;
};
