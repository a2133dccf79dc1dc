// The comparison scatter plot: the look of a point, the axis ranges, the
// points drawn from a compared table, and the groups an area selects.
#include "ScatterPlot.h"

#include <QAction>
#include <QGraphicsTextItem>
#include <QGraphicsLineItem>
#include <QTemporaryDir>
#include <QFile>
#include <QDir>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QListWidget>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "CompareSamplesDialog.h"
#include "GalleryWidget.h"
#include "GuiTest.h"
#include "MainWindow.h"
#include "PeakGroup.h"
#include "TableDockWidget.h"
#include "mzSample.h"

namespace {

std::vector<QGraphicsEllipseItem*> points(ScatterPlot& plot)
{
    std::vector<QGraphicsEllipseItem*> out;
    for (QGraphicsItem* item : plot.scene->items())
        if (auto* e = qgraphicsitem_cast<QGraphicsEllipseItem*>(item))
            out.push_back(e);
    return out;
}

void selectAll(QListWidget* list, const QString& name)
{
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setSelected(list->item(i)->text() == name);
}

}  // namespace

TEST(ScatterPlotRule, ColourFollowsDirectionAndPValueSizeTheFoldChange)
{
    const struct {
        float x, y, p, fold;
        bool red;
        double alpha, size;
    } cases[] = {
        {10, 5, 0, 1, true, 1 - std::pow(0.001, 0.2), 10},  // p 0 counts as 0.001; fold 1 draws large
        {5, 10, 1, 2, false, 0, 7.5},                        // p 1: transparent
        {5, 5, 0.05f, 10, false, 1 - std::pow(0.05, 0.2), 13.5},  // equal means are blue
        {10, 5, 7, 100, true, 0, 13.5},                      // p above 1 is 1; fold held at 10
        {10, 5, NAN, NAN, true, 0, 10},                      // no p-value, no fold: as 1
        {10, 5, -1, 0, true, 1 - std::pow(0.001, 0.2), 10},
    };
    for (const auto& c : cases) {
        const ScatterPointStyle style = scatterPointStyle(c.x, c.y, c.p, c.fold);
        EXPECT_NEAR(style.color.alphaF(), c.alpha, 2e-3) << c.p;
        EXPECT_NEAR(style.size, c.size, 1e-6) << c.fold;
        if (c.alpha > 0) {
            EXPECT_EQ(style.color.redF() > 0, c.red) << c.x << " " << c.y;
            EXPECT_EQ(style.color.blueF() > 0, !c.red) << c.x << " " << c.y;
        }
    }
}

TEST(ScatterPlotRule, RangesSpanTheValuesAndWidenWhenLogCannotShowThem)
{
    const struct {
        std::vector<float> values;
        double low, high;
    } cases[] = {
        {{100}, 80, 110},
        {{100, 1000}, 80, 1100},
        {{0, 1000}, 1.1, 1100},  // 0 has no logarithm: the low end moves below the data
        {{0, 0}, 1, 10},         // nothing positive
        {{NAN, 50}, 40, 55},
        {{}, 1, 10},
    };
    for (const auto& c : cases) {
        const ScatterRange r = scatterRange(c.values);
        EXPECT_NEAR(r.low, c.low, 1e-3 * c.low) << c.values.size();
        EXPECT_NEAR(r.high, c.high, 1e-3 * c.high) << c.values.size();
        EXPECT_LT(r.low, r.high);
        EXPECT_GT(r.low, 0);
    }
}

class ScatterPlotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<MainWindow>();
        for (int i = 0; i < 4; ++i) {
            auto* s = new mzSample;
            s->sampleName = "s" + std::to_string(i);
            s->setName = i < 2 ? "KO" : "WT";
            window->samples.push_back(s);
        }
        table = std::make_unique<TableDockWidget>(window.get(), QStringLiteral("groups"), 0);
        // Group 0 is higher in set 1, group 1 in set 2, group 2 is filtered out by its p-value
        const float areas[3][2] = {{1000, 100}, {50, 5000}, {10, 10}};
        const float pvalues[3] = {0.01f, 0.2f, 2};
        for (int g = 0; g < 3; ++g) {
            PeakGroup group;
            group.meanMz = 100 + g;
            group.minMz = 99.99f + g;
            group.maxMz = 100.01f + g;
            group.minRt = 5;
            group.maxRt = 6;
            group.maxIntensity = 1e4f;
            group.changeFoldRatio = 3;
            group.changePValue = pvalues[g];
            for (int i = 0; i < 4; ++i) {
                Peak p;
                p.sample = window->samples[std::size_t(i)];
                p.peakAreaTop = areas[g][i < 2 ? 0 : 1];
                p.peakIntensity = p.peakAreaTop;
                group.peaks.push_back(p);
            }
            table->addPeakGroup(&group);
        }
        plot = window->scatterplot;
        plot->setTable(table.get());
        plot->compareSamplesDialog->fillSetLists();
        selectAll(plot->compareSamplesDialog->filelist1, QStringLiteral("KO"));
        selectAll(plot->compareSamplesDialog->filelist2, QStringLiteral("WT"));
    }

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<TableDockWidget> table;
    ScatterPlot* plot = nullptr;
};

