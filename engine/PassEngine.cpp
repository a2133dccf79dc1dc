#include "PassEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ios>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <iostream>
#include <ostream>
#include <unordered_set>
#include <utility>

#include "Classifier.h"
#include "Compound.h"
#include "Diagnostics.h"
#include "EIC.h"
#include "EicIndex.h"
#include "MassSlices.h"
#include "PeakGroup.h"
#include "Scan.h"
#include "ParallelRun.h"
#include "ParallelFor.h"
#include "CompoundWindow.h"
#include "MzGrid.h"
#include "mzMassCalculator.h"
#include "mzSample.h"
#include "mzUtils.h"

PassRun::PassRun(PassSettings& settings) : settings(settings), log(&std::cerr) {}

void PassRun::clearGroups() {
    allgroups.clear();
    keptByMz.clear();
    gridStep = -1;
}

float rangeOverlap(float a, float b, float c, float d) {
    if ((a < c && b < c) || (d < a && d < b)) return 0;
    if ((c <= a && b <= d) || (a <= c && d <= b)) return 1;
    if (c <= a) return 1 / std::fabs((c - b) / (d - a));
    return std::fabs((c - b) / (d - a));
}

std::vector<mzSlice> massSliceWork(PassRun& run, int limit, unsigned minSamples) {
    const PassSettings& s = run.settings;
    std::vector<mzSlice> work;
    {
        MassSlices massSlices;
        massSlices.samples = run.samples;
        if (limit > 0 && minSamples == 0) massSlices.maxSlices = static_cast<unsigned int>(limit);
        massSlices.threads = run.threads;
        massSlices.start = run.sliceStart;
        massSlices.algorithmB(s.ppmMerge, s.minGroupIntensity, s.rtStepSize);
        run.sliceStart = massSlices.start;
        work.reserve(massSlices.slices.size());
        // The slices die with massSlices: theirs to move
        for (std::size_t k = 0; k < massSlices.slices.size(); ++k) {
            mzSlice* slice = massSlices.slices[k];
            if (!slice) continue;
            if (minSamples > 0 && massSlices.samplesHolding[k] < minSamples) continue;
            work.push_back(std::move(*slice));
        }
        if (minSamples > 0)
            run.err() << "processMassSlices: " << work.size() << " of " << massSlices.slices.size()
                      << " slices held by " << minSamples << " samples or more\n";
    }
    // The walk hands the slices over strongest first already; sorting them
    // again would change nothing
    const auto stronger = [](const mzSlice& a, const mzSlice& b) { return a.ionCount > b.ionCount; };
    if (!std::is_sorted(work.begin(), work.end(), stronger)) std::stable_sort(work.begin(), work.end(), stronger);
    if (limit > 0 && work.size() > static_cast<std::size_t>(limit)) work.resize(static_cast<std::size_t>(limit));

    if (work.empty()) work = getSrmSlices(run);
    return work;
}

std::vector<mzSlice> compoundWork(const PassRun& run, const std::vector<Compound*>& compounds) {
    std::vector<mzSlice> slices;
    if (compounds.empty()) return slices;
    slices.reserve(compounds.size());
    const CompoundWindowRule rule = compoundWindowRule(run.settings, run.samples);
    for (Compound* compound : compounds)
        if (compound) slices.push_back(compoundWindow(*compound, rule));
    if (MassSlices::takesGridBins(rule.gridStep))
        run.err() << "processCompounds: m/z values on a " << rule.gridStep << " grid: a compound's window takes in "
                  << compoundGridReach() << " grid values on either side of its own\n";
    return slices;
}

bool passesSignalFilters(const PassRun& run, const PeakGroup& g) {
    const PassSettings& s = run.settings;
    if (g.blankMax * s.minSignalBlankRatio > g.maxIntensity) return false;
    if (g.maxNoNoiseObs < s.minNoNoiseObs) return false;
    if (g.maxSignalBaselineRatio < s.minSignalBaseLineRatio) return false;
    if (g.maxIntensity < s.minGroupIntensity) return false;
    return true;
}

bool passesQualityFilters(const PassRun& run, const PeakGroup& g) {
    const PassSettings& s = run.settings;
    const bool model = run.classifier && run.classifier->hasModel();
    if (model && g.goodPeakCount < s.minGoodGroupCount) return false;
    if (model && g.maxQuality < s.minQuality) return false;
    return true;
}

bool passesFilters(const PassRun& run, const PeakGroup& g) {
    return passesQualityFilters(run, g) && passesSignalFilters(run, g);
}

