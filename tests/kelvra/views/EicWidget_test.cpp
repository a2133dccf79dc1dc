// The chromatogram view with real faahKO runs and our own synthetic runs:
// when it extracts again and when it only redraws, its coordinate mapping,
// the items of a redraw, mouse, wheel and keys, and its exports.
#include "EicWidget.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGraphicsScene>
#include <QMenu>
#include <QTextBrowser>
#include <QTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QUrlQuery>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>

#include "Axes.h"
#include "BarPlot.h"
#include "Classifier.h"
#include "EIC.h"
#include "EicFixture.h"
#include "Compound.h"
#include "EicLine.h"
#include "EicPoint.h"
#include "BrowserCatcher.h"
#include "GuiTest.h"
#include "History.h"
#include "NotesWidget.h"
#include "UserNote.h"
#include "Note.h"
#include "TableDockWidget.h"

using eictest::faahSlice;
using eictest::windowWith;

namespace {

// Three runs give three EICs for a slice, which is where the counts of 3 in these tests come from.
const std::vector<std::string> threeRuns = {"ko15.CDF", "ko16.CDF", "wt15.CDF"};

// T needs its own Type value, since qgraphicsitem_cast compares types by that number. The items
// come in stacking order, lowest first. The pointers still belong to the scene, so collect them
// again after a redraw instead of keeping them.
template <typename T>
std::vector<T*> itemsOf(QGraphicsScene* scene)
{
    std::vector<T*> found;
    for (QGraphicsItem* item : scene->items(Qt::AscendingOrder))
        if (auto* typed = qgraphicsitem_cast<T*>(item))
            found.push_back(typed);
    return found;
}

void sendWheel(QWidget* viewport, int delta)
{
    // The event goes to the middle of the viewport. A delta of 120 is one notch of a usual wheel,
    // positive for turning away from the user. sendEvent delivers directly, so the view has
    // handled the turn when this returns.
    const QPointF pos(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent event(pos, viewport->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
}

}  // namespace

TEST(EicWidget, ExtractsAgainOnlyWhenTheMzWindowSrmIdOrCompoundChanges)
{
    auto window = windowWith(threeRuns);
    EicWidget* view = window->eicWidget;
    view->setMzSlice(faahSlice());
    ASSERT_EQ(view->getEICs().size(), 3u);
    // The count is read after the first slice, so that the cases measure differences and do not
    // depend on how often the view extracted before.
    const int start = view->recomputeCount();

    mzSlice otherRt = faahSlice();
    otherRt.rtmin = 45;
    otherRt.rtmax = 60;
    mzSlice otherMz = faahSlice();
    otherMz.mzmax = 453.5f;
    // The cases run in this order on one view, and each starts from the state the previous one
    // left. "New m/z window" counts as a change because the cases before it kept 453.0 to 453.4.
    const struct {
        const char* what;
        std::function<void()> change;
        int recomputes;
    } cases[] = {
        {"same window, new rt", [&] { view->setMzSlice(otherRt); }, 0},
        {"rt window only", [&] { view->setRtWindow(50, 55); }, 0},
        {"same window through setMzRtWindow", [&] { view->setMzRtWindow(453.0f, 453.4f, 42, 70); }, 0},
        {"new m/z window", [&] { view->setMzSlice(otherMz); }, 1},
        {"srm id", [&] { view->setSrmId("transition 1"); }, 1},
        {"forced", [&] { view->replotForced(); }, 1},
    };
    int expected = start;
    // The expected count adds up over the cases, so one surplus extraction also makes the cases
    // after it fail.
    for (const auto& c : cases) {
        c.change();
        expected += c.recomputes;
        EXPECT_EQ(view->recomputeCount(), expected) << c.what;
    }
    // setRtWindow sets the window and draws nothing
    view->setMzSlice(faahSlice());
    view->setRtWindow(50, 55);
    EXPECT_EQ(view->getMzSlice().rtmin, 50.0f);
    EXPECT_EQ(view->getMzSlice().rtmax, 55.0f);
}

TEST(EicWidget, EveryRedrawIsRecordedInTheHistory)
{
    auto window = windowWith(threeRuns);
    EicWidget* view = window->eicWidget;
    view->setMzSlice(faahSlice());
    // back() on an empty list is undefined, so the test has to stop here if nothing was recorded.
    ASSERT_FALSE(window->history.slices.isEmpty());
    const mzSlice last = window->history.slices.back();
    EXPECT_EQ(last.mzmin, 453.0f);
    EXPECT_EQ(last.rtmin, 41.7f);
}

TEST(EicWidget, MapsDataToSceneAndBackWithOutOfRangeValuesOnTheEdges)
{
    auto window = windowWith(threeRuns);
    EicWidget* view = window->eicWidget;
    view->setMzSlice(faahSlice());
    // This rectangle is in data units, rt by intensity. Its top is intensity 0 and its bottom the
    // highest intensity, upside down compared with the scene, where intensity 0 lies at the lower
    // edge.
    const QRectF bounds = view->plotBounds();
    const QRectF rect = view->scene()->sceneRect();
    ASSERT_GT(bounds.width(), 0);
    ASSERT_GT(bounds.height(), 0);
    EXPECT_FLOAT_EQ(float(bounds.left()), 41.7f);
    EXPECT_FLOAT_EQ(float(bounds.right()), 75.0f);
    EXPECT_EQ(bounds.top(), 0.0);

    const float minX = float(bounds.left()), maxX = float(bounds.right()), maxY = float(bounds.bottom());
    // An rt one minute past either end maps to x 0, the right end included. This is the same rule
    // that the PlotMapping test checks without a window.
    const struct {
        float rt;
        float x;
    } xs[] = {{minX, 0}, {maxX, float(rect.width())}, {minX - 1, 0}, {maxX + 1, 0}};
    for (const auto& c : xs)
        EXPECT_NEAR(view->rtToX(c.rt), c.x, 1e-3) << c.rt;
    const struct {
        float intensity;
        float y;
    } ys[] = {{0, float(rect.height())}, {maxY, 0}, {maxY * 2, 0}, {-1, 0}};
    for (const auto& c : ys)
        EXPECT_NEAR(view->intensityToY(c.intensity), c.y, 1e-2) << c.intensity;
    for (float rt : {45.0f, 60.5f})
        EXPECT_NEAR(view->xToRt(view->rtToX(rt)), rt, 1e-3);
    // The tolerance is in counts and wider than the one for rt, because a tiny rounding step in y
    // stands for a much larger step in intensity.
    for (float intensity : {100.0f, 20000.0f})
        EXPECT_NEAR(view->yToIntensity(view->intensityToY(intensity)), intensity, 0.5);
    // No inverse check on the range: x beyond the scene maps beyond the window
    EXPECT_GT(view->xToRt(float(rect.width()) * 2), maxX);
}

TEST(EicWidget, ARedrawBuildsTracesMarkersAxesAndTitleWithTheirZValues)
{
    auto window = windowWith(threeRuns);
    EicWidget* view = window->eicWidget;
    view->setMzSlice(faahSlice());
    QGraphicsScene* scene = view->scene();
    const std::vector<PeakGroup>& groups = view->getPeakGroups();
    ASSERT_FALSE(groups.empty());
    // The view keeps at most 51 groups of a slice; KeepsTheFiftyOneStrongestGroupsOfASlice checks
    // which ones.
    EXPECT_LE(groups.size(), 51u);

    // No selection: every trace at z 0, the EICs ordered by their maximum
    const auto lines = itemsOf<EicLine>(scene);
    EXPECT_EQ(lines.size(), 3u);
    for (const EicLine* line : lines) {
        EXPECT_EQ(line->zValue(), 0);
        EXPECT_TRUE(line->fillPath);
    }
    const auto& eics = view->getEICs();
    // The comparator decides the direction. Code that pairs EICs with samples must go through
    // eic->sample, because the position follows the intensity and not the order of loading.
    EXPECT_TRUE(std::is_sorted(eics.begin(), eics.end(), EIC::compMaxIntensity));
    const auto axes = itemsOf<Axes>(scene);
    ASSERT_EQ(axes.size(), 2u);
    // The sum is 1 when one axis has type 0 and the other type 1, whichever of them was added
    // first.
    EXPECT_EQ(axes[0]->axisType() + axes[1]->axisType(), 1);
    // One marker is expected for a peak inside the rt window, ends included, and none for a peak
    // outside it, even if its group has other peaks inside.
    std::size_t peaksInWindow = 0;
    for (const PeakGroup& g : groups)
        for (const Peak& p : g.peaks)
            peaksInWindow += (p.rt >= 41.7f && p.rt <= 75.0f) ? 1 : 0;
    EXPECT_EQ(itemsOf<EicPoint>(scene).size(), peaksInWindow);
    int titles = 0;
    for (QGraphicsItem* item : scene->items())
        if (auto* text = qgraphicsitem_cast<QGraphicsTextItem*>(item))
            titles += text->toPlainText().contains(QLatin1String("m/z: 453.0000-453.4000")) ? 1 : 0;
    EXPECT_EQ(titles, 1);

    // With the strongest group selected: its markers and the traces take the rank of their sample's peak
    PeakGroup* selected = &view->getPeakGroups().front();
    view->replot(selected);
    EXPECT_EQ(view->getSelectedGroup(), selected);
    // Selecting the group has put its peaks in falling order of intensity, so a peak's index is
    // its rank. Writing i + 1 < size avoids the wrap of size() - 1 for an empty group.
    for (std::size_t i = 0; i + 1 < selected->peaks.size(); ++i)
        EXPECT_GE(selected->peaks[i].peakIntensity, selected->peaks[i + 1].peakIntensity);
    int ranked = 0;
    for (const EicPoint* point : itemsOf<EicPoint>(scene)) {
        if (point->group != selected)
            continue;
        // The search compares addresses, not values: a marker has to refer to the peak inside the
        // group itself, since a copy would be missed and the test would stop.
        const auto at = std::find_if(selected->peaks.begin(), selected->peaks.end(),
                                     [&](const Peak& p) { return &p == point->peak; });
        ASSERT_NE(at, selected->peaks.end());
        EXPECT_EQ(point->zValue(), double(at - selected->peaks.begin()));
        ++ranked;
    }
    EXPECT_EQ(ranked, int(selected->peaks.size()));
    for (const EicLine* line : itemsOf<EicLine>(scene)) {
        // The trace gets the rank of its own sample's peak: 0 for the strongest, 1 for the next. A
        // sample without a peak in the group falls back to 0 and so shares the lowest layer with
        // the strongest.
        const auto at = std::find_if(selected->peaks.begin(), selected->peaks.end(),
                                     [&](const Peak& p) { return p.sample == line->eic->sample; });
        const double rank = at == selected->peaks.end() ? 0 : double(at - selected->peaks.begin());
        EXPECT_EQ(line->zValue(), rank);
    }
}

TEST(EicWidget, TicTracesAreCachedWhileTheNumberOfVisibleSamplesStays)
{
    auto window = windowWith(threeRuns);
    EicWidget* view = window->eicWidget;
    view->setMzSlice(faahSlice());
    view->showTicLine(true);
    view->replot(nullptr);
    // TIC traces are EicLine items like the EICs, and the dotted pen is what tells them apart
    // here.
    auto ticLines = [&] {
        std::vector<EIC*> tics;
        for (EicLine* line : itemsOf<EicLine>(view->scene()))
            if (line->pen.style() == Qt::DotLine)
                tics.push_back(line->eic);
        return tics;
    };
    const std::vector<EIC*> first = ticLines();
    ASSERT_EQ(first.size(), 3u);
    view->replot(nullptr);
    // Equal vectors of pointers mean the very same EIC objects in the same order, so the second
    // redraw reused them instead of building new ones.
    EXPECT_EQ(ticLines(), first);
    window->samples[2]->isSelected = false;
    view->replot(nullptr);
    EXPECT_EQ(ticLines().size(), 2u);
}

TEST(EicWidget, TicTracesFollowWhichSamplesAreVisible)
{
    auto window = windowWith(threeRuns);
    EicWidget* view = window->eicWidget;
    view->setMzSlice(faahSlice());
    view->showTicLine(true);
    window->samples[2]->isSelected = false;
    view->replot(nullptr);
    auto ticSamples = [&] {
        std::vector<const mzSample*> shown;
        for (EicLine* line : itemsOf<EicLine>(view->scene()))
            if (line->pen.style() == Qt::DotLine && line->eic)
                shown.push_back(line->eic->sample);
        // Sorting by address makes the comparison independent of the order in which the scene
        // stacks the traces.
        std::sort(shown.begin(), shown.end());
        return shown;
    };
    auto sorted = [](std::vector<const mzSample*> samples) {
        std::sort(samples.begin(), samples.end());
        return samples;
    };
    EXPECT_EQ(ticSamples(), sorted({window->samples[0], window->samples[1]}));

    // As many samples as before, but another one of them
    window->samples[1]->isSelected = false;
    window->samples[2]->isSelected = true;
    view->replot(nullptr);
    EXPECT_EQ(ticSamples(), sorted({window->samples[0], window->samples[2]}));
}

TEST(EicWidget, AFocusLineAndAFitLineAndABaseline)
{
    auto window = windowWith(threeRuns);
    EicWidget* view = window->eicWidget;
    view->setMzSlice(faahSlice());
    view->setFocusLine(50);
    ASSERT_NE(view->focusLine(), nullptr);
    EXPECT_EQ(view->focusLine()->scene(), view->scene());
    EXPECT_NEAR(view->focusLine()->line().x1(), view->rtToX(50), 1e-3);
    view->replot(nullptr);  // kept across the clear and drawn again
    EXPECT_EQ(view->focusLine()->scene(), view->scene());

    // The line count is taken just before, because addFitLine adds to the current scene without a
    // redraw.
    const std::size_t before = itemsOf<EicLine>(view->scene()).size();
    view->addFitLine(&view->getPeakGroups().front());
    EXPECT_GT(itemsOf<EicLine>(view->scene()).size(), before);

    view->showBaseLine(true);
    view->replot(nullptr);
    // Three EICs and three baselines make six. The fit line added above is not among them, so a
    // redraw removes it and whoever wants it must add it again.
    EXPECT_EQ(itemsOf<EicLine>(view->scene()).size(), 6u);
}

TEST(EicWidget, AGroupFromElsewhereIsCopiedAndOutlivesItsOwner)
{
    auto window = windowWith(threeRuns);
    EicWidget* view = window->eicWidget;
    view->setMzSlice(faahSlice());
    // A deep copy of the groups stands in for a table that owns them. It is held by pointer so
    // that the test can destroy it midway.
    auto foreign = std::make_unique<std::vector<PeakGroup>>(view->getPeakGroups());
    for (PeakGroup& g : *foreign)
        for (Peak& p : g.peaks)
            p.eic = reinterpret_cast<EIC*>(0x10);  // someone else's EICs
    PeakGroup* theirs = &foreign->front();

    view->setSelectedGroup(theirs);
    PeakGroup* ours = view->getSelectedGroup();
    ASSERT_NE(ours, nullptr);
    EXPECT_NE(ours, theirs);
    // The copy has the same contents at another address, and its peaks have lost their EIC
    // pointers, because those belong to somebody else and may vanish at any time.
    EXPECT_EQ(ours->meanRt, theirs->meanRt);
    for (const Peak& p : ours->peaks)
        EXPECT_EQ(p.eic, nullptr);

    view->setPeakGroup(theirs);
    ASSERT_GE(foreign->size(), 2u);
    view->setSelectedGroup(&(*foreign)[1]);  // a second copy; the first one's markers stay drawn
    for (const EicPoint* point : itemsOf<EicPoint>(view->scene())) {
        ASSERT_NE(point->group, nullptr);
        // The marker's peak has to lie inside the peak array of the marker's own group. A pointer
        // into the table's group or into a replaced copy would fall outside this range.
        const Peak* first = point->group->peaks.data();
        EXPECT_TRUE(point->peak >= first && point->peak < first + point->group->peaks.size());
    }
    // The image is never looked at. It gives the painter a target, and the painter has to end
    // before the image goes out of scope.
    QImage image(view->size(), QImage::Format_ARGB32);
    QPainter painter(&image);
    view->scene()->render(&painter);  // every marker reads its peak
    painter.end();
    // From here on theirs dangles. The redraw after it must get by with the view's own copy.
    foreign.reset();  // the table goes away
    view->replot();
    EXPECT_NE(view->getSelectedGroup(), nullptr);
    view->showPeakArea(&view->getSelectedGroup()->peaks.front());  // no EIC: nothing drawn, no crash

    // A rebuild drops the selection; what the view keeps has no EICs any more
    view->replotForced();
    EXPECT_EQ(view->getSelectedGroup(), nullptr);
}

TEST(EicWidget, ShiftDragIntegratesARegionIntoAGroup)
{
    auto window = windowWith(threeRuns);
    EicWidget* view = window->eicWidget;
    view->setMzSlice(faahSlice());
    QWidget* viewport = view->viewport();
    // Converting to int drops the fraction of a pixel, so the region starts a little before 41.8.
    // The checks below therefore turn x0 and x1 back into rt instead of comparing with 41.8 and
    // 42.6.
    const int x0 = int(view->rtToX(41.8f)), x1 = int(view->rtToX(42.6f));
    QApplication::clipboard()->clear();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::ShiftModifier, QPoint(x0, 200));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::ShiftModifier, QPoint(x1, 200));

