#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "mzSlice.h"

class mzSample;

// What algorithmB finds of the samples' m/z values before it walks them:
// none of it depends on retention times, so a later slicing of the same
// samples (after an alignment, say) takes it as it stands
struct MassSliceStart;

// Proposes m/z-rt windows for untargeted detection: collects the points of
// the samples' full scans into slices, each standing for one ion that persists
// over successive scans (algorithmB), or makes one slice per scan filter line
// (algorithmA, for SRM data).
//
// The object owns its slices until a caller takes them with takeSlices().
class MassSlices {
public:
    std::vector<mzSlice*> slices;        // owned until takeSlices()
    // By slice, after algorithmB: the number of samples whose points it took
    std::vector<unsigned> samplesHolding;
    unsigned int maxSlices = 2147483647;  // no further sample is read once more slices exist
    std::vector<mzSample*> samples;       // filled by the caller; not owned
    // Bound on the number of slices inside a sample, so that noisy data or a
    // degenerate window cannot exhaust memory; the walk stops when it is reached
    unsigned int hardSliceLimit = 2000000;
    // Threads of algorithmB: the nominal masses are walked in bands on the
    // threads, sample by sample; the slices and messages are the same for
    // every thread count
    unsigned threads = 1;
    // Set by algorithmB to what it found of the samples' m/z values before
    // its walk. Handed to a later slicing, it spares that one the finding
    // when it slices the same samples, their scans unchanged but for their
    // retention times, with the same intensity floor and threads; otherwise
    // it is found again. Values overwritten in place are not noticed.
    std::shared_ptr<const MassSliceStart> start;
    // Whether the walk of a sample whose scan times never go back looks, for
    // each point, only at the slices whose rt window can still hold a point
    // of it; off, every slice of the point's m/z bin is looked at. The
    // slices are the same either way: off serves to check that.
    bool pruneByRt = true;
    // Ions closer than this (m/z) are one to a unit-resolution instrument
    static constexpr float kUnitResolution = 0.5f;
    // On data whose m/z values lie on a fine grid, the slices go by bins of
    // this many grid values
    static constexpr int kGridBinValues = 3;
    // Whether the slices of data on a grid of that step go by bins: only when
    // a bin's window, one value wider on either side, stays within half a mass
    // unit (steps up to 0.1). On coarser grids neighbouring values are ions of
    // their own, and each slice keeps its value.
    static bool takesGridBins(float step);
    // On accurate-mass data a slice takes in the overlapping slices of the
    // same rt whose points come from other samples: most of the points of the
    // one may come from samples that the other holds at most this share of
    static constexpr double kStepOverlapShare = 0.25;

    MassSlices() = default;
    // Frees the slices still owned
    ~MassSlices();
    MassSlices(const MassSlices&) = delete;
    MassSlices& operator=(const MassSlices&) = delete;

    // Slices from the full-scan points of every sample; ppm <= 0 gives no slice
    void algorithmB(float ppm, float minIntensity, int rtStep);
    // One slice per distinct scan filter line
    void algorithmA();
    // Hand the slices to the caller, who frees them; the object is left empty
    std::vector<mzSlice*> takeSlices();
    // Free the slices and empty the index
    void clear();

private:
    // The points a slice took, by sample: (sample position, points), by position
    using Holding = std::vector<std::pair<unsigned, unsigned>>;
    std::vector<Holding> holdings;  // parallel to slices

    // The slices of a range of integer m/z keys, walked by one thread
    class Band;
    // Slices of m/z values on a grid of that step, merged by bins of grid values
    void mergeGridBins(float step);
    // Accurate masses: an ion that sits on one m/z value in some samples and
    // on a neighbouring one in others (the centroids of some instruments step
    // between fixed values) makes a slice for each; overlapping slices of one
    // rt whose points come from different samples are taken as one, whose
    // window holds both (within two tolerance windows of ppm), so that every
    // sample's chromatogram holds the ion
    void mergeNeighbouringSteps(float ppm);
    // The sum of two holdings
    static void addHolding(Holding& into, const Holding& from);
    // Whether the points of two slices come mostly from different samples
    static bool complementary(const Holding& a, const Holding& b);
};