void rankGroup(const PassRun& run, PeakGroup& g, const Compound* compound) {
    const float logIntensity = std::log(g.maxIntensity + 1.0f);
    double rank;
    if (run.settings.matchRtFlag && compound && compound->expectedRt > 0) {
        g.expectedRtDiff = std::fabs(compound->expectedRt - g.meanRt);
        rank = g.expectedRtDiff * g.expectedRtDiff * (1.1 - g.maxQuality) / logIntensity;
    } else {
        rank = (1.1 - g.maxQuality) / logIntensity;
    }
    // A group of intensity 0 or below (possible only with a minimum group
    // intensity <= 0) has no logarithm to divide by: it ranks last.
    if (!(logIntensity > 0) || !std::isfinite(rank) || rank >= 9.2e18 || rank <= -9.2e18) {
        g.groupRank = std::numeric_limits<unsigned int>::max();
        return;
    }
    const auto whole = static_cast<std::int64_t>(rank);
    g.groupRank = static_cast<unsigned int>(static_cast<std::uint64_t>(whole) & 0xFFFFFFFFu);
}

namespace {

// Key of a kept group in the m/z index. A NaN m/z would break the index's
// order; such a group is never within any tolerance of another, so it is
// filed at the far end where no search window reaches.
float mzIndexKey(float mz) { return std::isnan(mz) ? std::numeric_limits<float>::infinity() : mz; }

// A group just kept holds its peaks in no more room than they take (the
// grouping makes room for a peak of every sample, and most groups have
// fewer), or none when the run does not hold them
void settleKeptPeaks(const PassRun& run, PeakGroup& group) {
    if (!run.holdsPeaks || run.holdsPeaks(group)) {
        group.peaks.shrink_to_fit();
        return;
    }
    std::vector<Peak>().swap(group.peaks);
    group.children.clear();
}

// The peak of `sample` in group g, if it has one
const Peak* peakOf(const PeakGroup& g, const mzSample* sample) {
    for (const Peak& p : g.peaks)
        if (p.sample == sample) return &p;
    return nullptr;
}

// The scan at the apex of peak p holds two centroids, each nearer the m/z of
// its own group's peak than halfway to the other's (a: p's, b: q's)
bool twoCentroidsAtApex(const Peak& p, const Peak& q) {
    const mzSample* sample = p.sample;
    if (!sample || p.scan < 0 || static_cast<std::size_t>(p.scan) >= sample->scans.size()) return false;
    const Scan* scan = sample->scans[static_cast<std::size_t>(p.scan)];
    const float a = p.peakMz, b = q.peakMz;
    if (!scan || !(a > 0) || !(b > 0) || a == b) return false;
    const float reach = std::fabs(a - b) * 0.5f;
    auto holds = [scan, reach](float mz) {
        const std::vector<float>& mzs = scan->mz;
        const auto from = std::lower_bound(mzs.begin(), mzs.end(), mz - reach);
        return from != mzs.end() && *from < mz + reach && std::fabs(*from - mz) < reach;
    };
    return std::is_sorted(scan->mz.begin(), scan->mz.end()) && holds(a) && holds(b);
}


}  // namespace

bool twoIonsSideBySide(const PeakGroup& a, const PeakGroup& b) {
    auto strongest = [](const PeakGroup& g) {
        const Peak* best = nullptr;
        for (const Peak& p : g.peaks)
            if (!best || p.peakIntensity > best->peakIntensity) best = &p;
        return best;
    };
    for (const auto& [one, other] : {std::make_pair(&a, &b), std::make_pair(&b, &a)}) {
        const Peak* p = strongest(*one);
        const Peak* q = p ? peakOf(*other, p->sample) : nullptr;
        if (q && twoCentroidsAtApex(*p, *q)) return true;
    }
    return false;
}

bool addPeakGroup(PassRun& run, PeakGroup group) {
    const float ppm = run.settings.ppmMerge;
    std::vector<PeakGroup>& kept = run.allgroups;
    if (run.keptByMz.size() != kept.size()) {
        run.keptByMz.clear();
        for (std::size_t k = 0; k < kept.size(); ++k) run.keptByMz.emplace(mzIndexKey(kept[k].meanMz), k);
    }

    // On accurate masses, two ions side by side in the spectra are no duplicates
    auto accurate = [&run] {
        if (run.gridStep < 0) run.gridStep = mzGridStep(run.samples);
        return !(run.gridStep > 0);
    };
    auto strongerDuplicate = [&](const PeakGroup& k) {
        return k.maxIntensity > group.maxIntensity &&
               rangeOverlap(group.minRt, group.maxRt, k.minRt, k.maxRt) > 0.9f &&
               mzUtils::ppmDist(group.meanMz, k.meanMz) < ppm && !(accurate() && twoIonsSideBySide(group, k));
    };
    const float mz = group.meanMz;
    if (std::isfinite(mz) && mz > 0 && std::isfinite(ppm) && ppm >= 0) {
        // Only kept groups within ppm of the new m/z can be duplicates; the
        // search window is a little wider than the tolerance and the exact
        // test decides.
        const double window = static_cast<double>(mz) * ppm / 1e6 * 1.001 + 1e-6;
        auto it = run.keptByMz.lower_bound(static_cast<float>(mz - window));
        const auto end = run.keptByMz.upper_bound(static_cast<float>(mz + window));
        for (; it != end; ++it)
            if (strongerDuplicate(kept[it->second])) return false;
    } else {
        // An m/z or tolerance the window cannot bound: every kept group is tried.
        for (const PeakGroup& k : kept)
            if (strongerDuplicate(k)) return false;
    }
    kept.push_back(std::move(group));
    settleKeptPeaks(run, kept.back());
    run.keptByMz.emplace(mzIndexKey(mz), kept.size() - 1);
    return true;
}

