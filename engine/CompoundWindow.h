#pragma once

#include <vector>

#include "mzSlice.h"

class Compound;
class mzSample;
struct PassSettings;

// The window of one compound, the same for a compound pass of trovix, of the
// workbench's worker and for the chromatogram of a compound picked in the
// workbench.

// How a compound's window is made
struct CompoundWindowRule {
    // Half-width in ppm of the compound's stored mass (of its m/z when it has none)
    float ppm = 30;
    // Charge of the formula's m/z
    int ionizationMode = -1;
    // Use the expected rt: the window spans expectedRt +- rtWindow when the
    // compound has one (expectedRt > 0)
    bool matchRt = false;
    float rtWindow = 3.0f;
    // The rt range otherwise
    float rtmin = 0;
    float rtmax = 1e9f;
    // The samples' m/z grid step (mzGridStep; 0: none)
    float gridStep = 0;
};

// The rule of a pass with these settings over these samples
CompoundWindowRule compoundWindowRule(const PassSettings& settings, const std::vector<mzSample*>& samples);

// The compound's window: centred on the formula's m/z at the rule's charge
// (on the stored mass when there is no formula), ppm wide on either side,
// widened on grid data (widenCompoundWindow), over the rule's rt range; the
// compound and its SRM id go with it; mz and rt stay 0, ionCount is the
// largest float
mzSlice compoundWindow(const Compound& compound, const CompoundWindowRule& rule);

// The centre of a compound's window at a charge
double compoundCentre(const Compound& compound, int ionizationMode);

// The grid rule of compoundWindow for any compound window: on a grid of
// gridStep whose slices go by bins (MassSlices::takesGridBins), the window
// around centre grows to take in the grid value nearest centre and the
// values on either side that a mass slice takes in there; otherwise unchanged.
void widenCompoundWindow(mzSlice& slice, double centre, float gridStep);

// Grid values on either side of a compound's own that its window takes in on grid data
int compoundGridReach();
