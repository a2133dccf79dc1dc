/*
 * Checks the static functions of MassCalculator in both directions: from a formula to its mass,
 * composition and isotopes, and from a measured m/z back to candidate formulas. The search hands
 * out raw heap pointers, so tests put its results in a Matches, which frees them when the test
 * ends. A slow nested enumeration serves as the reference for the faster search, and the two must
 * agree in names, masses, distances and order. The remaining tests compare against fixed numbers
 * or against values worked out from natural abundances.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "mzMassCalculator.h"
#include "mzUtils.h"

namespace {

// Owns the records of a search result
struct Matches {
    // The destructor deletes what these pointers refer to, so a filled Matches must not be copied:
    // both copies would delete the same records.
    std::vector<MassCalculator::Match*> v;
    ~Matches() {
        for (auto* m : v) delete m;
    }
};

// The plain enumeration over every hydrogen count, as a reference for the
// windowed search
std::vector<MassCalculator::Match> bruteForce(double mz, double charge, double ppm) {
    const double h = MassCalculator::HMASS;
    const double z = std::fabs(charge);
    // The search runs on neutral mass, so the charge carriers (H less H/1836 each) are taken off a
    // positive ion and put back on a negative one. For m/z 181.0706642 at charge 1 this gives
    // 181.0706642 - 1.0078250 + 0.0005489 = 180.0633881. At charge 0 the input is already neutral.
    double target = mz;
    if (charge > 0) target = z * mz - z * h + z * h / 1836;
    if (charge < 0) target = z * mz + z * h - z * h / 1836;
    std::vector<MassCalculator::Match> out;
    // The C, N and O loops end once their nominal weights pass the target: 180.06 allows at most
    // 15 carbons. A target below 0 ends the outer loop at once, leaving the result empty.
    for (int c = 0; c < 30 && !(12.0 * c > target); ++c)
        for (int n = 0; n < 30 && !(12.0 * c + 14.0 * n > target); ++n)
            for (int o = 0; o < 30 && !(12.0 * c + 14.0 * n + 16.0 * o > target); ++o)
                for (int p = 0; p < 6; ++p)
                    for (int s = 0; s < 6; ++s)
                        for (int hh = 0; hh < 4 * c + 4 * n + 2 * o + 3 * p + 3 * s; ++hh) {
                            // Too many hydrogens for the skeleton are refused, but the integer
                            // division rounds toward zero. With six carbons and no N or P, 15
                            // hydrogens give -1 / 2 = 0 and pass, while 16 give -1 and are
                            // skipped.
                            if ((2 * c + 2 + n + p - hh) / 2 < 0) continue;
                            // WindowedSearchEqualsBruteForce compares masses with EXPECT_EQ, so
                            // even a different order of these terms could change the last bit and
                            // fail it.
                            const double mass = 12.0f * c + 14.0030740052 * n + 15.9949146221 * o +
                                                30.97376151 * p + 31.97207069 * s + 1.0078250321 * hh;
                            const double d = mzUtils::ppmDist(mass, target);
                            // Written as a negation so that a NaN distance is dropped too.
                            if (!(d < ppm)) continue;
                            MassCalculator::Match m;
                            m.name = MassCalculator::formulaString(c, hh, n, o, p, s);
                            m.mass = mass;
                            m.diff = d;
                            out.push_back(m);
                        }
    // Stable, so formulas at equal distance keep the order of the loops; the comparison by index
    // depends on that order.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.diff < b.diff; });
    return out;
}

}  // namespace

TEST(MassCalculator, MassesOfKnownFormulas) {
    // Element masses: C 12, H 1.0078250321, O 15.9949146221; ions carry H - H/1836
    struct Case {
        const char* formula;
        int charge;
        double mass;
    };
    // Repeated symbols add up (CH3CH3 counts as C2H6), while lower-case "h2o" matches no element
    // and weighs 0, like the empty formula. Charged rows are m/z, so charge 2 halves the ion's
    // mass to 91.039.
    const Case cases[] = {
        {"C6H12O6", 0, 180.0633881178},  {"C6H12O6", 1, 181.0706642255}, {"C6H12O6", -1, 179.0561120101},
        {"C6H12O6", 2, 91.0389701666},   {"H2O", 0, 18.0105646863},      {"", 0, 0.0},
        {"h2o", 0, 0.0},                 {"CH3CH3", 0, 24 + 6 * 1.0078250321},
        {"MgCl2", 0, 23.98504187 + 2 * 34.96885271},
        {"KCl", 0, 38.9637064864 + 34.96885271},  // K is 39K
    };
    for (const Case& c : cases)
        EXPECT_NEAR(MassCalculator::computeMass(c.formula, c.charge), c.mass, 1e-9) << c.formula << " " << c.charge;

    const double m = MassCalculator::computeNeutralMass("C6H12O6");
    // The hydrogen mass here has one digit less than in the table above. The table's 1e-9
    // tolerance would hide that, but EXPECT_DOUBLE_EQ does not.
    EXPECT_DOUBLE_EQ(MassCalculator::computeMass("C6H12O6", -2), (m - 2 * 1.007825032 + 2 * 1.007825032 / 1836) / 2);
    EXPECT_EQ(MassCalculator::getElementMass("Mg"), 23.98504187);
    EXPECT_EQ(MassCalculator::getElementMass("K"), 38.9637064864);
    EXPECT_EQ(MassCalculator::getElementMass("mg"), 0.0);
    EXPECT_EQ(MassCalculator::getElementMass("Xx"), 0.0);
}

TEST(MassCalculator, Composition) {
    const auto c = MassCalculator::getComposition("CH3CH3");
    EXPECT_EQ(c.at("C"), 2);
    EXPECT_EQ(c.at("H"), 6);
    const auto na = MassCalculator::getComposition("NaCl");
    EXPECT_EQ(na.at("Na"), 1);
    EXPECT_EQ(na.at("Cl"), 1);
    // Brackets are not interpreted: they count under the empty symbol
    const auto br = MassCalculator::getComposition("C(OH)2");
    EXPECT_EQ(br.at("C"), 1);
    EXPECT_EQ(br.at("O"), 1);
    EXPECT_EQ(br.at("H"), 1);
    // The opening bracket adds 1 and the closing one adds its 2, making 3. The 2 does not multiply
    // the group, so O and H stay at 1.
    EXPECT_EQ(br.at(""), 3);
    EXPECT_TRUE(MassCalculator::getComposition("").empty());
    // Counts that add up beyond the int range stay at the largest int
    const auto big = MassCalculator::getComposition("C1641225676H2C1348502707");
    // The two carbon counts sum to 2989728383, above the int maximum of 2147483647.
    EXPECT_EQ(big.at("C"), std::numeric_limits<int>::max());
    EXPECT_EQ(big.at("H"), 2);
}

TEST(MassCalculator, FormulaString) {
    // Arguments go in the order C, H, N, O, P, S. A count of 0 omits the element and a count of 1
    // omits the number.
    EXPECT_EQ(MassCalculator::formulaString(6, 12, 0, 6, 0, 0), "C6H12O6");
    EXPECT_EQ(MassCalculator::formulaString(1, 4, 0, 0, 0, 0), "CH4");
    EXPECT_EQ(MassCalculator::formulaString(10, 16, 5, 13, 3, 1), "C10H16N5O13P3S");
    EXPECT_EQ(MassCalculator::formulaString(0, 0, 0, 0, 0, 0), "");
}

TEST(MassCalculator, EnumerateFindsGlucoseFromItsProtonatedIon) {
    Matches found;
    found.v = MassCalculator::enumerateMasses(181.0706642, 1, 3);
    ASSERT_FALSE(found.v.empty());
    bool glucose = false;
    for (auto* m : found.v) {
        EXPECT_LT(m->diff, 3.0);
        EXPECT_EQ(m->compound, nullptr);
        if (m->name == "C6H12O6") {
            glucose = true;
            EXPECT_NEAR(m->mass, 180.0633881178, 1e-9);
            // The input is rounded to seven decimals, about 0.00014 ppm off, so the right formula
            // lands far inside this limit.
            EXPECT_LT(m->diff, 0.01);
        }
    }
    EXPECT_TRUE(glucose);
    EXPECT_EQ(found.v.front()->name, "C6H12O6");
    for (std::size_t i = 1; i < found.v.size(); ++i) EXPECT_LE(found.v[i - 1]->diff, found.v[i]->diff);

    // The negative ion and the neutral mass lead to the same formula
    Matches neg, neutral;
    neg.v = MassCalculator::enumerateMasses(179.0561120101, -1, 1);
    neutral.v = MassCalculator::enumerateMasses(180.0633881178, 0, 1);
    ASSERT_FALSE(neg.v.empty());
    ASSERT_FALSE(neutral.v.empty());
    EXPECT_EQ(neg.v.front()->name, "C6H12O6");
    EXPECT_EQ(neutral.v.front()->name, "C6H12O6");
}

TEST(MassCalculator, EnumerateAppendsAndSortsTheWholeVector) {
    Matches all;
    // A distance of 100 exceeds every hit within 3 ppm, so this record must move from first to
    // last. It is made with new because Matches deletes it along with the hits.
    all.v.push_back(new MassCalculator::Match{"old", 1, 100, nullptr});
    MassCalculator::enumerateMasses(181.0706642, 1, 3, all.v);
    ASSERT_GT(all.v.size(), 1u);
    EXPECT_EQ(all.v.back()->name, "old");
    EXPECT_EQ(all.v.front()->name, "C6H12O6");
}

TEST(MassCalculator, EnumerateRejectsBadArguments) {
    testing::internal::CaptureStderr();
    for (double ppm : {0.0, -5.0, std::nan("")}) {
        Matches m;
        m.v = MassCalculator::enumerateMasses(181.07, 1, ppm);
        EXPECT_TRUE(m.v.empty()) << ppm;
    }
    testing::internal::GetCapturedStderr();
    Matches below;
    below.v = MassCalculator::enumerateMasses(0.5, 1, 10);  // neutral target below 0
    EXPECT_TRUE(below.v.empty());
}

TEST(MassCalculator, WindowedSearchEqualsBruteForce) {
    struct Case {
        double mz, charge, ppm;
    };
    const Case cases[] = {
        {181.0706642, 1, 3}, {179.0561120, -1, 10}, {300.1, 0, 50},   {508.0034, -1, 5},
        {91.03897, 2, 20},   {44.0, 1, 2000},        {1000.2, 1, 2},   {150.05, 1, 1e6},
    };
    for (const Case& c : cases) {
        const std::vector<MassCalculator::Match> expected = bruteForce(c.mz, c.charge, c.ppm);
        Matches got;
        got.v = MassCalculator::enumerateMasses(c.mz, c.charge, c.ppm);
        // Stops here on a size mismatch, since the loop below indexes both lists by the expected
        // size.
        ASSERT_EQ(got.v.size(), expected.size()) << c.mz << " " << c.charge << " " << c.ppm;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(got.v[i]->name, expected[i].name);
            EXPECT_EQ(got.v[i]->mass, expected[i].mass);
            EXPECT_EQ(got.v[i]->diff, expected[i].diff);
        }
    }
}

TEST(MassCalculator, SearchAtMz1000IsFast) {
    const auto start = std::chrono::steady_clock::now();
    Matches m;
    m.v = MassCalculator::enumerateMasses(1000.3, 1, 5);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(m.v.empty());
    // Generous bound for slow or instrumented builds; typical is a few milliseconds
    EXPECT_LT(ms, 2000.0);
}

TEST(MassCalculator, IsotopesOfGlucose) {
    // Labels follow the parent in blocks: C13 at indices 1 to 6, then D at 7 to 18. C13 and D are
    // not combined.
    const std::vector<Isotope> iso = MassCalculator::computeIsotopes("C6H12O6", 1);
    // parent, 6 C13, 12 D (no N or S)
    ASSERT_EQ(iso.size(), 1u + 6 + 12);
    EXPECT_EQ(iso[0].name, "C12 PARENT");
    EXPECT_EQ(iso[0].mass, static_cast<float>(181.0706642255));
    EXPECT_EQ(iso[1].name, "C13-label-1");
    EXPECT_EQ(iso[1].C13, 1);
    EXPECT_EQ(iso[6].name, "C13-label-6");
    EXPECT_EQ(iso[7].name, "D-label-1");
    EXPECT_EQ(iso[7].H2, 1);
    EXPECT_EQ(iso[18].name, "D-label-12");
    // Masses are stored as float, whose steps near 181 are about 1.5e-5, hence the wide tolerance.
    EXPECT_NEAR(iso[1].mass, 181.0706642255 + 1.0033548378, 2e-5);
    // M+1 / M from carbon alone: 6 * 0.01107 / 0.98893
    EXPECT_NEAR(iso[1].abundance / iso[0].abundance, 6 * 0.01107 / 0.98893, 1e-12);
    // Deuterium at its natural abundance
    EXPECT_NEAR(iso[7].abundance / iso[0].abundance, 12 * 0.000115 / 0.999885, 1e-12);
    // The parent's share is the chance that all six carbons and twelve hydrogens are the light
    // isotope, about 0.934; oxygen adds no factor.
    EXPECT_NEAR(iso[0].abundance, std::pow(0.98893, 6) * std::pow(0.999885, 12), 1e-12);

    const std::vector<Isotope> z2 = MassCalculator::computeIsotopes("C6H12O6", 2);
    EXPECT_NEAR(z2[1].mass - z2[0].mass, 1.0033548378 / 2, 2e-5);
}

TEST(MassCalculator, IsotopesOfMethaneAndMixedLabels) {
    const std::vector<Isotope> ch4 = MassCalculator::computeIsotopes("CH4", 0);
    ASSERT_EQ(ch4.size(), 6u);
    const char* names[] = {"C12 PARENT", "C13-label-1", "D-label-1", "D-label-2", "D-label-3", "D-label-4"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ch4[i].name, names[i]);
    EXPECT_EQ(ch4[0].mass, static_cast<float>(MassCalculator::computeNeutralMass("CH4")));

    // Oxygen has no label forms, so only the parent remains.
    EXPECT_EQ(MassCalculator::computeIsotopes("O2", 1).size(), 1u);

    const std::vector<Isotope> cns = MassCalculator::computeIsotopes("C2NS", 1);
    // parent, C13 x2, N15 x1, S34 x1, C13N15 x2, C13S34 x2
    ASSERT_EQ(cns.size(), 9u);
    EXPECT_EQ(cns[3].name, "N15-label-1");
    EXPECT_EQ(cns[4].name, "S34-label-1");
    EXPECT_EQ(cns[5].name, "C13N15-label-1-1");
    EXPECT_EQ(cns[8].name, "C13S34-label-2-1");
    EXPECT_EQ(cns[8].C13, 2);
    EXPECT_EQ(cns[8].S34, 1);
}

TEST(MassCalculator, AbundanceOfLargeMoleculesHasNoOverflow) {
    // 40 carbons: C(40, 20) is far beyond 32 bits
    const std::vector<Isotope> iso = MassCalculator::computeIsotopes("C40H2", 1);
    ASSERT_GT(iso.size(), 21u);
    double total = 0;
    // Index k holds the form with k C13 atoms, the parent being k = 0. By the binomial theorem
    // these shares sum to (0.98893 + 0.01107)^40 = 1, so one wrong coefficient would show in the
    // total.
    for (int k = 0; k <= 40; ++k) {
        const double a = iso[static_cast<std::size_t>(k)].abundance;
        EXPECT_TRUE(std::isfinite(a));
        EXPECT_GE(a, 0.0);
        total += a / std::pow(0.999885, 2);  // remove the hydrogen term
    }
    EXPECT_NEAR(total, std::pow(0.98893 + 0.01107, 40), 1e-9);
}

TEST(MassCalculator, AbsurdFormulaGivesOnlyTheParentForm) {
    // Counts from an outside list: tens of billions of label forms must not be allocated
    const std::vector<Isotope> iso = MassCalculator::computeIsotopes("C200000N200000", 1);
    ASSERT_EQ(iso.size(), 1u);
    EXPECT_EQ(iso[0].name, "C12 PARENT");
    // The share of an all-light molecule this large is small enough to underflow to 0, which still
    // counts as finite.
    EXPECT_TRUE(std::isfinite(iso[0].abundance));
}