    const PeakGroup& integrated = view->integratedGroup();
    // The selection is the view's own integrated group itself, not a copy. The reference above
    // stays usable after the rebuild further down and then shows the group's new state.
    EXPECT_EQ(view->getSelectedGroup(), &integrated);
    ASSERT_EQ(integrated.peaks.size(), 3u);
    for (const Peak& p : integrated.peaks) {
        EXPECT_GE(p.rt, view->xToRt(float(x0)));
        EXPECT_LE(p.rt, view->xToRt(float(x1)));
        EXPECT_GT(p.peakArea, 0);
    }
    EXPECT_FALSE(QApplication::clipboard()->text().isEmpty());
    EXPECT_EQ(window->bookmarkedPeaks->groupCount(), 1);
    EXPECT_NEAR(view->getMzSlice().rtmin, 41.7f, 1e-4);  // no zoom
    // Right after the integration the peaks point at traces of the current extraction. Those
    // pointers must be cleared when the traces are replaced, which the end of the test checks.
    for (const Peak& p : integrated.peaks)
        EXPECT_NE(std::find(view->getEICs().begin(), view->getEICs().end(), p.eic), view->getEICs().end());

    // The group outlives the EICs of this extraction: its peaks let go of them
    view->replotForced();
    ASSERT_EQ(integrated.peaks.size(), 3u);
    for (const Peak& p : integrated.peaks)
        EXPECT_EQ(p.eic, nullptr);
}

