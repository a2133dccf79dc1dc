#pragma once

#include <vector>

class mzSample;

// The m/z step of the samples' reported values, when every full-scan m/z value
// they hold lies on one coarse grid (1, 0.5, 0.25, 0.2, 0.1 or 0.05): the
// signature of a low-resolution instrument that reports its values rounded to
// that step, far coarser than the ppm tolerances of the detection. 0 when the
// values lie on no such grid (accurate-mass data), when the samples disagree,
// or when they hold too few points to tell.
float mzGridStep(const std::vector<mzSample*>& samples);

// The step of one sample's values (see mzGridStep); 0 when there is none.
float mzGridStep(const mzSample& sample);
