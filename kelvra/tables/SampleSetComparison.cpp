/*
 * Compares two sets of samples for each peak group and gives a fold change and a permutation
 * p-value. compareGroups() extracts the intensities with groupSetValues(), passes them to
 * compareSets() and writes the results back by index, so null groups keep their slot throughout.
 * The permutation values of all tested groups go into one common distribution, which means
 * p-values exist only after the last group has been shuffled; correctPValues() then adjusts them
 * together. The remaining functions find samples and split their set names, which is how the two
 * sets can be chosen.
 */
#include "SampleSetComparison.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "PeakGroup.h"
#include "mzSample.h"
#include "mzUtils.h"
#include "statistics.h"

namespace orbel {

namespace {

// Uniform integer in [0, bound) for bound > 0, by multiply and reject
// (Lemire), so that the draws do not depend on the standard library's
// distribution classes and a seed gives the same shuffles everywhere.
std::uint32_t uniformBelow(std::mt19937& random, std::uint32_t bound) {
    // The upper 32 bits of the product are the result: a draw of 3000000000 with bound 10 gives
    // 30000000000, whose upper half is 6. The inner cast is there because the generator's result
    // type may be wider than 32 bits.
    std::uint64_t product = static_cast<std::uint64_t>(static_cast<std::uint32_t>(random())) * bound;
    std::uint32_t low = static_cast<std::uint32_t>(product);
    if (low < bound) {
        // This is 2^32 modulo bound, the number of low halves to reject so that each result is
        // equally likely; for bound 10 it is 6. It is smaller than bound, so the outer test skips
        // this division for most draws.
        const std::uint32_t threshold = static_cast<std::uint32_t>(0u - bound) % bound;
        while (low < threshold) {
            product = static_cast<std::uint64_t>(static_cast<std::uint32_t>(random())) * bound;
            low = static_cast<std::uint32_t>(product);
        }
    }
    return static_cast<std::uint32_t>(product >> 32);
}

// Fisher-Yates shuffle in place
void fisherYates(std::vector<float>& values, std::mt19937& random) {
    // Each round settles position i - 1 with a value from the first i. Stopping at 2 keeps the
    // bound above 0, and lists of zero or one value use no draws.
    for (std::size_t i = values.size(); i > 1; --i) {
        const std::size_t j = uniformBelow(random, static_cast<std::uint32_t>(i));
        std::swap(values[i - 1], values[j]);
    }
}

// Absolute set mean for the fold change; a mean of 0 counts as 1
float foldMean(const StatisticsVector<float>& values) {
    // The substitute 1 avoids a division by zero, so means of 8 and 0 give a fold change of 8.
    const float m = std::fabs(static_cast<float>(values.mean()));
    return m == 0.0f ? 1.0f : m;
}

// A p-value for the corrections: NaN counts as 1, the rest is kept within [0, 1]
double boundedP(double p) {
    // Clamping would let NaN through, and NaN breaks the ordering that the sort in
    // correctPValues() needs.
    if (std::isnan(p)) return 1.0;
    return std::clamp(p, 0.0, 1.0);
}

}  // namespace

// Results come back in input order. The length of the list is the number of tests, so pass only
// p-values of tests that were really made.
std::vector<double> correctPValues(const std::vector<double>& pValues, PValueCorrection correction) {
    const std::size_t m = pValues.size();
    std::vector<double> p(m);
    std::transform(pValues.begin(), pValues.end(), p.begin(), boundedP);
    if (correction == PValueCorrection::None || m == 0) return p;

    const double count = static_cast<double>(m);
    std::vector<double> out(m);
    if (correction == PValueCorrection::Bonferroni) {
        for (std::size_t i = 0; i < m; ++i) out[i] = std::min(1.0, p[i] * count);
        return out;
    }

    std::vector<std::size_t> order(m);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&p](std::size_t a, std::size_t b) { return p[a] < p[b]; });
    if (correction == PValueCorrection::Holm) {
        // Goes from the smallest p-value up, multiplying by the number of tests left and carrying
        // the maximum so that a larger p never ends below a smaller one. Sorted 0.01, 0.03, 0.04
        // become 0.03, 0.06, 0.04 and, with the maximum, 0.03, 0.06, 0.06.
        double running = 0.0;
        for (std::size_t k = 0; k < m; ++k) {
            running = std::max(running, std::min(1.0, p[order[k]] * static_cast<double>(m - k)));
            out[order[k]] = running;
        }
    } else {
        // The Benjamini-Hochberg step-up, used for every remaining choice. It goes from the
        // largest p-value down and carries the minimum: 0.01, 0.03, 0.04 become 0.03, 0.045, 0.04
        // before it and 0.03, 0.04, 0.04 after. Starting at 1 caps the results.
        double running = 1.0;
        for (std::size_t k = m; k-- > 0;) {
            running = std::min(running, p[order[k]] * count / static_cast<double>(k + 1));
            out[order[k]] = running;
        }
    }
    return out;
}

