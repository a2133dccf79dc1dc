/*
 * Paints QProg gauges into an image and checks their setters, properties and drawing. Tests change
 * a fresh gauge through its setters or setProperty, then read its public fields or single pixels
 * of the image. The bar length is worked out while painting, so the drawing tests call paintGauge
 * before they read it.
 */
#include "GuiTest.h"
#include "QProg.h"

#include <gtest/gtest.h>

#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

namespace {

QImage paintGauge(QProg& gauge)
{
    QImage image(470, 80, QImage::Format_ARGB32);
    // Black differs from the track's grey (70, 70, 70), so a pixel that was not painted cannot
    // pass for track.
    image.fill(Qt::black);
    QPainter painter(&image);
    gauge.paint(&painter, nullptr, nullptr);
    return image;
}

}  // namespace

TEST(QProg, SettersKeepMinMaxAndValueInOrder)
{
    // A fresh gauge holds min 0, max 100, value 0. Crossed limits are swapped: a max of -5 gives
    // the range -5 to 0. setValue clamps, but lowering max to 40 leaves a value of 50 where it
    // was.
    struct Case {
        const char* what;
        void (*apply)(QProg&);
        double min, max, value;
    } cases[] = {
        {"max below min", [](QProg& g) { g.setMaxValue(-5); }, -5, 0, -5},
        {"min above max", [](QProg& g) { g.setMinValue(200); }, 100, 200, 100},
        {"value above max", [](QProg& g) { g.setValue(150); }, 0, 100, 100},
        {"value below min", [](QProg& g) { g.setValue(-1); }, 0, 100, 0},
        {"max below value", [](QProg& g) { g.setValue(50); g.setMaxValue(40); }, 0, 40, 50},
    };
    for (const Case& c : cases) {
        QProg gauge(nullptr, nullptr);
        c.apply(gauge);
        EXPECT_EQ(gauge.min, c.min) << c.what;
        EXPECT_EQ(gauge.max, c.max) << c.what;
        EXPECT_EQ(gauge.value, c.value) << c.what;
    }
}

TEST(QProg, PropertiesReadAndWriteTheFields)
{
    QProg gauge(nullptr, nullptr);
    // setProperty returns true only for a declared property; an unknown name would become a
    // dynamic property and return false.
    EXPECT_TRUE(gauge.setProperty("numPrec", 3));
    EXPECT_TRUE(gauge.setProperty("color", QColor(Qt::red)));
    EXPECT_TRUE(gauge.setProperty("font", 12));
    EXPECT_EQ(gauge.numPrec, 3);
    EXPECT_EQ(gauge.color, QColor(Qt::red));
    EXPECT_EQ(gauge.property("font").toInt(), 12);
    EXPECT_EQ(gauge.property("max").toDouble(), 100);
    EXPECT_EQ(gauge.boundingRect(), QRectF(0, 0, 470, 80));
}

TEST(QProg, BarAndPercentageFollowTheValue)
{
    QGraphicsScene scene;
    // Declared after the scene so that it is destroyed first; a scene deletes the items it still
    // holds, and this one is on the stack.
    QProg gauge(nullptr, &scene);
    EXPECT_EQ(gauge.scene(), &scene);
    paintGauge(gauge);
    EXPECT_EQ(gauge.percentText(), "0%");
    gauge.setMinValue(0);
    gauge.setMaxValue(1);
    gauge.setValue(0.5);
    gauge.setBarColor(Qt::red);
    const QImage half = paintGauge(gauge);
    // Half of a 360 pixel track: (0.5 - 0) / (1 - 0) * 360 = 180.
    EXPECT_DOUBLE_EQ(gauge.barLength, 180);
    EXPECT_EQ(gauge.percentText(), "50%");
    gauge.setPrecision(2);
    EXPECT_EQ(gauge.percentText(), "50.00%");
    // bar inside the first half of the track (between ticks), dark track beyond it
    EXPECT_EQ(half.pixelColor(114, 40), QColor(Qt::red));
    EXPECT_EQ(half.pixelColor(294, 40), QColor(70, 70, 70));
    // outside the range: track only, percentage of the last bar
    gauge.setMaxValue(0.25);
    const QImage stale = paintGauge(gauge);
    EXPECT_EQ(stale.pixelColor(114, 40), QColor(70, 70, 70));
    EXPECT_DOUBLE_EQ(gauge.barLength, 180);
}

TEST(QProg, EqualMinAndMaxDrawFourBlocks)
{
    QProg gauge(nullptr, nullptr);
    // Makes the range 0 to 0, where a share of the range has no meaning.
    gauge.setMaxValue(0);
    gauge.setBarColor(Qt::red);
    const QImage image = paintGauge(gauge);
    for (int x : {60, 150, 240, 330})
        EXPECT_EQ(image.pixelColor(x + 1, 40), QColor(Qt::red)) << x;
    EXPECT_EQ(image.pixelColor(105, 40), QColor(70, 70, 70));
    EXPECT_EQ(gauge.percentText(), "0%");
}
