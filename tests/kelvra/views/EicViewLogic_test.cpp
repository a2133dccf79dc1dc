// The chromatogram view's rules without a window: bounds, the data-to-scene
// mapping, the rt windows of zooming, dragging and the wheel, which group a
// pointer or an rt picks, and the traces' clipboard text.
#include "EicViewLogic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EIC.h"
#include "mzSample.h"

using namespace eicview;

namespace {

// A trace over the given rt values and intensities, m/z 300.1 + index / 100
EIC trace(const std::vector<float>& rt, const std::vector<float>& intensity, mzSample* sample = nullptr)
{
    EIC e;
    e.rt = rt;
    e.intensity = intensity;
    // Point i gets 300.1 + 0.01 * i, so a row's m/z tells which point it came from: the third
    // point of a trace prints as 300.120.
    for (std::size_t i = 0; i < rt.size(); ++i)
        e.mz.push_back(300.1f + 0.01f * float(i));
    e.sample = sample;
    // front() and back() are undefined on an empty vector, and the clipboard test does build a
    // trace without points.
    e.rtmin = rt.empty() ? 0 : rt.front();
    e.rtmax = rt.empty() ? 0 : rt.back();
    // These bounds and the maximum are fixed and do not follow from the points, so a test that
    // reads them back knows that the trace's own fields were used and nothing was recalculated
    // from its points.
    e.mzmin = 300.0f;
    e.mzmax = 300.2f;
    e.maxIntensity = 1234;
    return e;
}

PeakGroup group(float meanRt, float maxIntensity)
{
    PeakGroup g;
    g.meanRt = meanRt;
    g.maxIntensity = maxIntensity;
    return g;
}

// The m/z bounds stay 0, because the rt window functions under test are checked on rt alone.
mzSlice range(float rtmin, float rtmax)
{
    return mzSlice(0, 0, rtmin, rtmax);
}

}  // namespace

TEST(EicViewLogic, BoundsOfTheFirstTraceAndOfAllSamples)
{
    EXPECT_EQ(eicBounds({}).rtmax, 0);
    EIC first = trace({2, 3, 4}, {1, 2, 3});
    // The second trace is wider on both sides (1 to 9). A union of the traces would give 1 and 9,
    // so the expected 2 and 4 prove that the first trace alone counts.
    EIC second = trace({1, 9}, {5, 5});
    const mzSlice b = eicBounds({&first, &second});
    EXPECT_EQ(b.rtmin, 2);
    EXPECT_EQ(b.rtmax, 4);
    EXPECT_EQ(b.mzmin, 300.0f);
    EXPECT_EQ(b.mzmax, 300.2f);
    EXPECT_EQ(b.ionCount, 1234);

    mzSample s1, s2;
    // The extremes are split between the two samples: s1 has the latest rt (50) and the lowest m/z
    // (100), s2 the rest. Neither sample alone gives the expected bounds, so both must be merged.
    s1.minRt = 5, s1.maxRt = 50, s1.minMz = 100, s1.maxMz = 900, s1.maxIntensity = 10;
    s2.minRt = 3, s2.maxRt = 40, s2.minMz = 150, s2.maxMz = 1000, s2.maxIntensity = 20;
    const mzSlice all = samplesBounds({&s1, &s2});
    EXPECT_EQ(all.rtmin, 3);
    EXPECT_EQ(all.rtmax, 50);
    EXPECT_EQ(all.mzmin, 100);
    EXPECT_EQ(all.mzmax, 1000);
    EXPECT_EQ(all.ionCount, 20);
    const mzSlice none = samplesBounds({});
    EXPECT_EQ(none.rtmin, 0);
    EXPECT_EQ(none.rtmax, 0);
}

