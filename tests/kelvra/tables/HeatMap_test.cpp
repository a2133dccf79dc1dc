// The heat map: the log2-ratio rule, the colour rule, the layout of the
// scene, and that the cells stay one item however many groups there are.
#include "HeatMap.h"

#include <QCoreApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Compound.h"
#include "GuiTest.h"
#include "MainWindow.h"
#include "PeakGroup.h"
#include "TableDockWidget.h"
#include "mzSample.h"

namespace {

// A main window holding n visible samples, listed in reverse sample order
std::unique_ptr<MainWindow> windowWithSamples(int n)
{
    auto window = std::make_unique<MainWindow>();
    for (int i = n - 1; i >= 0; --i) {
        auto* sample = new mzSample;
        sample->sampleName = "sample" + std::to_string(i);
        sample->sampleOrder = i;
        window->samples.push_back(sample);
    }
    return window;
}

// The samples of the window by sample order
std::vector<mzSample*> ordered(MainWindow& window)
{
    std::vector<mzSample*> list = window.samples;
    std::sort(list.begin(), list.end(), [](mzSample* a, mzSample* b) { return a->sampleOrder < b->sampleOrder; });
    return list;
}

PeakGroup groupWith(const std::vector<mzSample*>& samples, const std::vector<float>& areas, float pValue)
{
    PeakGroup group;
    group.changePValue = pValue;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        if (areas[i] == 0)
            continue;
        Peak peak;
        peak.sample = samples[i];
        peak.peakAreaTop = areas[i];
        group.peaks.push_back(peak);
    }
    return group;
}

}  // namespace

TEST(HeatMapRule, RowsAreLog2RatiosToTheMedianThenMeanThenFirstThenOne)
{
    const struct {
        std::vector<float> values;
        std::vector<float> row;
    } cases[] = {
        {{10, 20, 40}, {-1, 0, 1}},
        {{0, 0, 8}, {0, 0, std::log2(3.0f)}},  // median 0: the mean 8/3
        {{0, 0, 0}, {0, 0, 0}},                // nothing: reference 1, all black
        {{5}, {0}},
        {{4, 16, -3}, {0, 2, 0}},              // median 4; a negative amount has no logarithm: 0
    };
    for (const auto& c : cases) {
        const std::vector<float> row = heatMapRow(c.values);
        ASSERT_EQ(row.size(), c.row.size());
        for (std::size_t i = 0; i < row.size(); ++i)
            EXPECT_NEAR(row[i], c.row[i], 1e-5) << c.values.size() << " " << i;
    }
    EXPECT_FLOAT_EQ(heatMapReference({0, 0, 8}), 8.0f / 3);
    EXPECT_FLOAT_EQ(heatMapReference({0, 0, 0}), 1.0f);
}

TEST(HeatMapRule, ColourIsBlackAtZeroBlueBelowOrangeAboveAndGammaIsBounded)
{
    const struct {
        float value, gamma;
        float hue, strength;
    } cases[] = {
        {-1, 1, 0.6f, 1},       // the smallest value: full blue
        {-0.5f, 1, 0.6f, 0.5f},
        {2, 1, 0.1f, 1},        // the largest value: full orange
        {1, 1, 0.1f, 0.5f},
        {1, 2, 0.1f, 0.25f},    // a larger gamma darkens what lies between
        {1, 1e6f, 0.1f, 0},     // gamma held at 20: 0.5^20
        {1, 1e-9f, 0.1f, std::pow(0.5f, 0.01f)},  // gamma held at 0.01
    };
    for (const auto& c : cases) {
        const QColor color = heatMapColor(c.value, -1, 2, c.gamma);
        EXPECT_NEAR(color.hsvHueF(), c.hue, 1e-3) << c.value << " " << c.gamma;
        EXPECT_NEAR(color.hsvSaturationF(), c.strength, 2e-3) << c.value << " " << c.gamma;
        EXPECT_NEAR(color.valueF(), c.strength, 2e-3) << c.value << " " << c.gamma;
    }
    EXPECT_EQ(heatMapColor(0, -1, 2, 1), QColor(Qt::black));
    EXPECT_EQ(heatMapColor(NAN, -1, 2, 1), QColor(Qt::black));
    // No extreme on that side (a map of one value): full strength, not a division by zero
    EXPECT_NEAR(heatMapColor(1, 0, 0, 1).valueF(), 1, 1e-3);
}

