/*
 * Holds the arithmetic behind the chromatogram view: bounds, coordinate mapping, zoom windows and
 * group picking, all computed from the arguments alone. A redraw first finds the plot bounds and
 * then maps each point through PlotMapping. Mouse and wheel input is turned into a new RtWindow,
 * which the caller stores and draws. The functions keep no state, so they can be called in any
 * order.
 */
#include "EicViewLogic.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

#include "EIC.h"
#include "mzSample.h"

namespace eicview {

mzSlice eicBounds(const std::vector<EIC*>& eics)
{
    mzSlice bounds(0, 0, 0, 0);
    if (eics.empty() || !eics.front())
        return bounds;
    const EIC* first = eics.front();
    bounds.mzmin = first->mzmin;
    bounds.mzmax = first->mzmax;
    bounds.rtmin = first->rtmin;
    bounds.rtmax = first->rtmax;
    bounds.ionCount = first->maxIntensity;
    return bounds;
}

mzSlice samplesBounds(const std::vector<mzSample*>& samples)
{
    mzSlice bounds(0, 0, 0, 0);
    bool first = true;
    for (const mzSample* sample : samples) {
        if (!sample)
            continue;
        // The first sample seeds the bounds. Starting the minima from the zeros above would pin
        // them at 0 for samples whose ranges begin higher.
        if (first) {
            bounds.mzmin = sample->minMz;
            bounds.mzmax = sample->maxMz;
            bounds.rtmin = sample->minRt;
            bounds.rtmax = sample->maxRt;
            bounds.ionCount = sample->maxIntensity;
            first = false;
            continue;
        }
        bounds.rtmin = std::min(bounds.rtmin, sample->minRt);
        bounds.mzmin = std::min(bounds.mzmin, sample->minMz);
        bounds.rtmax = std::max(bounds.rtmax, sample->maxRt);
        bounds.mzmax = std::max(bounds.mzmax, sample->maxMz);
        bounds.ionCount = std::max(bounds.ionCount, sample->maxIntensity);
    }
    return bounds;
}

bool findPlotBounds(const std::vector<EIC*>& eics, float rtmin, float rtmax, PlotBounds& bounds)
{
    if (eics.empty() || (rtmin == 0 && rtmax == 0))
        return false;
    PlotBounds b;
    b.minX = rtmin;
    b.maxX = rtmax;
    float highest = 0;
    for (const EIC* eic : eics) {
        if (!eic)
            continue;
        for (std::size_t i = 0; i < eic->size(); ++i)
            if (eic->rt[i] >= rtmin && eic->rt[i] <= rtmax)
                highest = std::max(highest, eic->intensity[i]);
    }
    // The added 1 keeps minY and maxY apart when the window holds no signal, so the mapping still
    // works. A highest point of 1000 gives 1301, which leaves room above the peaks for the title.
    b.maxY = highest * 1.3f + 1;
    if (b.minX > b.maxX)
        std::swap(b.minX, b.maxX);
    bounds = b;
    return true;
}

float PlotMapping::rtToX(float rt) const
{
    // Equal bounds would divide by zero. With bounds of 5 to 10 on a width of 800, an rt of 7.5
    // maps to 400; callers skip points outside the window, since those would all land on the left
    // edge.
    if (bounds.minX == bounds.maxX || rt < bounds.minX || rt > bounds.maxX)
        return 0;
    return float((rt - bounds.minX) / (bounds.maxX - bounds.minX) * width);
}

float PlotMapping::xToRt(float x) const
{
    if (bounds.minX == bounds.maxX)
        return 0;
    return float(bounds.minX + x / width * (bounds.maxX - bounds.minX));
}

float PlotMapping::intensityToY(float intensity) const
{
    if (bounds.minY == bounds.maxY || intensity < bounds.minY || intensity > bounds.maxY)
        return 0;
    // Scene y grows downwards, hence the subtraction: with bounds of 0 to 1301 on a height of 400,
    // an intensity of 1000 lands at about 92.5 and 0 lands at 400.
    return float(height - (intensity - bounds.minY) / (bounds.maxY - bounds.minY) * height);
}

float PlotMapping::yToIntensity(float y) const
{
    if (bounds.minY == bounds.maxY)
        return 0;
    return float(bounds.minY + (height - y) / height * (bounds.maxY - bounds.minY));
}

float clampZoomFactor(float factor)
{
    return std::clamp(factor, minZoomFactor, maxZoomFactor);
}

float wheelZoomFactor(float factor, bool forward)
{
    return forward ? factor * 2 : factor * 0.5f;
}

RtWindow clampInto(RtWindow window, const mzSlice& range)
{
    if (window.rtmin < range.rtmin)
        window.rtmin = range.rtmin;
    if (window.rtmax > range.rtmax)
        window.rtmax = range.rtmax;
    return window;
}

DragAction dragAction(double startX, double endX, bool shiftAlone)
{
    if (shiftAlone)
        return DragAction::Integrate;
    // Truncation works towards zero in both directions, so moves of 9.9 and -9.9 both count as 9
    // and stay clicks, while exactly 10 zooms.
    const int d = int(endX - startX);
    if (std::abs(d) < 10)
        return DragAction::Click;
    return d > 0 ? DragAction::ZoomIn : DragAction::ZoomOut;
}

RtWindow zoomInWindow(float a, float b, const PeakGroup* selected)
{
    RtWindow window{std::min(a, b), std::max(a, b)};
    // A drag from 4 to 10 around a mean of 6 has its farther end 4 away and becomes 2 to 10. The
    // result is not clamped to any range.
    if (selected && selected->meanRt > window.rtmin && selected->meanRt < window.rtmax) {
        const float mean = selected->meanRt;
        const float h = std::max(std::fabs(mean - window.rtmin), std::fabs(mean - window.rtmax));
        window.rtmin = mean - h;
        window.rtmax = mean + h;
    }
    return window;
}

RtWindow zoomOutWindow(RtWindow window, const mzSlice& eicRange)
{
    // A window of 5 to 10 becomes 4 to 12.2 before it is cut to the range.
    window.rtmin *= 0.8f;
    window.rtmax *= 1.22f;
    return clampInto(window, eicRange);
}

RtWindow wheelWindow(RtWindow window, bool forward, const mzSlice& samplesRange)
{
    // Forward turns 5 to 10 into 6 to 8.33. A narrow window can cross over, as 9 to 10 gives 10.8
    // and 8.33, and the swap puts its ends back in order before the clamp.
    const float a = forward ? 1.2f : 0.9f;
    window.rtmin *= a;
    window.rtmax /= a;
    if (window.rtmin > window.rtmax)
        std::swap(window.rtmin, window.rtmax);
    return clampInto(window, samplesRange);
}

RtWindow groupWindow(RtWindow current, float groupMinRt, float groupMaxRt, float zoomFactor, bool autoZoom,
                     const mzSlice& range)
{
    if (autoZoom) {
        // The factor is a padding in minutes, so a larger one shows more: a group from 5 to 6 with
        // a factor of 0.5 gives 4 to 7.
        current.rtmin = groupMinRt - 2 * zoomFactor;
        current.rtmax = groupMaxRt + 2 * zoomFactor;
    }
    return clampInto(current, range);
}

RtWindow resetWindow(const std::vector<EIC*>& eics, bool hasSamples, const mzSlice& samplesRange)
{
    if (!eics.empty()) {
        const mzSlice bounds = eicBounds(eics);
        return {bounds.rtmin, bounds.rtmax};
    }
    if (hasSamples)
        return {samplesRange.rtmin, samplesRange.rtmax};
    return {};
}

int groupUnderPointer(const std::vector<PeakGroup>& groups, float rt, float intensity)
{
    int best = -1;
    // Starting at the limit with a strict comparison gives both rules at once: a score of 2 or
    // more is not taken, and the first of equal scores stays.
    float bestScore = 2.0f;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const float score = std::fabs(groups[i].meanRt - rt) + std::fabs(groups[i].maxIntensity - intensity);
        if (score < bestScore) {
            bestScore = score;
            best = int(i);
        }
    }
    return best;
}

