// The plot dock (mapping, zoom history, selection, axes) and the tiny plot.

#include <QApplication>
#include <QGraphicsEllipseItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "EIC.h"
#include "PeakGroup.h"
#include "PlotDockWidget.h"
#include "PlotFixtures.h"
#include "TinyPlot.h"

namespace {

// A dock whose view is 400 x 300, with x data 0..100 and y data 0..50
struct Dock {
    // The scene is reached through the dock, so a test needs just this one object, and both go
    // away with it at the end of the test.
    PlotDockWidget dock;
    Dock()
    {
        dock.view->resize(400, 300);
        // Each range is a QPointF used as (low, high), not as a position. The full and the zoomed
        // range start equal, so the dock begins unzoomed and a full zoom-out has known ranges to
        // return to.
        dock.scene->xDim = dock.scene->zoomXDim = QPointF(0, 100);
        dock.scene->yDim = dock.scene->zoomYDim = QPointF(0, 50);
        // The scene's geometry comes from the view's size at this point, so the resize and the
        // ranges must be set before it.
        dock.replot();
    }
    // Plays one left-button drag straight into the scene, in scene coordinates, without going
    // through the view. The press, move and release go out in that order, as the scene has to see
    // the start before the end.
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
        press.setButton(Qt::LeftButton);
        press.setButtons(Qt::LeftButton);
        press.setScenePos(from);
        // No view fills in these hand-built events, so the start of the drag has to be written
        // into each of the three.
        press.setButtonDownScenePos(Qt::LeftButton, from);
        press.setModifiers(modifiers);
        QApplication::sendEvent(dock.scene, &press);
        QGraphicsSceneMouseEvent move(QEvent::GraphicsSceneMouseMove);
        move.setButtons(Qt::LeftButton);
        move.setScenePos(to);
        move.setButtonDownScenePos(Qt::LeftButton, from);
        QApplication::sendEvent(dock.scene, &move);
        QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
        // The release names the button that went up but leaves the held buttons empty, as Qt does
        // once no button is down.
        release.setButton(Qt::LeftButton);
        release.setScenePos(to);
        release.setButtonDownScenePos(Qt::LeftButton, from);
        release.setModifiers(modifiers);
        QApplication::sendEvent(dock.scene, &release);
    }
};

// Source and target rectangles are the same, so scene coordinates equal pixel coordinates and the
// tests can look up a pixel at a position that the plot calculated.
QImage render(QGraphicsScene& scene, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Clearing them lets a test tell painted pixels from
    // untouched ones by their alpha.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    scene.render(&painter, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));
    return image;
}

}  // namespace

TEST(PlotDockWidget, MapsDataIntoThePlotAreaAndBack)
{
    Dock d;
    EXPECT_EQ(d.dock.scene->sceneRect(), QRectF(0, 0, 380, 285));
    EXPECT_EQ(d.dock.scene->plotDim, QRectF(5, 5, 368, 275));
    // Halfway along both ranges is the middle of the plot area: 5 + 0.5 * 368 = 189 and 5 + 0.5 *
    // 275 = 142.5.
    EXPECT_EQ(d.dock.scene->toSceneCoordinates(50, 25), QPointF(189, 142.5));
    const QPointF back = d.dock.scene->toPlotCoordinates(189, 142.5);
    EXPECT_NEAR(back.x(), 50, 1e-4);
    EXPECT_NEAR(back.y(), 25, 1e-4);

    // A logarithmic axis maps through log10 and back through powers of ten
    d.dock.scene->logX = true;
    // The logarithms of 10, 100 and 1000 are 1, 2 and 3, so 100 lies halfway along the axis. On a
    // linear axis it would sit near the left end.
    d.dock.scene->zoomXDim = QPointF(10, 1000);
    EXPECT_NEAR(d.dock.scene->toSceneCoordinates(100, 25).x(), 5 + 0.5 * 368, 1e-3);
    EXPECT_NEAR(d.dock.scene->toPlotCoordinates(float(5 + 0.5 * 368), 142.5f).x(), 100, 1e-2);

    // Without data ranges everything lands on the bottom-left corner
    PlotDockWidget empty;
    empty.view->resize(400, 300);
    empty.replot();
    // The corner is the left edge 5 and the bottom edge 5 + 275 = 280. A range of zero width must
    // not turn into a division by zero.
    EXPECT_EQ(empty.scene->toSceneCoordinates(50, 25), QPointF(5, 280));

    // The picture is taken with the linear axis again, since a range that starts at 0 has no
    // finite logarithm.
    d.dock.scene->logX = false;
    d.dock.scene->zoomXDim = QPointF(0, 100);
    d.dock.scene->setXLabel(QStringLiteral("<b>x</b>"));
    plottest::picture(*d.dock.view, QStringLiteral("plotdock"));
}

