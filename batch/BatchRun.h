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
    // Loaded samples (owned), in command-line order until orderSamples() puts
    // them in the order the passes take them
    std::vector<mzSample*> samples;
    // The same samples in command-line order, as the reports list them, once
    // orderSamples() has run (empty before: samples is that order)
    std::vector<mzSample*> listed;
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
    // Put the samples in the order every pass takes them, whatever the order
    // of the command line: by sample name, then by file name. The slices, the
    // groups and the alignment depend on the order in which the samples are
    // walked; in this order they depend only on the runs given. The reports
    // list the samples in command-line order all the same.
    void orderSamples();
    // The samples in the order the reports list them
    const std::vector<mzSample*>& reportedSamples() const { return listed.empty() ? samples : listed; }
    // Free the samples and empty allgroups
    void freeSamples();
};
