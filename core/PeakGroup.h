#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "Peak.h"

class Compound;
class EIC;
class mzSample;

// What the groups of one grouping share while they fill in missing peaks:
// the peaks filled in so far, by the EIC's place in the list and the apex
// position (an EIC holds few), and whether the list names an EIC twice
struct FilledPeaks {
    std::vector<std::vector<std::pair<int, std::size_t>>> atEic;  // (apex, index in peaks) per listed EIC
    std::vector<Peak> peaks;
    int repeats = -1;  // -1: not yet known
    // With defer, addMissingPeaks lists the peaks it would add (positions in
    // peaks, in order) in pending instead of adding them
    bool defer = false;
    std::vector<std::size_t> pending;
    // Per listed EIC, the latest point at or before each where a peak would
    // be filled in (-1: none); empty until first asked
    std::vector<std::vector<int>> latestMaximum;
    std::vector<unsigned> asked;  // per listed EIC, the windows asked of it
    // The listed EICs by address with their places, sorted (empty until
    // first asked), and per place the last group that had a peak there
    std::vector<std::pair<const EIC*, std::size_t>> places;
    std::vector<unsigned> presentIn;
    unsigned groupsAsked = 0;
    void clear() {
        for (auto& apexes : atEic) apexes.clear();
        for (auto& latest : latestMaximum) latest.clear();
        std::fill(asked.begin(), asked.end(), 0u);
        peaks.clear();
        pending.clear();
        repeats = -1;
        places.clear();
        presentIn.clear();
        groupsAsked = 0;
    }
};

// The peaks of one chromatographic feature (an m/z and retention-time region)
// across samples, the statistics computed from them, an optional library
// compound and owned child groups (isotopes and other derived groups).
//
// A plain value type: copying copies the peaks and the children deeply and
// points the copied children's `parent` at the copy; moving does the same for
// the moved children, so groups can live in growing vectors. Every ordering it
// produces is deterministic (sample order or first appearance), never one of
// pointer values.
class PeakGroup {
public:
    // Quantity read per sample by getOrderedIntensityVector
    enum QType { AreaTop = 0, Area = 1, Height = 2, RetentionTime = 3, Quality = 4, SNRatio = 5 };

    // Empty group with every field at its default
    PeakGroup() = default;
    // Deep copy; the copied children point at the new group
    PeakGroup(const PeakGroup& o);
    // Takes over peaks and children; the children point at the new group
    PeakGroup(PeakGroup&& o) noexcept;
    // Deep copy (safe for self-assignment and for assigning one's own descendant)
    PeakGroup& operator=(const PeakGroup& o);
    // Takes over peaks and children (safe for self-assignment and descendants)
    PeakGroup& operator=(PeakGroup&& o) noexcept;
    // Clears peaks and children
    ~PeakGroup();

    PeakGroup* parent = nullptr;     // group holding this one in its children
    Compound* compound = nullptr;    // linked library compound (not owned)
    std::vector<Peak> peaks;         // peaks by value; at most one per sample after reduce
    std::deque<PeakGroup> children;  // owned child groups; elements keep their addresses

    std::string srmId;      // SRM transition id of the slice the group came from
    std::string tagString;  // free tag; an isotope child's isotope name
    char label = 0;         // user label: 0 none, 'g' good, 'b' bad, 'i' ignored

    int groupId = 0;
    int metaGroupId = 0;
    float maxIntensity = 0;
    float meanRt = 0;
    float meanMz = 0;  // 0 means an empty group
    int nonZeroCount = 0;
    float expectedAbundance = 0;  // isotope children: expected natural abundance
    int isotopeIndex = 0;         // isotope children: number of carbon-13 labels
    float minRt = 0, maxRt = 0;
    float minMz = 0, maxMz = 0;
    float blankMax = 0;
    float blankMean = 0;
    int blankSampleCount = 0;
    int sampleCount = 0;
    float sampleMean = 0;
    float sampleMax = 0;
    int maxNoNoiseObs = 0;
    float maxQuality = 0;
    float maxPeakFracionalArea = 0;
    float maxSignalBaselineRatio = 0;
    int goodPeakCount = 0;
    float expectedRtDiff = -1;
    unsigned int groupRank = 2147483647;  // lower is better
    float changeFoldRatio = 0;
    float changePValue = 0;
    int type = 0;  // 0 ordinary; 5 an isotope child

    // Copy every field, the peaks and the children of o; the copied children point at this
    void copyFrom(const PeakGroup& o);

    // Empty peaks and children; meanMz 0 and groupRank back to its default
    void clear();
    // Empty the peaks only
    void clearPeaks();
    // Destroy all children; peaks untouched
    void deleteChildren();
    // Empty the child at that address in place; false when it is not a child
    bool deleteChild(PeakGroup* child);
    // Null every peak's `eic` (also in the children); call before the EICs are freed
    void detachEICs();

