// Peak, mzSlice and mzLink records: defaults, orderings, covariant search,
// delete_all and shuffle.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <string>

#include "EIC.h"
#include "Peak.h"
#include "mzLink.h"
#include "mzSample.h"
#include "mzSlice.h"

namespace {

// Every field of a peak, for comparing two peaks as a whole
void expectSamePeak(const Peak& a, const Peak& b) {
    // The comparison is exact, with no float tolerance, and eic and sample are compared by
    // address. A field added to Peak needs a line here, or a difference in it goes unnoticed.
    EXPECT_EQ(a.pos, b.pos);
    EXPECT_EQ(a.minpos, b.minpos);
    EXPECT_EQ(a.maxpos, b.maxpos);
    EXPECT_EQ(a.rt, b.rt);
    EXPECT_EQ(a.rtmin, b.rtmin);
    EXPECT_EQ(a.rtmax, b.rtmax);
    EXPECT_EQ(a.mzmin, b.mzmin);
    EXPECT_EQ(a.mzmax, b.mzmax);
    EXPECT_EQ(a.scan, b.scan);
    EXPECT_EQ(a.minscan, b.minscan);
    EXPECT_EQ(a.maxscan, b.maxscan);
    EXPECT_EQ(a.peakArea, b.peakArea);
    EXPECT_EQ(a.peakAreaCorrected, b.peakAreaCorrected);
    EXPECT_EQ(a.peakAreaTop, b.peakAreaTop);
    EXPECT_EQ(a.peakAreaFractional, b.peakAreaFractional);
    EXPECT_EQ(a.peakRank, b.peakRank);
    EXPECT_EQ(a.peakIntensity, b.peakIntensity);
    EXPECT_EQ(a.peakBaseLineLevel, b.peakBaseLineLevel);
    EXPECT_EQ(a.peakMz, b.peakMz);
    EXPECT_EQ(a.medianMz, b.medianMz);
    EXPECT_EQ(a.baseMz, b.baseMz);
    EXPECT_EQ(a.quality, b.quality);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.gaussFitSigma, b.gaussFitSigma);
    EXPECT_EQ(a.gaussFitR2, b.gaussFitR2);
    EXPECT_EQ(a.groupNum, b.groupNum);
    EXPECT_EQ(a.noNoiseObs, b.noNoiseObs);
    EXPECT_EQ(a.noNoiseFraction, b.noNoiseFraction);
    EXPECT_EQ(a.symmetry, b.symmetry);
    EXPECT_EQ(a.signalBaselineRatio, b.signalBaselineRatio);
    EXPECT_EQ(a.groupOverlap, b.groupOverlap);
    EXPECT_EQ(a.groupOverlapFrac, b.groupOverlapFrac);
    EXPECT_EQ(a.localMaxFlag, b.localMaxFlag);
    EXPECT_EQ(a.fromBlankSample, b.fromBlankSample);
    EXPECT_EQ(a.label, b.label);
    EXPECT_EQ(a.eic, b.eic);
    EXPECT_EQ(a.sample, b.sample);
}

TEST(Peak, DefaultConstructorMatchesTheEicForm) {
    // Construct over a dirty buffer: a field left out would keep the garbage.
    alignas(Peak) unsigned char buffer[sizeof(Peak)];
    // The fill is a nonzero pattern, so a member the constructor skips can't pass for a zero
    // default by luck.
    std::memset(buffer, 0xAB, sizeof buffer);
    // Placement new builds the peak inside the buffer without allocating, which is why the
    // destructor is called by hand at the end and delete is not used.
    Peak* p = new (buffer) Peak();
    // The second peak is built with a null trace, so that constructor has to accept a missing EIC.
    expectSamePeak(*p, Peak(nullptr, 0));
    EXPECT_EQ(p->peakRank, 2147483648.0f);
    EXPECT_EQ(p->gaussFitSigma, 10.0f);
    EXPECT_EQ(p->gaussFitR2, std::numeric_limits<float>::max());
    p->~Peak();
}

TEST(Peak, EicFormTakesPositionAndSample) {
    mzSample sample;
    EIC eic;
    eic.sample = &sample;
    Peak p(&eic, 7);
    // A new peak spans a single point: both limits start at the position given. The sample is
    // picked up through the trace.
    EXPECT_EQ(p.pos, 7);
    EXPECT_EQ(p.minpos, 7);
    EXPECT_EQ(p.maxpos, 7);
    EXPECT_EQ(p.eic, &eic);
    EXPECT_EQ(p.sample, &sample);
}

