#include "CompoundWindow.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Compound.h"
#include "MassSlices.h"
#include "MzGrid.h"
#include "PassSettings.h"
#include "mzMassCalculator.h"

namespace {

// An ion strays to the neighbouring grid values, and the window is as wide
// as the mass slices' windows there
constexpr int kCompoundGridReach = (MassSlices::kGridBinValues + 1) / 2;

}  // namespace

int compoundGridReach() { return kCompoundGridReach; }

CompoundWindowRule compoundWindowRule(const PassSettings& s, const std::vector<mzSample*>& samples) {
    CompoundWindowRule rule;
    rule.ppm = s.compoundPPMWindow;
    rule.ionizationMode = s.ionizationMode;
    rule.matchRt = s.matchRtFlag;
    rule.rtWindow = s.compoundRTWindow;
    rule.gridStep = mzGridStep(samples);
    return rule;
}

void widenCompoundWindow(mzSlice& slice, double centre, float gridStep) {
    if (!MassSlices::takesGridBins(gridStep)) return;
    const double value = std::round(centre / gridStep);
    slice.mzmin = std::min(slice.mzmin, static_cast<float>((value - kCompoundGridReach - 0.5) * gridStep));
    slice.mzmax = std::max(slice.mzmax, static_cast<float>((value + kCompoundGridReach + 0.5) * gridStep));
}

double compoundCentre(const Compound& compound, int ionizationMode) {
    // A compound without a formula has only its stored mass to go by.
    if (compound.formula.empty()) return compound.mass;
    return MassCalculator::computeMass(compound.formula, ionizationMode);
}

mzSlice compoundWindow(const Compound& compound, const CompoundWindowRule& rule) {
    mzSlice slice;
    const double centre = compoundCentre(compound, rule.ionizationMode);
    // ppm of the stored mass, in single precision as the pass has always taken it
    const double halfWidth = compound.mass > 0 ? rule.ppm * compound.mass / 1e6 : rule.ppm * centre / 1e6;
    slice.mzmin = static_cast<float>(centre - halfWidth);
    slice.mzmax = static_cast<float>(centre + halfWidth);
    widenCompoundWindow(slice, centre, rule.gridStep);
    slice.rtmin = rule.rtmin;
    slice.rtmax = rule.rtmax;
    if (rule.matchRt && compound.expectedRt > 0) {
        slice.rtmin = compound.expectedRt - rule.rtWindow;
        slice.rtmax = compound.expectedRt + rule.rtWindow;
    }
    slice.mz = 0;
    slice.rt = 0;
    // A compound's window ranks above every mass slice
    slice.ionCount = std::numeric_limits<float>::max();
    slice.compound = const_cast<Compound*>(&compound);
    slice.srmId = compound.srmId;
    return slice;
}
