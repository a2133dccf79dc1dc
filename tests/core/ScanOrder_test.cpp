// Samples whose file does not list the scans in retention-time order: the
// sample puts them in order once on load, so that everything searching the
// scans by rt sees the same run as from a file written in rt order.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EIC.h"
#include "MassSlices.h"
#include "MzCsvWriter.h"
#include "MzDataWriter.h"
#include "MzXmlWriter.h"
#include "NetCdfWriter.h"
#include "SyntheticRun.h"
#include "TestPaths.h"
#include "mzSample.h"

namespace {

// Has to match the loader's text exactly, because it is searched for both ways: it must be absent
// from the log of the ordered file and occur exactly once in the log of the converted one.
const char* kSortMessage = "scans not in retention-time order; sorted by rt";

// A short data-dependent run (three MS2 scans after every MS1 scan) whose MS2
// scans carry one of two filter lines (so the SRM index depends on scan positions).
SyntheticRun ddaRun() {
    SyntheticRunOptions o;
    o.seed = 5;
    o.rtStart = 1.0;
    o.rtEnd = 4.0;
    o.ms2Every = 1;
    o.ms2PerCycle = 3;
    SyntheticRun run = generateSyntheticRun(o);
    int k = 0;
    // The counter moves only on MS2 scans, so the two lines alternate among those and ignore the
    // MS1 scans between them. With three MS2 scans per cycle the first cycle gets a, b, a and the
    // next one b, a, b, so neither line stays at a fixed place in the cycle.
    for (SyntheticScan& s : run.scans)
        if (s.mslevel == 2) s.filterLine = (k++ % 2) ? "FTMS + p ESI d Full ms2 b" : "FTMS + p ESI d Full ms2 a";
    return run;
}

struct Loaded {
    std::unique_ptr<mzSample> sample;
    std::string err;
};

Loaded load(const std::filesystem::path& path) {
    Loaded l{std::make_unique<mzSample>(), {}};
    // The capture covers just the load. googletest allows one stderr capture at a time, so callers
    // must not have one open when they call this.
    testing::internal::CaptureStderr();
    l.sample->loadSample(path.string().c_str());
    l.err = testing::internal::GetCapturedStderr();
    return l;
}

void expectSameEic(const EIC* a, const EIC* b) {
    // A null pointer ends this helper here, before the comparisons below would dereference it. The
    // vectors are compared without tolerance, since both traces come from the same values added in
    // the same order.
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->scannum, b->scannum);
    EXPECT_EQ(a->rt, b->rt);
    EXPECT_EQ(a->intensity, b->intensity);
    EXPECT_EQ(a->mz, b->mz);
}

// Everything a loaded sample holds that depends on the order of its scans
void expectSameSample(const mzSample& a, const mzSample& b) {
    // Has to be fatal: the loop below indexes both samples with the size of the first.
    ASSERT_EQ(a.scans.size(), b.scans.size());
    for (std::size_t i = 0; i < a.scans.size(); ++i) {
        SCOPED_TRACE("scan " + std::to_string(i));
        const Scan& x = *a.scans[i];
        const Scan& y = *b.scans[i];
        // Both scan numbers are checked against the position and not against each other, since two
        // samples numbered wrongly in the same way would otherwise pass.
        EXPECT_EQ(x.scannum, static_cast<int>(i));
        EXPECT_EQ(y.scannum, static_cast<int>(i));
        EXPECT_EQ(x.rt, y.rt);
        EXPECT_EQ(x.mslevel, y.mslevel);
        EXPECT_EQ(x.precursorMz, y.precursorMz);
        EXPECT_EQ(x.filterLine, y.filterLine);
        EXPECT_EQ(x.mz, y.mz);
        EXPECT_EQ(x.intensity, y.intensity);
    }
    EXPECT_EQ(a.minRt, b.minRt);
    EXPECT_EQ(a.maxRt, b.maxRt);
    EXPECT_EQ(a.minMz, b.minMz);
    EXPECT_EQ(a.maxMz, b.maxMz);
    EXPECT_EQ(a.totalIntensity, b.totalIntensity);
    // These entries depend on scan positions, so they agree only if they describe the sorted order
    // and not the order in the file.
    EXPECT_EQ(a.srmScans, b.srmScans);
    EXPECT_EQ(a.getAverageFullScanTime(), b.getAverageFullScanTime());
}