TEST_F(ScatterPlotTest, DrawsThePassingGroupsAtTheirSetMeans)
{
    plot->compareSamplesDialog->minPValue->setValue(1);
    plot->replot();
    const std::vector<QGraphicsEllipseItem*> drawn = points(*plot);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_NEAR(plot->xDim.low, 0.8 * 50, 1e-3);
    EXPECT_NEAR(plot->xDim.high, 1.1 * 1000, 1e-2);
    EXPECT_NEAR(plot->yDim.low, 0.8 * 100, 1e-3);
    for (QGraphicsEllipseItem* e : drawn) {
        auto* g = e->data(0).value<PeakGroup*>();
        ASSERT_NE(g, nullptr);
        const bool setOneHigher = g->meanMz < 100.5f;
        EXPECT_EQ(e->brush().color().red() > 0, setOneHigher);
        EXPECT_TRUE(e->toolTip().startsWith(QStringLiteral("m/z:")));
    }

    // Selecting a point picks its group for the workbench
    QSignalSpy picked(plot, &ScatterPlot::groupSelected);
    drawn[0]->setSelected(true);
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.front().front().value<PeakGroup*>(), drawn[0]->data(0).value<PeakGroup*>());
}

// Deleting groups in the table leaves their points drawn until the next
// redraw: such a point hands on the plot's own copy of its group, never the
// table's freed one, alone or in an area
TEST_F(ScatterPlotTest, PointsOfDeletedGroupsHandOnThePlotsOwnCopies)
{
    plot->replot();
    const std::vector<QGraphicsEllipseItem*> drawn = points(*plot);
    ASSERT_EQ(drawn.size(), 2u);
    std::vector<float> drawnMz;
    for (QGraphicsEllipseItem* e : drawn)
        drawnMz.push_back(e->data(0).value<PeakGroup*>()->meanMz);
    table->deleteAll();
    ASSERT_EQ(table->groupCount(), 0);
    ASSERT_EQ(points(*plot).size(), 2u) << "the points stay until the plot is redrawn";
    QSignalSpy picked(plot, &ScatterPlot::groupSelected);
    for (QGraphicsEllipseItem* e : points(*plot)) {
        plot->scene->clearSelection();
        e->setSelected(true);
    }
    ASSERT_EQ(picked.count(), 2);
    const std::vector<PeakGroup>& copies = plot->shownGroups();
    for (int k = 0; k < picked.count(); ++k) {
        auto* g = picked.at(k).front().value<PeakGroup*>();
        ASSERT_NE(g, nullptr);
        EXPECT_TRUE(g >= copies.data() && g < copies.data() + copies.size()) << "a copy the plot holds";
        EXPECT_FLOAT_EQ(g->meanMz, drawnMz[std::size_t(k)]);
    }
    const QRectF all = plot->scene->itemsBoundingRect();
    plot->showSelectedGroups(all.topLeft(), all.bottomRight());
    EXPECT_EQ(window->galleryWidget->tileCount(), 2);
}

TEST_F(ScatterPlotTest, AreaSelectionFillsTheGalleryAndAnEmptyAreaLeavesIt)
{
    plot->replot();
    const auto drawn = points(*plot);
    ASSERT_EQ(drawn.size(), 2u);
    GalleryWidget* gallery = window->galleryWidget;
    plot->showSelectedGroups(QPointF(-1000, -1000), QPointF(-990, -990));
    EXPECT_EQ(gallery->tileCount(), 0);
    const QRectF all = plot->scene->itemsBoundingRect();
    plot->showSelectedGroups(all.topLeft(), all.bottomRight());
    EXPECT_EQ(plot->scene->selectedItems().size(), 2);
    EXPECT_EQ(gallery->tileCount(), 2);
    const mzSlice slice = gallery->plotItems[0]->data(0).value<mzSlice>();
    EXPECT_FLOAT_EQ(slice.rtmin, 3);
    EXPECT_FLOAT_EQ(slice.rtmax, 8);
}

