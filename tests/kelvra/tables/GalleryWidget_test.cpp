// The EIC gallery: the tile layout per row, the wheel zoom, and the tiles
// that extract their chromatograms off the GUI thread as they come into view.
#include "GalleryWidget.h"

#include <QDockWidget>
#include <QGraphicsScene>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

#include "../views/EicFixture.h"
#include "EIC.h"
#include "GuiTest.h"
#include "PeakGroup.h"

namespace {

// A chromatogram of a triangle peak, of the given height, in the sample's colour
std::unique_ptr<EIC> triangle(float top, mzSample* sample = nullptr)
{
    auto eic = std::make_unique<EIC>();
    for (int i = 0; i < 11; ++i) {
        eic->rt.push_back(float(i));
        eic->intensity.push_back(top * float(5 - std::abs(i - 5)) / 5);
    }
    eic->maxIntensity = top;
    eic->mzmin = 100;
    eic->mzmax = 100.01f;
    eic->sample = sample;
    return eic;
}

// A gallery of n ready tiles in a view of the given size
void fill(GalleryWidget& gallery, int n)
{
    for (int i = 0; i < n; ++i) {
        auto eic = triangle(100);
        std::vector<EIC*> eics{eic.get()};
        ASSERT_NE(gallery.addEicPlot(eics), nullptr);
    }
}

void wheel(GalleryWidget& gallery, int delta)
{
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(gallery.viewport(), &event);
}

}  // namespace

TEST(GalleryLayout, TilesPerRowAndRowsAreAtLeastOne)
{
    const struct {
        int viewWidth, plotWidth, xSpacer, tiles, perRow, rows;
    } cases[] = {
        {1000, 300, 10, 10, 3, 4},  // 1000 / 310
        {200, 300, 10, 10, 1, 10},  // narrower than a tile: still one per row
        {0, 300, 10, 1, 1, 1},
        {1000, 0, 0, 5, 1000, 1},   // a zero step counts as 1 unit
        {1000, 300, 10, 0, 3, 1},
    };
    for (const auto& c : cases) {
        const int perRow = GalleryWidget::tilesPerRow(c.viewWidth, c.plotWidth, c.xSpacer);
        EXPECT_EQ(perRow, c.perRow) << c.viewWidth << " " << c.plotWidth;
        EXPECT_EQ(GalleryWidget::rowCount(c.tiles, perRow), c.rows) << c.viewWidth << " " << c.tiles;
    }
}

TEST(GalleryLayout, TenTilesInAViewAThousandWideAndOneNarrowerThanATile)
{
    GalleryWidget gallery(nullptr);
    gallery.resize(1000, 600);
    fill(gallery, 10);
    gallery.replot();
    EXPECT_EQ(gallery.tileCount(), 10);
    EXPECT_EQ(gallery.scene()->sceneRect(), QRectF(0, 0, 970, 4 * 240 + 200 + 100));
    EXPECT_EQ(gallery.plotItems[2]->pos(), QPointF(620, 0));
    EXPECT_EQ(gallery.plotItems[3]->pos(), QPointF(0, 240));
    EXPECT_EQ(gallery.plotItems[9]->pos(), QPointF(0, 720));

    gallery.resize(120, 600);
    gallery.replot();
    EXPECT_EQ(gallery.plotItems[1]->pos(), QPointF(0, 240));
    EXPECT_GE(gallery.scene()->sceneRect().width(), 300);

    // Chromatograms without a trace give no tile
    auto flat = triangle(0);
    std::vector<EIC*> none{flat.get(), nullptr};
    EXPECT_EQ(gallery.addEicPlot(none), nullptr);
    std::vector<EIC*> empty;
    EXPECT_EQ(gallery.addEicPlot(empty), nullptr);
    EXPECT_EQ(gallery.tileCount(), 10);
}

TEST(GalleryLayout, StrongestTraceFirstAndTitleOfTheLast)
{
    GalleryWidget gallery(nullptr);
    mzSample red, blue;
    red.color[0] = 1;
    blue.color[2] = 1;
    auto weak = triangle(10, &red);
    auto strong = triangle(1000, &blue);
    weak->mzmin = 200;
    weak->mzmax = 200.5f;
    std::vector<EIC*> eics{weak.get(), strong.get()};
    GalleryTile* tile = gallery.addEicPlot(eics);
    ASSERT_NE(tile, nullptr);
    ASSERT_EQ(tile->series.size(), 2u);
    EXPECT_EQ(tile->colors[0], QColor(Qt::blue));
    EXPECT_EQ(tile->colors[1], QColor(Qt::red));
    EXPECT_EQ(tile->title, QStringLiteral("mz: 200-200.5"));
}

TEST(GalleryLayout, WheelShrinksAndGrowsEveryTileWithinItsLimits)
{
    GalleryWidget gallery(nullptr);
    gallery.resize(1000, 800);
    fill(gallery, 4);
    const struct {
        int width, height, delta, newWidth, newHeight;
    } cases[] = {
        {300, 200, 120, 240, 160},   // forward: 0.8
        {300, 200, -120, 360, 240},  // backward: 1.2 while the view is larger
        {60, 60, 120, 60, 60},       // 48 is not above 50
        {900, 700, -120, 900, 700},  // larger than the view allows
    };
    for (const auto& c : cases) {
        gallery.plotWidth = c.width;
        gallery.plotHeight = c.height;
        wheel(gallery, c.delta);
        EXPECT_EQ(gallery.plotWidth, c.newWidth) << c.width << " " << c.delta;
        EXPECT_EQ(gallery.plotHeight, c.newHeight) << c.width << " " << c.delta;
        // A step that changes the size lays every tile out at the new size
        if (c.newWidth != c.width) {
            for (QGraphicsItem* item : gallery.plotItems)
                EXPECT_EQ(item->boundingRect().width(), gallery.plotWidth);
        }
    }
}

