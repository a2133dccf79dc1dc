// The spectra matcher: the fragment list it reads from the form, and the
// scans of a small library of our own that it finds, counting the fragments
// within 100 ppm, best first.
#include "SpectraMatching.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "GuiTest.h"
#include "MainWindow.h"
#include "Scan.h"
#include "SpectraWidget.h"
#include "ToolsFixtures.h"
#include "mzSample.h"

namespace {

class SpectraMatchingTest : public toolstest::CleanDatabase {};

// The values as the form keeps them: narrowed to single precision
std::vector<double> floats(std::initializer_list<float> values)
{
    return std::vector<double>(values.begin(), values.end());
}

// (compared as vectors: Qt's list comparison hands memcmp a null pointer for empty lists)
std::vector<double> values(const QList<double>& list)
{
    return std::vector<double>(list.begin(), list.end());
}

// Four query fragments; each scan holds some of them, shifted by a few ppm
mzSample* fragmentLibrary()
{
    auto* sample = new mzSample();
    sample->sampleName = "library";
    auto add = [sample](int level, float precursor, std::vector<float> mzs) {
        auto* scan = new Scan(sample, 0, level, float(sample->scans.size()), precursor, 1);
        scan->mz = mzs;
        scan->intensity.assign(mzs.size(), 1000.0f);
        sample->addScan(scan);
    };
    const auto shifted = [](float mz, double ppm) { return float(mz * (1 + ppm * 1e-6)); };
    add(2, 300.0f, {100.0f, shifted(150, 90), shifted(200, 110), 250.0f});  // 3: 200 is too far
    add(2, 300.03f, {shifted(100, -60), 250.0f});                           // 2
    add(2, 300.031f, {100.0f, 150.0f, 200.0f, 250.0f});                     // 4, precursor 103 ppm off
    add(1, 0.0f, {100.0f, 150.0f, 200.0f, 250.0f, 400.0f});                 // 4, a full scan
    return sample;
}

std::vector<std::pair<int, QString>> listed(const QTreeWidget* table)
{
    std::vector<std::pair<int, QString>> rows;
    for (int i = 0; i < table->topLevelItemCount(); ++i)
        rows.emplace_back(table->topLevelItem(i)->text(0).toInt(), table->topLevelItem(i)->text(1));
    return rows;
}

}  // namespace

TEST_F(SpectraMatchingTest, ReadsFragmentsWithOneIntensityEach)
{
    SpectraMatching form(nullptr);
    const struct {
        const char* text;
        std::vector<double> mzs, intensities;
    } cases[] = {
        {"120.08 136.06", floats({120.08f, 136.06f}), floats({0, 0})},
        {"120.08 500,136.06 20", floats({120.08f, 136.06f}), floats({500, 20})},
        {"120.08, 136.06", floats({120.08f, 136.06f}), floats({0, 0})},
        {"120.08;136.06 7\n150.5|160", floats({120.08f, 136.06f, 150.5f, 160}), floats({0, 7, 0, 0})},
        {"120.08 500 7, -3, abc, 136.06 -2, 140", floats({140}), floats({0})},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        form.fragmentsText->setPlainText(QString::fromLatin1(c.text));
        form.getFormValues();
        EXPECT_EQ(values(form.getMzList()), c.mzs) << c.text;
        EXPECT_EQ(values(form.getIntensityList()), c.intensities) << c.text;
    }

    const struct {
        const char* scanType;
        int level;
    } levels[] = {{"any", 0}, {"ms2", 2}, {"ms8", 8}};
    for (const auto& l : levels) {
        form.scanTypeComboBox->setCurrentText(QString::fromLatin1(l.scanType));
        form.getFormValues();
        EXPECT_EQ(form.getMsLevel(), l.level) << l.scanType;
    }
    form.precursorMz->setText(QStringLiteral("300.5"));
    form.getFormValues();
    EXPECT_EQ(form.getPrecursorMz(), 300.5);
}

TEST_F(SpectraMatchingTest, CountsFragmentsWithin100PpmBestFirst)
{
    MainWindow window;
    window.samples.push_back(fragmentLibrary());
    SpectraMatching& form = *window.spectraMatchingForm;

    const struct {
        const char* precursor;
        const char* scanType;
        const char* fragments;
        std::vector<std::pair<int, QString>> rows;
    } cases[] = {
        {"300", "ms2", "100 150 200 250", {{0, "3.00"}, {1, "2.00"}}},  // 300.03 passes, 300.031 does not
        {"", "ms1", "100 150 200 250", {{3, "4.00"}}},
        {"300", "any", "100, 150, 200, 250", {{0, "3.00"}, {1, "2.00"}}},
        {"", "ms2", "400", {}},
        {"300", "ms2", "", {}},  // no fragments: no scan at all
    };
    for (const auto& c : cases) {
        form.precursorMz->setText(QString::fromLatin1(c.precursor));
        form.scanTypeComboBox->setCurrentText(QString::fromLatin1(c.scanType));
        form.fragmentsText->setPlainText(QString::fromLatin1(c.fragments));
        form.findMatches();
        EXPECT_EQ(listed(form.resultTable), c.rows) << c.precursor << " " << c.scanType << " " << c.fragments;
    }

    // any level, any precursor: the two scans with all four come first
    form.precursorMz->clear();
    form.scanTypeComboBox->setCurrentText(QStringLiteral("any"));
    form.fragmentsText->setPlainText(QStringLiteral("100 150 200 250"));
    form.findMatches();
    const auto rows = listed(form.resultTable);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ((std::set<int>{rows[0].first, rows[1].first}), (std::set<int>{2, 3}));
    EXPECT_EQ(rows[2], (std::pair<int, QString>{0, "3.00"}));

    // a sample that is not shown is not searched
    window.samples.front()->isSelected = false;
    form.findMatches();
    EXPECT_EQ(form.resultTable->topLevelItemCount(), 0);
}

TEST_F(SpectraMatchingTest, PickedScanGoesToTheSpectrumView)
{
    MainWindow window;
    mzSample* sample = fragmentLibrary();
    window.samples.push_back(sample);
    SpectraMatching& form = *window.spectraMatchingForm;
    form.precursorMz->setText(QStringLiteral("300"));
    form.fragmentsText->setPlainText(QStringLiteral("100 150 200 250"));
    form.findMatches();
    ASSERT_EQ(form.resultTable->topLevelItemCount(), 2);
    form.resultTable->topLevelItem(1)->setSelected(true);
    EXPECT_EQ(window.spectraWidget->currentScan(), sample->scans[1]);
    EXPECT_EQ(form.getIntensityList().size(), form.getMzList().size());

    form.resize(615, 359);
    EXPECT_TRUE(toolstest::grabPicture(form, QStringLiteral("spectramatching")));
}