TEST_F(ScatterPlotTest, ShowSimilarHighlightsTheMetaGroupOnlyWhenChecked)
{
    plot->replot();
    std::vector<PeakGroup*> groups = table->getGroups();
    groups[0]->metaGroupId = 7;
    groups[1]->metaGroupId = 8;
    plot->showSimilar(groups[0]);
    for (QGraphicsEllipseItem* e : points(*plot))
        EXPECT_NE(e->pen().color(), QColor(Qt::yellow));
    plot->showSimilarAction->setChecked(true);  // replots
    plot->showSimilar(groups[0]);
    int highlighted = 0;
    for (QGraphicsEllipseItem* e : points(*plot))
        if (e->pen().color() == QColor(Qt::yellow)) {
            ++highlighted;
            EXPECT_EQ(e->data(0).value<PeakGroup*>()->meanMz, groups[0]->meanMz);
        }
    EXPECT_EQ(highlighted, 1);
    EXPECT_EQ(window->galleryWidget->tileCount(), 1);
    // A group without a peak of positive intensity does nothing
    PeakGroup silent;
    plot->showSimilar(&silent);
    EXPECT_EQ(window->galleryWidget->tileCount(), 1);
}

TEST_F(ScatterPlotTest, NoSetsOrNoTableLeaveThePlotEmpty)
{
    plot->compareSamplesDialog->filelist2->clearSelection();
    plot->replot();
    EXPECT_TRUE(points(*plot).empty());
    plot->setTable(nullptr);
    plot->replot();
    EXPECT_TRUE(plot->scene->items().isEmpty());
    StatisticsVector<float> x, y;
    x.push_back(1);
    plot->drawScatter(x, y, {});
    EXPECT_TRUE(plot->scene->items().isEmpty());
}

// On the plot dock: drawn at the dock's size whenever it changes, zoomed by a
// drag with a history that reset empties, guide lines on show, and saved as
// a PDF file.
TEST_F(ScatterPlotTest, RedrawsAtTheDockSizeZoomsResetsAndSavesAPdf)
{
    plot->setFloating(true);
    plot->show();
    const QSize sizes[] = {QSize(520, 420), QSize(260, 200), QSize(900, 640)};
    for (const QSize& size : sizes) {
        plot->resize(size);
        QApplication::processEvents();
        const QRectF scene = plot->scene->sceneRect();
        // The scene is 95 % of the view, whatever the view's size
        EXPECT_NEAR(scene.width(), 0.95 * plot->view->width(), 1.0) << size.width();
        EXPECT_NEAR(scene.height(), 0.95 * plot->view->height(), 1.0) << size.width();
        const auto drawn = points(*plot);
        ASSERT_EQ(drawn.size(), 2u) << size.width();
        for (QGraphicsEllipseItem* e : drawn)
            EXPECT_TRUE(scene.contains(e->sceneBoundingRect().center())) << size.width();
        EXPECT_EQ(plot->scene->vLine->scene(), plot->scene);
        EXPECT_TRUE(plot->scene->xLabel->isVisible());
    }
    const QString folder = qEnvironmentVariable("KELVRA_PICTURE_DIR");
    if (!folder.isEmpty())
        plot->grab().save(QDir(folder).filePath(QStringLiteral("scatter_plot.png")));

    // A drag over the lower left point only: one zoom in the history, one point on show
    const QPointF low = plot->scene->toSceneCoordinates(50, 5000);
    plot->zoomArea(low - QPointF(20, -20), low + QPointF(20, -20));
    EXPECT_EQ(plot->zoomHistory.size(), 1u);
    EXPECT_EQ(points(*plot).size(), 1u);
    // Redrawn at another size, the zoom stays
    plot->resize(600, 500);
    QApplication::processEvents();
    EXPECT_EQ(plot->zoomHistory.size(), 1u);
    EXPECT_EQ(points(*plot).size(), 1u);
    plot->resetZoomAction->trigger();
    EXPECT_TRUE(plot->zoomHistory.empty());
    EXPECT_EQ(points(*plot).size(), 2u);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("scatter.pdf"));
    ASSERT_TRUE(plot->exportPDF(pdf));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5).startsWith("%PDF"));
    EXPECT_GT(file.size(), 1000);
}

// Opened from a table's Compare in a window of the user's size, the plot's
// dock shares its area with others and is given about half of the window's
// width to draw in, not its minimum
TEST_F(ScatterPlotTest, OpensWideEnoughToRead)
{
    window->resize(1400, 900);
    window->show();
    ASSERT_TRUE(guitest::processEventsUntil([&] { return window->isVisible(); }));
    ASSERT_FALSE(plot->isVisible());
    plot->contrastGroups();
    ASSERT_TRUE(plot->isVisible());
    ASSERT_FALSE(plot->isFloating());
    EXPECT_TRUE(guitest::processEventsUntil([&] { return plot->width() >= window->width() / 3; }))
        << plot->width() << " of " << window->width();
    plot->compareSamplesDialog->hide();
}