TEST(EicViewLogic, PlotBoundsTakeTheHighestPointInsideTheWindow)
{
    EIC a = trace({1, 2, 3, 4, 5}, {10, 50, 20, 90, 5});
    EIC b = trace({1, 2, 3, 4, 5}, {0, 60, 0, 0, 0});
    const std::vector<EIC*> eics = {&a, &b};
    // The expected maxY is 1.3 times the highest point in the window, plus 1: 90 gives 118, and a
    // window without points still gets a height of 1. With swapped ends the x bounds are put in
    // order, yet no point counts, so maxY is 1 there too.
    const struct {
        const char* what;
        float rtmin, rtmax;
        bool drawn;
        float minX, maxX, maxY;
    } cases[] = {
        {"whole trace", 1, 5, true, 1, 5, 90 * 1.3f + 1},
        {"points on the bounds count", 2, 3, true, 2, 3, 60 * 1.3f + 1},
        {"no point inside", 5.5f, 9, true, 5.5f, 9, 1},
        {"ends swapped", 3, 2, true, 2, 3, 1},
        {"the window 0 to 0", 0, 0, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Four distinct start values make it visible whether a refused window leaves the caller's
        // bounds untouched.
        PlotBounds bounds{7, 8, 9, 10};
        ASSERT_EQ(findPlotBounds(eics, c.rtmin, c.rtmax, bounds), c.drawn);
        if (!c.drawn) {
            EXPECT_EQ(bounds.minX, 7);  // kept
            EXPECT_EQ(bounds.maxY, 10);
            continue;
        }
        EXPECT_EQ(bounds.minX, c.minX);
        EXPECT_EQ(bounds.maxX, c.maxX);
        EXPECT_EQ(bounds.minY, 0);
        EXPECT_FLOAT_EQ(bounds.maxY, c.maxY);
    }
    PlotBounds bounds;
    EXPECT_FALSE(findPlotBounds({}, 1, 5, bounds));
}

TEST(EicViewLogic, MappingGoesToTheSceneAndBackWithOutsideValuesOnTheEdges)
{
    // The bounds are rt 10 to 20 and intensity 0 to 1000 on a scene of 500 by 200. The y axis
    // points down: intensity 250 lies at 200 - 0.25 * 200 = 150.
    const PlotMapping m{{10, 20, 0, 1000}, 500, 200};
    EXPECT_FLOAT_EQ(m.rtToX(10), 0);
    EXPECT_FLOAT_EQ(m.rtToX(15), 250);
    EXPECT_FLOAT_EQ(m.rtToX(20), 500);
    EXPECT_FLOAT_EQ(m.intensityToY(0), 200);
    EXPECT_FLOAT_EQ(m.intensityToY(250), 150);
    EXPECT_FLOAT_EQ(m.intensityToY(1000), 0);
    for (float rt : {10.0f, 12.5f, 19.9f})
        EXPECT_NEAR(m.xToRt(m.rtToX(rt)), rt, 1e-4);
    for (float y : {0.0f, 37.0f, 200.0f})
        EXPECT_NEAR(m.intensityToY(m.yToIntensity(y)), y, 1e-3);
    // Outside the bounds: the left or top edge; the inverse is not checked
    EXPECT_EQ(m.rtToX(9.99f), 0);
    // An rt past the right end also lands on x 0, not on 500, and a negative intensity lands on
    // the top edge, not on the bottom. Callers can't tell from the result on which side a value
    // fell out.
    EXPECT_EQ(m.rtToX(25), 0);
    EXPECT_EQ(m.intensityToY(1001), 0);
    EXPECT_EQ(m.intensityToY(-1), 0);
    // The inverse extrapolates: 10 + 1000 / 500 * 10 = 30, and y 400 lies one scene height below
    // the zero line, which gives -1000.
    EXPECT_FLOAT_EQ(m.xToRt(1000), 30);
    EXPECT_FLOAT_EQ(m.yToIntensity(400), -1000);
    // Degenerate bounds
    const PlotMapping flat{{10, 10, 5, 5}, 500, 200};
    EXPECT_EQ(flat.rtToX(10), 0);
    EXPECT_EQ(flat.xToRt(100), 0);
    EXPECT_EQ(flat.intensityToY(5), 0);
    EXPECT_EQ(flat.yToIntensity(100), 0);
}

TEST(EicViewLogic, ZoomFactorsStayWithinTheirLimits)
{
    // The limits are 0.1 and 20, both inclusive, and a negative factor ends at the lower one.
    const struct {
        float in, out;
    } cases[] = {{0.05f, 0.1f}, {0.1f, 0.1f}, {0.5f, 0.5f}, {20, 20}, {100, 20}, {-3, 0.1f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(clampZoomFactor(c.in), c.out) << c.in;
    EXPECT_FLOAT_EQ(wheelZoomFactor(0.5f, true), 1.0f);
    EXPECT_FLOAT_EQ(wheelZoomFactor(0.5f, false), 0.25f);
    // The key "+" at the lower limit stays there
    EXPECT_FLOAT_EQ(clampZoomFactor(clampZoomFactor(0.1f) * 0.9f), 0.1f);
}

TEST(EicViewLogic, AReleaseIntegratesZoomsOrIsAClick)
{
    // The limit between click and drag is 10 units of x in either direction: 109.9 and 90.5 are
    // still clicks, 110 and 90 already zoom. Shift alone is decided before the distance, so even a
    // drag of length 0 integrates.
    const struct {
        double from, to;
        bool shiftAlone;
        DragAction action;
    } cases[] = {
        {100, 105, false, DragAction::Click},   {100, 109.9, false, DragAction::Click},
        {100, 110, false, DragAction::ZoomIn},  {100, 90.5, false, DragAction::Click},
        {100, 90, false, DragAction::ZoomOut},  {100, 400, false, DragAction::ZoomIn},
        {400, 100, false, DragAction::ZoomOut}, {100, 100, true, DragAction::Integrate},
        {100, 300, true, DragAction::Integrate}, {300, 100, true, DragAction::Integrate},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dragAction(c.from, c.to, c.shiftAlone), c.action) << c.from << " to " << c.to;
}

TEST(EicViewLogic, ARightwardDragCentresOnTheSelectedGroupInside)
{
    // For the drag from 10 to 16 the group at 12 is 4 away from the farther end, so the window
    // becomes 12 - 4 to 12 + 4, that is 8 to 16. A group exactly on an end does not count as
    // inside.
    const PeakGroup inside = group(12, 100), onEdge = group(10, 100), outside = group(30, 100);
    const struct {
        const char* what;
        float a, b;
        const PeakGroup* selected;
        float rtmin, rtmax;
    } cases[] = {
        {"no selection", 10, 16, nullptr, 10, 16},
        {"ends in either order", 16, 10, nullptr, 10, 16},
        {"group inside: symmetric around it", 10, 16, &inside, 8, 16},
        {"group on an end: as dragged", 10, 16, &onEdge, 10, 16},
        {"group outside: as dragged", 10, 16, &outside, 10, 16},
    };
    for (const auto& c : cases) {
        const RtWindow w = zoomInWindow(c.a, c.b, c.selected);
        EXPECT_FLOAT_EQ(w.rtmin, c.rtmin) << c.what;
        EXPECT_FLOAT_EQ(w.rtmax, c.rtmax) << c.what;
    }
}

TEST(EicViewLogic, LeftwardDragsAndTheWheelWidenWithinTheirRanges)
{
    RtWindow w = zoomOutWindow({40, 50}, range(20, 70));
    EXPECT_FLOAT_EQ(w.rtmin, 32);
    EXPECT_FLOAT_EQ(w.rtmax, 61);
    // Repeated drags run into the allowed range and stop exactly on its ends.
    for (int i = 0; i < 5; ++i)
        w = zoomOutWindow(w, range(20, 70));
    EXPECT_FLOAT_EQ(w.rtmin, 20);
    EXPECT_FLOAT_EQ(w.rtmax, 70);

    // Turning in multiplies the start by 1.2 and divides the end by 1.2 (40 to 48, 60 to 50).
    // Turning out uses 0.9 instead (40 to 36). The two are not inverses, so one step in and one
    // step out don't restore the window.
    w = wheelWindow({40, 60}, true, range(0, 100));
    EXPECT_FLOAT_EQ(w.rtmin, 48);
    EXPECT_FLOAT_EQ(w.rtmax, 50);
    w = wheelWindow({40, 60}, false, range(0, 100));
    EXPECT_FLOAT_EQ(w.rtmin, 36);
    EXPECT_FLOAT_EQ(w.rtmax, 60 / 0.9f);
    // Narrowed past each other, the ends swap
    w = wheelWindow({50, 55}, true, range(0, 100));
    EXPECT_FLOAT_EQ(w.rtmin, 55 / 1.2f);
    EXPECT_FLOAT_EQ(w.rtmax, 60);
    // Widening never leaves the samples' range
    w = {40, 60};
    for (int i = 0; i < 20; ++i)
        w = wheelWindow(w, false, range(30, 75));
    EXPECT_FLOAT_EQ(w.rtmin, 30);
    EXPECT_FLOAT_EQ(w.rtmax, 75);
}

TEST(EicViewLogic, AGroupsWindowIsItsRangePaddedByTheZoomFactor)
{
    // The group runs from 42 to 45. A factor of 0.5 pads it by 1 on both sides, a factor of 2 by
    // 4, and a factor of 20 by 40, which the range then cuts to 10 to 60. With the range 0 to 0
    // the end drops to 0 while the start stays at 41, so the window is inverted.
    const struct {
        const char* what;
        RtWindow current;
        float zoom;
        bool autoZoom;
        mzSlice range;
        float rtmin, rtmax;
    } cases[] = {
        {"padded by twice the factor", {1, 90}, 0.5f, true, range(0, 100), 41, 46},
        {"a wider factor", {1, 90}, 2, true, range(0, 100), 38, 49},
        {"kept within the range", {1, 90}, 20, true, range(10, 60), 10, 60},
        {"without autoZoom the current window", {30, 50}, 0.5f, false, range(0, 100), 30, 50},
        {"without autoZoom still clamped", {5, 95}, 0.5f, false, range(10, 60), 10, 60},
        {"an empty range closes the window", {1, 90}, 0.5f, true, range(0, 0), 41, 0},
    };
    for (const auto& c : cases) {
        const RtWindow w = groupWindow(c.current, 42, 45, c.zoom, c.autoZoom, c.range);
        EXPECT_FLOAT_EQ(w.rtmin, c.rtmin) << c.what;
        EXPECT_FLOAT_EQ(w.rtmax, c.rtmax) << c.what;
    }
}

TEST(EicViewLogic, AResetShowsTheFirstTraceElseTheSamples)
{
    EIC first = trace({2.5f, 3, 80}, {1, 2, 3});
    RtWindow w = resetWindow({&first}, true, range(1, 90));
    EXPECT_EQ(w.rtmin, 2.5f);
    EXPECT_EQ(w.rtmax, 80);
    w = resetWindow({}, true, range(1, 90));
    EXPECT_EQ(w.rtmin, 1);
    EXPECT_EQ(w.rtmax, 90);
    // With the flag false and no traces the result is the window 0 to 0, which findPlotBounds
    // refuses to draw.
    w = resetWindow({}, false, range(1, 90));
    EXPECT_EQ(w.rtmin, 0);
    EXPECT_EQ(w.rtmax, 0);
}

TEST(EicViewLogic, PointerAndRtPickTheNearestOrStrongestGroup)
{
    const std::vector<PeakGroup> groups = {group(10, 1.0f), group(10.5f, 1.2f), group(11, 500), group(11.5f, 500),
                                           group(20, 900)};
    // The score is the rt distance plus the intensity distance, in raw units. At 10.4 and 1.2 the
    // second group scores 0.1 + 0 and the first 0.4 + 0.2. Between strong groups the intensity
    // term dominates: 2 counts off is already a miss.
    const struct {
        float rt, intensity;
        int picked;
    } pointer[] = {
        {10.1f, 1.0f, 0},  // score 0.1
        {10.4f, 1.2f, 1},  // score 0.1 against 0.6
        {11.25f, 500, 2},  // a tie of 0.25: the first
        {15, 1.0f, -1},    // nothing below 2
        {20, 899, 4},
        {20, 898, -1},  // exactly 2 is not below it
    };
    for (const auto& p : pointer)
        EXPECT_EQ(groupUnderPointer(groups, p.rt, p.intensity), p.picked) << p.rt << " " << p.intensity;
    EXPECT_EQ(groupUnderPointer({}, 1, 1), -1);

    // Here the strongest group less than 2 minutes away wins, not the nearest: 12.5 is closer to
    // 11.5, but the two groups of 500 tie and the first is taken. At 13.4 the group at 11 is 2.4
    // away and drops out.
    const struct {
        float rt;
        int picked;
    } near[] = {{10, 2}, {12.5f, 2}, {13.4f, 3}, {13.6f, -1}, {18.5f, 4}, {22.1f, -1}, {16, -1}};
    for (const auto& n : near)
        EXPECT_EQ(groupNearRt(groups, n.rt), n.picked) << n.rt;
}

TEST(EicViewLogic, ClipboardTextHasEachSampleAndItsPointsInTheWindow)
{
    mzSample ko, wt;
    ko.sampleName = "ko15";
    wt.sampleName = "wt15";
    // The points at 41.994 and 42.6 lie outside the window, while those exactly on its ends, 42.0
    // and 42.5, are written.
    EIC a = trace({41.994f, 42.0f, 42.125f, 42.5f, 42.6f}, {10, 100.03125f, 7.5f, 2, 1}, &ko);
    // A trace without a sample writes nothing, but it still uses up an index, which is why the
    // rows of wt15 start with 2 and not with 1.
    EIC noSample = trace({42.1f}, {3});
    EIC b = trace({42.2f}, {123456.78f}, &wt);
    b.mz = {453.2f};
    // A trace without points still writes its sample's name, hence the second wt15 line at the
    // end.
    EIC empty = trace({}, {}, &wt);
    // Exact ties (42.125, 100.03125, 123456.78125) round away from zero
    const QString text = eicsText({&a, &noSample, &b, &empty}, 42.0f, 42.5f);
    EXPECT_EQ(text.toStdString(),
              "ko15\n"
              "0,42.00,100.0313,300.110\n"
              "0,42.13,7.5000,300.120\n"
              "0,42.50,2.0000,300.130\n"
              "wt15\n"
              "2,42.20,123456.7813,453.200\n"
              "wt15\n");
    // A trace without m/z values writes 0
    EIC noMz = trace({42.1f}, {3}, &ko);
    noMz.mz.clear();
    EXPECT_EQ(eicsText({&noMz}, 42, 43).toStdString(), "ko15\n0,42.10,3.0000,0.000\n");
    EXPECT_TRUE(eicsText({}, 0, 100).isEmpty());
}
