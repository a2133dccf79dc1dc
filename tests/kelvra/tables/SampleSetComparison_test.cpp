/*
 * Exercises a two-set comparison at three levels: plain value lists through compareSets, lists of
 * p-values through correctPValues, and PeakGroup objects through compareGroups, together with the
 * lookups that turn set names into samples. The caller passes in the random generator and a run
 * advances it, so tests that compare two runs give each one its own generator with the same seed.
 * Results come back at the position of their input group. The p-values rest on a null distribution
 * pooled over the tested groups of a run, so adding or removing a tested group can change the
 * p-values of the others.
 */
#include "SampleSetComparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "PeakGroup.h"
#include "mzSample.h"

using namespace orbel;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Runs a single group, so the null distribution holds that group's permutations alone. The
// generator is built anew on each call, which makes two calls with the same arguments repeat each
// other. at(0) throws if no result comes back, rather than reading past the end.
SetComparisonResult compareOne(const GroupSetValues& values, const CompareSetsOptions& options, unsigned seed = 7) {
    std::mt19937 random(seed);
    return compareSets({values}, options, random).at(0);
}

}  // namespace

// Set 1 {10, 20, 30}, set 2 {1, 2, 3}: means 20 and 2 give a fold of 10;
// standard deviations 10 and 1 give t = 18 / sqrt(100/3 + 1/3) = 3.1022.
// Of the 20 ways to split the six values in three and three, only this split
// and its mirror reach |t| = 3.1022, so the permutation p-value is near 0.1.
TEST(SampleSetComparison, WorkedExampleGivesFoldTenTAboutThreePointOneAndPNearOneTenth) {
    CompareSetsOptions options;
    // With 20000 draws the standard error of a p-value near 0.1 is sqrt(0.1 * 0.9 / 20000), about
    // 0.002, so the tolerance of 0.01 below leaves more than four standard errors. Far fewer
    // permutations would make the check depend on the seed.
    options.permutationsPerGroup = 20000;
    const SetComparisonResult r = compareOne({{10, 20, 30}, {1, 2, 3}}, options);
    EXPECT_FLOAT_EQ(r.foldChange, 10.0f);
    ASSERT_TRUE(r.tested);
    EXPECT_NEAR(r.tStatistic, 18.0 / std::sqrt(101.0 / 3.0), 1e-4);
    EXPECT_NEAR(r.tStatistic, 3.10, 0.01);
    EXPECT_NEAR(r.pValue, 0.1, 0.01);

    // Swapping the sets turns the sign of t, not the fold or the p-value's size
    const SetComparisonResult swapped = compareOne({{1, 2, 3}, {10, 20, 30}}, options);
    EXPECT_FLOAT_EQ(swapped.foldChange, 10.0f);
    EXPECT_NEAR(swapped.tStatistic, -r.tStatistic, 1e-5);
    EXPECT_NEAR(swapped.pValue, 0.1, 0.01);
}

TEST(SampleSetComparison, TheSameSeedGivesTheSameRun) {
    const std::vector<GroupSetValues> values = {
        {{10, 20, 30, 25}, {1, 2, 3, 40}}, {{5, 6, 7, 8}, {5, 6, 9, 7}}, {{100, 90, 95, 99}, {1, 2, 3, 2}}};
    // Two generators are needed: a run advances the one it is given, so a second run on the same
    // object would start from a later state and draw other permutations.
    std::mt19937 first(123), second(123);
    const auto a = compareSets(values, {}, first);
    const auto b = compareSets(values, {}, second);
    ASSERT_EQ(a.size(), values.size());
    // The comparison is exact on purpose, since equal draws in equal order must give identical
    // floats, not merely close ones.
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].pValue, b[i].pValue) << i;
        EXPECT_EQ(a[i].tStatistic, b[i].tStatistic) << i;
    }
}