TEST(HeatMap, ThreeGroupsOfFourSamplesLayOutCellsLabelsAndLegend)
{
    auto window = windowWithSamples(4);
    const std::vector<mzSample*> samples = ordered(*window);
    TableDockWidget table(window.get(), QStringLiteral("groups"), 0);
    Compound named("c1", "A compound name far too long to fit into the band left of the grid", "", 0);
    PeakGroup g1 = groupWith(samples, {10, 20, 40, 20}, 0.5f);
    PeakGroup g2 = groupWith(samples, {5, 5, 5, 5}, 0.01f);
    PeakGroup g3 = groupWith(samples, {0, 0, 0, 0}, 0.2f);
    g1.compound = &named;
    table.addPeakGroup(&g1);
    table.addPeakGroup(&g2);
    table.addPeakGroup(&g3);
    HeatMap& map = *window->heatmap;
    map.setTable(&table);
    map.replot();

    EXPECT_EQ(map.scene()->sceneRect(), QRectF(0, 0, 270, 190));
    ASSERT_EQ(map.matrix.rows(), 3);
    ASSERT_EQ(map.matrix.cols(), 4);
    // Rows by p-value: g2 (0.01), g3 (0.2), g1 (0.5)
    ASSERT_EQ(map.rowGroups().size(), 3u);
    EXPECT_FLOAT_EQ(map.rowGroups()[0]->changePValue, 0.01f);
    EXPECT_FLOAT_EQ(map.rowGroups()[2]->changePValue, 0.5f);
    EXPECT_FLOAT_EQ(map.matrix(2, 0), -1);
    EXPECT_FLOAT_EQ(map.matrix(2, 2), 1);
    EXPECT_FLOAT_EQ(map.minValue, -1);
    EXPECT_FLOAT_EQ(map.maxValue, 1);
    EXPECT_EQ(map.columnSamples(), samples);

    // 16 legend squares of size 7 carrying their values; the cells are one item
    int squares = 0;
    for (QGraphicsItem* item : map.scene()->items())
        if (auto* r = qgraphicsitem_cast<QGraphicsRectItem*>(item)) {
            EXPECT_EQ(r->rect().width(), 7);
            ++squares;
        }
    EXPECT_EQ(squares, 16);
    EXPECT_EQ(map.scene()->items().size(), 2 + 4 + 32);

    // Clicking a cell or the labelled row's band finds its group
    EXPECT_EQ(map.groupAt(QPointF(150 + 15, 100 + 2 * 30 + 15)), map.rowGroups()[2]);
    EXPECT_EQ(map.groupAt(QPointF(10, 100 + 2 * 30 + 5)), map.rowGroups()[2]);
    EXPECT_EQ(map.groupAt(QPointF(10, 100 + 5)), nullptr);  // no compound, no label
    EXPECT_EQ(map.groupAt(QPointF(150 + 4 * 30 + 1, 110)), nullptr);

    // The painted cells: blue, black and orange along the last row
    QImage image(270, 190, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        map.scene()->render(&painter, QRectF(0, 0, 270, 190), QRectF(0, 0, 270, 190));
    }
    const QColor blue = image.pixelColor(150 + 15, 100 + 60 + 15);
    const QColor black = image.pixelColor(150 + 30 + 15, 100 + 60 + 15);
    const QColor orange = image.pixelColor(150 + 60 + 15, 100 + 60 + 15);
    EXPECT_NEAR(blue.hsvHueF(), 0.6, 0.01);
    EXPECT_GT(blue.valueF(), 0.95);
    EXPECT_LT(black.valueF(), 0.05);
    EXPECT_NEAR(orange.hsvHueF(), 0.1, 0.01);
}

TEST(HeatMap, KeysRecolourAtOnceAndKeepGammaInRange)
{
    auto window = windowWithSamples(3);
    const std::vector<mzSample*> samples = ordered(*window);
    TableDockWidget table(window.get(), QStringLiteral("groups"), 0);
    PeakGroup g = groupWith(samples, {10, 20, 40}, 0.1f);
    table.addPeakGroup(&g);
    HeatMap& map = *window->heatmap;
    map.setTable(&table);
    map.replot();
    for (int i = 0; i < 60; ++i) {
        QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QCoreApplication::sendEvent(&map, &right);
    }
    map.getColor(0.5f, -1, 1);
    EXPECT_FLOAT_EQ(map.colorGamma, 20);
    for (int i = 0; i < 120; ++i) {
        QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
        QCoreApplication::sendEvent(&map, &left);
    }
    map.getColor(0.5f, -1, 1);
    EXPECT_FLOAT_EQ(map.colorGamma, 0.01f);
}

TEST(HeatMap, ManyGroupsStayAHandfulOfItemsAndEmptyInputsDrawNothing)
{
    auto window = windowWithSamples(10);
    const std::vector<mzSample*> samples = ordered(*window);
    TableDockWidget table(window.get(), QStringLiteral("groups"), 0);
    for (int i = 0; i < 2000; ++i) {
        PeakGroup g = groupWith(samples, std::vector<float>(10, float(i % 7 + 1)), float(i) / 2000);
        table.addPeakGroup(&g);
    }
    HeatMap& map = *window->heatmap;
    map.setTable(&table);
    map.replot();
    EXPECT_EQ(map.matrix.rows(), 2000);
    EXPECT_EQ(map.scene()->items().size(), 2 + 10 + 32);
    // A window on the map paints the cells it shows, not the whole grid
    QImage image(400, 300, QImage::Format_ARGB32);
    {
        QPainter painter(&image);
        map.scene()->render(&painter, QRectF(0, 0, 400, 300), QRectF(150, 3000, 400, 300));
    }
    EXPECT_GT(map.paintedCells(), 0u);
    EXPECT_LE(map.paintedCells(), 11u * 10u);

    // A table that goes takes its rows along
    {
        TableDockWidget doomed(window.get(), QStringLiteral("doomed"), 0);
        PeakGroup g = groupWith(samples, std::vector<float>(10, 1), 0);
        doomed.addPeakGroup(&g);
        map.setTable(&doomed);
        map.replot();
        EXPECT_EQ(map.rowGroups().size(), 1u);
    }
    EXPECT_EQ(map.table(), nullptr);
    EXPECT_TRUE(map.rowGroups().empty());
    EXPECT_TRUE(map.scene()->items().isEmpty());

    // No table, or no visible sample: an empty scene
    map.setTable(nullptr);
    map.replot();
    EXPECT_TRUE(map.scene()->items().isEmpty());
    for (mzSample* s : window->samples)
        s->isSelected = false;
    map.setTable(&table);
    map.replot();
    EXPECT_TRUE(map.scene()->items().isEmpty());
}
