#pragma once

#include <cstddef>
#include <ostream>
#include <vector>

#include "PeakGroup.h"
#include "SliceProcessor.h"

struct BatchRun;

// The whole trovix run: options, classifier model, compound list, samples,
// optional alignment, the compound or all-slices pass and the report.
// Returns the exit status: 0 after a complete run or the help text, 1 when no
// sample could be loaded, 2 when the compound list or a report could not be
// read or written, 127 for a malformed option table.
// With RunEnd::LeaveToSystem a complete run ends the process itself, once
// every report is written and the streams are flushed, without freeing the
// samples, indexes and groups one by one: the system takes the memory back
// at once. Builds with a sanitizer free everything all the same, so that the
// leak check sees what the run left.
enum class RunEnd { FreeMemory, LeaveToSystem };
int runTrovix(int argc, const char* const* argv, RunEnd end = RunEnd::FreeMemory);

// Mass slices of the alignment pass
constexpr int kAlignmentSlices = 1000;

// The alignment step: a pass without a report over the most intense mass
// slices (kAlignmentSlices) of those that at least half the samples hold (two
// at least), from the points of every sample; then the retention times of the
// samples are aligned on its groups. With keep, the pass's m/z indexes are
// left there for the next pass.
void alignSamplesStep(BatchRun& run, EicIndexes* keep = nullptr);

// The first half of the alignment step: the pass and the choice of the groups
// to fit on (pointers into run.allgroups); leaves writeReportFlag off
std::vector<PeakGroup*> alignmentPass(BatchRun& run, EicIndexes* keep = nullptr);

// The groups the alignment fits on: those with a good peak (quality above 0.5) in at
// least three quarters of the samples (two at least)
std::vector<PeakGroup*> alignmentGroups(std::vector<PeakGroup>& groups, size_t sampleCount);