TEST(PlotDockWidget, TickIntervalsAreRoundSteps)
{
    struct Case {
        float range;
        int nticks;
        float interval;
    };
    // The tick count is a wish, not a promise: 100 with 5 ticks gives steps of 30, so 0, 30, 60
    // and 90 fit. A count of 0 must still give a usable step, and an empty or reversed range gives
    // 0.
    for (const Case& c : {Case{100, 5, 30}, Case{2, 5, 0.5f}, Case{1000, 0, 600}, Case{9, 1, 9}, Case{0, 5, 0},
                          Case{-10, 5, 0}})
        EXPECT_FLOAT_EQ(PlotAxes::tickInterval(c.range, c.nticks), c.interval) << c.range << " " << c.nticks;
}

TEST(PlotDockWidget, DragsZoomInAndOutThroughTheHistory)
{
    Dock d;
    QSignalSpy zooms(d.dock.scene, &PlotScene::zoomArea);
    // The 50 pixels of height do not help: the width alone decides whether a drag counts.
    d.drag(QPointF(100, 100), QPointF(108, 150));  // 8 wide: nothing
    EXPECT_EQ(zooms.count(), 0);
    EXPECT_EQ(d.dock.scene->zoomXDim, QPointF(0, 100));

    // Both corners are converted before the drag, because the zoom changes the mapping they are
    // read from.
    const QPointF a = d.dock.scene->toPlotCoordinates(100, 100), b = d.dock.scene->toPlotCoordinates(111, 103);
    d.drag(QPointF(100, 100), QPointF(111, 103));  // 11 wide, 3 high: zoom in
    ASSERT_EQ(zooms.count(), 1);
    EXPECT_NEAR(d.dock.scene->zoomXDim.x(), a.x(), 1e-3);
    EXPECT_NEAR(d.dock.scene->zoomXDim.y(), b.x(), 1e-3);
    // Scene y grows downwards while data y grows upwards, so the lower corner b gives the low end
    // of the range and a the high end.
    EXPECT_NEAR(d.dock.scene->zoomYDim.x(), b.y(), 1e-3);
    EXPECT_NEAR(d.dock.scene->zoomYDim.y(), a.y(), 1e-3);
    EXPECT_EQ(d.dock.zoomHistory.size(), 1u);

    // Right to left zooms out: the newest entry first, then the full ranges
    d.drag(QPointF(111, 103), QPointF(100, 100));
    EXPECT_TRUE(d.dock.zoomHistory.empty());
    // The history is already empty here, so this drag takes the other path, back to the full
    // ranges.
    d.drag(QPointF(111, 103), QPointF(100, 100));
    EXPECT_EQ(d.dock.scene->zoomXDim, QPointF(0, 100));
    EXPECT_EQ(d.dock.scene->zoomYDim, QPointF(0, 50));

    // Each drag is read in the mapping left by the one before, so the three zooms nest and each
    // adds an entry.
    for (int i = 0; i < 3; ++i)
        d.drag(QPointF(50, 50), QPointF(250, 200));
    EXPECT_EQ(d.dock.zoomHistory.size(), 3u);
    d.dock.resetZoom();
    EXPECT_TRUE(d.dock.zoomHistory.empty());
    EXPECT_EQ(d.dock.scene->zoomXDim, QPointF(0, 100));
    EXPECT_EQ(d.dock.scene->zoomYDim, QPointF(0, 50));
}

TEST(PlotDockWidget, ShiftDragSelectsTheItemsThatCarryGroups)
{
    Dock d;
    PeakGroup g1, g2;
    for (auto [group, x] : {std::pair{&g1, 100.0}, std::pair{&g2, 150.0}}) {
        auto* point = d.dock.scene->addEllipse(x, 100, 6, 6);
        // Qt leaves items without this flag out of an area selection, and then no group could be
        // reported.
        point->setFlag(QGraphicsItem::ItemIsSelectable);
        // The dock finds an item's group in its data slot 0, stored as a PeakGroup pointer.
        point->setData(0, QVariant::fromValue(group));
    }
    // This item is selected like the others but carries no group, so it must not add a null
    // pointer to the reported set.
    auto* plain = d.dock.scene->addEllipse(120, 100, 6, 6);
    plain->setFlag(QGraphicsItem::ItemIsSelectable);
    QSignalSpy areas(d.dock.scene, &PlotScene::selectArea);
    QSignalSpy groups(&d.dock, &PlotDockWidget::groupSelected);
    d.drag(QPointF(90, 90), QPointF(170, 120), Qt::ShiftModifier);
    EXPECT_EQ(areas.count(), 1);
    EXPECT_EQ(d.dock.scene->selectedItems().size(), 3);
    // A set makes the check independent of the order in which the scene lists its selected items.
    std::set<PeakGroup*> selected;
    for (const QList<QVariant>& call : groups)
        selected.insert(call[0].value<PeakGroup*>());
    EXPECT_EQ(selected, (std::set<PeakGroup*>{&g1, &g2}));
    EXPECT_TRUE(d.dock.zoomHistory.empty());  // a selection is no zoom
}

