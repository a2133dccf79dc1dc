/*
 * Turns a peak group into tab-separated text with one row per peak. The compound's name and
 * expected retention time are worked out once for the group and repeated in each row.
 */
#include "GroupTextExport.h"

#include "Compound.h"
#include "PeakGroup.h"
#include "mzSample.h"

#include <QStringList>

#include <algorithm>

namespace orbel {

namespace {

QString fixed4(double value)
{
    return QString::number(value, 'f', 4);
}

QString quoted(const std::string& text)
{
    return QLatin1Char('"') + QString::fromStdString(text) + QLatin1Char('"');
}

}  // namespace

QString groupTextExport(PeakGroup* group)
{
    if (!group || group->peaks.empty())
        return QString();

    QString compoundName;
    // Without a compound the column reads "-1.0000" in each row.
    float expectedRt = -1;
    if (group->compound) {
        compoundName = quoted(group->compound->name);
        expectedRt = group->compound->expectedRt;
    }
    // quoted() returns at least its two quote marks, so the name is still empty here only when the
    // group has no compound.
    if (compoundName.isEmpty() && !group->tagString.empty())
        compoundName = quoted(group->tagString);

    // This reorders the group's own vector, so an index or pointer to a peak taken before the call
    // may denote another peak afterwards.
    std::stable_sort(group->peaks.begin(), group->peaks.end(), Peak::compSampleOrder);

    QStringList lines;
    lines << QStringLiteral(
        "sample\tgroupId\tcompoundName\texpectedRt\tpeakMz\tmedianMz\trt\trtmin\trtmax\tquality\t"
        "peakIntensity\tpeakArea\tpeakAreaTop\tpeakAreaCorrected\tnoNoiseObs\tsignalBaseLineRatio\t"
        "fromBlankSample");
    for (const Peak& p : group->peaks) {
        // Only position ties a value to its column name, so a change here needs the same change in
        // the header line. Counts and flags get four decimals too: a blank sample gives "1.0000".
        const QStringList fields = {
            p.sample ? QString::fromStdString(p.sample->sampleName) : QString(),
            QString::number(group->groupId),
            compoundName,
            fixed4(expectedRt),
            fixed4(p.peakMz),
            fixed4(p.medianMz),
            fixed4(p.rt),
            fixed4(p.rtmin),
            fixed4(p.rtmax),
            fixed4(p.quality),
            fixed4(p.peakIntensity),
            fixed4(p.peakArea),
            fixed4(p.peakAreaTop),
            fixed4(p.peakAreaCorrected),
            fixed4(p.noNoiseObs),
            fixed4(p.signalBaselineRatio),
            fixed4(p.fromBlankSample ? 1 : 0),
        };
        lines << fields.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace orbel
