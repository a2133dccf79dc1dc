#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "BatchSettings.h"
#include "PassEngine.h"

class Compound;
class mzSample;

// The settings of a BatchRun, made before the pass part that refers to them
struct BatchRunSettings {
    BatchSettings settings;
};

// Everything one trovix run works on: its settings, the loaded samples and
// compounds, the kept groups of the current slice pass and the classifier
// (not owned; may be null in tests). The stages of the run take it by
// reference instead of sharing file-scope variables. The passes see it as
// their PassRun, which owns nothing; the run itself owns the samples and the
// compounds and frees them when it ends.
struct BatchRun : BatchRunSettings, PassRun {
    BatchRun();
    ~BatchRun();
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    // The run's settings; the passes read their part of the same record
    using BatchRunSettings::settings;
    std::vector<std::string> filenames;  // sample files from the command line
    // samples (from PassRun): the loaded samples, in command-line order
    // until orderSamples() puts them in the order the passes take them. The
    // run owns those it took with addSample; others (a test's own) stay
    // their owner's.
    // The same samples in command-line order, as the reports list them, once
    // orderSamples() has run (empty before: samples is that order)
    std::vector<mzSample*> listed;
    std::vector<Compound*> compounds;    // compound list sorted by mass (owned)
    bool reportFailed = false;           // a report could not be written

    // Takes a loaded sample into the run, at the end of samples; it is freed
    // with the run (or by freeSamples). Returns it.
    mzSample* addSample(std::unique_ptr<mzSample> sample);
    // Put the samples in the order every pass takes them, whatever the order
    // of the command line: by sample name, then by file name. The slices, the
    // groups and the alignment depend on the order in which the samples are
    // walked; in this order they depend only on the runs given. The reports
    // list the samples in command-line order all the same.
    void orderSamples();
    // The samples in the order the reports list them
    const std::vector<mzSample*>& reportedSamples() const { return listed.empty() ? samples : listed; }
    // Free the samples the run owns, forget the others and empty allgroups
    void freeSamples();

private:
    std::vector<std::unique_ptr<mzSample>> owned_;  // the samples taken with addSample
};
