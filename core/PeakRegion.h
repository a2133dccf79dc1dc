#pragma once

// Manual integration: a retention-time range that the user picks over the
// traces of one slice, turned into one peak per trace and one peak group.
// The peaks' bounds are the range's points rather than walked out from an
// apex; the rest of each peak is filled by the trace's own peak details.

#include <vector>

#include "Peak.h"
#include "PeakGroup.h"
#include "mzSlice.h"

class EIC;

// The peak of `eic` between rtmin and rtmax (both included): minpos and
// maxpos are the first and last point in the range, the apex (pos, rt,
// peakMz, peakIntensity) its first highest point, peakArea the sum of its
// intensities, the m/z window mzmin to mzmax; then the EIC's peak details
// fill the rest. False, and `peak` left as it was, when the range holds no
// point of the trace above zero intensity. The trace needs its baseline for
// the details (every EIC that went through peak detection has one).
bool integrateEicRegion(EIC& eic, float rtmin, float rtmax, float mzmin, float mzmax, Peak& peak);

// Integrates the range over every EIC into `group`: the group is cleared
// (PeakGroup::clear: label and id stay), takes the slice's compound and SRM
// id, gets one peak per EIC that has one in the range (in the order of
// `eics`, each with groupNum = the group's id, m/z window the slice's), and
// its statistics. Null EICs are skipped.
void integrateRegion(const std::vector<EIC*>& eics, float rtmin, float rtmax, const mzSlice& slice,
                     PeakGroup& group);
