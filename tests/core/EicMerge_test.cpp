// The merged trace of a slice's EICs (EIC::eicMerge) puts every point in the
// bin of the quotient n (rt - lo) / span, truncated into [0, n - 1]: checked
// bit for bit against a merge that divides for every point, on the EICs of
// real faahKO slices and on traces whose places fall on, or one float step
// beside, whole numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "EIC.h"
#include "MassSlices.h"
#include "SameBits.h"
#include "TestPaths.h"
#include "mzSample.h"

namespace {

// The merge as it reads: one division per point
void dividingMerge(const std::vector<EIC*>& eics, EIC& m) {
    std::size_t n = 0, present = 0;
    float lo = std::numeric_limits<float>::infinity(), hi = 0;
    for (const EIC* e : eics) {
        if (!e) continue;
        ++present;
        if (n < e->intensity.size()) n = e->intensity.size() + 1;
        lo = std::min(lo, e->rtmin);
        hi = std::max(hi, e->rtmax);
    }
    if (n == 0) return;
    m.rt.resize(n);
    m.scannum.resize(n);
    m.intensity.assign(n, 0.0f);
    m.mz.assign(n, 0.0f);
    std::vector<double> mzSum(n, 0.0);
    std::vector<int> mzCount(n, 0);
    std::vector<char> landed(n, 0);
    const float span = hi - lo;
    const double step = static_cast<double>(span) / static_cast<double>(n);
    for (std::size_t j = 0; j < n; ++j) {
        m.rt[j] = static_cast<float>(lo + step * static_cast<double>(j));
        m.scannum[j] = static_cast<int>(j);
    }
    const bool spread = span > 0 && std::isfinite(span);
    const long long last = static_cast<long long>(n) - 1;
    for (const EIC* e : eics) {
        if (!e) continue;
        const std::size_t len = std::min(e->intensity.size(), e->rt.size());
        const bool hasMz = e->mz.size() >= len;
        for (std::size_t i = 0; i < len; ++i) {
            long long bin = 0;
            if (spread) {
                const double x = static_cast<double>(n) * (e->rt[i] - lo) / span;
                if (x >= static_cast<double>(last)) bin = last;
                else if (x > 0) bin = static_cast<long long>(x);
            }
            const std::size_t at = static_cast<std::size_t>(bin);
            landed[at] = 1;
            if (e->intensity[i] > 0) m.intensity[at] += e->intensity[i];
            if (hasMz && e->mz[i] > 0) {
                mzSum[at] += e->mz[i];
                ++mzCount[at];
            }
        }
    }
    const float count = static_cast<float>(present);
    for (std::size_t j = 0; j < n; ++j) {
        m.intensity[j] /= count;
        m.mz[j] = mzCount[j] > 0 ? static_cast<float>(mzSum[j] / mzCount[j]) : 0.0f;
    }
    std::size_t before = n;
    for (std::size_t j = 0; j < n; ++j) {
        if (!landed[j]) continue;
        if (before != n && j > before + 1) {
            for (std::size_t k = before + 1; k < j; ++k) {
                const float f = static_cast<float>(k - before) / static_cast<float>(j - before);
                m.intensity[k] = m.intensity[before] + f * (m.intensity[j] - m.intensity[before]);
                if (m.mz[before] > 0 && m.mz[j] > 0) m.mz[k] = m.mz[before] + f * (m.mz[j] - m.mz[before]);
            }
        }
        before = j;
    }
    double total = 0;
    for (std::size_t j = 0; j < n; ++j) total += m.intensity[j];
    m.totalIntensity = static_cast<float>(total);
    m.rtmin = lo;
    m.rtmax = hi;
}

using kelvratest::sameBits;

void expectSameMerge(const std::vector<EIC*>& eics) {
    EIC merged, divided;
    EIC::eicMerge(eics, merged);
    dividingMerge(eics, divided);
    EXPECT_TRUE(sameBits(merged.intensity, divided.intensity));
    EXPECT_TRUE(sameBits(merged.mz, divided.mz));
    EXPECT_TRUE(sameBits(merged.rt, divided.rt));
    EXPECT_EQ(merged.scannum, divided.scannum);
    EXPECT_EQ(std::memcmp(&merged.totalIntensity, &divided.totalIntensity, sizeof(float)), 0);
    EXPECT_EQ(merged.rtmin, divided.rtmin);
    EXPECT_EQ(merged.rtmax, divided.rtmax);
}

struct Eics {
    std::vector<EIC*> list;
    ~Eics() { delete_all(list); }
};

}  // namespace