// The most extreme group of a run still gets at least 1 / (N + 1)
TEST(SampleSetComparison, NoPValueIsZero) {
    const std::vector<GroupSetValues> values = {{{1000, 1001, 1002, 1003}, {1, 2, 3, 4}},
                                                {{5, 6, 7, 8}, {5, 6, 7, 8}}};
    CompareSetsOptions options;
    // Ten permutations for each of the two groups give N = 20 null values, hence the floor of 1 /
    // 21, about 0.048. The corrections can only raise a p-value, so the floor holds for all four.
    options.permutationsPerGroup = 10;
    for (PValueCorrection c : {PValueCorrection::None, PValueCorrection::Bonferroni, PValueCorrection::Holm,
                               PValueCorrection::BenjaminiHochberg}) {
        options.correction = c;
        // Seeded inside the loop so that each correction works on the same permutations and
        // differs from the others in the correction alone.
        std::mt19937 random(1);
        const auto r = compareSets(values, options, random);
        EXPECT_GE(r[0].pValue, 1.0f / 21.0f) << static_cast<int>(c);
        EXPECT_LT(r[0].pValue, 0.5f) << static_cast<int>(c);
        // Equal sets: every permutation value is at least their t of 0
        EXPECT_EQ(r[1].pValue, 1.0f);
    }
}

// Values below the missing value and values that are not numbers are raised
// to it; sets that are empty or hold a single value give no p-value
TEST(SampleSetComparison, MissingEmptyAndSingleValueSets) {
    // The fold is the larger mean over the smaller, so it does not show the direction; the sign of
    // t does. An empty set gives fold 0. Single values still give a fold, but no test, and then t
    // is 0 and the p-value 1.
    struct Case {
        const char* name;
        GroupSetValues values;
        float fold;
        bool tested;
        float t;
    };
    // In the third case set 1 becomes {100, 100, 100} and set 2 has mean 300 and standard
    // deviation 100. The expected t counts the constant set with a variance of 1: -200 /
    // sqrt(10000/3 + 1/3) = -3.46393, where a variance of 0 would give -3.46410. When both sets
    // are constant, as in the first two cases, t is thus 0 and not 0 / 0.
    const Case cases[] = {
        {"all below the missing value", {{50, 20, 99}, {0, 10, 1}}, 1, true, 0},
        {"not finite counts as missing", {{kNaN, kInf, -kInf}, {100, 100, 100}}, 1, true, 0},
        {"missing peaks meet real ones", {{0, 0, 0}, {200, 300, 400}}, 3, true, -3.4639284f},
        {"set 1 empty", {{}, {200, 300}}, 0, false, 0},
        {"set 2 empty", {{200, 300}, {}}, 0, false, 0},
        {"both empty", {{}, {}}, 0, false, 0},
        {"a single value in set 1", {{500}, {200, 300, 400}}, 500.0f / 300.0f, false, 0},
        {"a single value in each", {{1000}, {200}}, 5, false, 0},
    };
    CompareSetsOptions options;
    options.missingValue = 100;
    for (const Case& c : cases) {
        const SetComparisonResult r = compareOne(c.values, options);
        EXPECT_FLOAT_EQ(r.foldChange, c.fold) << c.name;
        EXPECT_EQ(r.tested, c.tested) << c.name;
        EXPECT_NEAR(r.tStatistic, c.t, 1e-5) << c.name;
        EXPECT_FALSE(std::isnan(r.pValue)) << c.name;
        if (!c.tested) {
            EXPECT_EQ(r.pValue, 1.0f) << c.name;
        }
    }
    // A missing value that is not a number counts as 0
    options.missingValue = kNaN;
    // With the NaN raised to 0 the sets are {0, 4, 4} and {2, 2, 2}, with means 8/3 and 2, so the
    // fold is 4/3.
    const SetComparisonResult r = compareOne({{kNaN, 4, 4}, {2, 2, 2}}, options);
    EXPECT_FLOAT_EQ(r.foldChange, 4.0f / 3.0f);
    EXPECT_FALSE(std::isnan(r.tStatistic));
}

// Untested groups draw no random numbers and add nothing to the null distribution
TEST(SampleSetComparison, UntestedGroupsLeaveTheOthersAlone) {
    const GroupSetValues tested = {{10, 20, 30, 12}, {1, 2, 3, 25}};
    std::mt19937 alone(5), mixed(5);
    const auto a = compareSets({tested}, {}, alone);
    // The tested group stands behind an untested one, so a draw made for {7} against {1, 2} would
    // shift its permutations and show up as another p-value.
    const auto b = compareSets({{{7}, {1, 2}}, tested, {{}, {3, 4}}}, {}, mixed);
    EXPECT_EQ(a[0].pValue, b[1].pValue);
    EXPECT_FALSE(b[0].tested);
    EXPECT_FALSE(b[2].tested);
}