TEST(EicWidget, ARegionWhoseTopIsTheTracesFirstPointIsIntegrated)
{
    auto window = windowWith(threeRuns);
    EicWidget* view = window->eicWidget;
    view->setMzSlice(faahSlice());
    // A trace whose first point carries signal, and the run of points after
    // it that stay at or below it: a region over them has its top first
    const EIC* eic = nullptr;
    // The loop has no break, so the last suitable trace is used. More than three points are
    // required because the run below may reach index 3.
    for (const EIC* e : view->getEICs())
        if (e->size() > 3 && e->intensity[0] > 0)
            eic = e;
    ASSERT_NE(eic, nullptr);
    std::size_t last = 0;
    // The run ends before the first point higher than point 0, or at index 3. Intensities of 50,
    // 40, 45, 60 give last = 2. If point 1 is already higher, last stays 0 and the region is a
    // single point.
    while (last + 1 < eic->size() && eic->intensity[last + 1] <= eic->intensity[0] && last < 3)
        ++last;
    view->integrateRegion(eic->rt[0], eic->rt[last]);

    const Peak* found = nullptr;
    // The group has peaks of several samples, so the one that belongs to the chosen trace is found
    // by its EIC pointer.
    for (const Peak& p : view->integratedGroup().peaks)
        if (p.eic == eic)
            found = &p;
    ASSERT_NE(found, nullptr) << "the region's peak was dropped";
    EXPECT_EQ(found->pos, 0);
    EXPECT_EQ(found->minpos, 0);  // the first point starts the region, not the second
    EXPECT_EQ(found->maxpos, int(last));
    // The expected area is the plain sum of the intensities from the first to the last point of
    // the region, both included, without a baseline taken off or a factor for the spacing in rt.
    float area = 0;
    for (std::size_t j = 0; j <= last; ++j)
        area += eic->intensity[j];
    EXPECT_FLOAT_EQ(found->peakArea, area);
    EXPECT_FLOAT_EQ(found->peakIntensity, eic->intensity[0]);
}

TEST(EicWidget, AnIntegrationThatFindsNoPeakCopiesAndBookmarksNothing)
{
    auto window = windowWith(threeRuns);
    EicWidget* view = window->eicWidget;
    view->setMzSlice(faahSlice());
    // A known text shows whether the clipboard was written at all; an empty one could not be told
    // from a clipboard that had been cleared.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    // A Shift-click integrates the one rt under it, where no scan lies; a range
    // past the traces' end holds no point at all
    QWidget* viewport = view->viewport();
    // Two pixels below the top edge. Press and release use the same point, so the region has equal
    // ends.
    const QPoint at(viewport->width() / 2, 2);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::ShiftModifier, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::ShiftModifier, at);
    EXPECT_TRUE(view->integratedGroup().peaks.empty());
    view->integrateRegion(80, 90);
    EXPECT_TRUE(view->integratedGroup().peaks.empty());
    EXPECT_EQ(window->bookmarkedPeaks->groupCount(), 0);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));

    // A region with peaks after them is copied and bookmarked as before
    view->integrateRegion(41.8f, 42.6f);
    // The same view goes on working after the two empty attempts: the bookmark count is 1, so they
    // left nothing behind.
    EXPECT_EQ(view->integratedGroup().peaks.size(), 3u);
    EXPECT_EQ(window->bookmarkedPeaks->groupCount(), 1);
    EXPECT_NE(QApplication::clipboard()->text(), QStringLiteral("before"));
}

