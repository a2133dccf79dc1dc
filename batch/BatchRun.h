#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "BatchSettings.h"
#include "PeakGroup.h"

class Classifier;
class Compound;
class mzSample;

// Everything one trovix run works on: its settings, the loaded samples and
// compounds (owned), the kept groups of the current slice pass and the
// classifier (not owned; may be null in tests). The stages of the run take
// it by reference instead of sharing file-scope variables.
struct BatchRun {
    BatchRun();
    ~BatchRun();
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    BatchSettings settings;
    std::vector<std::string> filenames;  // sample files from the command line
    std::vector<mzSample*> samples;      // loaded samples in command-line order (owned)
    std::vector<Compound*> compounds;    // compound list sorted by mass (owned)
    std::vector<PeakGroup> allgroups;    // kept groups of the current pass
    // Positions in allgroups by meanMz, for the duplicate test of new groups;
    // rebuilt whenever it no longer matches allgroups
    std::multimap<float, std::size_t> keptByMz;
    Classifier* classifier = nullptr;    // peak-quality classifier (not owned)
    std::ostream* log;                   // progress and diagnostics (the error stream)
    bool reportFailed = false;           // a report could not be written
    // Worker threads of sample loading and slice passes; 1 runs everything
    // on the calling thread (trovix sets it from KELVRA_THREADS)
    unsigned threads = 1;

    // The progress and diagnostics stream
    std::ostream& err() const { return *log; }
    // Empty allgroups and its index
    void clearGroups();
    // Free the samples and empty allgroups
    void freeSamples();
};