void reduceGroups(PassRun& run) {
    std::vector<PeakGroup>& groups = run.allgroups;
    const float ppm = run.settings.ppmMerge;
    const std::size_t n = groups.size();
    // Values reported on a coarse m/z grid come from a unit-resolution
    // instrument, which cannot tell apart ions less than half a mass unit
    // apart: the m/z of one ion wanders between neighbouring grid values and
    // its chromatogram falls into several slices. Such groups are one ion.
    // (the pass's own finding when its duplicate test needed it)
    if (n > 1 && run.gridStep < 0) run.gridStep = mzGridStep(run.samples);
    const float gridStep = n > 1 ? run.gridStep : 0.0f;
    const float unresolved = gridStep > 0 ? MassSlices::kUnitResolution : 0.0f;
    run.err() << "reduceGroups(): " << n;

    // The groups by m/z, highest first (equal m/z values keep their order),
    // as positions: the groups themselves move once, at the end.
    std::vector<std::pair<float, std::size_t>> byMz(n);
    for (std::size_t k = 0; k < n; ++k) byMz[k] = {groups[k].meanMz, k};
    std::stable_sort(byMz.begin(), byMz.end(),
                     [](const std::pair<float, std::size_t>& a, const std::pair<float, std::size_t>& b) {
                         return a.first > b.first;
                     });
    // What the rule looks at, in sorted order, next to each other in memory
    struct Key {
        float meanMz, meanRt, minRt, maxRt, maxIntensity, maxQuality;
    };
    std::vector<std::size_t> order(n);
    std::vector<Key> keys(n);
    for (std::size_t k = 0; k < n; ++k) {
        order[k] = byMz[k].second;
        const PeakGroup& g = groups[order[k]];
        keys[k] = {g.meanMz, g.meanRt, g.minRt, g.maxRt, g.maxIntensity, g.maxQuality};
    }

    // One sweep down the sorted list: group i is compared with the groups
    // after it until one is more than ppmMerge away (and, on grid data, half
    // a mass unit). A close pair overlapping by more than 0.8 of its joint rt
    // span loses its weaker member (the earlier one on equal intensity; on
    // grid data the worse-shaped of groups that are not within ppmMerge), and
    // on grid data a group farther than ppmMerge is a piece of a stronger one
    // whose rt span holds its apex; when group i stays, the comparison goes on
    // after the removed group,
    // since the groups between were compared with group i already and
    // nothing about them changed. Removed groups leave a linked list over
    // the sorted positions.
    const std::size_t none = n;
    std::vector<std::size_t> next(n);
    for (std::size_t k = 0; k < n; ++k) next[k] = k + 1;
    std::vector<std::size_t> prev(n);
    for (std::size_t k = 0; k < n; ++k) prev[k] = k == 0 ? none : k - 1;
    std::vector<char> removed(n, 0);
    auto unlink = [&](std::size_t k) {
        removed[k] = 1;
        if (prev[k] != none) next[prev[k]] = next[k];
        if (next[k] != none) prev[next[k]] = prev[k];
    };

    std::size_t i = n ? 0 : none;
    while (i != none && next[i] != none) {
        const Key& a = keys[i];
        std::size_t j = next[i];
        while (j != none) {
            const Key& b = keys[j];
            const float d = mzUtils::ppmDist(b.meanMz, a.meanMz);
            const bool sameIon = std::fabs(a.meanMz - b.meanMz) < unresolved;
            if (d > ppm && !sameIon) break;
            bool merge = (d < ppm || sameIon) && rangeOverlap(a.minRt, a.maxRt, b.minRt, b.maxRt) > 0.8f;
            // On accurate masses, two ions whose centroids one spectrum holds side by side stay two
            if (merge && !(gridStep > 0) && twoIonsSideBySide(groups[order[i]], groups[order[j]])) merge = false;
            bool bWins = false;
            if (merge) {
                // Groups of one ion on neighbouring grid values share its signal about
                // evenly where the ion sits between them: the one whose chromatogram
                // looks most like a peak stands for the ion, the stronger on a tie.
                bWins = d < ppm || b.maxQuality == a.maxQuality ? b.maxIntensity >= a.maxIntensity
                                                                : b.maxQuality > a.maxQuality;
            } else if (sameIon && !(d < ppm)) {
                // Elsewhere a nearby grid value holds only the scans where the ion's m/z
                // strayed there: pieces of its peak, weaker than it. A weaker group whose
                // apex lies within the stronger one's rt span is such a piece.
                bWins = b.maxIntensity >= a.maxIntensity;
                const Key& weak = bWins ? a : b;
                const Key& strong = bWins ? b : a;
                merge = weak.meanRt >= strong.minRt && weak.meanRt <= strong.maxRt;
            }
            if (merge) {
                if (bWins) {
                    unlink(i);
                    break;
                }
                const std::size_t following = next[j];
                unlink(j);
                j = following;
            } else {
                j = next[j];
            }
        }
        // A removed group keeps its link to the group after it
        i = next[i];
    }

    std::vector<PeakGroup> kept;
    kept.reserve(n);
    for (std::size_t k = 0; k < n; ++k)
        if (!removed[k]) kept.push_back(std::move(groups[order[k]]));
    groups.swap(kept);
    run.keptByMz.clear();
    run.err() << " done final group count(): " << groups.size() << '\n';
    if (gridStep > 0)
        run.err() << "reduceGroups(): m/z values on a " << gridStep << " grid: groups less than " << unresolved
                  << " m/z apart taken as one ion\n";
}