// The second group has two empty sets and cannot be tested, yet it counts as a step, so the
// callback still ends with done equal to the total.
TEST(SampleSetComparison, ProgressCountsEveryGroup) {
    std::vector<std::pair<int, int>> steps;
    CompareSetsOptions options;
    // The callback appends to a plain vector without a lock, so the steps must arrive one at a
    // time and in order.
    options.progress = [&steps](int done, int all) { steps.emplace_back(done, all); };
    std::mt19937 random(1);
    compareSets({{{1, 2}, {3, 4}}, {{}, {}}, {{5, 6}, {7, 8}}}, options, random);
    const std::vector<std::pair<int, int>> expected = {{1, 3}, {2, 3}, {3, 3}};
    EXPECT_EQ(steps, expected);
}

// Corrected p-values in their given order against their textbook values
TEST(SampleSetComparison, CorrectionsMatchTheirTextbookValues) {
    using C = PValueCorrection;
    // Both lists are in input order: the correction ranks the values itself and must put each
    // result back at its value's place.
    struct Case {
        const char* name;
        C correction;
        std::vector<double> p;
        std::vector<double> expected;
    };
    // Benjamini and Hochberg's own example of 15 p-values (1995)
    const std::vector<double> bh95 = {0.0001, 0.0004, 0.0019, 0.0095, 0.0201, 0.0278, 0.0298, 0.0344,
                                      0.0459, 0.3240, 0.4262, 0.5719, 0.6528, 0.7590, 1.0};
    // Holm on {0.01, 0.04, 0.03, 0.005}: in rising order 0.005 * 4 = 0.02, 0.01 * 3 = 0.03, 0.03 *
    // 2 = 0.06, and 0.04 * 1 is lifted to 0.06 by the running maximum. Benjamini-Hochberg on
    // {0.021, 0.01, 0.02} multiplies by 3 / rank, giving 0.03, 0.03 and 0.021 in rising order; the
    // running minimum from the largest value down makes all three 0.021.
    const Case cases[] = {
        {"none keeps the values", C::None, {0.04, 0.01, 0.5}, {0.04, 0.01, 0.5}},
        {"Bonferroni", C::Bonferroni, {0.01, 0.04, 0.03, 0.005}, {0.04, 0.16, 0.12, 0.02}},
        {"Bonferroni caps at 1", C::Bonferroni, {0.5, 0.6}, {1, 1}},
        {"Holm", C::Holm, {0.01, 0.04, 0.03, 0.005}, {0.03, 0.06, 0.06, 0.02}},
        {"Holm keeps a running maximum", C::Holm,
         {0.010, 0.009, 0.008, 0.007, 0.006, 0.005, 0.004, 0.003, 0.002, 0.001},
         {0.03, 0.03, 0.03, 0.03, 0.03, 0.03, 0.028, 0.024, 0.018, 0.01}},
        {"Holm caps at 1", C::Holm, {0.5, 0.6}, {1, 1}},
        {"Benjamini-Hochberg", C::BenjaminiHochberg, {0.01, 0.04, 0.03, 0.005}, {0.02, 0.04, 0.04, 0.02}},
        {"Benjamini-Hochberg keeps a running minimum", C::BenjaminiHochberg, {0.021, 0.01, 0.02},
         {0.021, 0.021, 0.021}},
        {"Benjamini-Hochberg divides exactly", C::BenjaminiHochberg,
         {0.001, 0.002, 0.003, 0.004, 0.005, 0.006, 0.007, 0.008, 0.009, 0.010},
         {0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01}},
        {"Benjamini-Hochberg 1995", C::BenjaminiHochberg, bh95,
         {0.0015, 0.003, 0.0095, 0.035625, 0.0603, 0.0638571, 0.0638571, 0.0645, 0.0765, 0.486, 0.581182,
          0.714875, 0.753231, 0.813214, 1.0}},
        {"Holm 1995", C::Holm, bh95,
         {0.0015, 0.0056, 0.0247, 0.114, 0.2211, 0.278, 0.278, 0.278, 0.3213, 1, 1, 1, 1, 1, 1}},
        {"a NaN counts as 1", C::None, {std::nan(""), 0.01}, {1, 0.01}},
        {"no values", C::Holm, {}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<double> got = correctPValues(c.p, c.correction);
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-6) << c.name << " #" << i;
    }
    // The textbook decisions at 0.05: four discoveries by Benjamini-Hochberg, three by Holm and by Bonferroni
    const auto countBelow = [](const std::vector<double>& v) {
        return std::count_if(v.begin(), v.end(), [](double x) { return x <= 0.05; });
    };
    // The fourth value becomes 0.0095 * 15 / 4 = 0.0356 and passes; the fifth becomes 0.0201 * 15
    // / 5 = 0.0603 and does not.
    EXPECT_EQ(countBelow(correctPValues(bh95, C::BenjaminiHochberg)), 4);
    // The third value becomes 0.0019 * 13 = 0.0247, the fourth 0.0095 * 12 = 0.114. Bonferroni
    // multiplies both by 15 and stops at the same place, with 0.0285 and 0.1425.
    EXPECT_EQ(countBelow(correctPValues(bh95, C::Holm)), 3);
    EXPECT_EQ(countBelow(correctPValues(bh95, C::Bonferroni)), 3);
}