// Each writer is wrapped in a function of one common signature, so that four unrelated writer
// classes fit in one table and run through the same loop.
struct FormatCase {
    const char* suffix;
    std::function<bool(const SyntheticRun&, const std::string&)> write;
};

// Each format gets the same run twice, once in rt order and once rearranged by converterLayout.
// The ordered file is the reference: whatever a reader rounds or leaves out affects both, so any
// difference left comes from the order of the scans.
TEST(ScanOrder, EveryReaderPutsAConverterLayoutInRtOrder) {
    const std::vector<FormatCase> formats = {
        {".mzXML", [](const SyntheticRun& r, const std::string& p) { return MzXmlWriter().write(r, p); }},
        {".mzData", [](const SyntheticRun& r, const std::string& p) { return MzDataWriter().write(r, p); }},
        {".mzCSV", [](const SyntheticRun& r, const std::string& p) { return MzCsvWriter().write(r, p); }},
        {".cdf", [](const SyntheticRun& r, const std::string& p) { return NetCdfWriter().write(r, p); }},
    };
    const SyntheticRun ordered = ddaRun();
    const SyntheticRun converted = converterLayout(ordered);
    kelvratest::TempDir dir;
    for (const FormatCase& f : formats) {
        SCOPED_TRACE(f.suffix);
        const auto twinPath = dir.file(std::string("ordered") + f.suffix);
        const auto convertedPath = dir.file(std::string("converted") + f.suffix);
        ASSERT_TRUE(f.write(ordered, twinPath.string()));
        ASSERT_TRUE(f.write(converted, convertedPath.string()));

        const Loaded twin = load(twinPath);
        const Loaded sorted = load(convertedPath);
        EXPECT_EQ(twin.err.find(kSortMessage), std::string::npos) << twin.err;
        const std::size_t at = sorted.err.find(kSortMessage);
        ASSERT_NE(at, std::string::npos) << sorted.err;
        // Searching again from one character past the first hit finds a second message if there is
        // one. Sorting must be reported per sample, not per scan moved.
        EXPECT_EQ(sorted.err.find(kSortMessage, at + 1), std::string::npos) << "one message per sample";
        EXPECT_NE(sorted.err.find(convertedPath.string()), std::string::npos) << sorted.err;
        expectSameSample(*sorted.sample, *twin.sample);
    }
}