std::vector<SetComparisonResult> compareSets(std::vector<GroupSetValues> values, const CompareSetsOptions& options,
                                             std::mt19937& random) {
    const float missing = std::isfinite(options.missingValue) ? options.missingValue : 0.0f;
    // The missing value is also a floor: with 10, the values NaN, 3 and 50 become 10, 10 and 50.
    // Infinities are replaced too.
    const auto fillMissing = [missing](std::vector<float>& v) {
        for (float& x : v)
            if (!std::isfinite(x) || x < missing) x = missing;
    };

    const int groupCount = static_cast<int>(values.size());
    std::vector<SetComparisonResult> results(values.size());
    std::vector<float> observed(values.size(), 0.0f);  // |t| of the tested groups
    std::vector<float> nullDistribution;
    const int permutations = std::max(0, options.permutationsPerGroup);
    StatisticsVector<float> a, b;
    std::vector<float> pool;

    for (int i = 0; i < groupCount; ++i) {
        GroupSetValues& v = values[i];
        SetComparisonResult& r = results[i];
        fillMissing(v.set1);
        fillMissing(v.set2);
        if (!v.set1.empty() && !v.set2.empty()) {
            a.assign(v.set1.begin(), v.set1.end());
            b.assign(v.set2.begin(), v.set2.end());
            const float m1 = foldMean(a);
            const float m2 = foldMean(b);
            // Larger mean over smaller, so the direction of the change is not kept: 20 against 50
            // and 50 against 20 both give 2.5.
            r.foldChange = m1 > m2 ? m1 / m2 : m2 / m1;
            // The test needs at least two values per set. Smaller groups keep their fold change,
            // but use no random draws and add nothing to the common distribution.
            if (a.size() >= 2 && b.size() >= 2) {
                r.tested = true;
                r.tStatistic = mzUtils::ttest(a, b);
                observed[i] = std::fabs(r.tStatistic);
                const std::size_t n1 = a.size();
                pool.assign(v.set1.begin(), v.set1.end());
                pool.insert(pool.end(), v.set2.begin(), v.set2.end());
                for (int round = 0; round < permutations; ++round) {
                    fisherYates(pool, random);
                    // Cutting the shuffled pool at n1 keeps the original set sizes. From here on a
                    // and b are scratch space, which is why the means and the observed statistic
                    // are taken before the rounds.
                    a.assign(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(n1));
                    b.assign(pool.begin() + static_cast<std::ptrdiff_t>(n1), pool.end());
                    nullDistribution.push_back(std::fabs(mzUtils::ttest(a, b)));
                }
            }
        }
        // Called for untested groups as well, so the count always reaches groupCount.
        if (options.progress) options.progress(i + 1, groupCount);
    }

    // Share of the pooled permutation values at least as large as each |t|,
    // counting the observation itself, so that no p-value is 0
    std::sort(nullDistribution.begin(), nullDistribution.end());
    const int n = static_cast<int>(nullDistribution.size());
    std::vector<double> pValues;
    std::vector<int> tested;
    for (int i = 0; i < groupCount; ++i) {
        if (!results[i].tested) continue;
        const int atLeast = n - mzUtils::lowerBoundIndex(nullDistribution, observed[i]);
        // With 999 permutation values, 9 of them at least as large as the observed one, this is 10
        // / 1000 = 0.01; the smallest possible result is 0.001.
        pValues.push_back((static_cast<double>(atLeast) + 1.0) / (static_cast<double>(n) + 1.0));
        tested.push_back(i);
    }
    // Untested groups were left out above so that they do not raise the number of tests; tested[]
    // maps the shortened list back to the group positions.
    const std::vector<double> corrected = correctPValues(pValues, options.correction);
    for (std::size_t k = 0; k < tested.size(); ++k) results[tested[k]].pValue = static_cast<float>(corrected[k]);
    return results;
}

