#pragma once

// The chromatogram view's rules as plain functions over its data: the bounds
// of the traces and samples, the plot bounds and the mapping between data and
// scene coordinates, the rt windows that zooming, dragging, the wheel and a
// group's zoom give, which group a pointer or an rt picks, and the text of the
// traces for the clipboard. The view (EicWidget) holds the state and calls
// these; nothing here needs a window.

#include <QString>

#include <vector>

#include "PeakGroup.h"
#include "mzSlice.h"

class EIC;
class mzSample;

namespace eicview {

// A retention-time window, in minutes
struct RtWindow {
    float rtmin = 0;
    float rtmax = 0;
};

// The m/z and rt range of the first EIC, ionCount its maxIntensity; all zero
// (no compound, empty id) without EICs
mzSlice eicBounds(const std::vector<EIC*>& eics);

// The union of the samples' m/z and rt ranges, ionCount the largest
// maxIntensity; all zero without samples
mzSlice samplesBounds(const std::vector<mzSample*>& samples);

// What a redraw plots: rt from minX to maxX, intensity from minY to maxY
struct PlotBounds {
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
};

// The bounds of the window [rtmin, rtmax] over the EICs: x the window (its
// ends in order), y from 0 to 1.3 times the highest point inside it plus 1.
// False, and `bounds` unchanged, without EICs or for the window 0 to 0.
bool findPlotBounds(const std::vector<EIC*>& eics, float rtmin, float rtmax, PlotBounds& bounds);

// Data to scene coordinates and back, on a scene of width × height. A value
// outside the bounds maps to 0 (the left or top edge); the inverse has no
// range check; degenerate bounds map everything to 0.
struct PlotMapping {
    PlotBounds bounds;
    double width = 0;
    double height = 0;

    float rtToX(float rt) const;
    float xToRt(float x) const;
    float intensityToY(float intensity) const;
    float yToIntensity(float y) const;
};

// The group zoom's factor lies in [0.1, 20]
constexpr float minZoomFactor = 0.1f;
constexpr float maxZoomFactor = 20.0f;
float clampZoomFactor(float factor);

// The wheel over a selected group doubles its zoom factor forward and halves it back
float wheelZoomFactor(float factor, bool forward);

// `window` with rtmin raised to range.rtmin and rtmax lowered to range.rtmax
RtWindow clampInto(RtWindow window, const mzSlice& range);

// What a left-button release does after a press at startX: Shift alone
// integrates whatever the distance; otherwise a move of less than 10 pixels
// is a click, rightwards zooms in, leftwards zooms out
enum class DragAction { Click, Integrate, ZoomIn, ZoomOut };
DragAction dragAction(double startX, double endX, bool shiftAlone);

// The window of a rightward drag from rt a to rt b (either order): when the
// selected group's meanRt lies strictly inside, the window is made symmetric
// around it, as wide as its farther end
RtWindow zoomInWindow(float a, float b, const PeakGroup* selected);

// A leftward drag widens the window (rtmin × 0.8, rtmax × 1.22), never
// beyond the first EIC's range
RtWindow zoomOutWindow(RtWindow window, const mzSlice& eicRange);

// The wheel without a selected group: forward narrows (rtmin × 1.2,
// rtmax / 1.2), back widens (× 0.9, / 0.9); ends in order; kept within the
// visible samples' range
RtWindow wheelWindow(RtWindow window, bool forward, const mzSlice& samplesRange);

// The window of a group shown with autoZoom: its rt range (that of its
// parent when it has one, as the caller passes) padded by 2 × the zoom
// factor on each side; without autoZoom the current window. Either way kept
// within `range`.
RtWindow groupWindow(RtWindow current, float groupMinRt, float groupMaxRt, float zoomFactor, bool autoZoom,
                     const mzSlice& range);

// The window of a zoom reset: the first EIC's range, else the visible
// samples' range when samples are loaded, else 0 to 0
RtWindow resetWindow(const std::vector<EIC*>& eics, bool hasSamples, const mzSlice& samplesRange);

// The group that a pointer at (rt, intensity) selects: the smallest
// |meanRt − rt| + |maxIntensity − intensity| below 2 (the first on ties);
// -1 when none
int groupUnderPointer(const std::vector<PeakGroup>& groups, float rt, float intensity);

// The most intense group whose meanRt lies within 2 minutes of rt (the first
// on ties); -1 when none
int groupNearRt(const std::vector<PeakGroup>& groups, float rt);

// The EICs as clipboard text: for each EIC with a sample, its sample name
// on a line, then "i,rt,intensity,mz" for each point inside [rtmin, rtmax]
// (i the EIC's index in `eics`; rt with 2, intensity with 4, m/z with 3
// decimals, in the C locale)
QString eicsText(const std::vector<EIC*>& eics, float rtmin, float rtmax);

}  // namespace eicview