TEST(Peak, Orderings) {
    mzSample s1, s2;
    s1.sampleOrder = 2;
    s2.sampleOrder = 1;
    Peak a, b;
    // Peak a has the higher intensity but the smaller fractional area and the later sample order,
    // so a comparator reading the wrong field would give the opposite answer.
    a.peakIntensity = 5;
    b.peakIntensity = 3;
    a.peakAreaFractional = 0.1f;
    b.peakAreaFractional = 0.2f;
    a.sample = &s1;
    b.sample = &s2;
    EXPECT_TRUE(Peak::compIntensity(a, b));
    EXPECT_FALSE(Peak::compIntensity(b, a));
    // Intensity and area sort the larger value first, and the area compared is peakAreaFractional:
    // 0.2 comes before 0.1. Sample order sorts ascending, 1 before 2.
    EXPECT_TRUE(Peak::compArea(b, a));
    EXPECT_TRUE(Peak::compSampleOrder(b, a));
    EXPECT_FALSE(Peak::compSampleOrder(a, b));

    mzSlice x(100, 101, 1, 2), y(100, 101, 1, 2);
    x.ionCount = 10;
    y.ionCount = 20;
    EXPECT_TRUE(mzSlice::compIonCount(&y, &x));
    // Slices are equal by their bounds; the differing ion counts of 10 and 20 don't matter.
    // Changing rtmax alone breaks the equality.
    EXPECT_TRUE(x == y);
    y.rtmax = 3;
    EXPECT_FALSE(x == y);
}

TEST(Peak, SliceAndLinkConstructors) {
    mzSlice s(100, 102, 1, 3);
    // The centre is the midpoint of each range: (100 + 102) / 2 = 101 and (1 + 3) / 2 = 2.
    EXPECT_FLOAT_EQ(s.mz, 101);
    EXPECT_FLOAT_EQ(s.rt, 2);
    EXPECT_EQ(s.ionCount, 0);
    EXPECT_EQ(s.compound, nullptr);
    EXPECT_TRUE(s.srmId.empty());
    mzSlice srm(std::string("SRM 1>2"));
    EXPECT_EQ(srm.srmId, "SRM 1>2");
    EXPECT_EQ(srm.mzmin, 0);
    mzLink l(100.5f, 101.5f, "Covariant");
    EXPECT_EQ(l.note, "Covariant");
    EXPECT_EQ(l.correlation, 0);
    EXPECT_EQ(l.value1, 0);
    EXPECT_EQ(l.value2, 0);
}

// Five MS1 scans around rt 1 (one MS2 between them), one further scan outside
std::unique_ptr<mzSample> covariantSample() {
    auto sample = std::make_unique<mzSample>();
    struct Trace {
        float mz;
        float v[5];
    };
    // Entries are in ascending m/z, so the points pushed into each scan come out sorted by m/z.
    const Trace traces[] = {
        {100.000f, {1, 3, 5, 3, 1}},    // the peak's own trace
        {100.003f, {3, 1, 5, 1, 3}},    // as many points: loses the tie to the lower key
        {150.000f, {2, 6, 10, 6, 2}},   // correlated
        {175.000f, {1, 2, 6, 3, 1}},    // correlated, not exactly
        {200.000f, {5, 3, 1, 3, 5}},    // anti-correlated
        {250.0004f, {1, 3, 0, 0, 0}},   // key 250000 ...
        {250.0006f, {0, 0, 5, 3, 1}},   // ... merges into key 250001
    };
    // All five times lie within 0.1 of rt 1.0, the farthest being 0.08 away.
    const float rts[] = {0.92f, 0.96f, 1.0f, 1.04f, 1.08f};
    int n = 0;
    for (int k = 0; k < 5; ++k) {
        Scan* scan = new Scan(sample.get(), n++, 1, rts[k], 0, 1);
        for (const Trace& t : traces) {
            // A zero stands for a scan with no point at that m/z. The two traces near 250 thus
            // never share a scan, and together they read 1, 3, 5, 3, 1.
            if (t.v[k] == 0) continue;
            scan->mz.push_back(t.mz);
            scan->intensity.push_back(t.v[k]);
        }
        sample->addScan(scan);
        if (k == 2) {
            // This scan lies inside the time window and is very intense, so counting it would turn
            // the expected five scans into six.
            Scan* ms2 = new Scan(sample.get(), n++, 2, 1.01f, 100, 1);
            ms2->mz = {50};
            ms2->intensity = {1e6f};
            sample->addScan(ms2);
        }
    }
    // At rt 1.5 this scan is outside the window. Its huge point at m/z 100 would swamp the
    // reference trace if it were taken in.
    Scan* late = new Scan(sample.get(), n++, 1, 1.5f, 0, 1);
    late->mz = {100.0f};
    late->intensity = {1e6f};
    sample->addScan(late);
    return sample;
}