std::vector<mzSample*> passOrder(std::vector<mzSample*> samples) {
    std::stable_sort(samples.begin(), samples.end(), [](const mzSample* a, const mzSample* b) {
        if (!a || !b) return a && !b;
        if (a->sampleName != b->sampleName) return a->sampleName < b->sampleName;
        return a->fileName < b->fileName;
    });
    return samples;
}

std::vector<mzSlice> getSrmSlices(const PassRun& run) {
    std::vector<mzSlice> slices;
    std::unordered_set<std::string> seen;
    for (const mzSample* sample : run.samples) {
        if (!sample) continue;
        for (const Scan* scan : sample->scans) {
            // A scan without a filter line stands for no transition.
            if (!scan || scan->filterLine.empty()) continue;
            if (!seen.insert(scan->filterLine).second) continue;
            mzSlice slice;
            slice.srmId = scan->filterLine;
            slices.push_back(slice);
        }
    }
    run.err() << "getSrmSlices() " << slices.size() << '\n';
    return slices;
}

namespace {
// Hopeful peaks from which a group's overlap bounds are all taken at once
constexpr std::size_t kSweptLimitPeaks = 8;
}  // namespace

bool mayPassQualityFilters(const PassRun& run, const PeakGroup& group) {
    return qualityOutlook(run, group) != QualityOutlook::Fails;
}