// The correction of a run counts the tested groups only
TEST(SampleSetComparison, RunCorrectionCountsTheTestedGroups) {
    const std::vector<GroupSetValues> values = {
        {{10, 20, 30, 25}, {1, 2, 3, 4}}, {{5}, {1, 2}}, {{6, 7, 8, 9}, {6, 8, 7, 5}}};
    CompareSetsOptions plain;
    CompareSetsOptions bonferroni;
    bonferroni.correction = PValueCorrection::Bonferroni;
    // Equal seeds give both runs the same uncorrected p-values, so the ratio between them is the
    // correction's factor.
    std::mt19937 r1(9), r2(9);
    const auto a = compareSets(values, plain, r1);
    const auto b = compareSets(values, bonferroni, r2);
    // The factor is 2 and not 3 because the middle group has a single value in set 1 and is not
    // tested.
    EXPECT_FLOAT_EQ(b[0].pValue, std::min(1.0f, a[0].pValue * 2));
    EXPECT_FLOAT_EQ(b[2].pValue, std::min(1.0f, a[2].pValue * 2));
    EXPECT_EQ(b[1].pValue, 1.0f);
}

// The whole name comes first, trimmed and with runs of white space turned into one space, then its
// parts. A name without separators is listed once, and empty parts are dropped: " , " leaves only
// the whole name ",".
TEST(SampleSetComparison, SetNamesOfferTheWholeNameAndItsParts) {
    struct Case {
        const char* setName;
        QStringList names;
    };
    const Case cases[] = {
        {"A", {"A"}},
        {" A,B ", {"A,B", "A", "B"}},
        {"A;B", {"A;B", "A", "B"}},
        {"x  y", {"x y", "x", "y"}},
        {"ctrl|dose*2", {"ctrl|dose*2", "ctrl", "dose", "2"}},
        {"a\tb", {"a b", "a", "b"}},
        {"", {}},
        {" , ", {","}},
    };
    for (const Case& c : cases) EXPECT_EQ(setNamesOf(QString::fromUtf8(c.setName)), c.names) << c.setName;
}

TEST(SampleSetComparison, SetsAreMatchedByExactName) {
    const char* setNames[] = {"1", "10", "1,2", "A", "AB", "B"};
    // Owns the samples; the raw pointers in the other vector are valid only while this one lives.
    std::vector<std::unique_ptr<mzSample>> owned;
    std::vector<mzSample*> samples;
    for (const char* name : setNames) {
        owned.push_back(std::make_unique<mzSample>());
        owned.back()->setName = name;
        samples.push_back(owned.back().get());
    }
    // A null entry must be passed over by both lookups below.
    samples.push_back(nullptr);

    // Names are unique and in character order: "1" comes from two samples but is listed once, and
    // "1,2" precedes "10" because a comma sorts before a digit.
    EXPECT_EQ(sampleSetNames(samples), QStringList({"1", "1,2", "10", "2", "A", "AB", "B"}));
    const std::vector<mzSample*> one = {samples[0], samples[2]};
    // "1" finds the sample whose set name is "1,2" through its part, but not "10", which merely
    // begins with it.
    EXPECT_EQ(samplesInSets(samples, {"1"}), one);
    const std::vector<mzSample*> a = {samples[3]};
    EXPECT_EQ(samplesInSets(samples, {"A"}), a);
    const std::vector<mzSample*> ab = {samples[3], samples[4], samples[5]};
    // The result follows the order of the samples, not the order in which the names are asked for.
    EXPECT_EQ(samplesInSets(samples, {"B", "A", "AB"}), ab);
    EXPECT_TRUE(samplesInSets(samples, {"C"}).empty());
    EXPECT_TRUE(samplesInSets(samples, {}).empty());
}

