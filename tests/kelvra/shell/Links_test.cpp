/*
 * Checks which m/z links of a peak survive the correlation filter, first on ready-made
 * correlations and then through filterLinks, which measures the correlation from scan traces and
 * appends a compound name to the note. tracedSample() builds traces whose correlation with the
 * peak is known in advance, so the outcome doesn't depend on real data.
 */
#include "Links.h"

#include "Peak.h"
#include "Scan.h"
#include "mzSample.h"

#include <gtest/gtest.h>

#include <map>

using namespace orbel;

TEST(Links, OnlyLinksCorrelatingAboveOneHalfStay)
{
    // The limit itself is excluded: 0.5 goes and the next larger value here stays. The sign counts
    // too, so -0.9 is dropped despite its size. Survivors keep their input order.
    const float correlations[] = {0.5f, 0.5000001f, 0.95f, -0.9f, 0.0f, 1.0f, 0.4999f};
    std::vector<mzLink> links;
    for (float c : correlations) {
        mzLink l(100, 101, "c");
        l.correlation = c;
        links.push_back(l);
    }
    const std::vector<mzLink> kept = keepCorrelatedLinks(links);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].correlation, 0.5000001f);
    EXPECT_EQ(kept[1].correlation, 0.95f);
    EXPECT_EQ(kept[2].correlation, 1.0f);
}

namespace {

// Five MS1 scans around 1.0 minute with a trace per m/z.
std::unique_ptr<mzSample> tracedSample()
{
    auto sample = std::make_unique<mzSample>();
    // The trace at 150 is twice the one at 100, which gives a correlation of 1. The trace at 200
    // is 6 minus it, which gives -1.
    const std::map<float, std::vector<float>> traces = {
        {100.0f, {1, 3, 5, 3, 1}},   // the peak's own trace
        {150.0f, {2, 6, 10, 6, 2}},  // moves with it
        {200.0f, {5, 3, 1, 3, 5}},   // moves against it
    };
    const float rts[] = {0.92f, 0.96f, 1.0f, 1.04f, 1.08f};
    for (int k = 0; k < 5; ++k) {
        Scan* scan = new Scan(sample.get(), k, 1, rts[k], 0, 1);
        for (const auto& [mz, values] : traces) {
            scan->mz.push_back(mz);
            scan->intensity.push_back(values[k]);
        }
        sample->addScan(scan);
    }
    sample->calculateMzRtRange();
    return sample;
}

}  // namespace

TEST(Links, CandidatesAreMeasuredNamedAndFiltered)
{
    auto sample = tracedSample();
    Peak peak;
    peak.sample = sample.get();
    peak.peakMz = 100.0f;
    peak.rt = 1.0f;
    peak.rtmin = 0.96f;
    peak.rtmax = 1.04f;
    const std::vector<mzLink> candidates = {
        {100.0f, 150.0f, "Covariant"}, {100.0f, 200.0f, "M+Na"}, {100.0f, 150.0f, "C13-label-1"},
        {100.0f, 300.0f, "nothing there"}};
    std::vector<float> asked;
    const auto names = [&](float mz) -> std::string {
        asked.push_back(mz);
        return mz == 150.0f ? "hexose" : "";
    };
    testing::internal::CaptureStderr();
    const std::vector<mzLink> kept = filterLinks(candidates, peak, names);
    testing::internal::GetCapturedStderr();
    // Names are asked for in candidate order, also for links that are dropped later, and 150 is
    // asked for twice because two candidates lead to it.
    EXPECT_EQ(asked, (std::vector<float>{150, 200, 150, 300}));
    // Both links to 150 stay, each with one name appended.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].note, "Covariant |hexose");
    EXPECT_EQ(kept[1].note, "C13-label-1 |hexose");
    EXPECT_NEAR(kept[0].correlation, 1.0f, 1e-5);
    EXPECT_FLOAT_EQ(kept[0].mz1, 100.0f);

    Peak orphan;
    EXPECT_TRUE(filterLinks(candidates, orphan, names).empty());
}
