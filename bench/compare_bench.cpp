// Times the two-set comparison of a peak-group table on generated groups:
// 50,000 groups x 100 samples by default (50 in each set; a tenth of the
// groups differ between the sets, a few peaks are missing), with the default
// 10 permutations per group and a fixed seed. Reports the median of the
// repeats for reading the set values from the groups, for the statistics
// alone (compareSets, Benjamini-Hochberg), and for compareGroups end to end.
//
//   kelvra_compare_bench [--groups N] [--samples N] [--repeat N]
#include "BenchUtil.h"
#include "PeakGroup.h"
#include "SampleSetComparison.h"
#include "mzSample.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Groups with one peak per sample (AreaTop log-normal around a group level);
// every tenth group is four times higher in the second half of the samples,
// and about one peak in twenty is absent
std::vector<PeakGroup> generateGroups(int groupCount, const std::vector<mzSample*>& samples, unsigned seed) {
    std::mt19937 random(seed);
    std::lognormal_distribution<float> level(10.0f, 1.5f);
    std::lognormal_distribution<float> noise(0.0f, 0.3f);
    std::uniform_int_distribution<int> absent(0, 19);
    std::vector<PeakGroup> groups(static_cast<std::size_t>(groupCount));
    const std::size_t half = samples.size() / 2;
    for (int g = 0; g < groupCount; ++g) {
        PeakGroup& group = groups[static_cast<std::size_t>(g)];
        group.groupId = g + 1;
        const float base = level(random);
        group.peaks.reserve(samples.size());
        for (std::size_t s = 0; s < samples.size(); ++s) {
            if (absent(random) == 0) continue;
            Peak p;
            p.sample = samples[s];
            p.peakAreaTop = base * noise(random) * (g % 10 == 0 && s >= half ? 4.0f : 1.0f);
            p.peakIntensity = p.peakAreaTop;
            group.peaks.push_back(p);
        }
    }
    return groups;
}

}  // namespace

int main(int argc, char** argv) {
    bench::StudySize size;
    size.repeat = 3;
    if (!bench::parseStudySize(argc, argv, "kelvra_compare_bench", 4, size))
        return 2;
    const int groupCount = size.groups, sampleCount = size.samples, repeat = size.repeat;

    std::vector<std::unique_ptr<mzSample>> owned;
    std::vector<mzSample*> samples;
    for (int s = 0; s < sampleCount; ++s) {
        owned.push_back(std::make_unique<mzSample>());
        samples.push_back(owned.back().get());
    }
    const std::vector<mzSample*> set1(samples.begin(), samples.begin() + sampleCount / 2);
    const std::vector<mzSample*> set2(samples.begin() + sampleCount / 2, samples.end());

    auto t0 = bench::Clock::now();
    std::vector<PeakGroup> store = generateGroups(groupCount, samples, 42);
    std::vector<PeakGroup*> groups;
    for (PeakGroup& g : store) groups.push_back(&g);
    auto t1 = bench::Clock::now();
    std::cout << "groups " << groupCount << " x samples " << sampleCount << " (" << set1.size() << " + "
              << set2.size() << "), generated in " << std::fixed << std::setprecision(3) << bench::seconds(t0, t1)
              << " s\n";

    orbel::CompareSetsOptions options;
    options.missingValue = 100;
    options.correction = orbel::PValueCorrection::BenjaminiHochberg;
    std::vector<double> reading, statistics, whole;
    int significant = 0;
    for (int r = 0; r < repeat; ++r) {
        std::mt19937 random(7);
        t0 = bench::Clock::now();
        std::vector<orbel::GroupSetValues> values = orbel::groupSetValues(groups, set1, set2);
        t1 = bench::Clock::now();
        const std::vector<orbel::SetComparisonResult> results = orbel::compareSets(std::move(values), options, random);
        auto t2 = bench::Clock::now();
        std::mt19937 again(7);
        orbel::compareGroups(groups, set1, set2, options, again);
        auto t3 = bench::Clock::now();
        reading.push_back(bench::seconds(t0, t1));
        statistics.push_back(bench::seconds(t1, t2));
        whole.push_back(bench::seconds(t2, t3));
        significant = static_cast<int>(std::count_if(results.begin(), results.end(),
                                                     [](const orbel::SetComparisonResult& x) { return x.pValue <= 0.05f; }));
    }
    std::cout << "median of " << repeat << ": read set values " << bench::median(reading) << " s, compareSets "
              << bench::median(statistics) << " s, compareGroups " << bench::median(whole) << " s\n";
    std::cout << "groups with corrected p <= 0.05: " << significant << " (" << groupCount / 10 + (groupCount % 10 != 0)
              << " differ by construction)\n";
    return 0;
}
