#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

// The settings of one trovix run. Every field has a compiled-in default that
// a command-line option can replace; the run passes one instance around.
struct BatchSettings {
    // -a: run the alignment step when at least two samples are loaded
    bool alignSamples = false;
    // -b: least goodPeakCount of a kept group (only with a classifier model)
    int minGoodGroupCount = 1;
    // -c: compound slices use an rt window around the expected rt, and the rank the rt difference
    bool matchRtFlag = true;
    // -d: compound list file; when not empty, no all-slices pass is made
    std::string db;
    // -e: run the all-mass-slices pass
    bool processAllSlices = true;
    // -g: maximum rt difference of peak grouping
    float grouping_maxRtWindow = 0.5f;
    // -i: least intensity of a slice's strongest EIC and of a kept group; minimum of mass slicing
    float minGroupIntensity = 100;
    // -m: classifier model file
    std::string model = "default.model";
    // -o: report folder
    std::filesystem::path outputdir = "reports";
    // -p: m/z tolerance (ppm) of mass slicing, compound windows, duplicates and merging
    float ppmMerge = 30;
    // -r: rt step of mass slicing
    int rtStepSize = 10;
    // -q: least maxQuality of a kept group (only with a classifier model)
    float minQuality = 0.5f;
    // -w: least maxNoNoiseObs of a kept group
    int minNoNoiseObs = 3;
    // -y: smoothing window of peak picking and grouping
    int eic_smoothingWindow = 5;
    // -z: least maxSignalBaselineRatio of a kept group
    float minSignalBaseLineRatio = 2.0f;

    // Charge used for compound m/z values; +1 when the first scan is positive
    int ionizationMode = -1;
    // A kept group's maxIntensity must be at least this many times its blankMax
    float minSignalBlankRatio = 2.0f;
    // Merge overlapping kept groups before a report is written (set by each pass)
    bool reduceGroupsFlag = true;
    // Write a report at the end of a pass (off during the alignment pre-run)
    bool writeReportFlag = true;
    // Stop a pass after more than 1000 slices in a row that added no group
    bool checkConvergence = true;
};

// The option table of trovix, ended by a null pointer.
extern const char* const trovixOptionTable[];

// Leading decimal integer of a text, 0 when there is none (classic locale).
int leadingInt(const char* text);
// Leading real number of a text, 0 when there is none (classic locale).
float leadingFloat(const char* text);

// Parses the command line into settings and sample file names. Messages go
// to err. Returns -1 when the run goes on, otherwise the exit status the
// program ends with (0 after the help text, 127 for a malformed table).
int parseOptions(int argc, const char* const* argv, BatchSettings& settings,
                 std::vector<std::string>& filenames, std::ostream& err);
