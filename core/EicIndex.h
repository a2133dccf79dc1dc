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
// the same window and level. The index copies the scans' retention times when
// it is built: build it after the scans have their final retention times
// (alignment changes them) and drop it before they change again. Samples
// whose points or scans are out of order, or hold NaN or infinite values,
// leave the index unusable and getEIC then calls mzSample::getEIC.
// Built once, read by any number of threads.
class EicIndex {
public:
    EicIndex(mzSample* sample, int mslevel);
    EicIndex(const EicIndex&) = delete;
    EicIndex& operator=(const EicIndex&) = delete;

    // EIC of an m/z and rt window at the index's MS level (caller owns the result)
    EIC* getEIC(float mzmin, float mzmax, float rtmin, float rtmax) const;
    // The sample could be indexed (otherwise getEIC searches the scans)
    bool usable() const { return indexed; }
    // Bytes held by the index
    std::size_t memoryBytes() const;

private:
    struct Point {
        float mz;
        float intensity;
        std::uint32_t scan;  // position among the level's scans
    };

    mzSample* sample;
    int mslevel;
    bool indexed = false;
    float lastScanRt = 0;              // rt of the sample's last scan, any level
    std::vector<const Scan*> scans;    // the level's scans in order
    std::vector<float> scanRt;         // their retention times
    std::vector<int> scanNumber;       // their scannum
    std::vector<Point> points;         // every point of those scans, by m/z (ties: scan order)
    // Points by coarse m/z bucket: bucket b holds points[bucketStart[b] .. bucketStart[b + 1])
    std::vector<std::uint32_t> bucketStart;
    double bucketLow = 0, bucketScale = 0;

    std::size_t bucketOf(float mz) const;
    // First point whose m/z is not below mz / is above mz
    std::size_t lowerBound(float mz) const;
    std::size_t upperBound(float mz) const;
    void build();
};
