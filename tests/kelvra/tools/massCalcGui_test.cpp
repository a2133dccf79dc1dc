// The mass calculator dock: the strict ppm limit of the compound look-up at a
// charge, the order of the rows found, and the large formula searches that
// run on a worker thread.
#include "massCalcGui.h"

#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "GuiTest.h"
#include "ToolsFixtures.h"
#include "mzMassCalculator.h"
#include "mzUtils.h"

using toolstest::addCompound;

namespace {

class MassCalcTest : public toolstest::CleanDatabase {};

// The names of the rows that stand for a compound, in row order
std::vector<std::string> compoundRows(const massCalcGui& calc)
{
    std::vector<std::string> names;
    for (const MassCalculator::Match& m : calc.getMatchList())
        if (m.compound)
            names.push_back(m.compound->name);
    return names;
}

bool waitForSearch(const massCalcGui& calc)
{
    return QTest::qWaitFor([&calc] { return !calc.isSearching(); }, 120000);
}

}  // namespace

TEST_F(MassCalcTest, CompoundLookUpHasAStrictPpmLimit)
{
    Compound* glucose = addCompound("lib", "G", "D-Glucose", "C6H12O6");
    addCompound("lib", "A", "L-Alanine", "C3H7NO2");
    massCalcGui calc(nullptr);

    const double formulaMz = MassCalculator::computeMass("C6H12O6", -1);
    const float mz = float(formulaMz * (1 + 3e-6));
    const double distance = mzUtils::ppmDist(formulaMz, double(mz));  // relative to the formula's m/z
    float atLimit = float(distance);
    if (double(atLimit) > distance)
        atLimit = std::nextafter(atLimit, 0.0f);
    const float aboveLimit = std::nextafter(atLimit, 100.0f);

    const struct {
        float mz, ppm, charge;
        bool found;
    } cases[] = {
        {mz, atLimit, -1, false},    // exactly at (or just inside float reach of) the limit: out
        {mz, aboveLimit, -1, true},  // the next limit up: in
        {mz, 5, -1.5f, true},        // a fractional charge counts as its whole part
        {mz, 5, 1, false},
        {mz, 5, 0, false},
        {float(glucose->mass), 1, 0, true},  // charge 0 compares neutral masses
    };
    for (const auto& c : cases) {
        const std::set<Compound*> found = calc.findMathchingCompounds(c.mz, c.ppm, c.charge);
        EXPECT_EQ(found.count(glucose) == 1, c.found) << c.mz << " " << c.ppm << " " << c.charge;
        EXPECT_LE(found.size(), 1u);
    }
}

TEST_F(MassCalcTest, ComputeListsFormulasThenCompoundsClosestFirst)
{
    addCompound("lib", "G", "D-Glucose", "C6H12O6");
    addCompound("lib", "F", "D-Fructose", "C6H12O6");
    addCompound("lib", "C", "Citrate", "C6H8O7");
    addCompound("lib", "A", "L-Alanine", "C3H7NO2");
    massCalcGui calc(nullptr);
    calc.lineEdit->setText(QStringLiteral("179.0561"));
    calc.compute();
    EXPECT_FALSE(calc.isSearching());  // a narrow window is searched at once
    EXPECT_EQ(calc.searchedCharge(), -1.0);
    EXPECT_EQ(calc.searchedPPM(), 5.0);

    const auto& rows = calc.getMatchList();
    ASSERT_FALSE(rows.empty());
    bool inCompounds = false, formulaFound = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].compound) {
            inCompounds = true;
        } else {
            EXPECT_FALSE(inCompounds) << "formula row after the compounds";
        }
        if (!rows[i].compound && rows[i].name == "C6H12O6")
            formulaFound = true;
        if (i > 0 && (rows[i].compound != nullptr) == (rows[i - 1].compound != nullptr)) {
            EXPECT_LE(rows[i - 1].diff, rows[i].diff) << i;
        }
    }
    EXPECT_TRUE(formulaFound);
    EXPECT_EQ(compoundRows(calc), (std::vector<std::string>{"D-Fructose", "D-Glucose"}));

    // the table: one row per match, closest first by number, not by text
    QTableWidget* table = calc.mTable;
    ASSERT_EQ(table->rowCount(), int(rows.size()));
    ASSERT_EQ(table->columnCount(), 5);
    EXPECT_EQ(table->horizontalHeaderItem(3)->text(), QStringLiteral("ppmDiff"));
    for (int row = 1; row < table->rowCount(); ++row)
        EXPECT_LE(table->item(row - 1, 3)->text().toDouble(), table->item(row, 3)->text().toDouble()) << row;
    int glucoseRow = -1;
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 1)->text() == QLatin1String("D-Glucose"))
            glucoseRow = row;
    ASSERT_GE(glucoseRow, 0);
    EXPECT_EQ(table->item(glucoseRow, 0)->text(), QStringLiteral("C6H12O6"));
    EXPECT_EQ(table->item(glucoseRow, 4)->text(), QStringLiteral("lib"));
    EXPECT_NE(table->item(glucoseRow, 0)->data(Qt::UserRole).value<Compound*>(), nullptr);

    // text that is no number changes nothing
    const size_t before = rows.size();
    calc.lineEdit->setText(QStringLiteral("glucose"));
    calc.compute();
    EXPECT_EQ(calc.getMatchList().size(), before);
    EXPECT_EQ(calc.searchedMz(), 0.0);
}