TEST(EicWidget, PlainDragsZoomAndSmallClicksDoNot)
{
    auto window = windowWith(threeRuns);
    EicWidget* view = window->eicWidget;
    view->setMzSlice(faahSlice());
    QWidget* viewport = view->viewport();
    // The lambda captures y by reference, so setting it to 2 further down moves the later drags as
    // well.
    int y = 200;
    auto drag = [&](int from, int to, Qt::KeyboardModifiers mods) {
        QTest::mousePress(viewport, Qt::LeftButton, mods, QPoint(from, y));
        QTest::mouseRelease(viewport, Qt::LeftButton, mods, QPoint(to, y));
    };

    // Positions within the view, whatever room the window's docks and bars leave it
    const int w = viewport->width();
    // For a viewport 1000 wide these are 300, 600 and 100. The distances have to stay well above
    // the 10 units below which a release is a click.
    const int left = w * 3 / 10, right = w * 6 / 10, far = w / 10;
    ASSERT_GT(right - left, 50);

    drag(left, left + 5, Qt::NoModifier);
    EXPECT_FLOAT_EQ(view->getMzSlice().rtmin, 41.7f);
    EXPECT_FLOAT_EQ(view->getMzSlice().rtmax, 75.0f);

    // The small click may have selected the group under it, and a selected group centres
    // the zoom on itself: start the zoom with no selection, pressed where no marker is
    view->recompute();
    view->replot();
    y = 2;
    // Both values are read before the drag, because the zoom changes the mapping and the same
    // pixels would then give other rt values.
    const float rtLeft = view->xToRt(left), rtRight = view->xToRt(right);
    drag(left, right, Qt::ShiftModifier | Qt::ControlModifier);  // not Shift alone: a zoom
    EXPECT_NEAR(view->getMzSlice().rtmin, rtLeft, 1e-3);
    EXPECT_NEAR(view->getMzSlice().rtmax, rtRight, 1e-3);
    EXPECT_TRUE(view->integratedGroup().peaks.empty());

    const mzSlice eicRange = view->eicBounds();
    // From right to far runs leftwards, which zooms out. Five drags are enough to reach the end of
    // the first trace, so the right bound is compared exactly afterwards.
    for (int i = 0; i < 5; ++i)
        drag(right, far, Qt::NoModifier);  // widens, never beyond the first EIC
    EXPECT_GE(view->getMzSlice().rtmin, eicRange.rtmin);
    EXPECT_LE(view->getMzSlice().rtmax, eicRange.rtmax);
    EXPECT_FLOAT_EQ(view->getMzSlice().rtmax, eicRange.rtmax);
}

TEST(EicWidget, TheWheelNarrowsAndWidensWithinTheVisibleSamples)
{
    auto window = windowWith(threeRuns);
    EicWidget* view = window->eicWidget;
    view->setMzSlice(faahSlice());
    sendWheel(view->viewport(), 120);
    // Without a selected group the wheel scales the rt window itself: 41.7 * 1.2 = 50.04 and 75 /
    // 1.2 = 62.5.
    EXPECT_NEAR(view->getMzSlice().rtmin, 41.7f * 1.2f, 1e-3);
    EXPECT_NEAR(view->getMzSlice().rtmax, 75.0f / 1.2f, 1e-3);
    const mzSlice samples = view->visibleSamplesBounds();
    for (int i = 0; i < 6; ++i)
        sendWheel(view->viewport(), -120);
    EXPECT_GE(view->getMzSlice().rtmin, samples.rtmin);
    EXPECT_LE(view->getMzSlice().rtmax, samples.rtmax);

    // With a selected group the wheel doubles the group zoom
    view->setSelectedGroup(&view->getPeakGroups().front());
    sendWheel(view->viewport(), 120);
    EXPECT_FLOAT_EQ(view->zoomFactor(), 1.0f);
}

TEST(EicWidget, TheWheelOverASelectedBarPlotScalesItAndStillZooms)
{
    auto window = windowWith(threeRuns);
    EicWidget* view = window->eicWidget;
    view->setMzSlice(faahSlice());
    view->selectGroupNearRt(42);
    ASSERT_NE(view->getSelectedGroup(), nullptr);
    view->replot();
    BarPlot* plot = view->barPlot();
    // The plot needs a selected group and a redraw, so the test stops here rather than computing a
    // position from a null pointer.
    ASSERT_NE(plot, nullptr);
    ASSERT_EQ(plot->scene(), view->scene());
    QWidget* viewport = view->viewport();
    // The centre goes from the plot's coordinates to the scene and from there to viewport pixels,
    // which is what a wheel event carries. The same point serves all three turns, so it has to
    // stay over the plot as the plot grows.
    const QPoint over = view->mapFromScene(plot->mapToScene(plot->boundingRect().center()));
    auto wheelAt = [&](QPoint at, int delta) {
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    };

    // Not selected: the plot keeps its size, the group zoom doubles
    wheelAt(over, 120);
    EXPECT_DOUBLE_EQ(view->barPlot()->scale(), 1.0);
    EXPECT_FLOAT_EQ(view->zoomFactor(), 1.0f);

    // The plot is fetched through barPlot() and selected before both scaling turns, so the test
    // relies neither on the old pointer nor on a selection that survives the redraw.
    view->barPlot()->setSelected(true);
    wheelAt(over, 120);
    EXPECT_DOUBLE_EQ(view->barPlot()->scale(), 1.2);
    EXPECT_FLOAT_EQ(view->zoomFactor(), 2.0f);
    view->barPlot()->setSelected(true);
    wheelAt(over, -120);
    // One notch up gives 1.2 and one down multiplies by 0.9, so the plot ends at 1.08 and not at
    // 1. The zoom factor does return, from 2 to 1, since it doubles and halves.
    EXPECT_DOUBLE_EQ(view->barPlot()->scale(), 1.2 * 0.9);
    EXPECT_FLOAT_EQ(view->zoomFactor(), 1.0f);
}

