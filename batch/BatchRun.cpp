#include "BatchRun.h"

#include <algorithm>
#include <iostream>

#include "Compound.h"
#include "ParallelFor.h"
#include "mzSample.h"

namespace {
// Kept groups one thread frees at a time
constexpr std::size_t kGroupsPerStretch = 512;
}  // namespace

BatchRun::BatchRun() : PassRun(BatchRunSettings::settings) {
    // trovix says what a run on one thread says, whatever its thread count
    orderMessages = true;
}

BatchRun::~BatchRun() {
    freeSamples();
    for (Compound*& c : compounds) {
        delete c;
        c = nullptr;
    }
    compounds.clear();
}

void BatchRun::freeSamples() {
    // Every sample, every stretch of the kept groups' peaks and child groups,
    // and the index of the groups are freed by one of the threads
    const std::size_t stretches = (allgroups.size() + kGroupsPerStretch - 1) / kGroupsPerStretch;
    parallelFor(samples.size() + stretches + 1, threads, [&](std::size_t i) {
        if (i < samples.size()) {
            delete samples[i];
            samples[i] = nullptr;
            return;
        }
        if (i == samples.size() + stretches) {
            keptByMz.clear();
            return;
        }
        const std::size_t first = (i - samples.size()) * kGroupsPerStretch;
        const std::size_t end = std::min(allgroups.size(), first + kGroupsPerStretch);
        for (std::size_t g = first; g < end; ++g) {
            std::vector<Peak>().swap(allgroups[g].peaks);
            allgroups[g].children.clear();
        }
    });
    samples.clear();
    listed.clear();
    clearGroups();
}

void BatchRun::orderSamples() {
    listed = samples;
    std::stable_sort(samples.begin(), samples.end(), [](const mzSample* a, const mzSample* b) {
        if (a->sampleName != b->sampleName) return a->sampleName < b->sampleName;
        return a->fileName < b->fileName;
    });
}
