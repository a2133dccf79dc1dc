#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <functional>
#include <iosfwd>
#include <vector>

class AlignerCrew;
class mzSample;
class PeakGroup;

// Retention-time alignment: maps each sample's times onto the median times of
// reference peak groups with a polynomial, rewriting the rt of the sample's
// scans and of its peaks in the groups, and repeats while the scatter of the
// peaks around their group medians shrinks.
//
// A fit is applied only when it lowers the sample's residual, rests on at
// least 10 pairs inside the plausibility limits and keeps the sample's scan
// times in strictly ascending order; otherwise the sample is left as it is.
class Aligner {
public:
    std::vector<std::vector<float>> fit;  // scan rts of every sample as last saved
    std::vector<mzSample*> samples;       // samples aligned, in processing order (not owned)
    std::vector<PeakGroup*> groups;       // reference groups (not owned)
    int maxIterations = 10;
    int polynomialDegree = 3;
    // Threads of a pass: the group medians and the samples' fits run on them;
    // the results and messages are the same for every count
    unsigned threads = 1;

    // Align the samples that have peaks in the groups. Samples already listed
    // in `samples` keep that order; the others follow in order of first appearance.
    void doAlignment(const std::vector<PeakGroup*>& groups);
    // One pass: fit and apply a polynomial per sample
    void polyFitAlignment();
    // Sum over all peaks of the squared distance to their group's median rt
    double checkFit();
    // Remember the scan rts of every sample and the peak rts of every group
    void saveFit();
    // Put back the remembered scan and peak rts
    void restoreFit();

private:
    // One peak of a sample in the groups
    // (The pass copies its time and quality: a fit reads and writes only its
    // own sample's copies, never the peaks, which lie beside the other
    // samples' peaks of the group in memory.)
    struct PeakRef {
        std::size_t group;
        std::size_t peak;
        bool firstOfSample;  // the peak getPeak would return for this sample
        float rt;
        float quality;
    };
    // Scans whose times a pass maps, per thread of the crew at least (a few
    // hundred microseconds of a pass's work)
    static constexpr std::size_t kScansPerThread = 4096;
    // Peaks whose group medians one thread takes at a time, at least
    static constexpr std::size_t kPeaksPerChunk = 2048;

    std::vector<std::vector<float>> peakFit;  // peak rts of every group as last saved
    // While doAlignment runs, the scan times of every sample live here, side
    // by side, and reach the scans once at its end: a sample's scans lie
    // far apart in memory, and reading and writing their times every pass
    // cost more than the fits themselves
    std::vector<std::vector<float>> times;
    bool holdingTimes = false;

    // The threads of the passes of doAlignment (none: each step starts its own)
    AlignerCrew* crew = nullptr;
    // The group medians checkFit found, while no peak time has changed since
    // (doAlignment only: between the calls of others the peaks may change)
    std::vector<float> lastMedians;
    bool lastMediansHold = false;

    // The copies of each sample's peaks, and where each peak's copy went
    // (sample, position in its list; kNoSample for a peak of no aligned
    // sample), peak by peak in group order from firstPeak[group]
    static constexpr std::uint32_t kNoSample = UINT32_MAX;
    std::vector<std::vector<PeakRef>> samplePeaks;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> copyOf;
    std::vector<std::size_t> firstPeak;
    bool peaksIndexed = false;
    void indexPeaks();

    // work(i) for every i in [0, n) on the threads
    void forEach(std::size_t n, const std::function<void(std::size_t)>& work);
    // The scan times of every sample into times (once per sample)
    void takeScanTimes();
    // times back into the scans
    void putScanTimes();

    // Bounds of stretches of consecutive groups holding kPeaksPerChunk peaks
    // or more (the last may hold fewer): 0, ..., groups.size()
    std::vector<std::size_t> groupStretches() const;
    // The median peak rt of every group
    std::vector<float> medianRts();
    // Fit and apply the polynomial of sample si; its messages go to log
    // and the new peak times into peakRefs; true when the fit was applied
    bool fitSample(std::size_t si, std::vector<PeakRef>& peakRefs, const std::vector<float>& medians, int degree,
                   std::ostream& log);
    static constexpr int MIN_PAIRS = 10;
};