TEST(EicWidget, KeysZoomResetMarkAndCopy)
{
    auto window = windowWith(threeRuns);
    EicWidget* view = window->eicWidget;
    view->setMzSlice(faahSlice());
    QWidget* viewport = view->viewport();

    QTest::keyClick(viewport, Qt::Key_Plus);
    // The factor starts at 0.5. Plus multiplies it by 0.9 and minus by 1.1, so a pair of keys ends
    // at 0.495 and not at the start. A smaller factor means a narrower window around the group.
    EXPECT_FLOAT_EQ(view->zoomFactor(), 0.45f);
    QTest::keyClick(viewport, Qt::Key_Minus);
    EXPECT_FLOAT_EQ(view->zoomFactor(), 0.45f * 1.1f);
    // zoom() sets the factor instead of multiplying it, and clamps it to 0.1 to 20. Plus at the
    // lower limit would give 0.09 and is held at 0.1.
    view->zoom(0.05f);
    EXPECT_FLOAT_EQ(view->zoomFactor(), 0.1f);
    QTest::keyClick(viewport, Qt::Key_Plus);
    EXPECT_FLOAT_EQ(view->zoomFactor(), 0.1f);
    view->zoom(100);
    EXPECT_FLOAT_EQ(view->zoomFactor(), 20.0f);

    // A narrow window first, so that the key 0 has something to undo. It goes back to the rt range
    // of the first trace.
    view->setRtWindow(50, 55);
    QTest::keyClick(viewport, Qt::Key_0);
    EXPECT_EQ(view->getMzSlice().rtmin, view->eicBounds().rtmin);
    EXPECT_EQ(view->getMzSlice().rtmax, view->eicBounds().rtmax);

    // Without a selection nothing is marked or copied
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(viewport, Qt::Key_C);
    QTest::keyClick(viewport, Qt::Key_G);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(window->bookmarkedPeaks->groupCount(), 0);

    // The keys write into the view's own group, so the labels can be read through this pointer as
    // long as nothing extracts again.
    PeakGroup* group = &view->getPeakGroups().front();
    view->setSelectedGroup(group);
    QTest::keyClick(viewport, Qt::Key_G);
    EXPECT_EQ(group->label, 'g');
    QTest::keyClick(viewport, Qt::Key_B);
    EXPECT_EQ(group->label, 'b');
    // The key for a bad group also puts it into the bookmarks; a label does not keep a group out
    // of them.
    EXPECT_EQ(window->bookmarkedPeaks->groupCount(), 1);
    QTest::keyClick(viewport, Qt::Key_C);
    EXPECT_NE(QApplication::clipboard()->text(), QStringLiteral("before"));
}

TEST(EicWidget, FreezingKeepsTheSelection)
{
    auto window = windowWith(threeRuns);
    EicWidget* view = window->eicWidget;
    view->setMzSlice(faahSlice());
    ASSERT_GE(view->getPeakGroups().size(), 2u);
    PeakGroup* first = &view->getPeakGroups()[0];
    view->setSelectedGroup(first);
    view->freezeView(true);
    EXPECT_TRUE(view->isFrozen());
    // While the view is frozen the call is ignored, not postponed: after the release the second
    // group has to be selected anew.
    view->setSelectedGroup(&view->getPeakGroups()[1]);
    EXPECT_EQ(view->getSelectedGroup(), first);
    view->freezeView(false);
    view->setSelectedGroup(&view->getPeakGroups()[1]);
    EXPECT_EQ(view->getSelectedGroup(), &view->getPeakGroups()[1]);
}

TEST(EicWidget, EicsGoToTheClipboardAsTextPerSample)
{
    auto window = windowWith({"ko15.CDF", "wt15.CDF"});
    EicWidget* view = window->eicWidget;
    mzSlice slice = faahSlice();
    slice.rtmin = 42.0f;
    slice.rtmax = 42.5f;
    view->setMzSlice(slice);
    ASSERT_EQ(view->getEICs().size(), 2u);
    view->eicToClipboard();
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    // A row is the trace's index, the rt with two decimals, the intensity with four and the m/z
    // with three. Anything else has to be a sample's name, and with two samples the index is 0 or
    // 1.
    const QRegularExpression row(QStringLiteral("^([01]),(\\d+\\.\\d{2}),(\\d+\\.\\d{4}),(\\d+\\.\\d{3})$"));
    int names = 0, rows = 0;
    int index = -1;
    for (const QString& line : lines) {
        const auto m = row.match(line);
        if (!m.hasMatch()) {
            EXPECT_TRUE(line == QLatin1String("ko15") || line == QLatin1String("wt15")) << line.toStdString();
            ++names;
            // The index starts at -1, so the first name line makes it 0. The rows that follow must
            // carry the index of the name above them.
            ++index;
            // The names come in the order of the view's EICs, which are sorted by intensity, so
            // the expected name is looked up there and not in the list of files.
            EXPECT_EQ(QString::fromStdString(view->getEICs()[std::size_t(index)]->sample->sampleName), line);
            continue;
        }
        ++rows;
        EXPECT_EQ(m.captured(1).toInt(), index);
        const double rt = m.captured(2).toDouble();
        // Two decimals can move an rt by up to 0.005, so the window of 42.0 to 42.5 is widened by
        // that much. The m/z check likewise allows 0.01 beyond the half width of 0.2.
        EXPECT_GE(rt, 41.995);
        EXPECT_LE(rt, 42.505);
        EXPECT_NEAR(m.captured(4).toDouble(), 453.2, 0.21);
    }
    EXPECT_EQ(names, 2);
    // This keeps the checks in the loop from passing merely because there were no rows.
    EXPECT_GT(rows, 10);
}

TEST(EicWidget, PrintsAPdf)
{
    auto window = windowWith(threeRuns);
    EicWidget* view = window->eicWidget;
    view->setMzSlice(faahSlice());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("eic.pdf"));
    {
        // The writer lives in its own block because it completes the file when it is destroyed.
        // Reading the file before that could find it unfinished.
        QPdfWriter pdf(path);
        view->print(&pdf);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A PDF file starts with these four characters; the size check then rules out a file that
    // holds little more than a header.
    EXPECT_TRUE(file.read(4) == "%PDF");
    EXPECT_GT(file.size(), 1000);
}

TEST(EicWidget, ANewNoteOpensTheNotesServiceWithItsQuery)
{
    auto window = windowWith({"ko15.CDF"});
    EicWidget* view = window->eicWidget;
    view->setMzSlice(faahSlice());
    // The catcher has to exist before the first addNote, so that an address the view opens ends up
    // in its list, where the test can count and read it.
    BrowserCatcher browser;

    view->addNote(42.25f, 1234.5f, QStringLiteral("a note"));
    EXPECT_TRUE(browser.opened.isEmpty());  // no notes service set

    window->settings->setValue(QStringLiteral("notes_server_url"), QStringLiteral("https://notes.example/kelvra"));
    // The title contains & and angle brackets. Unescaped, the & would end the title and start
    // another query item, so the decoded items below would differ.
    view->addNote(42.25f, 1234.5f, QStringLiteral("peak & <shoulder>"));
    ASSERT_EQ(browser.opened.size(), 1);
    const QUrl url = browser.opened.front();
    EXPECT_EQ(url.host(), QStringLiteral("notes.example"));
    const QUrlQuery query(url);
    // The m/z values come from the slice and the rt and intensity from the call. 453.2 has no
    // exact float, and its nearest one prints as 453.200012 with six decimals; 42.25 is exact. The
    // order of the items is compared too.
    const QList<QPair<QString, QString>> expected = {
        {"action", "addnote"},        {"mz", "453.200012"},   {"mzmin", "453.000000"}, {"mzmax", "453.399994"},
        {"rt", "42.250000"},          {"intensity", "1234.50"}, {"title", "peak & <shoulder>"},
    };
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded), expected);
}