    // Recompute the summary statistics from the peaks, then the overlap fractions
    void groupStatistics();
    // The summary statistics alone: the peaks' overlap fractions stay as they are
    void summaryStatistics();
    // The summary statistics of the group as if the peaks `which` of `more`
    // followed its own, in that order (the figures to the bit)
    void summaryStatisticsWith(const std::vector<Peak>& more, const std::vector<std::size_t>& which);
    // Adds the peaks a deferred addMissingPeaks listed, numbered for the group
    void takePendingPeaks(FilledPeaks& filled);
    // Mean log overlap of each peak's rt range with the others'
    void computeOverlapFractions();
    // The overlap fraction computeOverlapFractions gives peak k, to the bit,
    // computed for that peak alone (one pass over the others); the peaks are
    // left unchanged
    float overlapFractionOf(std::size_t k) const;
    // A value that overlapFractionOf(k) does not exceed (0 at most), found
    // without logarithms: log x <= x - 1, with room for the float rounding
    float overlapFractionLimit(std::size_t k) const;
    // Values between which overlapFractionOf(k) lies (low <= fraction <= high
    // <= 0), found in one pass over the other peaks without a logarithm: each
    // term log(x) is held between (x - 1) / sqrt(x) and 2 (x - 1) / (x + 1),
    // both far tighter than x - 1 for overlaps near 1.
    // False (and no range) when a range that ends before it starts makes an
    // overlap above 1.
    bool overlapFractionRange(std::size_t k, float& low, float& high) const;
    // The same from the peaks' bounds side by side (peakBounds), for many
    // peaks of one group
    static bool overlapFractionRange(const std::vector<float>& starts, const std::vector<float>& ends, std::size_t k,
                                     float& low, float& high);
    // Every peak's rtmin and rtmax, in the order of the peaks
    void peakBounds(std::vector<float>& starts, std::vector<float>& ends) const;
    // For every peak at once, in O(n log n), a value that overlapFractionOf
    // does not exceed (0 at most), looser than overlapFractionLimit: each
    // pair's union is bounded by the group's span on the far side. Peaks
    // whose ranges are not finite or run backwards get 0 all round.
    void overlapFractionLimits(std::vector<float>& limits) const;
    // maxQuality and goodPeakCount from the peaks' quality
    void updateQuality();
    // Mean blank intensity in the group's window; returns the number of points used
    int computeBlankMean(const std::vector<EIC*>& eics);
    // Add a peak for every EIC that has none in the group, filled in to the
    // given detail. With `filled`, the peaks that an earlier call of this
    // grouping filled in at the same EIC and position are taken from it (and
    // those made here added): the groups of one slice often fill in the same
    // apex. The EIC list, the EICs and the detail asked for must stay the
    // same while `filled` is in use.
    void addMissingPeaks(const std::vector<EIC*>& eics, PeakDetail detail = PeakDetail::All,
                         FilledPeaks* filled = nullptr);
    // Keep one peak per sample: the one nearest the intensity-weighted rt.
    // With `dropped`, the peaks left out go there, in their order in the group.
    void reduce(std::vector<Peak>* dropped = nullptr);
    // Sort peaks by intensity (highest first) and write the order into the samples
    void reorderSamples();

    // First peak of the sample; null when none (or for a null sample)
    Peak* getPeak(mzSample* sample);
    // Median rt of the peaks; 0 without peaks
    float medianRt() const;
    // One value per given sample: the largest scaled quantity of its peaks, 0 when none
    std::vector<float> getOrderedIntensityVector(const std::vector<mzSample*>& samples, QType type) const;
    // Display name: compound name, " | " tag, " | " SRM id; else the group id
    std::string getName() const;
    // Diagnostic dump on the error stream (children included)
    void summary() const;

    // Higher maxIntensity first
    static bool compIntensity(const PeakGroup& a, const PeakGroup& b) { return a.maxIntensity > b.maxIntensity; }
    // Lower isotopeIndex first
    static bool compIsotopeIndex(const PeakGroup& a, const PeakGroup& b) { return a.isotopeIndex < b.isotopeIndex; }
    // Lower isotopeIndex first, for lists of child pointers
    static bool compIsotopeIndexPtr(const PeakGroup* a, const PeakGroup* b) { return a->isotopeIndex < b->isotopeIndex; }

private:
    // Copy the number and pointer fields of o (not texts, peaks or children)
    void copyScalars(const PeakGroup& o);
    // Take o's scalars and the given texts, peaks and children (already taken
    // out of o), dropping the old ones; o may lie in this group's own subtree
    void replaceWith(const PeakGroup& o, std::vector<Peak>& newPeaks, std::deque<PeakGroup>& newChildren,
                     std::string& newSrmId, std::string& newTag);
    // Point every child's parent at this
    void adoptChildren();
    // True when g is one of the groups below this one
    bool containsGroup(const PeakGroup* g) const;
};
