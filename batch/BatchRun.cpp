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
    const std::size_t owned = owned_.size();
    parallelFor(owned + stretches + 1, threads, [&](std::size_t i) {
        if (i < owned) {
            owned_[i].reset();
            return;
        }
        if (i == owned + stretches) {
            keptByMz.clear();
            return;
        }
        const std::size_t first = (i - owned) * kGroupsPerStretch;
        const std::size_t end = std::min(allgroups.size(), first + kGroupsPerStretch);
        for (std::size_t g = first; g < end; ++g) {
            std::vector<Peak>().swap(allgroups[g].peaks);
            allgroups[g].children.clear();
        }
    });
    owned_.clear();
    samples.clear();
    listed.clear();
    clearGroups();
}

mzSample* BatchRun::addSample(std::unique_ptr<mzSample> sample) {
    mzSample* taken = sample.get();
    owned_.push_back(std::move(sample));
    samples.push_back(taken);
    return taken;
}

void BatchRun::orderSamples() {
    listed = samples;
    samples = passOrder(samples);
}
