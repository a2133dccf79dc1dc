/*
 * Checks the tab-separated text made from a peak group: a header line, then one row per peak.
 * Peaks hold plain pointers to samples owned by the test, and those samples supply the name and
 * the sort order of the rows. The export sorts the group's own peak list, so calling it changes
 * the group.
 */
#include "GroupTextExport.h"

#include "Compound.h"
#include "PeakGroup.h"
#include "mzSample.h"

#include <gtest/gtest.h>

#include <memory>

using orbel::groupTextExport;

namespace {

// Names 17 columns; the rows expected below have to follow the same order.
const char* const header =
    "sample\tgroupId\tcompoundName\texpectedRt\tpeakMz\tmedianMz\trt\trtmin\trtmax\tquality\tpeakIntensity\t"
    "peakArea\tpeakAreaTop\tpeakAreaCorrected\tnoNoiseObs\tsignalBaseLineRatio\tfromBlankSample";

// Derives the areas from the intensity with different factors, so that swapped columns show up. An
// intensity of 2000 gives area 20000, top area 6000 and corrected area 18000.
Peak peakOf(mzSample* sample, float mz, float intensity)
{
    Peak p;
    p.sample = sample;
    p.peakMz = mz;
    p.medianMz = mz + 0.0003f;
    p.rt = 5.25f;
    p.rtmin = 5.0f;
    p.rtmax = 5.5f;
    p.quality = 0.875f;
    p.peakIntensity = intensity;
    p.peakArea = intensity * 10;
    p.peakAreaTop = intensity * 3;
    p.peakAreaCorrected = intensity * 9;
    p.noNoiseObs = 12;
    p.signalBaselineRatio = 4.5f;
    return p;
}

// The caller owns the sample and must keep it alive as long as peaks point to it.
std::unique_ptr<mzSample> sampleOf(const char* name, int order)
{
    auto s = std::make_unique<mzSample>();
    s->sampleName = name;
    s->sampleOrder = order;
    return s;
}

}  // namespace

TEST(GroupTextExport, WritesOneLinePerPeakInSampleOrder)
{
    auto late = sampleOf("late", 2);
    auto first = sampleOf("first β", 0);
    auto middle = sampleOf("middle", 1);
    Compound glucose("C00031", "glucose", "C6H12O6", 0);
    glucose.expectedRt = 5.3f;

    PeakGroup group;
    group.groupId = 17;
    group.compound = &glucose;
    group.tagString = "ignored while a compound is linked";
    // Given out of order: sample orders 2, none, 0, 1, 1. The rows come out as 0, 1, 1, 2, with
    // the peak without a sample last and its first column empty. The two peaks of the middle
    // sample stay in the order given here.
    group.peaks = {peakOf(late.get(), 181.0707f, 1000), peakOf(nullptr, 181.07f, 1),
                   peakOf(first.get(), 181.0712f, 2000), peakOf(middle.get(), 181.0701f, 3000),
                   peakOf(middle.get(), 181.0702f, 4000)};
    // Index 2 is the peak of the first sample before sorting; it moves to the top row and is the
    // only one ending in 1.0000.
    group.peaks[2].fromBlankSample = true;

    const QString expected = QString::fromUtf8(header) + QStringLiteral(
        "\nfirst β\t17\t\"glucose\"\t5.3000\t181.0712\t181.0715\t5.2500\t5.0000\t5.5000\t0.8750\t2000.0000\t"
        "20000.0000\t6000.0000\t18000.0000\t12.0000\t4.5000\t1.0000"
        "\nmiddle\t17\t\"glucose\"\t5.3000\t181.0701\t181.0704\t5.2500\t5.0000\t5.5000\t0.8750\t3000.0000\t"
        "30000.0000\t9000.0000\t27000.0000\t12.0000\t4.5000\t0.0000"
        "\nmiddle\t17\t\"glucose\"\t5.3000\t181.0702\t181.0705\t5.2500\t5.0000\t5.5000\t0.8750\t4000.0000\t"
        "40000.0000\t12000.0000\t36000.0000\t12.0000\t4.5000\t0.0000"
        "\nlate\t17\t\"glucose\"\t5.3000\t181.0707\t181.0710\t5.2500\t5.0000\t5.5000\t0.8750\t1000.0000\t"
        "10000.0000\t3000.0000\t9000.0000\t12.0000\t4.5000\t0.0000"
        "\n\t17\t\"glucose\"\t5.3000\t181.0700\t181.0703\t5.2500\t5.0000\t5.5000\t0.8750\t1.0000\t"
        "10.0000\t3.0000\t9.0000\t12.0000\t4.5000\t0.0000");
    EXPECT_EQ(groupTextExport(&group).toStdString(), expected.toStdString());
    // The group keeps the sorted order, and a second call gives the same text.
    ASSERT_EQ(group.peaks.size(), 5u);
    // Order 0 now stands first, so indexes taken before the export no longer point to the same
    // peaks.
    EXPECT_EQ(group.peaks[0].sample, first.get());
    EXPECT_EQ(group.peaks[1].peakMz, 181.0701f);
    EXPECT_EQ(group.peaks[4].sample, nullptr);
    EXPECT_EQ(groupTextExport(&group).toStdString(), expected.toStdString());
}

TEST(GroupTextExport, CompoundNameFromCompoundOrTagAndExpectedRt)
{
    auto s = sampleOf("s", 0);
    Compound noRt("X1", "no rt", "C2H6O", 0);  // expectedRt stays -1
    // The compound's name or else the tag is written in quotes. With neither, the column stays
    // empty without quotes. A missing expected time is written as -1.0000 in each case.
    struct Case {
        const char* what;
        Compound* compound;
        const char* tag;
        const char* nameAndRt;
    } cases[] = {
        {"compound without rt", &noRt, "", "\"no rt\"\t-1.0000"},
        {"no compound, a tag", nullptr, "C13-label-2", "\"C13-label-2\"\t-1.0000"},
        {"no compound, no tag", nullptr, "", "\t-1.0000"},
    };
    for (const Case& c : cases) {
        PeakGroup group;
        group.groupId = 3;
        group.compound = c.compound;
        group.tagString = c.tag;
        group.peaks = {peakOf(s.get(), 100, 1)};
        const QString line = groupTextExport(&group).split(QLatin1Char('\n')).value(1);
        // The closing tab makes sure the time column ends there and is not just the start of a
        // longer number.
        EXPECT_TRUE(line.startsWith(QStringLiteral("s\t3\t") + QString::fromUtf8(c.nameAndRt) + QLatin1Char('\t')))
            << c.what << ": " << line.toStdString();
    }
}

TEST(GroupTextExport, NothingForNoGroupOrNoPeaks)
{
    // Without peaks even the header is left out.
    PeakGroup empty;
    EXPECT_TRUE(groupTextExport(nullptr).isEmpty());
    EXPECT_TRUE(groupTextExport(&empty).isEmpty());
}
