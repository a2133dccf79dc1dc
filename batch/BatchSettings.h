#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "PassSettings.h"

// The settings of one trovix run: the pass settings and the run's own. Every
// field has a compiled-in default that a command-line option can replace; the
// run passes one instance around.
struct BatchSettings : PassSettings {
    // The pass settings (PassSettings) are the options -b, -c, -g, -i, -p,
    // -q, -r, -w, -y and -z; these are the rest.
    // -a: run the alignment step when at least two samples are loaded
    bool alignSamples = false;
    // -d: compound list file; when not empty, no all-slices pass is made
    std::string db;
    // -e: run the all-mass-slices pass
    bool processAllSlices = true;
    // -m: classifier model file
    std::string model = "default.model";
    // -o: report folder
    std::filesystem::path outputdir = "reports";
    // Write a report at the end of a pass (off during the alignment pre-run)
    bool writeReportFlag = true;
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
