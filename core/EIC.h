#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Peak.h"

class mzSample;
class PeakGroup;

// One point of a peak as handed to the chromatogram view: rt, intensity, m/z
struct PeakPoint {
    double x = 0;  // retention time
    double y = 0;  // intensity
    double z = 0;  // m/z
};

// Extracted ion chromatogram: one point per selected scan of a sample, with the
// scan's index and rt and the intensity and m/z of one chosen data point.
// Built by mzSample::getEIC / getTIC (the caller owns it); smoothing, baseline
// and peaks are computed afterwards. `scannum`, `rt` and `intensity` always
// have the same length; so has `mz`, except for a total-ion chromatogram.
class EIC {
public:
    EIC() = default;

    std::vector<int> scannum;      // scan index in the sample of each point
    std::vector<float> rt;         // retention time of each point
    std::vector<float> mz;         // m/z of each point's chosen data point (0 when none)
    std::vector<float> intensity;  // intensity of each point (normalised)
    std::vector<Peak> peaks;       // filled by peak detection
    std::string sampleName;        // copy of the sample's name
    mzSample* sample = nullptr;    // source sample (not owned), may be null
    std::vector<float> spline;     // smoothed intensities; empty = not computed
    std::vector<float> baseline;   // baseline; empty = not computed
    float maxIntensity = 0;        // largest point intensity before normalisation
    float totalIntensity = 0;      // sum of point intensities before normalisation
    int eic_noNoiseObs = 0;        // points above the baseline (counted by computeBaseline)
    float mzmin = 0, mzmax = 0;    // m/z window after clamping to the sample
    float rtmin = 0, rtmax = 0;    // rt of the first and last point; 0 when empty
    float color[4] = {0, 0, 0, 0}; // drawing colour (red, green, blue, alpha), set by the views

    // Number of points
    std::size_t size() const { return intensity.size(); }
    // Back to a new EIC's state; the arrays keep their storage for the next extraction
    void clear();

    // (Re)build the smoothed trace with a Gaussian window
    void computeSpline(int smoothingWindow);
    // (Re)build the baseline from an intensity quantile, smoothed; recounts eic_noNoiseObs
    void computeBaseline(int smoothingWindow, int quantile);
    // Smooth, seed peaks at the local maxima of the spline, then processPeaks
    void getPeakPositions(int smoothingWindow, PeakDetail detail = PeakDetail::All);
    // Baseline if missing, bounds and details of every peak, ranking
    void processPeaks(PeakDetail detail = PeakDetail::All);
    // Set a peak's bounds (may move its apex)
    void findPeakBounds(Peak& peak);
    // Fill a peak's features between its bounds
    void getPeakDetails(Peak& peak, PeakDetail detail = PeakDetail::All);
    // getPeakDetails, with or without the m/z figures
    void fillPeakDetails(Peak& peak, PeakDetail detail, bool withMzFigures);
    // Add the shape figures to a peak whose details were filled for grouping
    // (giving what getPeakDetails fills in for all); a peak filled in full
    // keeps its values
    void completePeakDetails(Peak& peak);
    // The two halves of completePeakDetails: the median m/z, which only the
    // reports read, and the symmetry and Gaussian fit, which the scoring reads
    void addMedianMz(Peak& peak);
    void completePeakShape(Peak& peak);
    // The m/z figures (baseMz, mzmin, mzmax) getPeakDetails leaves out for
    // Placement: a peak filled so gets those of Grouping and All (none when
    // its apex lies outside the EIC)
    void addMzFigures(Peak& peak);
    // The same for `count` peaks at once
    void addMzFigures(Peak* peaks, std::size_t count);
    // Gaussian fit of a peak's profile: gaussFitSigma and gaussFitR2
    void fitPeakGaussian(Peak& peak);
    // The points of a peak between its bounds
    std::vector<PeakPoint> getPeakPoints(Peak& peak);

    // Group the peaks of the EICs of one slice across samples. `detail` is
    // the detail the EICs' peaks were filled with (All or Grouping), and that
    // of the peaks added for the samples missing from a group. With Grouping
    // the groups' overlap fractions are left for the caller as well
    // (PeakGroup::computeOverlapFractions), for the groups that get that far.
    // With `keep`, only the groups it accepts once complete (peaks of the
    // missing samples found, statistics computed) are returned, in the same
    // order; with Grouping it is asked before those peaks are copied into
    // the group (the figures are already the complete group's), so that the
    // groups it refuses never hold them.
    // With `mayKeep`, each group is first offered with its own peaks alone
    // (one per sample, before any missing peak is found): a group it refuses
    // is dropped there, with no peaks filled in and no figures computed.
    static std::vector<PeakGroup> groupPeaks(std::vector<EIC*>& eics, int smoothingWindow, float maxRtDiff,
                                             PeakDetail detail = PeakDetail::All,
                                             const std::function<bool(const PeakGroup&)>& keep = {},
                                             const std::function<bool(const PeakGroup&)>& mayKeep = {});
    // New EIC averaging the given ones (caller owns it)
    static EIC* eicMerge(const std::vector<EIC*>& eics);
    // The same average written into an EIC in a new EIC's state (see clear)
    static void eicMerge(const std::vector<EIC*>& eics, EIC& merged);
    // Keep the limit + 1 groups of largest maxIntensity (when there are at least limit)
    static void removeLowRankGroups(std::vector<PeakGroup>& groups, unsigned int limit);

    // Sort peaks by peakAreaFractional, larger first and equal ones in their
    // order (std::stable_sort's order), and give each its place as peakRank
    static void rankPeaks(std::vector<Peak>& peaks);

    // Larger maxIntensity first
    static bool compMaxIntensity(const EIC* a, const EIC* b) { return a->maxIntensity > b->maxIntensity; }
};
