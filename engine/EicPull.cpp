/*
 * Pulls the chromatograms of one slice from the selected samples. pullEICs filters the samples,
 * runs one shared read-only EicLoader over them in parallel, then gathers the non-empty results.
 * Each worker writes to its own place, so the order does not depend on timing.
 */
#include "EicPull.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "Compound.h"
#include "EIC.h"
#include "ParallelFor.h"
#include "mzSample.h"

EIC* EicLoader::operator()(mzSample* sample) const {
    if (!sample || !slice) return nullptr;
    EIC* eic = nullptr;
    const Compound* c = slice->compound;
    // An SRM id wins over the compound's transition; the slice's m/z and rt bounds count only in
    // the last branch.
    if (!slice->srmId.empty()) {
        eic = sample->getEIC(slice->srmId);
    } else if (c && c->precursorMz > 0 && c->productMz > 0) {
        eic = sample->getEIC(c->precursorMz, c->collisionEnergy, c->productMz, amuQ1, amuQ3);
    } else {
        eic = sample->getEIC(slice->mzmin, slice->mzmax, slice->rtmin, slice->rtmax, 1);
    }
    if (eic && findPeaksFlag == 1) eic->getPeakPositions(smoothingWindow);
    return eic;
}

std::vector<EIC*> pullEICs(const mzSlice* slice, const std::vector<mzSample*>& samples, int findPeaksFlag,
                           int smoothingWindow, float amuQ1, float amuQ3, unsigned threads) {
    std::vector<mzSample*> selected;
    for (mzSample* sample : samples)
        if (sample && sample->isSelected) selected.push_back(sample);
    std::vector<EIC*> eics;
    if (selected.empty() || !slice) return eics;
    // hardware_concurrency may return 0 when the count is unknown.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());

    const EicLoader loader{slice, findPeaksFlag, smoothingWindow, amuQ1, amuQ3};
    // Each thread fills only its sample's place; an EIC is owned here until
    // it is handed out, so an exception frees what was extracted
    std::vector<std::unique_ptr<EIC>> results(selected.size());
    parallelFor(selected.size(), threads, [&](std::size_t k) { results[k].reset(loader(selected[k])); });
    // With room reserved, push_back cannot throw after release() has given up ownership, which
    // would leak the EIC.
    eics.reserve(results.size());
    for (std::unique_ptr<EIC>& eic : results)
        if (eic && eic->size() > 0) eics.push_back(eic.release());
    return eics;
}