TEST(Peak, FindCovariants) {
    auto sample = covariantSample();
    Peak p;
    p.sample = sample.get();
    p.rt = 1.0f;
    p.peakMz = 100.0f;
    p.pos = 4;
    // findCovariants reports to stderr, and the captured text reveals the scan count and which
    // trace it chose as reference.
    testing::internal::CaptureStderr();
    std::vector<mzLink> links = p.findCovariants();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Scans=5\n"), std::string::npos);
    // These are the reference intensities in scan order. Had the tie gone to 100.003, the line
    // would read 31513.
    EXPECT_NE(err.find("Reference\n13531\n"), std::string::npos) << err;

    std::vector<float> linked;
    for (const mzLink& l : links) {
        linked.push_back(l.mz2);
        EXPECT_EQ(l.mz1, 100.0f);
        EXPECT_EQ(l.note, "Covariant");
        // value1 carries the position set on the peak above.
        EXPECT_EQ(l.value1, 4);
        EXPECT_GE(l.correlation, 0.5f);
    }
    // the reference (100.000), the two correlated traces and the merged bin;
    // not 100.003 (r = 0.29), 200 (anti-correlated) or the emptied key 250000
    EXPECT_EQ(linked, (std::vector<float>{100.0f, 150.0f, 175.0f, 250.001f}));
    EXPECT_NEAR(links[0].correlation, 1.0f, 1e-6);
    EXPECT_NEAR(links[1].correlation, 1.0f, 1e-6);
    // The trace at 175 correlates at about 0.95: 13.2 / sqrt(11.2 * 17.2).
    EXPECT_GT(links[2].correlation, 0.9f);
    EXPECT_LT(links[2].correlation, 0.999f);
    EXPECT_NEAR(links[3].correlation, 1.0f, 1e-6);
}

TEST(Peak, FindCovariantsWithoutScansOrSample) {
    auto sample = covariantSample();
    Peak p;
    EXPECT_TRUE(p.findCovariants().empty());  // no sample
    p.sample = sample.get();
    p.rt = 5.0f;  // no MS1 scan within 0.1
    p.peakMz = 100.0f;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(p.findCovariants().empty());
    // With no scan in the window the search returns before printing anything.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    p.rt = 1.0f;
    p.peakMz = 400.0f;  // no bin near the peak's m/z
    testing::internal::CaptureStderr();
    EXPECT_TRUE(p.findCovariants().empty());
    // The text is not checked here, but the call is needed to end the capture.
    testing::internal::GetCapturedStderr();
}

// Counts live instances, so a test can tell that the objects were destroyed and not merely dropped
// from the vector.
struct Counted {
    static int alive;
    Counted() { ++alive; }
    ~Counted() { --alive; }
};
int Counted::alive = 0;

TEST(Peak, DeleteAllSkipsNullSlots) {
    std::vector<Counted*> v = {new Counted, nullptr, new Counted, nullptr};
    EXPECT_EQ(Counted::alive, 2);
    delete_all(v);
    EXPECT_EQ(Counted::alive, 0);
    // The vector is emptied too, so no dangling pointers stay behind.
    EXPECT_TRUE(v.empty());
}

TEST(Peak, ShuffleIsASeededPermutation) {
    std::vector<int> values(50);
    std::iota(values.begin(), values.end(), 0);
    // Each call lists the addresses in their original order. They point into values, which must
    // not be resized while the lists are in use.
    auto pointers = [&] {
        std::vector<int*> p;
        for (int& x : values) p.push_back(&x);
        return p;
    };
    std::vector<int*> a = pointers(), b = pointers();
    seedShuffle(42);
    shuffle(a);
    // The generator keeps its state between calls, so it is seeded again to make the second
    // shuffle repeat the first.
    seedShuffle(42);
    shuffle(b);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, pointers());
    std::vector<int*> sorted = a;
    // The elements are contiguous, so sorting by address restores the original order; a lost or
    // doubled pointer would show up as a mismatch.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, pointers());

    // A single element has nowhere to go and must stay as it is.
    std::vector<int*> one = {&values[3]};
    shuffle(one);
    EXPECT_EQ(one, std::vector<int*>{&values[3]});
}

}  // namespace
