#include "IsotopeWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QThread>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "Compound.h"
#include "GuiTest.h"
#include "MainWindow.h"
#include "Peak.h"
#include "PeakGroup.h"
#include "Scan.h"
#include "ToolsFixtures.h"
#include "mzMassCalculator.h"
#include "mzSample.h"

namespace {

// A sample the window owns, visible, at the given place of the sample order
mzSample* addSample(MainWindow& window, const std::string& name, int order)
{
    auto* s = new mzSample();
    s->sampleName = name;
    s->sampleOrder = order;
    s->isSelected = true;
    window.samples.push_back(s);
    return s;
}

Peak peakOf(mzSample* sample, float value)
{
    Peak p;
    p.sample = sample;
    p.peakAreaTop = value;
    p.peakArea = value;
    p.peakIntensity = value;
    return p;
}

// Scans every 0.02 min over [0, 4] min; every isotope form of the formula at
// charge 1 elutes at 1 min (sigma 0.05 min) at the given height
void fillWithForms(mzSample* sample, const std::vector<std::string>& formulas, double height)
{
    std::vector<double> masses;
    for (const std::string& formula : formulas)
        for (const Isotope& x : MassCalculator::computeIsotopes(formula, 1))
            masses.push_back(x.mass);
    std::sort(masses.begin(), masses.end());
    for (int i = 0; i <= 200; ++i) {
        const float rt = 0.02f * float(i);
        auto* scan = new Scan(sample, i, 1, rt, 0, 1);
        const double d = (rt - 1.0) / 0.05;
        for (double m : masses) {
            scan->mz.push_back(float(m));
            scan->intensity.push_back(float(10 + height * std::exp(-0.5 * d * d)));
        }
        sample->addScan(scan);
    }
    sample->calculateMzRtRange();
}


}  // namespace

TEST(IsotopeWidget, ClipboardHoldsOneLinePerIsotopeChildBySampleOrder)
{
    MainWindow window;
    window.settings->setValue(QStringLiteral("isotopeC13Correction"), 0);  // the values as measured
    mzSample* late = addSample(window, "late", 1);
    mzSample* early = addSample(window, "early", 0);
    Compound atp("atp", "ATP", "C10H16N5O13P3", 0);
    PeakGroup& group = atp.group;
    group.compound = &atp;
    group.tagString = "ATP";
    const struct {
        const char* tag;
        int index;
        float early, late;
    } children[] = {{"C12 PARENT", 0, 1000.25f, 2000.5f}, {"C13-label-2", 2, 30, 40.25f}, {"C13-label-1", 1, 5, 6}};
    for (const auto& c : children) {
        PeakGroup child;
        child.type = 5;
        child.tagString = c.tag;
        child.isotopeIndex = c.index;
        child.peaks = {peakOf(early, c.early), peakOf(late, c.late)};
        group.children.push_back(child);
    }
    IsotopeWidget* dock = window.isotopeWidget;
    dock->setClipboard(&group);
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("ATP\tearly\tlate\n"
                             "C12 PARENT\t1000.25\t2000.50\n"
                             "C13-label-1\t5.00\t6.00\n"
                             "C13-label-2\t30.00\t40.25\n"));

    // Without isotope children: the summary line of the group
    PeakGroup plain;
    plain.tagString = "plain";
    plain.peaks = {peakOf(late, 7.5f), peakOf(early, 3)};
    dock->setClipboard(&plain);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("plain\tearly\tlate\nplain\t3.00\t7.50\n"));

    // No visible sample: names alone
    early->isSelected = false;
    late->isSelected = false;
    dock->setClipboard(&group);
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("ATP\nC12 PARENT\nC13-label-1\nC13-label-2\n"));
}