TEST(EicWidget, AGroupShownFromElsewhereSetsTheWindowAroundIt)
{
    auto window = windowWith(threeRuns);
    EicWidget* view = window->eicWidget;
    view->setMzSlice(faahSlice());
    // A copy, not a reference: setPeakGroup extracts again and replaces the vector this group sits
    // in, while its bounds are still needed afterwards.
    const PeakGroup group = view->getPeakGroups().front();
    const int before = view->recomputeCount();

    view->setPeakGroup(&view->getPeakGroups().front());
    EXPECT_EQ(view->recomputeCount(), before + 1);  // the group's own m/z bounds
    const mzSlice slice = view->getMzSlice();
    EXPECT_EQ(slice.mzmin, group.minMz);
    EXPECT_EQ(slice.mzmax, group.maxMz);
    const mzSlice eic = view->eicBounds();
    // The padding of 1 minute is twice the zoom factor of 0.5, cut at the ends of the first trace.
    EXPECT_FLOAT_EQ(slice.rtmin, std::max(group.minRt - 1.0f, eic.rtmin));
    EXPECT_FLOAT_EQ(slice.rtmax, std::min(group.maxRt + 1.0f, eic.rtmax));
    PeakGroup* shown = view->getSelectedGroup();
    ASSERT_NE(shown, nullptr);
    EXPECT_FLOAT_EQ(shown->meanRt, group.meanRt);

    // The same bounds again: no extraction, the markers of the group drawn on top of the others
    const std::size_t groupsBefore = view->getPeakGroups().size();
    // The view gets its own selected group back as the argument, so it must not destroy that group
    // before it has finished reading it.
    view->setPeakGroup(shown);
    EXPECT_EQ(view->recomputeCount(), before + 1);
    EXPECT_EQ(view->getPeakGroups().size(), groupsBefore);
    int markersOfShown = 0;
    for (const EicPoint* point : itemsOf<EicPoint>(view->scene()))
        markersOfShown += point->group == view->getSelectedGroup() ? 1 : 0;
    EXPECT_GE(markersOfShown, int(shown->peaks.size()));
}

TEST(EicWidget, AGroupShownInAFreshViewGetsItsWindowAndItsTraces)
{
    // The group as a peak table of the window holds it (its peaks on the window's own
    // samples), shown before the view drew anything
    auto source = windowWith(threeRuns);
    source->eicWidget->setMzSlice(faahSlice());
    ASSERT_FALSE(source->eicWidget->getPeakGroups().empty());
    // The copy's peaks still point at samples and traces of the source window, so that window has
    // to stay alive until the loop below has replaced those pointers.
    PeakGroup group = source->eicWidget->getPeakGroups().front();
    auto window = windowWith(threeRuns);
    for (Peak& p : group.peaks) {
        // The samples of the two windows are different objects for the same runs, so they are
        // matched by name. The EIC pointer is cleared because the new window has no trace for it
        // yet.
        const auto own = std::find_if(window->samples.begin(), window->samples.end(),
                                      [&](const mzSample* s) { return s->sampleName == p.sample->sampleName; });
        ASSERT_NE(own, window->samples.end());
        p.sample = *own;
        p.eic = nullptr;
    }
    EicWidget* view = window->eicWidget;
    // This is the point of the test: with no trace extracted yet, the view can't limit the group's
    // window by a first trace it already has.
    ASSERT_TRUE(view->getEICs().empty());
    view->setPeakGroup(&group);
    const mzSlice slice = view->getMzSlice();
    EXPECT_FLOAT_EQ(slice.rtmin, std::max(group.minRt - 1.0f, view->eicBounds().rtmin));
    EXPECT_FLOAT_EQ(slice.rtmax, group.maxRt + 1.0f);
    EXPECT_EQ(view->getEICs().size(), 3u);
    EXPECT_EQ(itemsOf<EicLine>(view->scene()).size(), 3u);
}

TEST(EicWidget, SelectsTheStrongestGroupNearAnRt)
{
    auto window = windowWith(threeRuns);
    EicWidget* view = window->eicWidget;
    view->setMzSlice(faahSlice());
    const std::vector<PeakGroup>& groups = view->getPeakGroups();
    const float rt = 60;
    // The expected group is worked out here independently. The strict comparison keeps the first
    // of equally strong groups, as groupNearRt does.
    const PeakGroup* expected = nullptr;
    for (const PeakGroup& g : groups)
        if (std::fabs(g.meanRt - rt) < 2 && (!expected || g.maxIntensity > expected->maxIntensity))
            expected = &g;
    ASSERT_NE(expected, nullptr);
    view->selectGroupNearRt(rt);
    // The addresses are equal: a group of the view's own list is selected in place, while one from
    // elsewhere is copied.
    EXPECT_EQ(view->getSelectedGroup(), expected);

    // The rebuild drops the selection made above, so a null selection afterwards shows that
    // nothing was picked near 1000.
    view->replotForced();
    view->selectGroupNearRt(1000);  // nothing within two minutes
    EXPECT_EQ(view->getSelectedGroup(), nullptr);
}

TEST(EicWidget, AnEmptyRtWindowDrawsNothingAndACompoundNeedsSamples)
{
    auto window = windowWith(threeRuns);
    EicWidget* view = window->eicWidget;
    view->setMzSlice(faahSlice());
    const int items = view->scene()->items().size();
    ASSERT_GT(items, 0);
    const std::size_t history = std::size_t(window->history.slices.size());
    mzSlice empty = faahSlice();
    empty.rtmin = 0;
    empty.rtmax = 0;
    view->setMzSlice(empty);
    // The old picture stays, and the history gets no entry. The check for the window 0 to 0
    // therefore has to come before the scene is cleared and before the slice is recorded.
    EXPECT_EQ(view->scene()->items().size(), items);
    EXPECT_EQ(std::size_t(window->history.slices.size()), history);

    MainWindow bare;
    // The compound is declared after the window and so is destroyed before it. A slice that had
    // kept its address would be left with a dangling pointer.
    Compound compound("C1", "citrate", "C6H8O7", 0);
    const mzSlice before = bare.eicWidget->getMzSlice();
    bare.eicWidget->setCompound(&compound);
    EXPECT_EQ(bare.eicWidget->getMzSlice().mzmin, before.mzmin);
    EXPECT_EQ(bare.eicWidget->getMzSlice().compound, nullptr);
}

TEST(EicWidget, NotesOfTheServiceAreDrawnAsIconsThatOpenTheirText)
{
    auto window = windowWith({"ko15.CDF"});
    EicWidget* view = window->eicWidget;
    auto note = std::make_unique<UserNote>();
    note->noteid = 7;
    // The note's m/z and rt lie inside the slice shown below, so its icon belongs in the picture.
    note->mz = 453.2f;
    note->rt = 50;
    note->intensity = 1000;
    note->title = QStringLiteral("<img src=x> shoulder");
    note->description = QStringLiteral("seen twice");
    // The notes widget takes over the note here, and the local pointer is null afterwards.
    window->notesWidget->addNote(std::move(note));
    // Icons are drawn while the notes dock is visible; the end of the test hides it and expects
    // none after a redraw.
    window->notesWidget->show();
    window->settings->setValue(QStringLiteral("notes_server_url"), QStringLiteral("https://notes.example/edit"));
    view->setMzSlice(faahSlice());

    const auto notes = itemsOf<Note>(view->scene());
    ASSERT_EQ(notes.size(), 1u);
    Note* drawn = notes.front();
    EXPECT_EQ(drawn->style, 3);
    // The note's id travels in the item's data under key 0, and the link carries the same id as a
    // query item.
    EXPECT_EQ(drawn->data(0).toInt(), 7);
    EXPECT_EQ(QUrlQuery(QUrl(drawn->link)).queryItemValue(QStringLiteral("noteid")), QStringLiteral("7"));
    // The title has to appear literally. Had it been set as HTML, the tag would have been taken as
    // markup and would be missing from the plain text.
    EXPECT_TRUE(drawn->textItem->toPlainText().contains(QLatin1String("<img src=x> shoulder")));
    EXPECT_NEAR(drawn->pos().x(), view->rtToX(50), 1e-3);

    drawn->setSelected(true);  // the notes dock shows the note
    auto* browser = window->notesWidget->findChild<QTextBrowser*>();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->toPlainText().contains(QLatin1String("seen twice")));

    window->notesWidget->hide();
    view->replot(nullptr);
    EXPECT_TRUE(itemsOf<Note>(view->scene()).empty());
}

