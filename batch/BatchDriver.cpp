#include "BatchDriver.h"

#include "Aligner.h"
#include "BatchLoader.h"
#include "BatchRun.h"
#include "ClassifierNeuralNet.h"
#include "DataFolder.h"
#include "Diagnostics.h"
#include "EicIndex.h"
#include "ParallelRun.h"
#include "PassEngine.h"
#include "SliceProcessor.h"
#include "mzSample.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <ostream>
#include <system_error>

namespace {

// A group anchors the fit when most samples hold a good peak of it: noise groups
// of a few samples, or of poor peaks, only pull the fit towards their scatter.
size_t anchorSamples(size_t sampleCount) { return std::max<size_t>(2, (3 * sampleCount + 3) / 4); }

bool anchorsAlignment(const PeakGroup& g, size_t sampleCount) { return goodSamples(g) >= anchorSamples(sampleCount); }

}  // namespace

std::vector<PeakGroup*> alignmentGroups(std::vector<PeakGroup>& groups, size_t sampleCount) {
    std::vector<PeakGroup*> chosen;
    for (PeakGroup& g : groups)
        if (anchorsAlignment(g, sampleCount)) chosen.push_back(&g);
    return chosen;
}

std::vector<PeakGroup*> alignmentPass(BatchRun& run, EicIndexes* keep) {
    run.err() << "Aligning samples\n";
    run.settings.writeReportFlag = false;
    // The anchors come from the slices that most samples hold, whichever
    // sample comes first: a batch that starts with a blank aligns on the ions
    // of its samples, not on the blank's few
    const std::size_t holders = std::max<std::size_t>(2, (run.samples.size() + 1) / 2);
    run.err() << "Alignment slices: the " << kAlignmentSlices << " strongest held by " << holders
              << " samples or more\n";
    // Only the anchors' peaks are read: the other kept groups hold none
    const size_t sampleCount = run.samples.size();
    run.holdsPeaks = [sampleCount](const PeakGroup& g) { return anchorsAlignment(g, sampleCount); };
    // nor the scores of the groups that cannot anchor
    run.goodSamplesRead = anchorSamples(sampleCount);
    // and no group that the grouping finds in a quarter of the samples or
    // fewer: it could anchor only through the peaks filled in for the others
    run.ownSamplesRead = sampleCount / 4 + 1;
    processMassSlices(run, kAlignmentSlices, nullptr, keep, static_cast<unsigned>(holders));
    run.holdsPeaks = nullptr;
    run.goodSamplesRead = 0;
    run.ownSamplesRead = 0;
    run.err() << "Aligner=" << run.allgroups.size() << '\n';

    std::vector<PeakGroup*> groups = alignmentGroups(run.allgroups, run.samples.size());
    run.err() << "Aligning on " << groups.size() << " groups found in most samples\n";
    return groups;
}

void alignSamplesStep(BatchRun& run, EicIndexes* keep) {
    const std::vector<PeakGroup*> groups = alignmentPass(run, keep);
    {
        Aligner aligner;
        aligner.threads = run.threads;
        aligner.doAlignment(groups);
    }
    // The groups have done their part: the next pass starts without them
    run.clearGroups();
    releaseFreeMemoryBeside(run.threads);
    run.settings.writeReportFlag = true;
}

namespace {

// Load the classifier model: the file the user named (or "default.model") as
// given, then the same name in the program's data folders. When none can be
// read, the message names every place looked.
bool loadModelFromDataFolders(Classifier& classifier, const std::string& model, std::ostream& err) {
    const std::vector<std::filesystem::path> candidates = dataFileCandidates(model, dataFolders());
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec) && classifier.loadModel(candidate.string())) return true;
    }
    err << "Can't load " << model << "; looked in:";
    const char* separator = " ";
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code ec;
        const std::filesystem::path shown = std::filesystem::absolute(candidate, ec);
        err << separator << (ec ? candidate : shown).string();
        separator = ", ";
    }
    err << '\n';
    return false;
}

}  // namespace

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kFreeAtEnd = true;
#else
constexpr bool kFreeAtEnd = false;
#endif

// Ends the process with status once what it wrote is out of its buffers
[[noreturn]] void endProcess(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace

int runTrovix(int argc, const char* const* argv, RunEnd end) {
    BatchRun run;
    BatchSettings& s = run.settings;
    // Every message of the run, the core's included, goes to the run's log
    DiagnosticsScope diagnosticsScope(run.err());

    const int status = parseOptions(argc, argv, s, run.filenames, run.err());
    if (status >= 0) return status;

    run.threads = threadCountFromEnvironment(run.err());
    prepareAllocatorForThreads(run.threads);

    ClassifierNeuralNet classifier;
    run.classifier = &classifier;
    run.err() << "Loading classifiation model\n";
    loadModelFromDataFolders(classifier, s.model, run.err());

    if (!s.db.empty()) {
        s.processAllSlices = false;
        run.err() << "Loading ligand database\n";
        if (!loadCompoundCSVFile(run, s.db)) return 2;
    }

    loadSamples(run);
    prepareAllocatorForPasses(run.threads);
    if (run.samples.empty()) {
        run.err() << "Exiting .. nothing to process \n";
        return 1;
    }

    const mzSample* first = run.samples.front();
    if (!first->scans.empty() && first->scans.front() && first->scans.front()->polarity > 0)
        s.ionizationMode = +1;
    run.orderSamples();

    // The m/z indexes of the alignment pass serve the later passes, brought
    // up to the aligned retention times
    EicIndexes indexes;
    if (run.samples.size() >= 2 && s.alignSamples) alignSamplesStep(run, &indexes);

    if (!run.compounds.empty()) {
        const std::vector<Compound*> compounds = run.compounds;
        processCompounds(run, compounds, "compounds", &indexes);
    }

    if (s.processAllSlices) {
        s.matchRtFlag = false;
        s.checkConvergence = true;
        processMassSlices(run, 0, &indexes);
    }
    const int exitStatus = run.reportFailed ? 2 : 0;
    if (end == RunEnd::LeaveToSystem && !kFreeAtEnd) endProcess(exitStatus);
    indexes.clear();

    run.freeSamples();
    return exitStatus;
}
