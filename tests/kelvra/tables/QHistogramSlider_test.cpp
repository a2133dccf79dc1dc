// The histogram slider: how its bounds are clamped, what a drag asks for, and
// that degenerate strips (no span, no room) paint without dividing by zero.
#include "QHistogramSlider.h"

#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "GuiTest.h"

namespace {

// A slider over the values 0 .. 100 with the given range selected
void prepare(QHistogramSlider& slider, double minBound, double maxBound)
{
    slider.clearData();
    slider.addDataPoint(QPointF(0, 1));
    slider.addDataPoint(QPointF(100, 3));
    slider.recalculatePlotBounds();
    slider.setMinBound(minBound);
    slider.setMaxBound(maxBound);
}

}  // namespace

TEST(QHistogramSlider, BoundsAreClampedToTheScaleAndToEachOther)
{
    const struct {
        bool lower;
        double minBound, maxBound, request, expected;
    } cases[] = {
        {true, 20, 80, 50, 50},    // inside
        {true, 20, 80, -5, 0},     // below the scale: min
        {true, 20, 80, 150, 100},  // above the scale: max (even above the upper bound)
        {true, 20, 80, 90, 80},    // above the upper bound: the upper bound
        {false, 20, 80, 50, 50},
        {false, 20, 80, 150, 100},
        {false, 20, 80, 10, 20},   // below the lower bound: the lower bound
        {false, 60, 80, -1, 0},    // below the scale: min, even with a higher lower bound
    };
    for (const auto& c : cases) {
        QHistogramSlider slider;
        slider.setObjectName(QStringLiteral("slider"));
        prepare(slider, c.minBound, c.maxBound);
        QSignalSpy minSpy(&slider, &QHistogramSlider::minBoundChanged);
        QSignalSpy maxSpy(&slider, &QHistogramSlider::maxBoundChanged);
        if (c.lower)
            slider.setMinBound(c.request);
        else
            slider.setMaxBound(c.request);
        const double got = c.lower ? slider.minBoundValue() : slider.maxBoundValue();
        EXPECT_DOUBLE_EQ(got, c.expected) << c.lower << " " << c.request;
        QSignalSpy& spy = c.lower ? minSpy : maxSpy;
        ASSERT_EQ(spy.count(), 1);
        EXPECT_DOUBLE_EQ(spy.front().front().toDouble(), c.expected);
    }
}

TEST(QHistogramSlider, RecalculateFitsTheScaleSilentlyOrResetsWithSignals)
{
    QHistogramSlider slider;
    slider.setObjectName(QStringLiteral("slider"));
    QSignalSpy minSpy(&slider, &QHistogramSlider::minBoundChanged);
    for (double x : {1.0, 2.0, 3.0})
        slider.addDataPoint(QPointF(x, 5));
    slider.recalculatePlotBounds();
    EXPECT_EQ(minSpy.count(), 0);
    EXPECT_DOUBLE_EQ(slider.minValue(), 1);
    EXPECT_DOUBLE_EQ(slider.minBoundValue(), 1);
    EXPECT_DOUBLE_EQ(slider.maxValue(), 3);
    EXPECT_DOUBLE_EQ(slider.maxBoundValue(), 3);
    // Equal heights: the next paint puts the floor at 0
    slider.resize(300, 30);
    QImage image(300, 30, QImage::Format_ARGB32);
    slider.render(&image);
    EXPECT_DOUBLE_EQ(slider.minYValue(), 0);

    slider.clearData();
    QSignalSpy maxSpy(&slider, &QHistogramSlider::maxBoundChanged);
    slider.recalculatePlotBounds();
    ASSERT_EQ(minSpy.count(), 1);
    ASSERT_EQ(maxSpy.count(), 1);
    EXPECT_DOUBLE_EQ(minSpy.front().front().toDouble(), 0);
    EXPECT_DOUBLE_EQ(maxSpy.front().front().toDouble(), 0);
}

TEST(QHistogramSlider, DragMovesTheBoundOfTheHandleRowItStartsIn)
{
    const struct {
        int x, y;
        double minBound, maxBound;
    } cases[] = {
        {150, 27, 100.0 * 121 / 240, 100},  // lower part: lower bound at (x - h + 1) / (w - 2h)
        {150, 3, 0, 100.0 * 121 / 240},     // upper part: upper bound
        {150, 15, 0, 100},                  // middle: nothing
        {30, 27, 0, 100},                   // on the left box: nothing
        {270, 3, 0, 100},                   // on the right box: nothing
    };
    for (const auto& c : cases) {
        QHistogramSlider slider;
        slider.setObjectName(QStringLiteral("slider"));
        slider.setFixedSize(300, 30);
        prepare(slider, 0, 100);
        QMouseEvent move(QEvent::MouseMove, QPointF(c.x, c.y), QPointF(c.x, c.y), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&slider, &move);
        EXPECT_NEAR(slider.minBoundValue(), c.minBound, 1e-9) << c.x << "," << c.y;
        EXPECT_NEAR(slider.maxBoundValue(), c.maxBound, 1e-9) << c.x << "," << c.y;
    }
}

TEST(QHistogramSlider, LabelsUseTheChosenDecimals)
{
    QHistogramSlider slider;
    slider.setObjectName(QStringLiteral("slider"));
    slider.setPrecision(2);
    EXPECT_EQ(slider.boundText(0.5), QStringLiteral("0.50"));
    slider.setPrecision(0);
    EXPECT_EQ(slider.boundText(2.7), QStringLiteral("3"));
}

TEST(QHistogramSlider, DegenerateStripsPaintAndDragWithoutDividingByZero)
{
    // Equal bounds: every drag asks for min; a strip narrower than its two
    // boxes has no scale; a very long label still paints at its last size
    EXPECT_DOUBLE_EQ(QHistogramSlider::dragValue(150, 300, 30, 7, 7), 7);
    EXPECT_DOUBLE_EQ(QHistogramSlider::dragValue(10, 40, 30, 0, 100), 0);
    const struct {
        int w, h;
        double x0, x1;
    } cases[] = {{300, 30, 5, 5}, {100, 60, 0, 10}, {300, 1, 0, 10}, {300, 30, 0, 1e30}};
    for (const auto& c : cases) {
        QHistogramSlider slider;
        slider.setObjectName(QStringLiteral("slider"));
        slider.setMinimumSize(1, 1);
        slider.setFixedSize(c.w, c.h);
        slider.addDataPoint(QPointF(c.x0, 1));
        slider.addDataPoint(QPointF(c.x1, 2));
        slider.recalculatePlotBounds();
        QImage image(c.w, c.h, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        slider.render(&image);
        QMouseEvent move(QEvent::MouseMove, QPointF(c.w / 2, c.h - 1), QPointF(c.w / 2, c.h - 1), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&slider, &move);
        EXPECT_GE(slider.minBoundValue(), c.x0);
        EXPECT_LE(slider.minBoundValue(), c.x1);
    }
}
