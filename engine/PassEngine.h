#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PassSettings.h"
#include "PeakGroup.h"

#include "mzSlice.h"

class Classifier;
class Compound;
class EicIndex;
struct MassSliceStart;
class mzSample;

// The slice pass, shared by trovix and the workbench's worker: one EIC per
// sample and slice, peak picking, grouping, scoring, the keep filters,
// duplicate rejection and ranking; the kept groups of a pass collect in
// run.allgroups. The window of slices worked on ahead, the convergence rule
// and the stop live here and nowhere else.

// Slices in a row that add no group after which a converging pass stops
constexpr int kConvergenceRun = 1000;

// What one pass works on. It owns none of the samples nor the classifier:
// whoever loaded the samples frees them after the pass (trovix's BatchRun,
// the workbench's main window); the pass only reads them.
struct PassRun {
    explicit PassRun(PassSettings& settings);
    PassRun(const PassRun&) = delete;
    PassRun& operator=(const PassRun&) = delete;

    PassSettings& settings;                 // the pass's settings (not owned)
    std::vector<mzSample*> samples;         // in the order the pass takes them (not owned)
    std::vector<PeakGroup> allgroups;       // kept groups of the current pass
    // Positions in allgroups by meanMz, for the duplicate test of new groups;
    // rebuilt whenever it no longer matches allgroups
    std::multimap<float, std::size_t> keptByMz;
    // The samples' m/z grid step (mzGridStep; 0: accurate masses) once the
    // duplicate test of new groups or reduceGroups asked for it, -1 before;
    // cleared with them
    float gridStep = -1;
    Classifier* classifier = nullptr;       // peak-quality classifier (not owned; may be null)
    std::ostream* log;                      // progress and diagnostics (the error stream by default)
    // Threads of the slice work; 1 runs everything on the calling thread
    unsigned threads = 1;
    // What the last mass slicing found of the samples' m/z values, for the
    // next one (the same samples, realigned) to take instead of finding it
    std::shared_ptr<const MassSliceStart> sliceStart;
    // What the core reports while a slice is worked on is held per slice and
    // written to the run's stream in slice order, so a threaded run says what
    // a run on one thread says. Off: the core's messages go where the
    // calling thread sends them (the error stream unless it binds a sink).
    bool orderMessages = false;
    // When set, a kept group it refuses keeps its figures (and its place in
    // allgroups, for the duplicate test and the convergence rule) but not its
    // peaks: a pass whose caller reads the peaks of only some of its groups
    // holds no others.
    std::function<bool(const PeakGroup&)> holdsPeaks;
    // When above 0, the caller reads the scores and peaks only of the kept
    // groups with a good peak (a score above 0.5) in this many samples or
    // more: a group whose peaks cannot all score that well is kept or dropped
    // by the quality filters without its overlap fractions and full scores,
    // and holds no peaks; its rank, made of its scores, is not read either.
    // A group whose peaks may is scored in full straight after its bounds.
    // Its other figures, its place in allgroups and the groups kept stay
    // those of a run without it.
    std::size_t goodSamplesRead = 0;
    // When above 0, the caller reads only the kept groups that the grouping
    // found in this many samples or more, before it filled in the peaks of
    // the samples missing from them: a group found in fewer is dropped
    // before that fill, and takes no place in allgroups.
    std::size_t ownSamplesRead = 0;

    // The progress and diagnostics stream
    std::ostream& err() const { return *log; }
    // Empty allgroups and its index
    void clearGroups();
};

// The m/z indexes of a pass, one per sample (null for a sample without one)
using EicIndexes = std::vector<std::unique_ptr<EicIndex>>;

// What a pass reports to its caller while it runs. Both may be left empty.
struct PassCallbacks {
    // The work list is made: the pass is about to take that many slices (0: no pass)
    std::function<void(std::size_t slices)> workReady;
    // Slice k of n (in the order taken) has been taken and its groups kept
    // (kept: the kept count now); on the calling thread. last: the group
    // limit or a stop asked for before this call ends the pass here. False
    // ends the pass here too.
    std::function<bool(const mzSlice& slice, std::size_t k, std::size_t n, std::size_t kept, bool last)> sliceDone;
    // True once the caller wants the pass to end; asked on any of the pass's
    // threads, so it must be safe to call from them (an atomic flag)
    std::function<bool()> stopRequested;
};

// How a pass ended
struct PassResult {
    std::size_t slices = 0;  // slices in the work list
    std::size_t taken = 0;   // slices taken before the pass ended
    bool converged = false;  // ended by the convergence rule
    bool stopped = false;    // ended by the caller (sliceDone, stopRequested) or the group limit
};

// What a pass runs over
struct PassRequest {
    enum Kind {
        MassSlices,  // the mass slices of the samples (see massSliceWork)
        Compounds,   // one window per compound (compoundWindow)
        Slices,      // the given slices
    };
    Kind kind = MassSlices;
    int limit = 0;                     // MassSlices: at most this many of the most intense (0: all)
    unsigned minSamples = 0;           // MassSlices: only those held by at least this many samples
    std::vector<Compound*> compounds;  // Compounds (not owned)
    std::vector<mzSlice> slices;       // Slices
    // Called once the work list is made, before the pass takes the indexes
    // of *reuse: work on them started beside the slicing ends there
    std::function<void()> sliced;
};

// The one entry of a pass: makes the work list of the request, then takes
// its slices strongest first (by ionCount, equal ones in list order), on
// run.threads threads and in slice order, until the list ends, the
// convergence rule, a stop or the group limit ends it. A mass-slice pass
// turns reduceGroupsFlag on; a compound pass turns it and checkConvergence
// off. Kept groups are left in run.allgroups; nothing is reported.
// The pass starts from the indexes in *reuse (an earlier pass's, taken over
// and brought up to the scans' current retention times) where it would build
// the same ones; with keep, it leaves its indexes there for a later pass.
// The groups are the same either way.
PassResult runPass(PassRun& run, PassRequest request, const PassCallbacks& callbacks = {},
                   EicIndexes* reuse = nullptr, EicIndexes* keep = nullptr);