TEST(EicWidget, TheMarkerMenuOutlivesARecomputeWhileItIsOpen)
{
    auto window = windowWith(threeRuns);
    EicWidget* view = window->eicWidget;
    view->setMzSlice(faahSlice());
    EicPoint* marker = nullptr;
    // The last marker whose group has at least two peaks is taken. It must not be touched after
    // the recompute in the timer; the position is computed before that.
    for (EicPoint* point : itemsOf<EicPoint>(view->scene()))
        if (point->group && point->group->peaks.size() >= 2)
            marker = point;
    ASSERT_NE(marker, nullptr);
    const QPoint at = view->mapFromScene(QPointF(marker->x, marker->y));

    bool menuSeen = false;
    // The timer is set before the press, because the press does not return while the menu is open.
    // It fires inside the menu's own event loop, the one place from which the test can act on the
    // open menu.
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        view->replotForced();  // the marker and its group are gone now
        // Without a menu the callback leaves menuSeen false, and the assertion after the press
        // reports it.
        if (!menu)
            return;
        menuSeen = true;
        for (QAction* action : menu->actions())
            if (action->text() == QLatin1String("Copy Details to Clipboard"))
                menu->setActiveAction(action);
        // Return triggers the active action and closes the menu, which lets the mouse press below
        // return.
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // Cleared first, so that text found afterwards must have come from the menu's action.
    QApplication::clipboard()->clear();
    QTest::mousePress(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
    ASSERT_TRUE(menuSeen);
    // The group's text came from the copy taken before the menu opened
    const QString text = QApplication::clipboard()->text();
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(itemsOf<EicPoint>(view->scene()).empty());  // the markers of the new extraction
}

TEST(EicWidget, KeepsTheFiftyOneStrongestGroupsOfASlice)
{
    // Seventy peaks of one ion, 0.13 minutes apart and of rising height
    std::vector<SyntheticCompound> compounds;
    // The last peak lies at 0.5 + 0.13 * 69 = 9.47 minutes, still before the end of the run at 10.
    // The heights rise from 1e4 to 7e5, so the weakest groups are the earliest ones.
    for (int i = 0; i < 70; ++i)
        compounds.push_back({"ion", 250.1, 0.5 + 0.13 * i, 0.02, 1e4 * (i + 1)});
    QTemporaryDir dir;
    auto window = eictest::syntheticWindow(dir, 3, compounds);
    EicWidget* view = window->eicWidget;
    view->setMzSlice(mzSlice(250.09f, 250.11f, 0.01f, 10));
    ASSERT_EQ(view->getEICs().size(), 3u);
    std::vector<EIC*> eics = view->getEICs();
    // The same grouping is done by hand with 5 and 0.5, the smoothing window and the rt window
    // that emptyWindow writes into the settings. If those change, this call has to change with
    // them.
    std::vector<PeakGroup> all = EIC::groupPeaks(eics, 5, 0.5f);
    // With 51 groups or fewer the limit would never apply and the test would prove nothing.
    ASSERT_GT(all.size(), 51u);
    std::stable_sort(all.begin(), all.end(), PeakGroup::compIntensity);
    const std::vector<PeakGroup>& kept = view->getPeakGroups();
    ASSERT_EQ(kept.size(), 51u);
    // The comparison goes position by position, so it checks the order as well: the strongest
    // group comes first, which is why other tests take front() for it.
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_FLOAT_EQ(kept[i].maxIntensity, all[i].maxIntensity) << i;
    EXPECT_EQ(itemsOf<EicLine>(view->scene()).size(), 3u);
}

namespace {

// Pixels of the picture in a sample's own colour: its hue (within 6 degrees)
// at some strength. The trace's fill and outline are the colour at half
// strength over the white background, which keeps the hue; where traces of
// other samples lie under it the hue moves away, so only the sample's own
// picture counts.
int pixelsOfSample(const QImage& image, const mzSample* sample)
{
    const QColor c = QColor::fromRgbF(sample->color[0], sample->color[1], sample->color[2]);
    const int hue = c.hsvHue();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Pale and dark pixels are skipped because their hue means little: background, text
            // and grid lines. Qt gives a hue of -1 for a colour without any.
            const QColor p = image.pixelColor(x, y);
            if (p.hsvSaturationF() < 0.2f || p.valueF() < 0.3f || p.hsvHue() < 0)
                continue;
            // Hue is a circle of 360 degrees. For 358 and 2 the plain difference is 356, and 360 -
            // 356 = 4 is the real distance, which counts as the same hue.
            const int d = std::abs(p.hsvHue() - hue);
            count += std::min(d, 360 - d) <= 6;
        }
    return count;
}

// Every tick label of every axis of the view's scene, as a box in the view's
// viewport; fails the test for a box that is not wholly inside it
int checkAxisLabelsInside(QGraphicsView* view, const char* what)
{
    int labels = 0;
    const QRect inside = view->viewport()->rect();
    for (Axes* axis : itemsOf<Axes>(view->scene())) {
        const QList<Axes::Label> all = axis->labels();
        // Neighbours in the list are compared in the axis's own coordinates, so this relies on the
        // labels being listed in their order along the axis.
        for (int i = 1; i < all.size(); ++i)
            EXPECT_FALSE(all[i].box.intersects(all[i - 1].box))
                << what << ": labels " << all[i - 1].text.toStdString() << " and " << all[i].text.toStdString() << " overlap";
        for (const Axes::Label& label : all) {
            // Two steps are needed: from the axis to the scene, which yields a polygon, hence the
            // bounding box, and from the scene to viewport pixels.
            const QRectF box = view->viewportTransform().mapRect(axis->mapToScene(label.box).boundingRect());
            EXPECT_TRUE(QRectF(inside).contains(box))
                << what << ": label " << label.text.toStdString() << " at " << box.x() << "," << box.y() << " "
                << box.width() << "x" << box.height() << " outside " << inside.width() << "x" << inside.height();
            ++labels;
        }
    }
    // The caller needs the number, since an axis without labels would pass the checks in the
    // loops.
    return labels;
}

}  // namespace

