#include "AdductWidget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "Adduct.h"
#include "Database.h"
#include "Edge.h"
#include "GraphWidget.h"
#include "GuiTest.h"
#include "ScopedAdducts.h"
#include "MainWindow.h"
#include "Node.h"
#include "Peak.h"
#include "Scan.h"
#include "ToolsFixtures.h"
#include "mzLink.h"
#include "mzSample.h"

namespace {

Adduct record(const char* name, int nmol, float mass, float charge)
{
    Adduct a;
    a.name = name;
    a.nmol = nmol;
    a.mass = mass;
    a.charge = charge;
    return a;
}

struct Trace {
    double mz;
    double height;
};

// Scans every 0.02 min over [0, 4] min; all traces elute together at 2 min
// (sigma 0.05 min), so that every pair correlates
mzSample* addSample(MainWindow& window, std::vector<Trace> traces)
{
    auto* sample = new mzSample();
    sample->sampleName = "adducts";
    sample->isSelected = true;
    std::sort(traces.begin(), traces.end(), [](const Trace& a, const Trace& b) { return a.mz < b.mz; });
    for (int i = 0; i <= 200; ++i) {
        const float rt = 0.02f * float(i);
        auto* scan = new Scan(sample, i, 1, rt, 0, 1);
        const double d = (rt - 2.0) / 0.05;
        for (const Trace& t : traces) {
            scan->mz.push_back(float(t.mz));
            scan->intensity.push_back(float(10 + t.height * std::exp(-0.5 * d * d)));
        }
        sample->addScan(scan);
    }
    sample->calculateMzRtRange();
    window.samples.push_back(sample);
    return sample;
}

}  // namespace

TEST(AdductWidget, LinksOfASyntheticSpectrum)
{
    MainWindow window;
    window.ionizationMode = 1;
    window.userPPM = 5;
    const double center = 300.0;
    const double hydrogen = 1.007825032;
    const float sodium = 22.989218f;
    const float proton = 1.007276f;
    const float water = -18.010565f;
    // Two records that give no mass (no molecule, no charge) are skipped
    ScopedAdducts db({record("[2M+H]+", 2, proton, 1), record("[M+Na]+", 1, sodium, 1),
                      record("[M-H]-", 1, -proton, -1), record("none", 0, proton, 1), record("flat", 1, proton, 0)},
                     {record("H2O", 1, water, 0)});
    const double parent = (center - proton) / 2 + hydrogen;
    const double sodiated = (center - hydrogen) + sodium;
    mzSample* sample = addSample(window, {{center, 1e6},
                                          {center + 1.0034, 2e5},
                                          {center + water, 1e5},
                                          {parent, 3e6},
                                          {sodiated, 4e5}});
    Peak peak;
    peak.sample = sample;
    peak.scan = 100;
    peak.peakMz = float(center);

    AdductWidget* dock = window.adductWidget;
    ASSERT_NE(dock, nullptr);
    dock->setFloating(true);
    dock->show();
    dock->resize(600, 400);
    dock->setPeak(&peak);
    std::set<std::string> notes;
    for (const mzLink* l : dock->currentLinks()) {
        notes.insert(l->note);
        EXPECT_GE(l->correlation, 0.5f) << l->note;
    }
    const std::set<std::string> expected = {"C13-[1]", "H2O Fragment", "Possible Parent [2M+H]+", "Adduct [M+Na]+"};
    EXPECT_EQ(notes, expected);
    for (const mzLink* l : dock->currentLinks()) {
        if (l->note == "Possible Parent [2M+H]+") {
            EXPECT_NEAR(l->mz1, parent, 1e-3);
            EXPECT_NEAR(l->mz2, center, 1e-3);
        }
        if (l->note == "Adduct [M+Na]+") {
            EXPECT_NEAR(l->mz1, center, 1e-3);
            EXPECT_NEAR(l->mz2, sodiated, 1e-3);
        }
    }
    // One node per m/z: the centre is shared by all four links
    EXPECT_EQ(dock->graphWidget->getNodes(0).size(), 5);
    EXPECT_TRUE(toolstest::grabPicture(*dock, QStringLiteral("adduct_dock")));

    // In negative mode only negative records count: none of these is found
    window.ionizationMode = -1;
    dock->setPeak(&peak);
    notes.clear();
    for (const mzLink* l : dock->currentLinks())
        notes.insert(l->note);
    EXPECT_EQ(notes.count("Adduct [M+Na]+"), 0u);
    EXPECT_EQ(notes.count("Possible Parent [2M+H]+"), 0u);
}

TEST(AdductWidget, CheckConnectionNeedsTheScanAndACorrelation)
{
    MainWindow window;
    AdductWidget* dock = window.adductWidget;
    EXPECT_EQ(dock->checkConnection(100, 101, "none"), nullptr);  // no scan yet
    mzSample* sample = addSample(window, {{100.0, 1e5}, {101.0034, 5e5}});
    Peak peak;
    peak.sample = sample;
    peak.scan = 100;
    peak.peakMz = 100;
    ScopedAdducts db({}, {});
    dock->setPeak(&peak);
    ASSERT_EQ(dock->currentLinks().size(), 1u);
    const mzLink* l = dock->currentLinks().front();
    EXPECT_EQ(l->note, "C13-[1]");
    EXPECT_NEAR(l->mz1, 101.0034, 1e-3);  // the more intense end first
    EXPECT_EQ(dock->checkConnection(100, 101.0034f, "again"), nullptr);  // already linked
    EXPECT_EQ(dock->checkConnection(100, 107.5f, "absent"), nullptr);    // not in the scan
}
