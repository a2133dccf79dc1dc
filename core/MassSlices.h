#pragma once

#include <unordered_map>
#include <vector>

#include "mzSlice.h"

class mzSample;

// Proposes m/z-rt windows for untargeted detection: collects the points of
// the samples' full scans into slices, each standing for one ion that persists
// over successive scans (algorithmB), or makes one slice per scan filter line
// (algorithmA, for SRM data).
//
// The object owns its slices until a caller takes them with takeSlices().
class MassSlices {
public:
    std::vector<mzSlice*> slices;        // owned until takeSlices()
    unsigned int maxSlices = 2147483647;  // no further sample is read once more slices exist
    std::vector<mzSample*> samples;       // filled by the caller; not owned
    // Bound on the number of slices inside a sample, so that noisy data or a
    // degenerate window cannot exhaust memory; the walk stops when it is reached
    unsigned int hardSliceLimit = 2000000;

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
    // Search window of one slice, by slice index
    struct Window {
        float mzmin, mzmax, rtmin, rtmax;
        long long key;  // integer part of the m/z of the point that made the slice
    };
    std::vector<Window> windows;
    // Slice indexes by fine m/z bin (FINE_BINS_PER_MZ per unit): a slice is
    // filed in every bin its m/z window touches, so a point only looks at the
    // few slices whose window can hold it, not at every slice of its nominal mass
    std::vector<std::vector<unsigned int>> bins;
    std::unordered_map<long long, std::vector<unsigned int>> farBins;  // bins beyond the dense range
    std::vector<unsigned int> wideSlices;  // slices whose window spans too many bins to file (huge ppm)

    std::vector<unsigned int>* findBin(long long bin);
    std::vector<unsigned int>& makeBin(long long bin);
    void fileSlice(unsigned int slice, float mzmin, float mzmax);
    void unfileSlice(unsigned int slice, float mzmin, float mzmax);
    void clearIndex();
};
