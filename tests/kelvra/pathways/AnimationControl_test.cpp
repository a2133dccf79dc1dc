/*
 * Checks the control's widgets and layout, then the path of a title: a map's titleChanged signal,
 * connected to the control's label, carries the text given to setTitle.
 */
#include "AnimationControl.h"
#include "GuiTest.h"
#include "PathwayWidget.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

TEST(AnimationControl, FormAndTitleWiring)
{
    AnimationControl control(nullptr);
    EXPECT_EQ(control.objectName(), "AnimationControl");
    EXPECT_EQ(control.windowTitle(), "AnimationControl");
    // Asserted, not just expected, because the lines below dereference all three pointers.
    ASSERT_TRUE(control.slider && control.titleLabel && control.horizontalLayout);
    EXPECT_EQ(control.slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(control.slider->maximumWidth(), 250);
    EXPECT_EQ(control.slider->toolTip(), "Animation Control");
    EXPECT_EQ(control.horizontalLayout->indexOf(control.slider), 0);
    EXPECT_EQ(control.horizontalLayout->indexOf(control.titleLabel), 1);

    // wired as the main window wires it: empty until the map sets a title
    PathwayWidget map(nullptr);
    QObject::connect(&map, &GraphWidget::titleChanged, control.titleLabel, &QLabel::setText);
    // The map is declared after the control, so it is destroyed first and its pointer stays valid
    // throughout.
    map.setAnimationControl(&control);
    EXPECT_EQ(map.animationControl, &control);
    EXPECT_TRUE(control.titleLabel->text().isEmpty());
    map.setTitle("Glycolysis");
    EXPECT_EQ(control.titleLabel->text(), "Glycolysis");
}