// The groups take the fold and p-value of their AreaTop values
TEST(SampleSetComparison, CompareGroupsWritesTheGroupsFields) {
    std::vector<std::unique_ptr<mzSample>> owned;
    std::vector<mzSample*> samples;
    for (int i = 0; i < 6; ++i) {
        owned.push_back(std::make_unique<mzSample>());
        samples.push_back(owned.back().get());
    }
    const float areas[] = {10, 20, 30, 1, 2, 3};
    PeakGroup differing, empty;
    for (int i = 0; i < 6; ++i) {
        Peak p;
        p.sample = samples[i];
        p.peakAreaTop = areas[i];
        differing.peaks.push_back(p);
    }
    Peak orphan;  // a peak without a sample is in neither set
    // An area this large would move either mean visibly if the peak were counted.
    orphan.peakAreaTop = 1e6f;
    differing.peaks.push_back(orphan);

    const std::vector<mzSample*> set1(samples.begin(), samples.begin() + 3);
    const std::vector<mzSample*> set2(samples.begin() + 3, samples.end());
    CompareSetsOptions options;
    // Equal to the smallest real area, so no measured value is raised and the fold stays 20 / 2.
    // The group without peaks gets 1 for all six samples, which makes its fold 1.
    options.missingValue = 1;
    options.permutationsPerGroup = 5000;
    std::mt19937 random(3);
    compareGroups({&differing, &empty}, set1, set2, options, random);
    EXPECT_FLOAT_EQ(differing.changeFoldRatio, 10.0f);
    // The permutation values of both groups form one null distribution; the
    // empty group's are all below 3.10, so a tenth of half of them reach it
    EXPECT_NEAR(differing.changePValue, 0.05, 0.01);
    EXPECT_FLOAT_EQ(empty.changeFoldRatio, 1.0f);
    EXPECT_EQ(empty.changePValue, 1.0f);

    // The same samples in both sets compare equal; too few samples give no p-value
    compareGroups({&differing}, set1, set1, options, random);
    // With identical sets t is 0, and each permutation reaches |t| of at least 0, so the p-value
    // is exactly 1 whatever the generator draws.
    EXPECT_FLOAT_EQ(differing.changeFoldRatio, 1.0f);
    EXPECT_EQ(differing.changePValue, 1.0f);
    // One value of 10 against the mean of 2 gives fold 5. The p-value has to be written back to 1,
    // or the one from an earlier run would stay on the group.
    compareGroups({&differing}, {samples[0]}, set2, options, random);
    EXPECT_FLOAT_EQ(differing.changeFoldRatio, 5.0f);
    EXPECT_EQ(differing.changePValue, 1.0f);
    compareGroups({&differing}, {}, set2, options, random);
    EXPECT_EQ(differing.changeFoldRatio, 0.0f);
    EXPECT_EQ(differing.changePValue, 1.0f);
}

TEST(SampleSetComparison, SamplesOfGroupsInOrderOfFirstAppearance) {
    mzSample s1, s2, s3;
    PeakGroup a, b;
    // The cast gives the list one element type; a bare nullptr beside mzSample pointers would stop
    // the type from being deduced.
    for (mzSample* s : {&s2, static_cast<mzSample*>(nullptr), &s1}) {
        Peak p;
        p.sample = s;
        a.peaks.push_back(p);
    }
    for (mzSample* s : {&s1, &s3, &s2}) {
        Peak p;
        p.sample = s;
        b.peaks.push_back(p);
    }
    // Group a yields s2 and s1, its null sample and the null group are skipped, and b adds only s3
    // because the other two are already listed.
    EXPECT_EQ(samplesOfGroups({&a, nullptr, &b}), (std::vector<mzSample*>{&s2, &s1, &s3}));
    EXPECT_TRUE(samplesOfGroups({}).empty());
}