QualityOutlook qualityOutlook(const PassRun& run, const PeakGroup& group, std::size_t* possibleGoodPeaks,
                              std::size_t scoredInFullFrom) {
    const PassSettings& s = run.settings;
    if (possibleGoodPeaks) *possibleGoodPeaks = 0;
    if (!run.classifier) return QualityOutlook::Unknown;
    const Classifier& classifier = *run.classifier;
    // Each peak's score bounded over every overlap fraction it could have:
    // a group whose bounds fail the filters fails them
    thread_local std::vector<std::pair<float, std::size_t>> hopeful;
    hopeful.clear();
    int possibleGood = 0;
    float highest = 0;
    for (std::size_t k = 0; k < group.peaks.size(); ++k) {
        const float bound = classifier.highestScoreOverOverlap(group.peaks[k]);
        // No bound known: the group is scored in full
        if (!(bound <= std::numeric_limits<float>::max())) return QualityOutlook::Unknown;
        if (bound > 0.5f) ++possibleGood;
        if (bound > highest) highest = bound;
        if (bound > 0.5f || !(bound < s.minQuality)) hopeful.emplace_back(bound, k);
    }
    if (possibleGoodPeaks) *possibleGoodPeaks = static_cast<std::size_t>(possibleGood);
    if (possibleGood < s.minGoodGroupCount || highest < s.minQuality) return QualityOutlook::Fails;
    if (scoredInFullFrom > 0 && static_cast<std::size_t>(possibleGood) >= scoredInFullFrom) return QualityOutlook::Unknown;

    // Otherwise the peaks that may score well enough are scored with their
    // own overlap fraction, the most promising first, until the filters are
    // met; good and best count as updateQuality does, over those scored
    int good = 0;
    float best = 0;
    const auto met = [&] { return good >= s.minGoodGroupCount && !(best < s.minQuality); };
    if (met()) return QualityOutlook::Passes;
    std::stable_sort(hopeful.begin(), hopeful.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // Bounds on the overlap fractions of every peak at once (a sweep, not a
    // pass over the others for each peak), for the groups where that pays
    thread_local std::vector<float> sweptLimits;
    const bool swept = hopeful.size() > kSweptLimitPeaks;
    if (swept) group.overlapFractionLimits(sweptLimits);
    Peak probe;
    thread_local std::vector<float> starts, ends;
    group.peakBounds(starts, ends);
    for (const auto& entry : hopeful) {
        const Peak& peak = group.peaks[entry.second];
        if (swept) {
            const float bound = classifier.highestScoreOverOverlap(peak, sweptLimits[entry.second]);
            if (!(bound > 0.5f) && bound < s.minQuality) continue;
        }
        // Bounds on either side of the peak's overlap fraction, cheaper than
        // the fraction, mostly show already whether it scores well: the
        // fraction is taken only when they leave that open. What the filters
        // read of a score is whether it is above 0.5 and whether it reaches
        // minQuality; a score known to be above a value counts as that value.
        float from = 0, to = 0, low = 0, high = 0;
        if (PeakGroup::overlapFractionRange(starts, ends, entry.second, from, to) &&
            classifier.scoreRangeOverOverlap(peak, from, to, low, high)) {
            if (!(high > 0.5f) && high < s.minQuality) continue;
            const bool goodKnown = low > 0.5f || !(high > 0.5f);
            const bool bestKnown = !(low < s.minQuality) || high < s.minQuality;
            if (goodKnown && bestKnown) {
                if (low > 0.5f) ++good;
                if (!(low < s.minQuality) && low > best) best = low;
                if (met()) return QualityOutlook::Passes;
                continue;
            }
        } else {
            const float limit = group.overlapFractionLimit(entry.second);
            const float bound = classifier.highestScoreOverOverlap(peak, limit);
            if (!(bound > 0.5f) && bound < s.minQuality) continue;
        }
        probe = peak;
        probe.groupOverlapFrac = group.overlapFractionOf(entry.second);
        const float quality = classifier.score(probe);
        if (quality > 0.5f) ++good;
        if (quality > best) best = quality;
        if (met()) return QualityOutlook::Passes;
    }
    return QualityOutlook::Fails;
}

std::size_t goodSamples(const PeakGroup& group) {
    std::unordered_set<const mzSample*> present;
    for (const Peak& p : group.peaks)
        if (p.sample && p.quality > 0.5f) present.insert(p.sample);
    return present.size();
}

namespace {
// The EICs of the slices a thread works on
thread_local std::vector<std::unique_ptr<EIC>> sliceTraces;

// Slices of at least this many samples drop a group of one sample's peak
// that cannot pass the keep filters on that peak alone
constexpr std::size_t kLoneGroupSamples = 4;

// A cleared EIC keeps the storage of its arrays for the thread's next slice,
// unless it holds far more than this slice needed: one wide slice would
// otherwise leave every EIC of the thread that large until the pass ends
constexpr std::size_t kKeptStorageFactor = 4, kKeptPoints = 64;
void clearForNextSlice(EIC& eic) {
    const std::size_t points = eic.rt.size();
    eic.clear();
    if (eic.rt.capacity() > kKeptStorageFactor * points + kKeptPoints) eic = EIC();
}
}  // namespace

bool mayKeepOnOwnPeaks(const PassRun& run, const PeakGroup& group, std::size_t sampleCount) {
    const std::size_t own = group.peaks.size();
    if (own == 0) return true;
    if (run.ownSamplesRead > 0 && own < run.ownSamplesRead) return false;
    if (own != 1 || sampleCount < kLoneGroupSamples) return true;
    // The signal figures of the peak alone
    thread_local PeakGroup lone;
    lone.peaks.assign(group.peaks.begin(), group.peaks.end());
    lone.summaryStatistics();
    return passesSignalFilters(run, lone);
}

std::size_t heldSliceTraceBytes() {
    std::size_t bytes = 0;
    for (const std::unique_ptr<EIC>& eic : sliceTraces) {
        if (!eic) continue;
        bytes += sizeof(int) * eic->scannum.capacity() +
                 sizeof(float) * (eic->rt.capacity() + eic->mz.capacity() + eic->intensity.capacity() +
                                  eic->spline.capacity() + eic->baseline.capacity()) +
                 sizeof(Peak) * eic->peaks.capacity();
    }
    return bytes;
}

// The groups one slice contributes, in the order they are offered to the
// kept list: EICs of every sample, peaks, groups by intensity, scores, the
// keep filters and the rank. Reads the run but changes nothing in it, so
// that several slices can be worked on at once.
std::vector<PeakGroup> sliceGroups(const PassRun& run, const mzSlice& slice, bool model,
                                   const std::vector<std::unique_ptr<EicIndex>>& indexes) {
    const PassSettings& s = run.settings;
    std::vector<PeakGroup> kept;
    // The EICs of a slice die with it: the thread keeps them, cleared, with
    // their arrays' storage, for its next slice (until its pass ends).
    std::vector<std::unique_ptr<EIC>>& traces = sliceTraces;
    std::vector<EIC*> eics;
    eics.reserve(run.samples.size());
    float highest = 0;
    for (std::size_t k = 0; k < run.samples.size(); ++k) {
        mzSample* sample = run.samples[k];
        if (traces.size() == eics.size()) traces.push_back(std::make_unique<EIC>());
        EIC* eic = traces[eics.size()].get();
        bool found = false;
        if (slice.srmId.empty() && k < indexes.size() && indexes[k]) {
            found = indexes[k]->getEIC(slice.mzmin, slice.mzmax, slice.rtmin, slice.rtmax, *eic);
        } else {
            std::unique_ptr<EIC> extracted(!slice.srmId.empty()
                                               ? sample->getEIC(slice.srmId)
                                               : sample->getEIC(slice.mzmin, slice.mzmax, slice.rtmin, slice.rtmax, 1));
            found = extracted != nullptr;
            if (found) *eic = std::move(*extracted);
        }
        if (!found) continue;
        highest = std::max(highest, eic->maxIntensity);
        eics.push_back(eic);
    }

    if (highest >= s.minGroupIntensity && !eics.empty()) {
        // The peaks' shape figures and overlap fractions are read only by the
        // scoring and the report: they are added for the groups that pass the
        // signal filters.
        for (EIC* eic : eics) eic->getPeakPositions(s.eic_smoothingWindow, PeakDetail::Grouping);
        // Only the groups that pass the signal filters are returned, before
        // they are scored (scoring changes only the quality figures): the
        // others free their peaks as soon as they are complete. Most groups
        // of a large batch are one sample's noise: those that their own
        // peaks cannot carry through the filters are dropped before the
        // peaks of every other sample are filled in.
        const std::size_t sampleCount = eics.size();
        std::vector<PeakGroup> groups = EIC::groupPeaks(
            eics, s.eic_smoothingWindow, s.grouping_maxRtWindow, PeakDetail::Grouping,
            [&run](const PeakGroup& group) { return passesSignalFilters(run, group); },
            [&run, sampleCount](const PeakGroup& group) { return mayKeepOnOwnPeaks(run, group, sampleCount); });
        // The groups by intensity (equal ones in grouping order), as positions:
        // only the groups that stay are moved
        std::vector<std::size_t> byIntensity(groups.size());
        for (std::size_t k = 0; k < groups.size(); ++k) byIntensity[k] = k;
        std::stable_sort(byIntensity.begin(), byIntensity.end(), [&groups](std::size_t a, std::size_t b) {
            return PeakGroup::compIntensity(groups[a], groups[b]);
        });

        for (std::size_t position : byIntensity) {
            PeakGroup& group = groups[position];
            // The median m/z, which only the report reads, waits for the groups kept
            for (Peak& peak : group.peaks)
                if (peak.eic) peak.eic->completePeakShape(peak);
            // Most groups of a large batch are noise that no overlap figure
            // could make score well: they are dropped before the overlap
            // fractions, which compare every pair of a group's peaks.
            if (slice.compound) group.compound = slice.compound;
            // A group that passes on its bounds, whose scores and peaks the
            // caller does not read, is kept without them
            bool scored = true;
            if (model) {
                std::size_t possibleGood = 0;
                // A group that may have enough good peaks to be read is
                // scored in full: the outlook stops at its bounds
                const QualityOutlook outlook = qualityOutlook(run, group, &possibleGood, run.goodSamplesRead);
                if (outlook == QualityOutlook::Fails) continue;
                scored = !(outlook == QualityOutlook::Passes && possibleGood < run.goodSamplesRead);
            }
            if (scored) {
                group.computeOverlapFractions();
                if (model) {
                    run.classifier->classify(&group);
                    group.updateQuality();
                }
                if (!passesQualityFilters(run, group)) continue;
            } else {
                std::vector<Peak>().swap(group.peaks);
                group.children.clear();
            }
            if (!slice.srmId.empty()) group.srmId = slice.srmId;
            rankGroup(run, group, slice.compound);
            for (Peak& peak : group.peaks)
                if (peak.eic) peak.eic->addMedianMz(peak);
            // The EICs die with this slice; the kept copy must not point at them.
            group.detachEICs();
            kept.push_back(std::move(group));
            // Its peaks in no more room than they take (the grouping made
            // room for a peak of every sample), on the thread that made
            // them: the slices waiting for their turn hold no more than that
            kept.back().peaks.shrink_to_fit();
        }
    }
    for (EIC* eic : eics) clearForNextSlice(*eic);
    return kept;
}

void prepareIndex(std::unique_ptr<EicIndex>& index, mzSample* sample, bool chosen) {
    if (!chosen) {
        index.reset();
    } else if (index) {
        index->refreshRetentionTimes();
    } else {
        index = std::make_unique<EicIndex>(sample, 1);
    }
}

namespace {

// An index pays for its building (a pass over the sample's MS1 points) when
// the pass would otherwise search at least this many scans per point: a pass
// of many long windows over a small sample gains, a pass of a few short
// windows over a large one does not.
constexpr double kWalkedScansPerPoint = 0.5;

// Whether each sample of the run gets an index for the window slices of a pass
std::vector<char> samplesToIndex(const std::vector<mzSample*>& samples, const std::vector<mzSlice>& slices,
                                 unsigned threads) {
    std::vector<char> worth(samples.size(), 0);
    parallelFor(samples.size(), threads, [&](std::size_t k) {
        const mzSample* sample = samples[k];
        if (!sample) return;
        std::vector<float> rts;  // of the MS1 scans, in order
        std::size_t points = 0;
        for (const Scan* scan : sample->scans) {
            if (!scan || scan->mslevel != 1) continue;
            rts.push_back(scan->rt);
            points += std::min(scan->mz.size(), scan->intensity.size());
        }
        if (!std::is_sorted(rts.begin(), rts.end())) return;  // no index for it either
        double walked = 0;
        for (const mzSlice& slice : slices) {
            if (!slice.srmId.empty()) continue;
            const auto first = std::lower_bound(rts.begin(), rts.end(), std::max(slice.rtmin, sample->minRt));
            const auto last = std::upper_bound(first, rts.end(), std::min(slice.rtmax, sample->maxRt));
            walked += static_cast<double>(last - first);
        }
        worth[k] = walked >= kWalkedScansPerPoint * static_cast<double>(points);
    });
    return worth;
}

// What a worker hands back for one slice: its groups and what the core
// reported while the slice was worked on
struct SliceResult {
    std::vector<PeakGroup> groups;
    HeldDiagnostics messages;
    // Not worked on: the stop was asked for before a worker reached it
    bool skipped = false;
};

// Slices a worker may be ahead of the slice being taken: enough to keep every
// thread busy past slow slices, few enough that the work thrown away after a
// converged pass stays small
std::size_t sliceWindow(unsigned threads) { return std::max<std::size_t>(64, 16 * static_cast<std::size_t>(threads)); }

}  // namespace

PassResult runPass(PassRun& run, PassRequest request, const PassCallbacks& callbacks, EicIndexes* reuse,
                   EicIndexes* keep) {
    PassSettings& s = run.settings;
    // A run that orders its messages hears the core's too, on this thread
    std::optional<DiagnosticsScope> diagnosticsScope;
    if (run.orderMessages) diagnosticsScope.emplace(run.err());
    std::vector<mzSlice> slices;
    switch (request.kind) {
    case PassRequest::MassSlices:
        run.err() << "Process Mass Slices\n";
        slices = massSliceWork(run, request.limit, request.minSamples);
        // The slicing's working arrays go back to the system (beside the
        // pass when it has several threads)
        releaseFreeMemoryBeside(run.threads);
        if (slices.empty())
            run.err() << "Quting! No mass slices found\n";
        else
            s.reduceGroupsFlag = true;
        break;
    case PassRequest::Compounds:
        slices = compoundWork(run, request.compounds);
        s.checkConvergence = false;
        s.reduceGroupsFlag = false;
        break;
    case PassRequest::Slices:
        slices = std::move(request.slices);
        break;
    }
    if (request.sliced) request.sliced();
    PassResult result;
    result.slices = slices.size();
    if (callbacks.workReady) callbacks.workReady(slices.size());
    if (slices.empty()) return result;
    // Strongest first; the equal ones (every compound window) keep their order
    const auto stronger = [](const mzSlice& a, const mzSlice& b) { return a.ionCount > b.ionCount; };
    if (!std::is_sorted(slices.begin(), slices.end(), stronger))
        std::stable_sort(slices.begin(), slices.end(), stronger);
    run.clearGroups();

    const bool model = run.classifier && run.classifier->hasModel();
    // The MS1 points of every sample by m/z, for the window slices of this
    // pass; built after alignment has set the retention times, dropped
    // after the pass.
    std::vector<std::unique_ptr<EicIndex>> indexes;
    if (reuse) indexes.swap(*reuse);
    if (std::any_of(slices.begin(), slices.end(), [](const mzSlice& slice) { return slice.srmId.empty(); })) {
        const std::vector<char> chosen = samplesToIndex(run.samples, slices, run.threads);
        indexes.resize(run.samples.size());
        parallelFor(run.samples.size(), run.threads,
                    [&](std::size_t k) { prepareIndex(indexes[k], run.samples[k], chosen[k]); });
    } else {
        indexes.clear();
    }
    std::size_t lastSize = 0;
    int noGrowth = 0;
    const std::size_t n = slices.size();
    const std::size_t limit = static_cast<std::size_t>(std::max(0, s.limitGroupCount));
    const auto stopAsked = [&callbacks] { return callbacks.stopRequested && callbacks.stopRequested(); };

    // The order-dependent part of slice j that comes before its work: the
    // progress line and the convergence test. False: the pass stops here.
    auto startSlice = [&](std::size_t j) {
        if (j % 1000 == 0) {
            // Worker threads format their messages with the error stream's
            // settings: change them only when they differ.
            if (run.err().precision() != 2) run.err().precision(2);
            run.err() << "Processing slices:" << 100.0f * static_cast<float>(j) / static_cast<float>(n)
                      << "% groups=" << run.allgroups.size() << '\n';
        }
        if (s.checkConvergence) {
            if (run.allgroups.size() != lastSize) {
                lastSize = run.allgroups.size();
                noGrowth = 0;
            } else if (++noGrowth > kConvergenceRun) {
                run.err() << "Converged.. \n";
                result.converged = true;
                return false;
            }
        }
        return true;
    };
    // The groups of slice j are kept; then the group limit, the caller's
    // stop and its progress. False: the pass stops after this slice.
    auto takeSlice = [&](std::size_t j, std::vector<PeakGroup>& groups) {
        const bool keepAll = s.keepCompoundDuplicates && slices[j].compound;
        for (PeakGroup& group : groups) {
            if (!keepAll) {
                addPeakGroup(run, std::move(group));
            } else if (!addPeakGroup(run, group)) {
                // A compound's groups are all kept: its best is chosen afterwards
                const float mz = group.meanMz;
                run.allgroups.push_back(std::move(group));
                settleKeptPeaks(run, run.allgroups.back());
                run.keptByMz.emplace(mzIndexKey(mz), run.allgroups.size() - 1);
            }
        }
        result.taken = j + 1;
        const bool ends = run.allgroups.size() > limit || stopAsked();
        const bool goOn =
            (!callbacks.sliceDone || callbacks.sliceDone(slices[j], j, n, run.allgroups.size(), ends)) && !ends;
        if (!goOn) result.stopped = true;
        return goOn;
    };

    if (run.threads <= 1 || n < 3) {
        // One thread: every slice in turn.
        for (std::size_t j = 0; j < n; ++j) {
            if (!startSlice(j)) break;
            std::vector<PeakGroup> groups = sliceGroups(run, slices[j], model, indexes);
            if (!takeSlice(j, groups)) break;
        }
    } else if (startSlice(0)) {
        // The first slice runs alone: a first extraction from a sample may
        // build its SRM index and say so, once and before any other slice.
        std::vector<PeakGroup> groups = sliceGroups(run, slices[0], model, indexes);
        if (takeSlice(0, groups)) {
            // Workers work on the slices ahead; the groups are taken in slice
            // order, after the progress line and the convergence test of their
            // slice, and (when the run orders them) the messages of each slice
            // are written at its turn. Slices worked on past the point where
            // the pass stops are dropped.
            // Held messages take the number format the run's stream has now
            std::ios format(nullptr);
            format.copyfmt(run.err());
            // The groups of slice k + 1, its messages held when the run orders them
            const auto workOn = [&](std::size_t k, SliceResult& sliceResult) {
                std::optional<DiagnosticsScope> scope;
                if (run.orderMessages) scope.emplace(sliceResult.messages.stream());
                sliceResult.groups = sliceGroups(run, slices[k + 1], model, indexes);
            };
            runOrdered<SliceResult>(
                n - 1, run.threads, sliceWindow(run.threads),
                [&](std::size_t k) {
                    SliceResult sliceResult{{}, HeldDiagnostics(format)};
                    if (stopAsked()) sliceResult.skipped = true;
                    else workOn(k, sliceResult);
                    return sliceResult;
                },
                [&](std::size_t k, SliceResult& sliceResult) {
                    if (!startSlice(k + 1)) return false;
                    // The slice at whose turn the stop is seen is kept whole, as
                    // on one thread, even when the workers skipped it: the
                    // groups of a stopped pass do not depend on the threads' timing
                    if (sliceResult.skipped) workOn(k, sliceResult);
                    if (run.orderMessages) sliceResult.messages.writeTo(run.err());
                    return takeSlice(k + 1, sliceResult.groups);
                });
        }
    }

    if (keep) keep->swap(indexes);
    indexes.clear();
    // The workers' EICs went with their threads; the calling thread's go now
    std::vector<std::unique_ptr<EIC>>().swap(sliceTraces);
    // What the slices' work freed on the workers' heaps goes back (beside
    // the report of the kept groups when the pass has several threads)
    releaseFreeMemoryBeside(run.threads);
    return result;
}

std::vector<std::unique_ptr<EicIndex>> sliceIndexes(const PassRun& run, const std::vector<mzSlice>& slices) {
    std::vector<std::unique_ptr<EicIndex>> indexes;
    if (std::none_of(slices.begin(), slices.end(), [](const mzSlice& slice) { return slice.srmId.empty(); }))
        return indexes;
    const std::vector<char> chosen = samplesToIndex(run.samples, slices, run.threads);
    indexes.resize(run.samples.size());
    parallelFor(run.samples.size(), run.threads,
                [&](std::size_t k) { prepareIndex(indexes[k], run.samples[k], chosen[k]); });
    return indexes;
}