std::vector<GroupSetValues> groupSetValues(const std::vector<PeakGroup*>& groups, const std::vector<mzSample*>& set1,
                                           const std::vector<mzSample*>& set2) {
    std::vector<GroupSetValues> values(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        // A null group keeps two empty sets and is therefore not tested, while the positions still
        // match those of the input.
        if (groups[i] == nullptr) continue;
        values[i].set1 = groups[i]->getOrderedIntensityVector(set1, PeakGroup::AreaTop);
        values[i].set2 = groups[i]->getOrderedIntensityVector(set2, PeakGroup::AreaTop);
    }
    return values;
}

void compareGroups(const std::vector<PeakGroup*>& groups, const std::vector<mzSample*>& set1,
                   const std::vector<mzSample*>& set2, const CompareSetsOptions& options, std::mt19937& random) {
    const std::vector<SetComparisonResult> results = compareSets(groupSetValues(groups, set1, set2), options, random);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups[i] == nullptr) continue;
        // Overwrites earlier results in every non-null group; one that was not tested receives the
        // default p-value of SetComparisonResult.
        groups[i]->changeFoldRatio = results[i].foldChange;
        groups[i]->changePValue = results[i].pValue;
    }
}

// Lists each sample once, in the order its first peak appears. Only the peaks of the given groups
// are examined, not those of their children.
std::vector<mzSample*> samplesOfGroups(const std::vector<PeakGroup*>& groups) {
    std::vector<mzSample*> out;
    QSet<const mzSample*> seen;
    for (const PeakGroup* g : groups) {
        if (g == nullptr) continue;
        for (const Peak& p : g->peaks) {
            if (p.sample == nullptr || seen.contains(p.sample)) continue;
            seen.insert(p.sample);
            out.push_back(p.sample);
        }
    }
    return out;
}

QStringList setNamesOf(const QString& setName) {
    static const QRegularExpression separators(QStringLiteral("[\\t\\s*|,;]"));
    QStringList names;
    // The whole name comes first, then its parts: "ko 5h, wt" offers "ko 5h, wt", "ko", "5h" and
    // "wt". A name without separators is listed once, and a blank one gives an empty list.
    const QString whole = setName.simplified();
    if (!whole.isEmpty()) names << whole;
    for (const QString& part : setName.split(separators)) {
        const QString name = part.simplified();
        if (!name.isEmpty() && !names.contains(name)) names << name;
    }
    return names;
}

QStringList sampleSetNames(const std::vector<mzSample*>& samples) {
    QSet<QString> seen;
    for (const mzSample* s : samples)
        if (s != nullptr)
            for (const QString& name : setNamesOf(QString::fromStdString(s->setName))) seen.insert(name);
    QStringList names(seen.begin(), seen.end());
    // QSet has no defined order, so sorting is what makes the list repeatable.
    names.sort();
    return names;
}

std::vector<mzSample*> samplesInSets(const std::vector<mzSample*>& samples, const QStringList& names) {
    const QSet<QString> wanted(names.begin(), names.end());
    std::vector<mzSample*> out;
    for (mzSample* s : samples) {
        if (s == nullptr) continue;
        const QStringList offered = setNamesOf(QString::fromStdString(s->setName));
        // One shared name is enough, so a sample with the set name "ko 5h" is selected by "ko", by
        // "5h" or by the whole. The comparison is case-sensitive, and the order of the samples is
        // kept.
        if (std::any_of(offered.begin(), offered.end(), [&wanted](const QString& n) { return wanted.contains(n); }))
            out.push_back(s);
    }
    return out;
}

}  // namespace orbel
