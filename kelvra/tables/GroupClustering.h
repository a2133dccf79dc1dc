#pragma once

// Gathering the groups of a peak-group table into meta groups: groups that
// elute together, share their peak window, rise and fall together across the
// samples and whose chromatograms correlate get the same metaGroupId. Plain
// functions that need no window; the table calls them and rebuilds its rows.

#include <vector>

#include "PeaksFile.h"

class PeakGroup;
class mzSample;

namespace orbel {

// Limits of one clustering run (the table's settings; an absent one is 0)
struct ClusterSettings {
    double maxRtDiff = 0;             // largest mean-rt distance from the meta group's first group
    double minSampleCorrelation = 0;  // least correlation of the AreaTop values over the samples
    double minRtCorrelation = 0;      // least correlation of the two chromatograms in one sample
    float ppm = 0;                    // m/z window of the chromatograms
};

// True when peak windows [a1, a2] and [b1, b2] overlap enough to belong
// together: one lies inside the other, or the common part is at least a tenth
// of the span from the earlier start to the later end. Windows that only
// touch do not.
bool peakWindowsOverlap(float a1, float a2, float b1, float b2);

// Orders the groups by maxIntensity, highest first (equal ones keep their
// order), and numbers the meta groups 1, 2, ... in the order they are opened.
// Each group G in turn opens a meta group unless it is already in one, then
// draws in every later group H not yet in one that passes, in this order:
// mean rt within maxRtDiff of the group that opened G's meta group; peak
// windows overlapping (peakWindowsOverlap); AreaTop values over the samples
// correlating at least minSampleCorrelation; chromatograms of both m/z values
// in G's window, in the sample of G's most intense peak, correlating at least
// minRtCorrelation. Peaks without a sample are not looked at, null samples
// are dropped, and a G without a peak of positive intensity draws no group.
// Only the pointers move; the groups keep their addresses and contents apart
// from metaGroupId.
void clusterGroups(std::vector<PeakGroup*>& groups, const std::vector<mzSample*>& samples,
                   const ClusterSettings& settings);

// The same for the groups a table owns: the list takes the new order
void clusterGroups(PeakGroupList& groups, const std::vector<mzSample*>& samples, const ClusterSettings& settings);

}  // namespace orbel
