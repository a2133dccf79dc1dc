/*
 * Checks how a peak group with isotope children becomes a matrix of samples by isotopes, and how
 * natural carbon-13 abundance is then corrected row by row. LabelledGroup supplies samples and
 * children in deliberately shuffled order, so a matrix that merely kept the input order would
 * fail. Corrected values are compared with mzUtils::naturalAbundanceCorrection, which makes these
 * tests check the normalising and the placing of columns rather than the correction formula
 * itself.
 */
#include "IsotopeMatrix.h"

#include "Compound.h"
#include "mzSample.h"
#include "mzUtils.h"

#include <gtest/gtest.h>

#include <memory>

using namespace orbel;

namespace {

// Owns the samples and the compound that the group refers to by raw pointer. Keep an instance
// where it was built: after a move, group.compound would still point at the glucose of the old
// object.
struct LabelledGroup {
    std::unique_ptr<mzSample> early = std::make_unique<mzSample>();  // sampleOrder 0
    std::unique_ptr<mzSample> late = std::make_unique<mzSample>();   // sampleOrder 1
    std::unique_ptr<mzSample> blank = std::make_unique<mzSample>();  // no isotope peaks at all
    Compound glucose{"C00031", "glucose", "C6H12O6", 0};
    PeakGroup group;

    // Children in the order M+2, M+0, an ordinary child, M+1; quantities
    // (peakAreaTop) per sample: early / late.
    LabelledGroup()
    {
        early->sampleOrder = 0;
        late->sampleOrder = 1;
        blank->sampleOrder = 2;
        group.compound = &glucose;
        addChild(5, 2, 30, 3);
        addChild(5, 0, 900, 90);
        addChild(0, 0, 77, 77);
        addChild(5, 1, 70, 7);
    }
    void addChild(int type, int isotopeIndex, float inEarly, float inLate)
    {
        PeakGroup child;
        child.type = type;
        child.isotopeIndex = isotopeIndex;
        Peak a;
        a.sample = early.get();
        a.peakAreaTop = inEarly;
        // Heights are twice the areas, so a matrix built from the wrong quantity differs from the
        // expected one by a factor of two.
        a.peakIntensity = inEarly * 2;
        Peak b = a;
        b.sample = late.get();
        b.peakAreaTop = inLate;
        b.peakIntensity = inLate * 2;
        child.peaks = {a, b};
        group.children.push_back(child);
    }
    // Visible samples in list order (not sample order)
    std::vector<mzSample*> samples() const { return {late.get(), blank.get(), early.get()}; }
};

}  // namespace

TEST(IsotopeMatrix, RowsAreSamplesInSampleOrderColumnsIsotopesByLabelCount)
{
    LabelledGroup g;
    const Eigen::MatrixXf m = getIsotopicMatrix(g.group, g.samples(), PeakGroup::AreaTop, false);
    Eigen::MatrixXf expected(3, 3);
    // The early sample comes first although the list passed in starts with the late one, and the
    // ordinary child's 77 appears in no column.
    expected << 900, 70, 30,  //
        90, 7, 3,             //
        0, 0, 0;
    EXPECT_EQ(m, expected);
    const Eigen::MatrixXf heights = getIsotopicMatrix(g.group, g.samples(), PeakGroup::Height, false);
    EXPECT_EQ(heights, expected * 2);
}

TEST(IsotopeMatrix, CorrectionTurnsEachRowIntoCorrectedFractions)
{
    LabelledGroup g;
    EXPECT_EQ(carbonCount(g.group), 6);
    const Eigen::MatrixXf m = getIsotopicMatrix(g.group, g.samples(), PeakGroup::AreaTop, true);
    ASSERT_EQ(m.rows(), 3);
    ASSERT_EQ(m.cols(), 3);
    // The early row 900, 70, 30 sums to 1000 and the late row 90, 7, 3 to 100. Both give the
    // fractions 0.9, 0.07 and 0.03, so one corrected vector serves for the two rows.
    const std::vector<double> corrected = mzUtils::naturalAbundanceCorrection(6, {0.9, 0.07, 0.03});
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 3; ++col)
            EXPECT_NEAR(m(row, col), corrected[col], 1e-6) << row << "," << col;
    }
    // The sample without signal stays zero.
    EXPECT_EQ(m.row(2), Eigen::RowVector3f::Zero());
}

TEST(IsotopeMatrix, CorrectionByCarbonCount)
{
    struct Case {
        const char* formula;
        int carbons;
    } cases[] = {{"C6H12O6", 6}, {"C10H16N5O13P3", 10}, {"H2O", 0}, {"", 0}, {"CH4", 1}};
    // The formulas cover a count of two digits, a carbon without a number, which counts as one,
    // and formulas with no carbon at all.
    for (const Case& c : cases) {
        Compound compound("id", "name", c.formula, 0);
        PeakGroup group;
        group.compound = &compound;
        EXPECT_EQ(carbonCount(group), c.carbons) << c.formula;
    }
    EXPECT_EQ(carbonCount(PeakGroup()), 0);

    // Columns beyond the label counts the carbons allow become 0; with no
    // carbon at all every column does.
    Eigen::MatrixXf m(2, 4);
    // The first row sums to 10, which gives the fractions 0.8, 0.1, 0.1 and 0 used below. The
    // second has a sum of zero and must stay zero rather than turn into NaN by division.
    m << 8, 1, 1, 0,  //
        0, 0, 0, 0;
    Eigen::MatrixXf one = m;
    isotopeC13Correct(one, 3);
    const std::vector<double> c3 = mzUtils::naturalAbundanceCorrection(3, {0.8, 0.1, 0.1, 0.0});
    // The reference has one entry fewer than the matrix has columns, so the last column is checked
    // against 0 separately.
    ASSERT_EQ(c3.size(), 3u);
    for (int col = 0; col < 3; ++col)
        EXPECT_NEAR(one(0, col), c3[col], 1e-6);
    EXPECT_EQ(one(0, 3), 0.0f);
    EXPECT_EQ(one.row(1), Eigen::RowVector4f::Zero());

    Eigen::MatrixXf none = m;
    isotopeC13Correct(none, 0);
    EXPECT_EQ(none, Eigen::MatrixXf::Zero(2, 4));
}

TEST(IsotopeMatrix, EmptyWithoutSamplesOrIsotopeChildren)
{
    LabelledGroup g;
    const Eigen::MatrixXf noSamples = getIsotopicMatrix(g.group, {}, PeakGroup::AreaTop, true);
    EXPECT_EQ(noSamples.rows(), 0);
    EXPECT_EQ(noSamples.cols(), 0);
    // A null sample adds no row, so a list of nothing but nulls gives the same empty result as an
    // empty list.
    const Eigen::MatrixXf nullsOnly = getIsotopicMatrix(g.group, {nullptr}, PeakGroup::AreaTop, true);
    EXPECT_EQ(nullsOnly.size(), 0);
    PeakGroup plain;
    plain.children.emplace_back();  // an ordinary child, not an isotope
    const Eigen::MatrixXf noIsotopes = getIsotopicMatrix(plain, g.samples(), PeakGroup::AreaTop, true);
    EXPECT_EQ(noIsotopes.size(), 0);
    Eigen::MatrixXf empty;
    isotopeC13Correct(empty, 6);
    EXPECT_EQ(empty.size(), 0);
}
