#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class EIC;
class Scan;
class mzSample;

// The points of one MS level of a sample, sorted by m/z, with the retention
// times and indexes of that level's scans in contiguous arrays: an EIC of an
// m/z and rt window touches only the points inside the window instead of
// searching every scan of the rt window.
//
// getEIC gives exactly mzSample::getEIC's EIC (points, totals, message) for
// the same window and level. The index copies the scans' retention times and
// points when it is built: build it after the scans have their final
// retention times (alignment changes them), or refresh its copy of them,
// and drop it before the scans change otherwise. Samples whose points or scans are out of order, or
// hold NaN, infinite or negative values, leave the index unusable and getEIC
// then calls mzSample::getEIC, as do samples of more than 65536 scans of
// the level. It holds 8 bytes per point.
//
// A walking index (walkOnly) holds none of the points, only the level's scans
// with every 16th m/z value of each beside them (about 1/32 of the points'
// bytes): getEIC walks the scans of the rt window as mzSample::getEIC does,
// finding the window's first point of each scan from those values, with the
// same EIC.
// Built once, read by any number of threads.
class EicIndex {
public:
    EicIndex(mzSample* sample, int mslevel, bool walkOnly = false);
    EicIndex(const EicIndex&) = delete;
    EicIndex& operator=(const EicIndex&) = delete;

    // EIC of an m/z and rt window at the index's MS level (caller owns the result)
    EIC* getEIC(float mzmin, float mzmax, float rtmin, float rtmax) const;
    // The same EIC written into `into`, which is cleared first and keeps its
    // arrays' storage; false (and `into` cleared) when there is none
    bool getEIC(float mzmin, float mzmax, float rtmin, float rtmax, EIC& into) const;
    // The sample could be indexed (otherwise getEIC searches the scans)
    bool usable() const { return indexed; }
    // Takes the scans' current retention times (alignment changes them)
    // without sorting the points again: the index is then what a new index
    // of the sample would be, as long as the scans' points are the same.
    // An index that was unusable, or whose level's scans are no longer the
    // sample's, is built anew.
    void refreshRetentionTimes();
    // Bytes held by the index
    std::size_t memoryBytes() const;
    // Bytes an index of that level of the sample would hold
    static std::size_t expectedBytes(const mzSample* sample, int mslevel, bool walkOnly = false);
    // A walking index
    bool walksScans() const { return walkOnly; }

private:
    mzSample* sample;
    int mslevel;
    bool walkOnly;
    bool indexed = false;
    float lastScanRt = 0;                 // rt of the sample's last scan, any level
    std::vector<const Scan*> scans;       // the level's scans in order
    std::vector<float> scanRt;            // their retention times
    std::vector<int> scanNumber;          // their scannum
    // Every point of those scans, by m/z (equal m/z values by scan). A
    // non-negative float's bit pattern orders as its value: the high 16 bits
    // pick the bucket, the low 16 bits are kept per point, beside the point's
    // scan (position among the level's scans) and intensity.
    std::vector<std::uint16_t> lowBits;
    std::vector<std::uint16_t> pointScan;
    std::vector<float> pointIntensity;
    std::uint32_t firstBucket = 0;            // high 16 bits of the smallest m/z
    std::vector<std::uint32_t> bucketStart;   // bucket b: points [bucketStart[b], bucketStart[b + 1])
    // Of a walking index: the m/z of every kFenceStride-th point of each
    // scan, scan i's from fenceStart[i] to fenceStart[i + 1]
    std::vector<std::uint32_t> fenceStart;
    std::vector<float> fences;

    // The first point of scan i (the level's i-th) whose m/z is not below mz
    const float* firstNotBelow(std::size_t i, const float* mzBegin, const float* mzEnd, float mz) const;

    // The bucket (relative to firstBucket) of a non-negative m/z, clamped to the table
    std::size_t bucketOf(std::uint32_t bits) const;
    // First point whose m/z is above mz (above) or not below it
    std::size_t bound(float mz, bool above) const;
    void build();
    // The sample's scans ascend in rt; true with lastScanRt set
    bool scansAscendInRt();
};
