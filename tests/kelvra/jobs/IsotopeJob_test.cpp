/*
 * Runs BackgroundPeakUpdate::pullIsotopes on synthetic samples whose traces sit at the masses
 * MassCalculator::computeIsotopes gives for a formula. A test builds the traces, makes a parent
 * group with one hand-set peak, gives the sample and settings to a worker, pulls, and reads the
 * outcome from the parent's children. Samples, settings and the parent's compound must be in place
 * before the pull. The sample belongs to a unique_ptr while the peak and the worker are given bare
 * pointers to it, so it has to stay alive throughout.
 */
#include "BackgroundPeakUpdate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Compound.h"
#include "PeakLadder.h"
#include "Peak.h"
#include "PeakGroup.h"
#include "Scan.h"
#include "mzMassCalculator.h"
#include "mzSample.h"

namespace {

struct Trace {
    double mz;
    double height;
};

// Each trace a Gaussian (sigma 0.05 min) at apexRt over a floor of 10 counts,
// in MS1 scans every 0.02 min
std::unique_ptr<mzSample> sampleWith(const std::vector<Trace>& traces, double apexRt)
{
    std::vector<kelvratest::Feature> features;
    for (const Trace& t : traces)
        features.push_back({t.mz, apexRt, t.height});
    return kelvratest::syntheticSample("iso", features, 0);
}

// Linear search by exact name. The result points into the caller's list, so it is good while that
// vector lives unchanged; an unknown name gives null, which is why the tests assert before they
// dereference.
const Isotope* form(const std::vector<Isotope>& list, const std::string& name)
{
    for (const Isotope& x : list)
        if (x.name == name)
            return &x;
    return nullptr;
}

// A parent group of the compound with one peak in the sample
PeakGroup parentGroup(Compound& c, mzSample* sample, double mz, int apexScan, float rt, float height)
{
    PeakGroup g;
    g.compound = &c;
    g.meanMz = float(mz);
    // An arbitrary mark that the children are later expected to carry as well.
    g.groupId = 42;
    g.minRt = rt - 0.2f;
    g.maxRt = rt + 0.2f;
    Peak p;
    p.sample = sample;
    // Set independently of rt, so the caller must keep the two in step: with a scan every 0.02
    // min, an apex at 1.0 min is scan 1.0 / 0.02 = 50.
    p.scan = apexScan;
    p.rt = rt;
    p.rtmin = rt - 0.2f;
    p.rtmax = rt + 0.2f;
    p.peakIntensity = height;
    p.peakMz = float(mz);
    g.peaks.push_back(p);
    return g;
}

std::vector<std::string> childNames(const PeakGroup& g)
{
    std::vector<std::string> names;
    for (const PeakGroup& c : g.children)
        names.push_back(c.tagString);
    return names;
}

}  // namespace

TEST(IsotopeJob, LabelledChildrenComeInNameOrderWithTheirPeaks)
{
    Compound sucrose("sucrose", "sucrose", "C12H22O11", 0);
    const auto forms = MassCalculator::computeIsotopes(sucrose.formula, 1);
    std::vector<Trace> traces;
    for (const char* name : {"C12 PARENT", "C13-label-1", "C13-label-2", "C13-label-10"}) {
        const Isotope* x = form(forms, name);
        ASSERT_NE(x, nullptr) << name;
        traces.push_back({x->mass, 1e5});
    }
    auto sample = sampleWith(traces, 1.0);
    PeakGroup parent = parentGroup(sucrose, sample.get(), traces[0].mz, 50, 1.0f, 1e5f);
    parent.children.emplace_back();  // an old child: replaced

    BackgroundPeakUpdate worker(nullptr);
    worker.settings.ionizationMode = 1;
    worker.setSamples({sample.get()});
    worker.isotopeSettings.C13Labeled = true;
    worker.pullIsotopes(&parent);

    // The order is that of strings, not of label counts: "C13-label-10" comes before "C13-label-2"
    // because '1' sorts before '2'.
    const std::vector<std::string> expected = {"C12 PARENT", "C13-label-1", "C13-label-10", "C13-label-2"};
    EXPECT_EQ(childNames(parent), expected);
    for (const PeakGroup& child : parent.children) {
        EXPECT_EQ(child.type, 5);
        EXPECT_EQ(child.parent, &parent);
        EXPECT_EQ(child.groupId, 42);
        ASSERT_EQ(child.peaks.size(), 1u) << child.tagString;
        EXPECT_EQ(child.peaks[0].eic, nullptr);
        EXPECT_NEAR(child.peaks[0].rt, 1.0, 0.03);
    }
    // Third by name but labelled ten times: the index follows the label count, not the position
    // among the children.
    EXPECT_EQ(parent.children[2].isotopeIndex, 10);

    // A second run replaces the children; without a formula nothing changes
    worker.pullIsotopes(&parent);
    EXPECT_EQ(childNames(parent), expected);
    Compound noFormula("x", "x", "", 0);
    parent.compound = &noFormula;
    worker.pullIsotopes(&parent);
    EXPECT_EQ(parent.children.size(), 4u);
}