// The work list of a mass-slice pass: the mass slices of all samples (at most
// limit of the most intense when limit > 0), strongest first, falling back to
// one slice per SRM filter line. With minSamples, the slices come from the
// points of every sample (no sample is left out because the slices of those
// before passed the limit), and only those that hold the points of at least
// minSamples samples are taken.
std::vector<mzSlice> massSliceWork(PassRun& run, int limit, unsigned minSamples = 0);

// The work list of a compound pass: one window per non-null compound, in list order
std::vector<mzSlice> compoundWork(const PassRun& run, const std::vector<Compound*>& compounds);

// Overlap fraction of the rt ranges [a, b] and [c, d]: intersection over
// union for partly overlapping ranges, 1 when one holds the other, 0 apart
float rangeOverlap(float a, float b, float c, float d);

// The keep filters of a scored group; true when the group stays
bool passesFilters(const PassRun& run, const PeakGroup& group);
// The filters on signal, blank and intensity, which need no score
bool passesSignalFilters(const PassRun& run, const PeakGroup& group);
// The filters on the scores (only with a classifier model)
bool passesQualityFilters(const PassRun& run, const PeakGroup& group);

// Whether the group, not yet scored, can pass the filters on the scores:
// false only for a group that scoring it in full (overlap fractions, classify,
// updateQuality) would drop. Decided on each peak's highest score over every
// overlap fraction, and where that does not settle it on the scores of the
// peaks that may score well, each with its own overlap fraction. True when
// the classifier knows no bound or the run has none.
bool mayPassQualityFilters(const PassRun& run, const PeakGroup& group);
// The same decision with what it found: Fails, Passes (the scores of some
// peaks already meet the filters) or Unknown (scoring in full decides).
// possibleGood: the peaks whose score may exceed 0.5 (counted in full except
// when the outlook is Unknown). A group with at least scoredInFullFrom such
// peaks (0: no group) that the bounds do not drop is Unknown at once: its
// caller scores it in full whatever the outlook, and the scores of single
// peaks would be work done twice.
enum class QualityOutlook { Fails, Passes, Unknown };
QualityOutlook qualityOutlook(const PassRun& run, const PeakGroup& group, std::size_t* possibleGood = nullptr,
                              std::size_t scoredInFullFrom = 0);
// Whether a group the grouping offers with its own peaks alone (one per
// sample, before the peaks of the samples missing from it are filled in) is
// completed: false for a group found in fewer samples than run.ownSamplesRead,
// and, in a slice of four samples or more (sampleCount), for a group of one
// sample's peak that fails the signal filters on that peak alone. Such a
// group could be kept only through the peaks filled in for the others.
bool mayKeepOnOwnPeaks(const PassRun& run, const PeakGroup& group, std::size_t sampleCount);
// The samples with a good peak (a score above 0.5) in the group
std::size_t goodSamples(const PeakGroup& group);
// The rank of a kept group (lower is better); sets expectedRtDiff when the
// slice's compound has an expected rt and rt matching is on
void rankGroup(const PassRun& run, PeakGroup& group, const Compound* compound);

// Two groups of nearby m/z and one rt are two ions: a spectrum at the apex
// of the strongest peak of either holds both as centroids of their own, each
// nearer the m/z of its group's peak in that sample than halfway to the
// other's. An ion whose centroid steps between neighbouring values, run by
// run or scan by scan, gives one centroid per spectrum: its groups are one.
bool twoIonsSideBySide(const PeakGroup& a, const PeakGroup& b);

// Store the group unless a stronger duplicate is kept already (on accurate
// masses, not two ions side by side); true when stored (callers that no
// longer need the group move it in)
bool addPeakGroup(PassRun& run, PeakGroup group);

// The groups one slice contributes, in the order they are offered to the kept list:
// one EIC per sample (from the sample's index where `indexes` has one), peaks, groups
// by intensity, scores when `model` is set, the keep filters and the rank. Changes
// nothing in the run.
std::vector<PeakGroup> sliceGroups(const PassRun& run, const mzSlice& slice, bool model,
                                   const std::vector<std::unique_ptr<EicIndex>>& indexes);

// Bytes the calling thread's EICs keep between slices for sliceGroups' next
// slice: within a few times what the last slice needed
std::size_t heldSliceTraceBytes();

// The m/z indexes that a pass builds over these slices (one per sample worth
// one: of all its points within the memory bound, a walking one past it;
// empty without window slices), for callers that run the slices through
// sliceGroups themselves
std::vector<std::unique_ptr<EicIndex>> sliceIndexes(const PassRun& run, const std::vector<mzSlice>& slices);

// The index a pass gives a sample: none when not chosen, else a kept one
// brought up to the sample's retention times, or a new one
void prepareIndex(std::unique_ptr<EicIndex>& index, mzSample* sample, bool chosen);

// Merge overlapping kept groups (the stronger of each close pair stays; on
// accurate masses, not of two ions side by side)
void reduceGroups(PassRun& run);

// The samples in the order a pass takes them, whatever order they were given
// in: by sample name, then by file name (samples alike keep their order; an
// empty entry goes last). The slices, the groups and the alignment depend on
// the order in which the samples are walked; in this order they depend only
// on the runs.
std::vector<mzSample*> passOrder(std::vector<mzSample*> samples);

// One slice per distinct non-empty scan filter line, in order of first appearance
std::vector<mzSlice> getSrmSlices(const PassRun& run);
