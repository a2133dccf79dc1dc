#include "SliceProcessor.h"

#include <ostream>
#include <utility>

#include "BatchRun.h"
#include "CompoundWindow.h"
#include "EarlyIndexes.h"
#include "EicIndex.h"
#include "PeaksReport.h"

namespace {

// A pass of trovix: the request on the engine, then the report of setName
// unless the pass had no slice to take
void reportedPass(BatchRun& run, PassRequest request, const std::string& setName, EicIndexes* reuse,
                  EicIndexes* keep) {
    const PassResult result = runPass(run, std::move(request), {}, reuse, keep);
    if (result.slices > 0) writeReport(run, setName);
}

// trovix's compound windows: as wide as its m/z tolerance, 3 minutes either
// side of an expected rt
void setCompoundWindows(BatchRun& run) {
    run.settings.compoundPPMWindow = run.settings.ppmMerge;
    run.settings.compoundRTWindow = 3.0f;
}

}  // namespace

void processMassSlices(BatchRun& run, int limit, EicIndexes* reuse, EicIndexes* keep, unsigned minSamples) {
    PassRequest request;
    request.kind = PassRequest::MassSlices;
    request.limit = limit;
    request.minSamples = minSamples;
    // The pass's indexes are made while it slices: the slicing leaves
    // threads idle in its stretches of one thread, and the indexes do not
    // depend on its slices
    EicIndexes made;
    EicIndexes* indexes = reuse ? reuse : &made;
    EarlyIndexes early(run.samples, *indexes, run.threads);
    request.sliced = [&early] { early.finish(); };
    reportedPass(run, std::move(request), "allslices", indexes, keep);
}

void processCompounds(BatchRun& run, const std::vector<Compound*>& compounds, const std::string& setName,
                      EicIndexes* reuse) {
    run.err() << "processCompounds: " << setName << '\n';
    if (compounds.empty()) return;
    setCompoundWindows(run);
    PassRequest request;
    request.kind = PassRequest::Compounds;
    request.compounds = compounds;
    reportedPass(run, std::move(request), setName, reuse, nullptr);
}

mzSlice compoundSlice(const BatchRun& run, Compound* compound, float gridStep) {
    CompoundWindowRule rule;
    rule.ppm = run.settings.ppmMerge;
    rule.ionizationMode = run.settings.ionizationMode;
    rule.matchRt = run.settings.matchRtFlag;
    rule.rtWindow = 3.0f;
    rule.gridStep = gridStep;
    return compoundWindow(*compound, rule);
}

void processSlices(BatchRun& run, const std::vector<mzSlice>& slices, const std::string& setName,
                   EicIndexes* reuse, EicIndexes* keep) {
    PassRequest request;
    request.kind = PassRequest::Slices;
    request.slices = slices;
    reportedPass(run, std::move(request), setName, reuse, keep);
}
