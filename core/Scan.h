#pragma once

#include <cstddef>
#include <string>
#include <vector>

class mzSample;

// One spectrum of a sample: retention time, MS level, precursor data and the
// parallel m/z and intensity vectors of its points (m/z ascending).
class Scan {
public:
    // Scan of a sample; the sample replaces scannum by the scan's index when it adds the scan
    Scan(mzSample* sample, int scannum, int mslevel, float rt, float precursorMz, int polarity);

    float rt;               // retention time in minutes (every reader)
    int scannum;            // index of the scan in its sample
    float precursorMz;      // precursor m/z of an MS/MS or SRM scan, 0 when none
    float productMz;        // product m/z of an SRM transition (mzXML: the base-peak m/z)
    float collisionEnergy;  // collision energy
    int mslevel;            // MS level, 1 for full scans
    bool centroided;        // the points are centroids
    // (beside the other small fields: a scan takes 16 bytes less of the heap)
    int polarity;                  // +1 positive, -1 negative, 0 unknown
    std::vector<float> intensity;  // point intensities, parallel to mz
    std::vector<float> mz;         // point m/z values, ascending
    std::string scanType;          // scan type text of the file
    std::string filterLine;        // instrument filter line (keys the sample's SRM index)
    mzSample* sample;              // the owning sample (not owned)

    // Number of points
    std::size_t nobs() const { return mz.size(); }
    // True when some point's m/z lies within mz +- mz*ppm/1e6
    bool hasMz(float mz, float ppm) const;
    // Indexes (ascending) of the points with mzmin <= m/z <= mzmax
    std::vector<int> findMatchingMzs(float mzmin, float mzmax) const;
    // Keep only the points whose intensity is above minIntensity
    void intensityFilter(int minIntensity);
    // Keep only the points whose intensity is above the given percentile (0 < quantile < 100)
    void quantileFilter(int quantile);
    // Replace the points by the local maxima of the Savitzky-Golay smoothed profile
    void simpleCentroid();
    // Sort the points by m/z (as pairs) when they are not ascending; true when it had to sort
    bool sortByMz();
};