TEST(IsotopeJob, NaturalFormsPassOnlyNearTheirAbundanceAndLabelsSkipTheCheck)
{
    Compound glucose("glc", "glucose", "C6H12O6", 0);
    const auto forms = MassCalculator::computeIsotopes(glucose.formula, 1);
    const Isotope* parentForm = form(forms, "C12 PARENT");
    const Isotope* c1 = form(forms, "C13-label-1");
    const Isotope* c2 = form(forms, "C13-label-2");
    ASSERT_TRUE(parentForm && c1 && c2);
    const double P = 1e6;
    const struct {
        const char* what;
        // Taken as a deviation in percent, a share of 3.0 is 200 % off and fails a limit of 100,
        // while 2.0 is 100 % off and fits within 150.
        double share1;  // observed share of C13-label-1 relative to its expected abundance
        bool labelled;
        float maxErr;
        bool expectC1;
    } cases[] = {
        {"near its abundance", 1.05, false, 100, true},
        {"three times its abundance, 100 % allowed", 3.0, false, 100, false},
        {"twice its abundance, 150 % allowed", 2.0, false, 150, true},
        {"three times its abundance but labelled", 3.0, true, 100, true},
    };
    for (const auto& c : cases) {
        const double a = c1->abundance * c.share1;
        // Solves h1 / (P + h1) = a for h1. With a = 0.2 and P = 1e6 this gives 250000, and 250000
        // / 1250000 is 0.2 again.
        const double h1 = a * P / (1 - a);  // so that h1 / (P + h1) = a
        auto sample = sampleWith({{parentForm->mass, P}, {c1->mass, h1}, {c2->mass, P * 1e-4}}, 1.0);
        // The trace stands on the floor of 10 counts, so the parent's apex reads P + 10.
        PeakGroup parent = parentGroup(glucose, sample.get(), parentForm->mass, 50, 1.0f, float(P + 10));
        BackgroundPeakUpdate worker(nullptr);
        worker.settings.ionizationMode = 1;
        worker.setSamples({sample.get()});
        worker.isotopeSettings.C13Labeled = c.labelled;
        worker.isotopeSettings.maxNaturalAbundanceErr = c.maxErr;
        worker.pullIsotopes(&parent);
        const auto names = childNames(parent);
        const bool hasC1 = std::find(names.begin(), names.end(), "C13-label-1") != names.end();
        EXPECT_EQ(hasC1, c.expectC1) << c.what;
        EXPECT_EQ(names.front(), "C12 PARENT") << c.what;
    }
}

TEST(IsotopeJob, ApexAtTheFirstScanReadsNoScanFromTheEndOfTheList)
{
    Compound glucose("glc", "glucose", "C6H12O6", 0);
    const auto forms = MassCalculator::computeIsotopes(glucose.formula, 1);
    const Isotope* parentForm = form(forms, "C12 PARENT");
    const Isotope* c1 = form(forms, "C13-label-1");
    ASSERT_TRUE(parentForm && c1);
    const double P = 1e6;
    const double h1 = c1->abundance * P / (1 - c1->abundance);
    // The run without the decoy shows that the label is found at all; the second run then differs
    // in the last scan alone.
    for (const bool decoy : {false, true}) {
        auto sample = sampleWith({{parentForm->mass, P}, {c1->mass, h1}}, 0.04);
        if (decoy) {
            // A huge point at the isotope's m/z in the last scan only
            Scan* last = sample->scans.back();
            for (std::size_t i = 0; i < last->mz.size(); ++i)
                if (std::fabs(last->mz[i] - float(c1->mass)) < 0.001f)
                    last->intensity[i] = 1e9f;
        }
        PeakGroup parent = parentGroup(glucose, sample.get(), parentForm->mass, 0, 0.04f, float(P + 10));
        // parentGroup would start the window at 0.04 - 0.2 = -0.16 min, before the run begins, so
        // both lower bounds are moved to 0.
        parent.minRt = 0;
        parent.peaks[0].rtmin = 0;
        BackgroundPeakUpdate worker(nullptr);
        worker.settings.ionizationMode = 1;
        worker.setSamples({sample.get()});
        worker.pullIsotopes(&parent);
        const auto names = childNames(parent);
        EXPECT_NE(std::find(names.begin(), names.end(), "C13-label-1"), names.end())
            << (decoy ? "with" : "without") << " a decoy in the last scan";
    }
}
