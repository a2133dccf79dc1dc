/*
 * Scans a trace once for the points inside a retention-time range, building the peak in a local
 * object that reaches the caller only on success. The group version repeats this per trace and
 * computes the statistics last, over the collected peaks.
 */
#include "PeakRegion.h"

#include "EIC.h"

bool integrateEicRegion(EIC& eic, float rtmin, float rtmax, float mzmin, float mzmax, Peak& peak) {
    Peak region(&eic, 0);
    // Apex and start are kept apart from the indexes themselves: the first
    // point of a trace (index 0) is as good a start or apex as any other.
    bool inRange = false;
    bool hasApex = false;
    const std::size_t n = eic.size();
    for (std::size_t j = 0; j < n; ++j) {
        // Skips rather than stops, so area and apex do not rely on the points being sorted by
        // time.
        if (eic.rt[j] < rtmin || eic.rt[j] > rtmax) continue;
        const int pos = static_cast<int>(j);
        if (!inRange) region.minpos = pos;
        inRange = true;
        region.maxpos = pos;
        region.peakArea += eic.intensity[j];
        // Strictly greater: for intensities 5, 9, 9 the second point stays the apex.
        if (eic.intensity[j] > region.peakIntensity) {
            region.peakIntensity = eic.intensity[j];
            region.rt = eic.rt[j];
            region.peakMz = j < eic.mz.size() ? eic.mz[j] : 0;
            region.pos = pos;
            hasApex = true;
        }
    }
    if (!hasApex) return false;
    region.rtmin = rtmin;
    region.rtmax = rtmax;
    region.mzmin = mzmin;
    region.mzmax = mzmax;
    eic.getPeakDetails(region);
    peak = region;
    return true;
}

void integrateRegion(const std::vector<EIC*>& eics, float rtmin, float rtmax, const mzSlice& slice,
                     PeakGroup& group) {
    group.clear();
    group.compound = slice.compound;
    group.srmId = slice.srmId;
    for (EIC* eic : eics) {
        if (!eic) continue;
        Peak peak;
        if (!integrateEicRegion(*eic, rtmin, rtmax, slice.mzmin, slice.mzmax, peak)) continue;
        // Set after the integration, whose final assignment replaces the whole peak.
        peak.groupNum = group.groupId;
        group.peaks.push_back(peak);
    }
    group.groupStatistics();
}
