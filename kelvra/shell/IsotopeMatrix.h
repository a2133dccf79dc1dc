#pragma once

#include "PeakGroup.h"

#include <Eigen/Dense>

#include <vector>

class mzSample;

namespace orbel {

// Samples x isotopes matrix of a labelled group: one row per sample (sorted
// by sampleOrder), one column per isotope child (children of type 5, sorted
// by isotopeIndex) holding the child's quantity in each sample. With
// c13Correction each row is corrected for natural carbon-13 abundance by the
// carbon count of the group's compound. Empty (0 x 0) without samples or
// without isotope children.
Eigen::MatrixXf getIsotopicMatrix(const PeakGroup& group, std::vector<mzSample*> samples,
                                  PeakGroup::QType quantity, bool c13Correction);

// Number of carbons in the formula of the group's compound; 0 without one
int carbonCount(const PeakGroup& group);

// Corrects every row whose sum is above 0 for natural carbon-13 abundance:
// the row divided by its sum, corrected for numberOfCarbons carbons. The row
// then holds fractions of its total; columns beyond the labelled forms that
// number of carbons allows become 0. Rows summing to 0 or less stay.
void isotopeC13Correct(Eigen::MatrixXf& matrix, int numberOfCarbons);

}  // namespace orbel