// Traces whose points fall on whole places (rt steps that divide the span
// exactly), one float step beside them, at the ends and before lo
TEST(EicMerge, PlacesOnAndBesideWholeNumbers) {
    for (int len : {3, 8, 31, 64, 255}) {
        for (float start : {0.0f, 1.0f, 12.5f, 3000.0f}) {
            SCOPED_TRACE(testing::Message() << len << " points from " << start);
            Eics eics;
            for (int variant = 0; variant < 4; ++variant) {
                EIC* e = new EIC();
                for (int i = 0; i < len; ++i) {
                    float rt = start + 0.25f * static_cast<float>(i);
                    if (variant == 1) rt = std::nextafter(rt, 1e9f);
                    if (variant == 2 && i > 0) rt = std::nextafter(rt, -1e9f);
                    e->rt.push_back(rt);
                    e->intensity.push_back(static_cast<float>(1 + (i * 7 + variant) % 5));
                    e->mz.push_back(variant == 3 ? 0.0f : 100.0f + 0.001f * static_cast<float>(i));
                    e->scannum.push_back(i);
                }
                e->rtmin = e->rt.front();
                e->rtmax = e->rt.back();
                eics.list.push_back(e);
            }
            expectSameMerge(eics.list);
            // One trace longer than the others: a bin count that is not a power of two
            eics.list[0]->rt.push_back(eics.list[0]->rt.back() + 0.25f);
            eics.list[0]->intensity.push_back(2.0f);
            eics.list[0]->mz.push_back(100.0f);
            eics.list[0]->scannum.push_back(len);
            eics.list[0]->rtmax = eics.list[0]->rt.back();
            expectSameMerge(eics.list);
        }
    }
}

// The EICs of the strongest slices of two faahKO runs, and of the same runs
// with their retention times shifted apart by a fraction of a scan
TEST(EicMerge, FaahKOSlices) {
    KELVRA_REQUIRE_SHARED_DATA();
    std::vector<std::unique_ptr<mzSample>> samples;
    for (const char* name : {"faahKO/ko15.CDF", "faahKO/wt22.CDF", "faahKO/ko15.CDF"}) {
        auto sample = std::make_unique<mzSample>();
        testing::internal::CaptureStderr();
        sample->loadSample(kelvratest::sharedFile(name).string().c_str());
        testing::internal::GetCapturedStderr();
        ASSERT_GT(sample->scans.size(), 1000u) << name;
        samples.push_back(std::move(sample));
    }
    // The third is the first one shifted by a third of a second
    for (Scan* s : samples[2]->scans) s->rt += 0.3f;
    samples[2]->calculateMzRtRange();

    MassSlices slicer;
    for (const auto& s : samples) slicer.samples.push_back(s.get());
    testing::internal::CaptureStderr();
    slicer.algorithmB(30, 100, 10);
    testing::internal::GetCapturedStderr();
    ASSERT_GT(slicer.slices.size(), 500u);
    for (std::size_t k = 0; k < 500; ++k) {
        const mzSlice* slice = slicer.slices[k];
        SCOPED_TRACE(k);
        Eics eics;
        testing::internal::CaptureStderr();
        for (const auto& s : samples)
            eics.list.push_back(s->getEIC(slice->mzmin, slice->mzmax, slice->rtmin, slice->rtmax, 1));
        testing::internal::GetCapturedStderr();
        expectSameMerge(eics.list);
        // Two of them, and one alone
        EIC* third = eics.list.back();
        eics.list.pop_back();
        expectSameMerge(eics.list);
        std::vector<EIC*> alone{third};
        expectSameMerge(alone);
        eics.list.push_back(third);
    }
}

// Traces whose points do not ascend (a NaN time, a step back, times repeated),
// that jump over many bins at once, and bins narrower than a float step of
// the times (whose starts cannot all be told apart): merged with many
// traces, so that each bin's start, once found, serves the traces after it
TEST(EicMerge, UnorderedJumpingAndCrowdedTraces) {
    struct Case {
        float start, step;
        int len;
    };
    for (const Case& c : {Case{0.0f, 0.5f, 40}, Case{3000.0f, 0.25f, 200}, Case{3000.0f, 0.0001f, 300},
                          Case{1.0f, 1e-7f, 50}, Case{12.5f, 3.3f, 17}}) {
        SCOPED_TRACE(testing::Message() << c.len << " points from " << c.start << " by " << c.step);
        Eics eics;
        for (int variant = 0; variant < 12; ++variant) {
            EIC* e = new EIC();
            for (int i = 0; i < c.len; ++i) {
                float rt = c.start + c.step * static_cast<float>(i) + 0.1f * c.step * static_cast<float>(variant % 3);
                if (variant == 4 && i == c.len / 2) rt = std::numeric_limits<float>::quiet_NaN();
                if (variant == 5 && i % 7 == 3) rt -= 2.5f * c.step;  // steps back
                if (variant == 6 && i > 0) rt = e->rt.back();         // repeated
                if (variant == 7 && i > c.len / 3) rt += 7.0f * c.step * static_cast<float>(c.len);  // a gap
                if (variant == 8) rt = c.start + c.step * static_cast<float>(c.len - 1 - i);  // descending
                e->rt.push_back(rt);
                e->intensity.push_back(static_cast<float>((i * 5 + variant) % 4));
                e->mz.push_back(200.0f + 0.01f * static_cast<float>(i % 3));
                e->scannum.push_back(i);
            }
            e->rtmin = e->rt.front();
            e->rtmax = e->rt.back();
            if (variant == 8) std::swap(e->rtmin, e->rtmax);
            eics.list.push_back(e);
        }
        expectSameMerge(eics.list);
        // The first trace alone, then the others without the first
        std::vector<EIC*> first{eics.list.front()};
        expectSameMerge(first);
        std::vector<EIC*> rest(eics.list.begin() + 1, eics.list.end());
        expectSameMerge(rest);
    }
}
