#pragma once

#include <string>
#include <vector>

#include "PassEngine.h"

#include "mzSlice.h"

struct BatchRun;
class Compound;

// The slice passes of trovix: passes of the pass engine whose kept groups go
// to the report of the pass.

// One pass over the mass slices of all samples (see massSliceWork); report
// "allslices". reuse and keep as for processSlices.
void processMassSlices(BatchRun& run, int limit, EicIndexes* reuse = nullptr, EicIndexes* keep = nullptr,
                       unsigned minSamples = 0);

// One pass with one slice per compound, reported under setName; reuse as for processSlices
void processCompounds(BatchRun& run, const std::vector<Compound*>& compounds, const std::string& setName,
                      EicIndexes* reuse = nullptr);

// The slice window of one compound in this run (compoundWindow with the
// run's ppm and ionization mode; the rt window of the expected rt when rt
// matching is on), on the m/z grid of gridStep
mzSlice compoundSlice(const BatchRun& run, Compound* compound, float gridStep = 0);

// The pass itself over the given slices; ends with the report of setName.
// reuse and keep as for runPass.
void processSlices(BatchRun& run, const std::vector<mzSlice>& slices, const std::string& setName,
                   EicIndexes* reuse = nullptr, EicIndexes* keep = nullptr);
