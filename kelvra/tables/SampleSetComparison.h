#pragma once

// The comparison of two sample sets over the groups of a peak-group table: a
// fold change of the mean intensities and a permutation p-value of Welch's t
// statistic, optionally corrected for multiple testing. Plain functions that
// need no window; the comparison dialog gathers the sets and calls them.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

class PeakGroup;
class mzSample;

namespace orbel {

// Multiple-testing corrections, in the order of the dialog's correction box
enum class PValueCorrection { None = 0, Bonferroni = 1, Holm = 2, BenjaminiHochberg = 3 };

// The p-values corrected for their own number m, in their given order, each
// at most 1: Bonferroni p*m; Holm step-down (sorted ascending, p*(m-k) with a
// running maximum); Benjamini-Hochberg step-up (p*m/(k+1) with a running
// minimum from the largest down). Ties keep their given order.
std::vector<double> correctPValues(const std::vector<double>& pValues, PValueCorrection correction);

// The values of one group in each set, one per sample
struct GroupSetValues {
    std::vector<float> set1;
    std::vector<float> set2;
};

// Settings of one comparison run
struct CompareSetsOptions {
    // Values below it, and values that are not finite, are replaced by it
    float missingValue = 1;
    PValueCorrection correction = PValueCorrection::None;
    // Shuffles per tested group; the t values of all groups form one null distribution
    int permutationsPerGroup = 10;
    // Called after each group of the first pass with (groups done, all groups)
    std::function<void(int, int)> progress;
};

// The outcome for one group
struct SetComparisonResult {
    // max(m1, m2) / min(m1, m2) of the absolute set means (a mean of 0 counts
    // as 1), so at least 1; 0 when a set is empty (nothing compared)
    float foldChange = 0;
    // True when both sets hold at least two values: then tStatistic and pValue hold
    bool tested = false;
    // Welch's t of set 1 against set 2 (a standard deviation of 0 counts as 1)
    float tStatistic = 0;
    // Share of the null distribution at least as large as |t|, as (k + 1) / (N + 1),
    // then corrected over the tested groups; never 0, at most 1; 1 when not tested
    float pValue = 1;
};

// One comparison run over the groups' values. Every value of a group is first
// brought up to options.missingValue (see there). Each tested group's pooled
// values are shuffled permutationsPerGroup times (Fisher-Yates, draws from
// `random`), each shuffle adding the |t| of its split to the null distribution.
// The same generator state gives the same results.
std::vector<SetComparisonResult> compareSets(std::vector<GroupSetValues> values, const CompareSetsOptions& options,
                                             std::mt19937& random);

// The values of each group for the two sets: the AreaTop quantity of each
// sample's peak, 0 where the group has none. Each set is read on its own, so
// a sample in both sets gives its value to both.
std::vector<GroupSetValues> groupSetValues(const std::vector<PeakGroup*>& groups, const std::vector<mzSample*>& set1,
                                           const std::vector<mzSample*>& set2);

// Compares the sets over the groups and writes each group's changeFoldRatio
// (foldChange) and changePValue (pValue, 1 for an untested group)
void compareGroups(const std::vector<PeakGroup*>& groups, const std::vector<mzSample*>& set1,
                   const std::vector<mzSample*>& set2, const CompareSetsOptions& options, std::mt19937& random);

// Every sample with a peak in one of the groups, each once, in the order of
// first appearance; null groups and peaks without a sample are skipped
std::vector<mzSample*> samplesOfGroups(const std::vector<PeakGroup*>& groups);

// The names a sample's set name offers: the whole name simplified (blanks
// trimmed, inner runs reduced to one) and each non-empty simplified part
// between tabs, white space, '*', '|', ',' and ';'. "A,B" offers "A,B", "A", "B".
QStringList setNamesOf(const QString& setName);

// Every name some sample offers, each once, sorted; null samples are skipped
QStringList sampleSetNames(const std::vector<mzSample*>& samples);

// The samples, in their order, that offer one of the names exactly (case-
// sensitive): "1" picks a sample of set "1" or "1,2", never one of set "10"
std::vector<mzSample*> samplesInSets(const std::vector<mzSample*>& samples, const QStringList& names);

}  // namespace orbel