TEST(GalleryThreads, TilesInViewExtractOffTheGuiThreadTheRestWaitForAScroll)
{
    KELVRA_REQUIRE_SHARED_DATA();
    auto window = eictest::windowWith({"ko15.CDF", "ko16.CDF"});
    GalleryWidget& gallery = *window->galleryWidget;
    window->galleryDockWidget->show();
    gallery.resize(700, 400);
    QApplication::processEvents();

    // Twelve windows on the faahKO feature at m/z 453.2 and one where nothing is
    std::vector<mzSlice> windows(12, eictest::faahSlice());
    windows.insert(windows.begin() + 1, mzSlice(1500.0f, 1500.01f, 41.7f, 75.0f));
    std::vector<mzSlice*> slices;
    for (mzSlice& s : windows)
        slices.push_back(&s);
    gallery.addEicPlots(slices);
    EXPECT_EQ(gallery.tileCount(), 13);
    // The call returns before any chromatogram is drawn: the tiles on show are being extracted
    EXPECT_EQ(static_cast<GalleryTile*>(gallery.plotItems[0])->state, GalleryTile::Loading);
    // The view shows only the first rows: the others are not extracted
    gallery.waitForTiles();
    EXPECT_EQ(gallery.tileCount(), 12);  // the empty window's tile went
    const int waiting = gallery.pendingTiles();
    EXPECT_GT(waiting, 0);
    EXPECT_LT(waiting, 12);
    auto* first = static_cast<GalleryTile*>(gallery.plotItems[0]);
    EXPECT_EQ(first->state, GalleryTile::Ready);
    EXPECT_EQ(first->series.size(), 2u);
    EXPECT_EQ(first->title, QStringLiteral("453-453.4"));

    gallery.verticalScrollBar()->setValue(gallery.verticalScrollBar()->maximum());
    gallery.waitForTiles();
    EXPECT_LT(gallery.pendingTiles(), waiting);

    // Stopping drops what is being extracted; the tiles on show are extracted again
    gallery.addEicPlots(slices);
    gallery.stopLoading();
    EXPECT_GT(gallery.pendingTiles(), 0);
    gallery.waitForTiles();
    EXPECT_EQ(static_cast<GalleryTile*>(gallery.plotItems[0])->state, GalleryTile::Ready);

    // A clear while tiles are extracting drops their results
    gallery.addEicPlots(slices);
    gallery.clear();
    gallery.waitForTiles();
    QApplication::processEvents();
    EXPECT_EQ(gallery.tileCount(), 0);
    EXPECT_TRUE(gallery.scene()->items().isEmpty());
}

TEST(GalleryWidget, GroupTilesCarryTheirSliceAndPeaksAndNoSamplesMeansNoTiles)
{
    auto window = eictest::emptyWindow();
    GalleryWidget& gallery = *window->galleryWidget;
    PeakGroup group;
    group.minMz = 453.0f;
    group.maxMz = 453.4f;
    group.minRt = 40;
    group.maxRt = 44;
    std::vector<PeakGroup*> groups{&group, nullptr};
    gallery.addEicPlots(groups);
    EXPECT_EQ(gallery.tileCount(), 0);  // no sample loaded

    auto* sample = new mzSample;
    sample->sampleName = "s";
    window->samples.push_back(sample);
    Peak peak;
    peak.rt = 42;
    peak.peakIntensity = 1000;
    peak.sample = sample;
    group.peaks.push_back(peak);
    gallery.addEicPlots(groups);
    ASSERT_EQ(gallery.tileCount(), 1);
    auto* tile = static_cast<GalleryTile*>(gallery.plotItems[0]);
    const mzSlice slice = tile->data(0).value<mzSlice>();
    EXPECT_FLOAT_EQ(slice.mzmin, 453.0f);
    EXPECT_FLOAT_EQ(slice.rt, 42.0f);
    ASSERT_EQ(tile->marks.size(), 1u);
    EXPECT_EQ(tile->marks[0], QPointF(42, 1000));

    // Its chromatograms are empty (the sample has no scans): the tile goes
    gallery.waitForTiles();
    EXPECT_EQ(gallery.tileCount(), 0);
}

TEST(GalleryWidget, ClickingAGroupTileShowsItsSliceInTheChromatogramView)
{
    KELVRA_REQUIRE_SHARED_DATA();
    auto window = eictest::windowWith({"ko15.CDF"});
    GalleryWidget& gallery = *window->galleryWidget;
    window->galleryDockWidget->show();
    gallery.resize(800, 500);
    PeakGroup group;
    group.minMz = 453.0f;
    group.maxMz = 453.4f;
    group.minRt = 40;
    group.maxRt = 44;
    std::vector<PeakGroup*> groups{&group};
    gallery.addEicPlots(groups);
    gallery.waitForTiles();
    QApplication::processEvents();
    ASSERT_EQ(gallery.tileCount(), 1);
    QGraphicsItem* tile = gallery.plotItems[0];
    const QPoint centre = gallery.mapFromScene(tile->sceneBoundingRect().center());
    QTest::mouseClick(gallery.viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    const mzSlice shown = window->eicWidget->getMzSlice();
    EXPECT_FLOAT_EQ(shown.mzmin, 453.0f);
    EXPECT_FLOAT_EQ(shown.mzmax, 453.4f);
    EXPECT_FLOAT_EQ(shown.rtmin, 40.0f);
    EXPECT_FLOAT_EQ(shown.rtmax, 44.0f);
}
