#include "BatchDriver.h"

#include "Aligner.h"
#include "BatchLoader.h"
#include "BatchRun.h"
#include "ClassifierNeuralNet.h"
#include "ParallelRun.h"
#include "SliceProcessor.h"
#include "mzSample.h"

void alignSamplesStep(BatchRun& run) {
    run.err() << "Aligning samples\n";
    run.settings.writeReportFlag = false;
    processMassSlices(run, 1000);
    run.err() << "Aligner=" << run.allgroups.size() << '\n';

    std::vector<PeakGroup*> groups;
    groups.reserve(run.allgroups.size());
    for (PeakGroup& g : run.allgroups) groups.push_back(&g);
    {
        Aligner aligner;
        aligner.threads = run.threads;
        aligner.doAlignment(groups);
    }
    run.settings.writeReportFlag = true;
}

int runTrovix(int argc, const char* const* argv) {
    BatchRun run;
    BatchSettings& s = run.settings;

    const int status = parseOptions(argc, argv, s, run.filenames, run.err());
    if (status >= 0) return status;

    run.threads = threadCountFromEnvironment(run.err());
    prepareAllocatorForThreads(run.threads);

    ClassifierNeuralNet classifier;
    run.classifier = &classifier;
    run.err() << "Loading classifiation model\n";
    classifier.loadModel(s.model);

    if (!s.db.empty()) {
        s.processAllSlices = false;
        run.err() << "Loading ligand database\n";
        if (!loadCompoundCSVFile(run, s.db)) return 2;
    }

    loadSamples(run);
    if (run.samples.empty()) {
        run.err() << "Exiting .. nothing to process \n";
        return 1;
    }

    const mzSample* first = run.samples.front();
    if (!first->scans.empty() && first->scans.front() && first->scans.front()->polarity > 0)
        s.ionizationMode = +1;

    if (run.samples.size() >= 2 && s.alignSamples) alignSamplesStep(run);

    if (!run.compounds.empty()) {
        const std::vector<Compound*> compounds = run.compounds;
        processCompounds(run, compounds, "compounds");
    }

    if (s.processAllSlices) {
        s.matchRtFlag = false;
        s.checkConvergence = true;
        processMassSlices(run, 0);
    }

    run.freeSamples();
    return run.reportFailed ? 2 : 0;
}