int groupNearRt(const std::vector<PeakGroup>& groups, float rt)
{
    int best = -1;
    // `best < 0` has to be tested before the intensities, because it keeps -1 from being used as
    // an index.
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (std::fabs(groups[i].meanRt - rt) < 2 &&
            (best < 0 || groups[i].maxIntensity > groups[std::size_t(best)].maxIntensity))
            best = int(i);
    return best;
}

QString eicsText(const std::vector<EIC*>& eics, float rtmin, float rtmax)
{
    const QLocale c = QLocale::c();
    QString text;
    for (std::size_t i = 0; i < eics.size(); ++i) {
        const EIC* eic = eics[i];
        if (!eic || !eic->sample)
            continue;
        text += QString::fromStdString(eic->sample->sampleName) + QLatin1Char('\n');
        for (std::size_t j = 0; j < eic->size(); ++j) {
            if (eic->rt[j] < rtmin || eic->rt[j] > rtmax)
                continue;
            // A point without an m/z value is written with 0 rather than left out, so each line
            // keeps its four fields.
            const float mz = j < eic->mz.size() ? eic->mz[j] : 0;
            text += QStringLiteral("%1,%2,%3,%4\n")
                        .arg(qulonglong(i))
                        .arg(c.toString(eic->rt[j], 'f', 2), c.toString(eic->intensity[j], 'f', 4),
                             c.toString(mz, 'f', 3));
        }
    }
    return text;
}

}  // namespace eicview