TEST(IsotopeWidget, FormulaListsTheFormsByMassWithoutAScan)
{
    MainWindow window;
    IsotopeWidget* dock = window.isotopeWidget;
    window.settings->setValue(QStringLiteral("maxNaturalAbundanceErr"), 100);
    window.settings->setValue(QStringLiteral("C13Labeled"), 2);
    dock->setCharge(1);
    dock->setFormula(QStringLiteral("C6H12O6"));
    EXPECT_EQ(dock->windowTitle(), QStringLiteral("Unknown_C6H12O6"));
    QTreeWidget* tree = dock->treeWidget;
    ASSERT_GE(tree->topLevelItemCount(), 7);  // the parent and six C13 forms
    EXPECT_EQ(tree->headerItem()->text(3), QStringLiteral("%Labeling"));
    double last = 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const double mz = tree->topLevelItem(i)->text(1).toDouble();
        EXPECT_GT(mz, last);
        last = mz;
        EXPECT_EQ(tree->topLevelItem(i)->text(3), QStringLiteral("0.0"));
    }
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("C12 PARENT"));
    // The same text again changes nothing
    const int rows = tree->topLevelItemCount();
    dock->userChangedFormula(QStringLiteral("C6H12O6"));
    EXPECT_EQ(tree->topLevelItemCount(), rows);
    dock->setFloating(true);
    dock->show();
    dock->resize(479, 412);
    EXPECT_TRUE(toolstest::grabPicture(*dock, QStringLiteral("isotope_dock")));
}

TEST(IsotopeWidgetThreads, PullWhileBusyIsQueuedAndChildrenArriveOnTheGuiThread)
{
    MainWindow window;
    window.settings->setValue(QStringLiteral("maxIsotopeScanDiff"), 10);
    window.settings->setValue(QStringLiteral("maxNaturalAbundanceErr"), 100);
    window.settings->setValue(QStringLiteral("C13Labeled"), 2);
    window.ionizationMode = 1;
    for (int s = 0; s < 3; ++s)
        fillWithForms(addSample(window, "s" + std::to_string(s), s), {"C12H22O11", "C6H12O6"}, 1e5);

    Compound sucrose("suc", "sucrose", "C12H22O11", 0);
    Compound glucose("glc", "glucose", "C6H12O6", 0);
    for (Compound* c : {&sucrose, &glucose}) {
        PeakGroup& g = c->group;
        g.compound = c;
        g.tagString = c->name;
        g.meanMz = float(MassCalculator::computeMass(c->formula, 1));
        g.minRt = 0.8f;
        g.maxRt = 1.2f;
        for (mzSample* s : window.samples) {
            Peak p = peakOf(s, 1e5f);
            p.scan = 50;
            p.rt = 1.0f;
            p.rtmin = 0.8f;
            p.rtmax = 1.2f;
            g.peaks.push_back(p);
        }
    }

    IsotopeWidget* dock = window.isotopeWidget;
    dock->setPeakGroup(&sucrose.group);
    ASSERT_TRUE(dock->worker()->isRunning());
    EXPECT_EQ(window.statusLabel->text(), QStringLiteral("IsotopeWidget:: pullIsotopes(() started"));
    dock->setPeakGroup(&glucose.group);  // the worker is busy: queued, its inputs untouched
    EXPECT_EQ(dock->queuedGroup(), &glucose.group);
    EXPECT_EQ(dock->worker()->group, &sucrose.group);
    EXPECT_NE(window.statusLabel->text(), QStringLiteral("IsotopeWidget:: pullIsotopes(() started"));

    ASSERT_TRUE(guitest::processEventsUntil([&] { return !dock->queuedGroup() && !dock->worker()->isRunning() && !glucose.group.children.empty(); }));
    for (const PeakGroup& child : glucose.group.children) {
        EXPECT_EQ(child.type, 5);
        EXPECT_EQ(child.parent, &glucose.group);
    }
    EXPECT_EQ(glucose.group.children.front().tagString, "C12 PARENT");
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QLatin1String("glucose\ts0\ts1\ts2\nC12 PARENT\t")));
}
