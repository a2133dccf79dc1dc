#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class EIC;
class Scan;
class mzSample;

// Which scans of one MS level of a sample hold points in which narrow m/z
// bands, with the retention times and indexes of that level's scans in
// contiguous arrays: an EIC of an m/z and rt window searches only the scans
// of the rt window that hold a point in the window's bands, instead of every
// scan of the rt window.
//
// The m/z axis is cut into bands by the leading bits of the points' float
// values (a non-negative float's bit pattern orders as its value), as many
// bits as the sample's points pay for: about one band per 32 points. Each
// band lists, in scan order, the scans (positions among the level's scans)
// holding a point in it, each once with the position of its first point in
// the band. A listing is coded as the steps from the one before it, in one
// byte when they are small (as they are along a trace: the next scan, a
// point a few positions on); at most one listing per point and fewer where a
// scan's points crowd a band, and 4 bytes a band. The points themselves stay
// in the scans.
//
// getEIC gives exactly mzSample::getEIC's EIC (points, totals, message) for
// the same window and level: a listed scan is read from its first point in
// the window's bands as the walk reads it from its binary search, and a scan
// that is not listed holds no point in the window, which is what the walk
// finds there too. The index copies the scans' retention times
// when it is built: build it after the scans have their final retention
// times (alignment changes them), or refresh its copy of them, and drop it
// before the scans' points change. Samples whose points or scans are out of
// order, or hold NaN, infinite or negative values, leave the index unusable
// and getEIC then calls mzSample::getEIC.
// Built once, read by any number of threads.
class EicIndex {
public:
    EicIndex(mzSample* sample, int mslevel);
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
    // without listing the points again: the index is then what a new index
    // of the sample would be, as long as the scans' points are the same.
    // An index that was unusable, or whose level's scans are no longer the
    // sample's, is built anew.
    void refreshRetentionTimes();
    // Bytes held by the index
    std::size_t memoryBytes() const;
    // Number of m/z bands
    std::size_t bandCount() const { return bandStart.empty() ? 0 : bandStart.size() - 1; }
    // Number of scans listed over all bands
    std::size_t listingCount() const { return listed; }

private:
    mzSample* sample;
    int mslevel;
    bool indexed = false;
    float lastScanRt = 0;                 // rt of the sample's last scan, any level
    std::vector<const Scan*> scans;       // the level's scans in order
    std::vector<float> scanRt;            // their retention times
    std::vector<int> scanNumber;          // their scannum
    std::vector<const float*> scanMz;     // their points, as they were when listed
    std::vector<const float*> scanIntensity;
    std::vector<std::uint32_t> scanPoints;
    // Band b is the points whose float bits, shifted right by bandShift, are
    // firstBand + b; its listings are bytes [bandStart[b], bandStart[b + 1])
    // of listings: per listed scan the step from the scan listed before it
    // (less 1; the first from position -1) and the step of the point
    // position from the one before it (zigzag coded; the first from 0): one
    // byte when both are small, else a byte and the larger parts coded 7 bits
    // a byte, low bits first, the high bit set on every byte but the last.
    unsigned bandShift = 0;
    std::uint32_t firstBand = 0;
    std::size_t listed = 0;
    std::vector<std::uint32_t> bandStart;
    std::vector<std::uint8_t> listings;

    // The bands [first, last] that can hold points of the m/z window; false when none can
    bool bandsOf(float mzmin, float mzmax, std::size_t& first, std::size_t& last) const;
    void clearIndex();
    void build();
    // The sample's scans ascend in rt; true with lastScanRt set
    bool scansAscendInRt();
};