TEST(ScanOrder, ConverterLayoutGivesTheEicsAndSlicesOfItsTwin) {
    const SyntheticRun ordered = ddaRun();
    kelvratest::TempDir dir;
    const auto twinPath = dir.file("ordered.mzXML");
    const auto convertedPath = dir.file("converted.mzXML");
    ASSERT_TRUE(MzXmlWriter().write(ordered, twinPath.string()));
    ASSERT_TRUE(MzXmlWriter().write(converterLayout(ordered), convertedPath.string()));

    // The file really lists every MS1 scan first (the MS2 scans nested in the last one)
    {
        // parseMzXML is called directly because loadSample would already have sorted the scans.
        // Without this check the test could pass on a file that was in order all along.
        mzSample raw;
        testing::internal::CaptureStderr();
        raw.parseMzXML(convertedPath.string().c_str());
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(raw.scans.size(), ordered.scans.size());
        std::size_t firstMs2 = 0;
        while (firstMs2 < raw.scans.size() && raw.scans[firstMs2]->mslevel == 1) ++firstMs2;
        ASSERT_LT(firstMs2, raw.scans.size());
        for (std::size_t i = firstMs2; i < raw.scans.size(); ++i) ASSERT_EQ(raw.scans[i]->mslevel, 2);
        // The first MS2 scan is earlier than the last MS1 scan before it, so rt really steps
        // backwards at this point of the file.
        EXPECT_LT(raw.scans[firstMs2]->rt, raw.scans[firstMs2 - 1]->rt);
    }

    const Loaded twin = load(twinPath);
    const Loaded sorted = load(convertedPath);
    mzSample& a = *sorted.sample;
    mzSample& b = *twin.sample;
    expectSameSample(a, b);

    // Stays open over all the trace calls and is closed before the last comparison. No call in
    // between may start a capture of its own, which is why load is not used here.
    testing::internal::CaptureStderr();
    for (const SyntheticCompound& c : ordered.compounds) {
        SCOPED_TRACE(c.name);
        // 20 ppm on each side: at m/z 500 that is 0.01, giving a window from 499.99 to 500.01.
        const float tol = static_cast<float>(c.mz * 20e-6);
        const float mz = static_cast<float>(c.mz);
        for (int level : {1, 2}) {
            std::unique_ptr<EIC> x(a.getEIC(mz - tol, mz + tol, 0, 100, level));
            std::unique_ptr<EIC> y(b.getEIC(mz - tol, mz + tol, 0, 100, level));
            expectSameEic(x.get(), y.get());
        }
        // A narrow window round the apex: the binary search starts inside the run
        const float rt = static_cast<float>(c.rt);
        std::unique_ptr<EIC> x(a.getEIC(mz - tol, mz + tol, rt - 0.2f, rt + 0.2f, 1));
        std::unique_ptr<EIC> y(b.getEIC(mz - tol, mz + tol, rt - 0.2f, rt + 0.2f, 1));
        expectSameEic(x.get(), y.get());
        // A compound whose apex lies outside the run has no full peak to find, so only equality is
        // checked for it. Inside the run at least half its height must show, which proves that the
        // equal traces are not just equally empty.
        if (rt > a.minRt && rt < a.maxRt) {
            EXPECT_GT(x->maxIntensity, 0.5f * static_cast<float>(c.height));
        }
    }
    for (int level : {1, 2}) {
        std::unique_ptr<EIC> x(a.getTIC(0, 0, level));
        std::unique_ptr<EIC> y(b.getTIC(0, 0, level));
        expectSameEic(x.get(), y.get());
    }
    // This line is carried by every second MS2 scan, so the lookup has to pick scans from all over
    // the run. The check for a non-empty result below keeps two failed lookups from counting as
    // equal.
    std::unique_ptr<EIC> x(a.getEIC("FTMS + p ESI d Full ms2 b"));
    std::unique_ptr<EIC> y(b.getEIC("FTMS + p ESI d Full ms2 b"));
    testing::internal::GetCapturedStderr();
    expectSameEic(x.get(), y.get());
    EXPECT_FALSE(x->scannum.empty());

    // Copies each slice into five plain numbers, because comparing the slice pointers of two
    // samples would compare addresses. The slices from takeSlices belong to the caller, so each is
    // deleted once copied.
    auto slicesOf = [](mzSample& s) {
        MassSlices slicer;
        slicer.samples = {&s};
        slicer.algorithmB(30, 100, 10);
        std::vector<mzSlice*> slices = slicer.takeSlices();
        std::vector<std::vector<float>> out;
        for (mzSlice* slice : slices) {
            out.push_back({slice->mzmin, slice->mzmax, slice->rtmin, slice->rtmax, slice->ionCount});
            delete slice;
        }
        return out;
    };
    testing::internal::CaptureStderr();
    const auto slicesA = slicesOf(a);
    const auto slicesB = slicesOf(b);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(slicesA.empty());
    EXPECT_EQ(slicesA, slicesB);
}

}  // namespace
