/*
 * Searches the samples' scans for SRM transitions, fragmentation scans and a peak's apex scan. For
 * transitions, a value that a scan lacks (zero) is read from its filter line, and the result is
 * used to look up a compound. The slices are allocated here and pass to the caller, while returned
 * scans are pointers to those the samples hold.
 */
#include "ScanSearch.h"

#include "Compound.h"
#include "Database.h"
#include "Peak.h"
#include "Scan.h"
#include "mzSample.h"
#include "mzUtils.h"

#include <QRegularExpression>

#include <set>
#include <string>

namespace orbel {

namespace {

// The sign must not follow a digit or a point, or the upper end of a
// product range ("[100.100-100.200]") would pass for the precursor.
const QRegularExpression& precursorAfterSign()
{
    // The dash stands last in the brackets and is literal, so "+", "/" and "-" all count as the
    // sign. The number needs a decimal point and must follow the sign directly.
    static const QRegularExpression re(QStringLiteral("(?<![0-9.])[+/-](\\d+\\.\\d+)"));
    return re;
}

const QRegularExpression& precursorAfterMs2()
{
    static const QRegularExpression re(QStringLiteral("ms2\\s*(\\d+\\.\\d+)"));
    return re;
}

const QRegularExpression& productRange()
{
    static const QRegularExpression re(QStringLiteral("(\\d+\\.\\d+)-(\\d+\\.\\d+)"));
    return re;
}

float number(const QString& text)
{
    return text.toFloat();
}

}  // namespace

float filterLinePrecursorMz(const QString& filterLine)
{
    QRegularExpressionMatch m = precursorAfterSign().match(filterLine);
    if (m.hasMatch())
        return number(m.captured(1));
    // Reached when no number directly follows a sign: "+ c ms2 445.12" has a blank after the plus,
    // so 445.12 is found here.
    m = precursorAfterMs2().match(filterLine);
    if (m.hasMatch())
        return number(m.captured(1));
    return 0;
}

float filterLineProductMz(const QString& filterLine)
{
    const QRegularExpressionMatch m = productRange().match(filterLine);
    if (!m.hasMatch())
        return 0;
    const float a = number(m.captured(1));
    const float b = number(m.captured(2));
    // The middle of the first range in the line: "100.100-100.200" gives about 100.15.
    return a + (b - a) * 0.5f;
}

int filterLinePolarity(const QString& filterLine)
{
    // A line without a leading plus counts as negative, an empty one included.
    return filterLine.startsWith(QLatin1Char('+')) ? 1 : -1;
}

std::vector<mzSlice*> getSrmSlices(const std::vector<mzSample*>& samples, int ionizationMode, Database& db)
{
    std::vector<mzSlice*> slices;
    std::set<std::string> seen;
    for (mzSample* sample : samples) {
        if (!sample)
            continue;
        for (Scan* scan : sample->scans) {
            // The insertion comes last in the condition, so only usable lines are recorded. The
            // first scan with a given line, over all samples, supplies the values; later ones are
            // skipped.
            if (!scan || scan->filterLine.empty() || !seen.insert(scan->filterLine).second)
                continue;
            auto* slice = new mzSlice(scan->filterLine);
            // Added before the lookup, so a line without masses or a matching compound still
            // yields a slice, just with no compound set here.
            slices.push_back(slice);

            const QString line = QString::fromStdString(scan->filterLine);
            const int polarity = scan->polarity != 0 ? scan->polarity : filterLinePolarity(line);
            // A chosen ionization mode overrides the scan's polarity, which itself goes before the
            // sign in the line.
            const int charge = ionizationMode != 0 ? ionizationMode : polarity;
            const float precursor = scan->precursorMz != 0 ? scan->precursorMz : filterLinePrecursorMz(line);
            const float product = scan->productMz != 0 ? scan->productMz : filterLineProductMz(line);
            if (precursor == 0 || product == 0)
                continue;
            Compound* compound = db.findSpeciesByPrecursor(precursor, product, charge);
            if (!compound)
                continue;
            {
                // Background jobs read the compounds while this runs.
                auto lock = db.writeLock();
                // When several lines match the same compound, it keeps the last one.
                compound->srmId = scan->filterLine;
            }
            slice->compound = compound;
            slice->rt = compound->expectedRt;
        }
    }
    return slices;
}

Scan* apexScan(const Peak* peak)
{
    if (!peak || !peak->sample)
        return nullptr;
    return peak->sample->getScan(peak->scan);
}

std::vector<Scan*> findFragmentationScans(const std::vector<mzSample*>& samples, float pmz)
{
    std::vector<Scan*> found;
    for (mzSample* sample : samples) {
        if (!sample)
            continue;
        for (Scan* scan : sample->scans) {
            // First-level scans and scans without a known precursor cannot match.
            if (!scan || scan->mslevel <= 1 || scan->precursorMz <= 0)
                continue;
            // The limit is strict and relative: at m/z 500, 10 ppm is 0.005.
            if (mzUtils::ppmDist(scan->precursorMz, pmz) < 10)
                found.push_back(scan);
        }
    }
    return found;
}

}  // namespace orbel