// The view as the user sees it, on real runs: each sample's trace in its own
// colour, every axis label whole, the scene on the viewport from its origin,
// and after a resize the same again at the new size.
TEST(EicWidget, ScreenshotOfThreeRealSamplesWithTheirGroups)
{
    auto window = windowWith(threeRuns);
    EicWidget* view = window->eicWidget;
    // The sharpest feature of these runs: m/z 526.2 near 54.3 minutes
    mzSlice slice(526.0f, 526.4f, 51.8f, 56.0f);
    slice.mz = 526.2f;
    view->setMzSlice(slice);
    ASSERT_FALSE(view->getPeakGroups().empty());
    view->selectGroupNearRt(54.3f);
    view->replot();
    const QDir out(QString::fromStdString((kelvratest::buildDir() / "test-artifacts").string()));
    QDir().mkpath(out.path());

    // The sizes go down, up and down again to a very small view, so both directions of a resize
    // are covered. The fixture already has the view at 900x500, so the first size needs no resize.
    const struct {
        const char* what;
        QSize size;
    } sizes[] = {{"900x500", QSize(900, 500)}, {"resized to 420x260", QSize(420, 260)}, {"resized to 1300x700", QSize(1300, 700)}, {"resized to 160x110", QSize(160, 110)}};
    for (const auto& c : sizes) {
        if (view->size() != c.size) {
            view->resize(c.size);
            // The redraw after a resize waits for the event loop
            QApplication::processEvents();
            // A second pass can run work that was queued during the first one.
            QApplication::processEvents();
        }
        ASSERT_EQ(view->size(), c.size) << c.what;
        const QImage image = view->grab().toImage();
        EXPECT_TRUE(image.save(out.filePath(QStringLiteral("eic_view_faahKO_%1x%2.png")
                                                .arg(c.size.width())
                                                .arg(c.size.height()))));
        // The scene is the viewport: its origin at the viewport's top left, its far corner at the far one
        const QRectF scene = view->scene()->sceneRect();
        // The scene must be exactly as large as the viewport. If it were larger the view could
        // scroll, and the positions computed from the pointer would shift.
        EXPECT_EQ(scene.size(), QSizeF(view->viewport()->size())) << c.what;
        EXPECT_EQ(view->mapFromScene(QPointF(0, 0)), QPoint(0, 0)) << c.what;
        for (const mzSample* sample : window->getVisibleSamples())
            std::cout << c.what << ": " << sample->sampleName << " " << pixelsOfSample(image, sample) << " pixels" << std::endl;
        // A trace may lie mostly under the fills of the others: its own colour
        // shows on its outline and what stays uncovered, far above a stray pixel
        for (const mzSample* sample : window->getVisibleSamples())
            EXPECT_GT(pixelsOfSample(image, sample), std::max(10, c.size.width() * c.size.height() / 2000))
                << c.what << ": " << sample->sampleName;
        // A view narrower than 300 has little room for ticks, so two labels are enough there, and
        // four are wanted at the other sizes.
        EXPECT_GE(checkAxisLabelsInside(view, c.what), c.size.width() < 300 ? 2 : 4) << c.what;
    }

    // A hidden sample's colour leaves the picture: the pixels are the trace's own
    mzSample* hidden = window->getVisibleSamples().back();
    hidden->isSelected = false;
    view->replotForced();
    const QImage without = view->grab().toImage();
    std::cout << "pixels of the hidden sample's colour: " << pixelsOfSample(without, hidden) << std::endl;
    // A few pixels are allowed, because where other traces overlap or have soft edges the mixed
    // colour may come close to this hue.
    EXPECT_LT(pixelsOfSample(without, hidden), 20);
    hidden->isSelected = true;
}


// Redraws (zoom, resize, a toggle) score the groups and compute the baselines
// once; new EICs, a changed model or changed baseline settings do it again.
TEST(EicWidget, RedrawsKeepScoresAndBaselinesUntilTheirSourcesChange)
{
    auto window = windowWith(threeRuns);
    EicWidget* view = window->eicWidget;
    ASSERT_NE(window->clsf, nullptr);
    view->showBaseLine(true);
    view->setMzSlice(eictest::faahSlice());
    ASSERT_FALSE(view->getPeakGroups().empty());
    // The counts so far are the base; everything below is checked as a difference from them.
    const int scored = view->scoringCount();
    const int baselines = view->baselineCount();
    EXPECT_GE(scored, 1);
    EXPECT_GE(baselines, 1);
    // Other rt windows of the same m/z window, as zoom, wheel and history give
    for (float rtmax : {60.0f, 70.0f, 50.0f}) {
        mzSlice narrower = eictest::faahSlice();
        narrower.rtmax = rtmax;
        view->setMzSlice(narrower);
    }
    view->resetZoom();
    view->showSpline(true);
    view->replot();
    view->resize(640, 360);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(view->scoringCount(), scored);
    EXPECT_EQ(view->baselineCount(), baselines);

    // The baseline settings change: the baselines are computed again, the scores stay
    window->settings->setValue(QStringLiteral("baseline_quantile"), 40);
    view->replot();
    // The two results depend on different sources and are renewed separately: here the baselines
    // go up by one and the scores stay, and after loading a model it is the other way round.
    EXPECT_EQ(view->baselineCount(), baselines + 1);
    EXPECT_EQ(view->scoringCount(), scored);

    // The model changes (as loading or training does): scored again on the next redraw
    const auto model = kelvratest::projectData() / "default.model";
    ASSERT_TRUE(window->clsf->loadModel(model.string()));
    view->replot();
    EXPECT_EQ(view->scoringCount(), scored + 1);
    EXPECT_EQ(view->baselineCount(), baselines + 1);

    // New EICs: both again
    view->replotForced();
    // The counts run on from the start: one more for the new model and one for the new EICs. The
    // baselines reach two through the setting and the new EICs.
    EXPECT_EQ(view->scoringCount(), scored + 2);
    EXPECT_EQ(view->baselineCount(), baselines + 2);
}

// The "Show TICs" button starts pressed, and the view draws the TICs from the
// start; releasing and pressing it takes them away and back.
TEST(EicWidget, TicButtonAndTicTracesAreInStepFromTheStart)
{
    // The window is set up by hand here, because the fixture's shown() releases the button, and
    // its state at the start is what this test is about.
    auto window = eictest::emptyWindow();
    for (const std::string& run : threeRuns) {
        const QString path = QString::fromStdString(kelvratest::sharedFile("faahKO/" + run).string());
        ASSERT_TRUE(window->addSample(mzFileIO(nullptr).loadSample(path)));
    }
    window->setupSampleColors();
    window->resize(1200, 800);
    window->show();
    QApplication::processEvents();
    QAction* button = nullptr;
    for (QAction* action : window->findChildren<QAction*>())
        if (action->toolTip() == QLatin1String("Show TICs"))
            button = action;
    // The button is found by its tooltip. If that text changes, the test stops here, while the
    // fixture's setTicButton would silently do nothing.
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isChecked());
    EicWidget* view = window->eicWidget;
    auto ticTraces = [&] {
        int dotted = 0;
        for (EicLine* line : itemsOf<EicLine>(view->scene()))
            dotted += line->pen.style() == Qt::DotLine;
        return dotted;
    };
    // The test never calls showTicLine, so the three dotted traces show that the view starts in
    // the state the pressed button displays.
    view->setMzSlice(eictest::faahSlice());
    EXPECT_EQ(ticTraces(), 3);
    // No replot follows, so the change of the button has to redraw the view itself, before
    // setChecked returns.
    button->setChecked(false);
    EXPECT_EQ(ticTraces(), 0);
    button->setChecked(true);
    EXPECT_EQ(ticTraces(), 3);
}