TEST_F(MassCalcTest, SetMassListsDatabaseMatchesOnly)
{
    Compound* glucose = addCompound("lib", "G", "D-Glucose", "C6H12O6");
    massCalcGui calc(nullptr);
    calc.setCharge(0);
    calc.setMass(glucose->mass);
    EXPECT_EQ(calc.lineEdit->text(), QString::number(glucose->mass, 'f', 5));
    EXPECT_EQ(compoundRows(calc), (std::vector<std::string>{"D-Glucose"}));
    EXPECT_EQ(calc.getMatchList().size(), 1u);
}

TEST_F(MassCalcTest, LargeFormulaSearchRunsOnAWorkerThread)
{
    addCompound("lib", "X", "Large", "C50H80N10O12");
    massCalcGui calc(nullptr);
    calc.setCharge(0);
    calc.lineEdit->setText(QStringLiteral("1000"));
    calc.maxppmdiff->setValue(1000);  // runs compute(): a window of 1 mass unit
    EXPECT_TRUE(calc.isSearching());
    ASSERT_TRUE(waitForSearch(calc));

    std::vector<MassCalculator::Match*> expected = MassCalculator::enumerateMasses(1000, 0, 1000);
    ASSERT_GT(expected.size(), massCalcGui::kMaxFormulaRows);
    const auto& rows = calc.getMatchList();
    ASSERT_GE(rows.size(), massCalcGui::kMaxFormulaRows);
    for (size_t i = 0; i < massCalcGui::kMaxFormulaRows; ++i)
        ASSERT_EQ(rows[i].name, expected[i]->name) << i;  // the closest ones, in order
    for (MassCalculator::Match* m : expected)
        delete m;
    EXPECT_EQ(calc.mTable->rowCount(), int(rows.size()));

    // a newer request wins over a search still running
    calc.lineEdit->setText(QStringLiteral("999"));
    calc.compute();
    EXPECT_TRUE(calc.isSearching());
    calc.setMass(1103.6f);
    ASSERT_TRUE(waitForSearch(calc));
    EXPECT_EQ(calc.searchedMz(), double(1103.6f));
    for (const MassCalculator::Match& m : calc.getMatchList())
        EXPECT_NE(m.compound, nullptr);
}

TEST_F(MassCalcTest, PictureOfAHexoseSearch)
{
    ASSERT_TRUE(toolstest::loadKnowns());
    massCalcGui calc(nullptr);
    calc.lineEdit->setText(QStringLiteral("179.0561"));
    calc.compute();
    calc.resize(520, 340);
    EXPECT_GE(compoundRows(calc).size(), 5u);  // the five hexoses of KNOWNS
    EXPECT_TRUE(toolstest::grabPicture(calc, QStringLiteral("masscalc")));
}