TEST(PlotDockWidget, ExportsThePlotAsAPdf)
{
    Dock d;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plot.pdf"));
    ASSERT_TRUE(d.dock.exportPDF(file));
    QFile pdf(file);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));
    // The folder does not exist, so the file can't be created and the export has to report
    // failure.
    EXPECT_FALSE(d.dock.exportPDF(dir.filePath(QStringLiteral("missing/plot.pdf"))));
}

TEST(TinyPlot, AnEmptyPlotLeavesTheImageTransparent)
{
    QGraphicsScene scene(0, 0, 120, 120);
    auto* plot = new TinyPlot(nullptr, &scene);
    plot->title = QStringLiteral("empty");
    const QImage image = render(scene, QSize(120, 120));
    bool transparent = true;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            transparent = transparent && qAlpha(image.pixel(x, y)) == 0;
    // A title alone draws nothing: without a series not one pixel may be touched.
    EXPECT_TRUE(transparent);
}

TEST(TinyPlot, BoundsWidenFromThePointsAndSeriesTakeTheColoursInTurn)
{
    QGraphicsScene scene(0, 0, 250, 250);
    auto* plot = new TinyPlot(nullptr, &scene);
    plot->width = 200;
    plot->height = 200;
    std::vector<float> ramp;
    for (int i = 0; i <= 10; ++i)
        ramp.push_back(float(i));
    plot->addData(ramp);
    EIC eic;
    // An EIC without points still counts as a series, while the null pointer after it is passed
    // over, which leaves two.
    plot->addData(&eic);
    plot->addData(static_cast<EIC*>(nullptr));
    EXPECT_EQ(plot->data.size(), 2u);
    plot->title = QStringLiteral("ko<15>");
    // The marker position is a fraction of the x range, not an x value: 0.5 * 10.8 puts the line
    // at 5.4.
    plot->currentX = 0.5f;
    const QImage image = render(scene, QSize(250, 250));
    if (const QString folder = qEnvironmentVariable("KELVRA_SCREENSHOT_DIR"); !folder.isEmpty())
        image.save(folder + QStringLiteral("/tinyplot.png"));
    EXPECT_FLOAT_EQ(plot->minX, 0);
    // The last point has x = 10, so the upper bound leaves some room to its right.
    EXPECT_FLOAT_EQ(plot->maxX, 10.8f);
    EXPECT_EQ(plot->colors.size(), 4u);  // blue, red, yellow, green, kept
    EXPECT_EQ(plot->colors[0], QColor(Qt::blue));
    EXPECT_EQ(plot->toolTip(), QStringLiteral("<p>ko&lt;15&gt;</p>"));

    // Inside the ramp's area: blue; the marker line at half the x range is red
    const QPointF inside = plot->dataToPoint(8, 2);
    EXPECT_EQ(QColor(image.pixel(inside.toPoint())), QColor(Qt::blue));
    const QPointF line = plot->dataToPoint(0.5f * (plot->maxX - plot->minX), plot->maxY * 0.5f);
    EXPECT_EQ(QColor(image.pixel(line.toPoint())), QColor(Qt::red));
}

TEST(TinyPlot, AllZeroValuesMapOntoTheBottomEdge)
{
    // With no scene to own it, the plot can live on the stack and is painted directly.
    TinyPlot plot(nullptr, nullptr);
    plot.addData(std::vector<float>{0, 0, 0});
    QImage image(120, 120, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    plot.paint(&painter, nullptr, nullptr);
    // This is the smallest positive normal float, not a negative number. It keeps the height above
    // zero, so dividing by it stays finite.
    EXPECT_FLOAT_EQ(plot.maxY, std::numeric_limits<float>::min());
    EXPECT_FLOAT_EQ(float(plot.dataToPoint(1, 0).y()), float(plot.height));
}
