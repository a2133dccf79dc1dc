#pragma once

#include <memory>
#include <string>
#include <vector>

#include "PeakGroup.h"

#include "mzSlice.h"

struct BatchRun;
class Compound;
class EicIndex;

// The slice passes of trovix: one EIC per sample and slice, peak picking,
// grouping, scoring, the keep filters, duplicate rejection and ranking; the
// kept groups of a pass collect in run.allgroups and go to the report.

// Overlap fraction of the rt ranges [a, b] and [c, d]: intersection over
// union for partly overlapping ranges, 1 when one holds the other, 0 apart
float rangeOverlap(float a, float b, float c, float d);

// The m/z indexes of a pass, one per sample (null for a sample without one)
using EicIndexes = std::vector<std::unique_ptr<EicIndex>>;

// One pass over the mass slices of all samples (at most limit of the most
// intense when limit > 0), falling back to one slice per SRM filter line;
// report "allslices". reuse and keep as for processSlices. With minSamples,
// the slices come from the points of every sample (no sample is left out
// because the slices of those before passed the limit), and only those that
// hold the points of at least minSamples samples are taken.
void processMassSlices(BatchRun& run, int limit, EicIndexes* reuse = nullptr, EicIndexes* keep = nullptr,
                       unsigned minSamples = 0);

// One pass with one slice per compound, reported under setName; reuse as for processSlices
void processCompounds(BatchRun& run, const std::vector<Compound*>& compounds, const std::string& setName,
                      EicIndexes* reuse = nullptr);

// The slice window of one compound: centred on the formula's m/z at the run's
// ionization mode (on the stored mass when there is no formula). When the
// run's m/z values lie on a grid of gridStep whose slices go by bins (see
// MassSlices::takesGridBins), the window takes in at least the grid value
// nearest that m/z and two on either side.
mzSlice compoundSlice(const BatchRun& run, Compound* compound, float gridStep = 0);

// The grid rule of compoundSlice for any compound window: on a grid of
// gridStep whose slices go by bins, the window around centre grows to take in
// the grid value nearest centre and two on either side; otherwise unchanged.
void widenCompoundWindow(mzSlice& slice, double centre, float gridStep);

// The pass itself over the given slices; ends with the report of setName.
// The pass starts from the indexes in *reuse (an earlier pass's, taken over
// and brought up to the scans' current retention times) where it would build
// the same ones; with keep, it leaves its indexes there for a later pass
// instead of dropping them before the report. The groups are the same either way.
void processSlices(BatchRun& run, const std::vector<mzSlice>& slices, const std::string& setName,
                   EicIndexes* reuse = nullptr, EicIndexes* keep = nullptr);

// The keep filters of a scored group; true when the group stays
bool passesFilters(const BatchRun& run, const PeakGroup& group);
// The filters on signal, blank and intensity, which need no score
bool passesSignalFilters(const BatchRun& run, const PeakGroup& group);
// The filters on the scores (only with a classifier model)
bool passesQualityFilters(const BatchRun& run, const PeakGroup& group);

// The rank of a kept group (lower is better); sets expectedRtDiff when the
// slice's compound has an expected rt and rt matching is on
void rankGroup(const BatchRun& run, PeakGroup& group, const Compound* compound);

// Store the group unless a stronger duplicate is kept already; true when
// stored (callers that no longer need the group move it in)
bool addPeakGroup(BatchRun& run, PeakGroup group);

// The groups one slice contributes, in the order they are offered to the kept list:
// one EIC per sample (from the sample's index where `indexes` has one), peaks, groups
// by intensity, scores when `model` is set, the keep filters and the rank. Changes
// nothing in the run.
std::vector<PeakGroup> sliceGroups(const BatchRun& run, const mzSlice& slice, bool model,
                                   const std::vector<std::unique_ptr<EicIndex>>& indexes);

// The m/z indexes that processSlices builds for a pass over these slices
// (one per sample worth one: of all its points within the memory bound, a
// walking one past it; empty without window slices), for callers that run the
// slices through sliceGroups themselves
std::vector<std::unique_ptr<EicIndex>> sliceIndexes(const BatchRun& run, const std::vector<mzSlice>& slices);

// Merge overlapping kept groups (the stronger of each close pair stays)
void reduceGroups(BatchRun& run);

// One slice per distinct non-empty scan filter line, in order of first appearance
std::vector<mzSlice> getSrmSlices(const BatchRun& run);
