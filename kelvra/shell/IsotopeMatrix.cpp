/*
 * Builds a table of isotope quantities and can turn its rows into fractions corrected for natural
 * carbon-13. Rows and columns are sorted before filling, because the correction goes by column
 * position alone.
 */
#include "IsotopeMatrix.h"

#include "Compound.h"
#include "mzMassCalculator.h"
#include "mzSample.h"
#include "mzUtils.h"

#include <algorithm>

namespace orbel {

Eigen::MatrixXf getIsotopicMatrix(const PeakGroup& group, std::vector<mzSample*> samples,
                                  PeakGroup::QType quantity, bool c13Correction)
{
    // The vector is the function's own copy, so removing and sorting leave the caller's list as it
    // was. Nulls go first so that the comparator gets only real samples.
    samples.erase(std::remove(samples.begin(), samples.end(), nullptr), samples.end());
    std::stable_sort(samples.begin(), samples.end(), mzSample::compSampleOrder);

    std::vector<const PeakGroup*> isotopes;
    for (const PeakGroup& child : group.children) {
        // The pointers refer to elements of group.children and are used only within this call.
        if (child.type == 5)
            isotopes.push_back(&child);
    }
    std::stable_sort(isotopes.begin(), isotopes.end(), PeakGroup::compIsotopeIndexPtr);

    if (samples.empty() || isotopes.empty())
        return Eigen::MatrixXf();

    Eigen::MatrixXf matrix = Eigen::MatrixXf::Zero(static_cast<Eigen::Index>(samples.size()),
                                                   static_cast<Eigen::Index>(isotopes.size()));
    for (std::size_t j = 0; j < isotopes.size(); ++j) {
        const std::vector<float> values = isotopes[j]->getOrderedIntensityVector(samples, quantity);
        // The shorter length bounds the copy, so neither the vector nor the matrix is overrun;
        // rows without a value keep the 0 they were created with.
        const std::size_t n = std::min(values.size(), samples.size());
        for (std::size_t i = 0; i < n; ++i)
            matrix(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = values[i];
    }
    if (c13Correction)
        isotopeC13Correct(matrix, carbonCount(group));
    return matrix;
}

int carbonCount(const PeakGroup& group)
{
    if (!group.compound || group.compound->formula.empty())
        return 0;
    const auto composition = MassCalculator::getComposition(group.compound->formula);
    const auto c = composition.find("C");
    // A formula without carbon, or with a negative count, gives 0.
    return c == composition.end() ? 0 : std::max(c->second, 0);
}

void isotopeC13Correct(Eigen::MatrixXf& matrix, int numberOfCarbons)
{
    for (Eigen::Index i = 0; i < matrix.rows(); ++i) {
        std::vector<double> row(static_cast<std::size_t>(matrix.cols()));
        double sum = 0;
        for (Eigen::Index j = 0; j < matrix.cols(); ++j) {
            row[static_cast<std::size_t>(j)] = matrix(i, j);
            sum += matrix(i, j);
        }
        // Written as a negation so that a NaN sum is skipped along with zero and negative ones,
        // before the division below.
        if (!(sum > 0))
            continue;
        // A row of 30 and 10 has the sum 40 and becomes 0.75 and 0.25.
        for (double& v : row)
            v /= sum;
        const std::vector<double> corrected = mzUtils::naturalAbundanceCorrection(numberOfCarbons, row);
        // The correction yields one value per possible label count; a column
        // beyond them stands for a form the compound cannot have.
        for (Eigen::Index j = 0; j < matrix.cols(); ++j) {
            const std::size_t k = static_cast<std::size_t>(j);
            matrix(i, j) = k < corrected.size() ? static_cast<float>(corrected[k]) : 0.0f;
        }
    }
}

}  // namespace orbel
