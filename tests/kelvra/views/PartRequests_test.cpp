// The chromatogram view and its peak markers ask the docks above them for
// work through the window hub's signals: here the hub is a fake, and each
// test checks which requests a user's action sends.
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

#include "EicPoint.h"
#include "EicWidget.h"
#include "FakeWindow.h"
#include "GuiTest.h"
#include "Peak.h"
#include "PeakGroup.h"

TEST(PartRequests, APeakMarkerPressAsksForIsotopesOfItsGroupAndNamesThePeak)
{
    const struct {
        const char* what;
        bool withGroup;
        int groupType;
        int isotopeRequests;
    } cases[] = {
        {"a group of peaks", true, 0, 1},
        {"an isotope group (type 5)", true, 5, 0},
        {"no group", false, 0, 0},
    };
    for (const auto& c : cases) {
        FakeWindow window;
        std::vector<PeakGroup*> isotopes;
        std::vector<Peak*> picked;
        QObject::connect(&window, &WindowHub::groupIsotopesWanted, [&](PeakGroup* g) { isotopes.push_back(g); });
        QObject::connect(&window, &WindowHub::peakPicked, [&](Peak* p) { picked.push_back(p); });
        QGraphicsScene scene(0, 0, 200, 100);
        Peak peak;
        PeakGroup group;
        group.type = c.groupType;
        auto* point = new EicPoint(50, 50, &peak, &window);
        if (c.withGroup)
            point->group = &group;
        scene.addItem(point);
        QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
        press.setButton(Qt::LeftButton);
        scene.sendEvent(point, &press);

        EXPECT_EQ(isotopes, std::vector<PeakGroup*>(std::size_t(c.isotopeRequests), &group)) << c.what;
        EXPECT_EQ(picked, std::vector<Peak*>{&peak}) << c.what;
        // The marker's peak also goes to the window's peak information
        EXPECT_TRUE(window.calls.contains(QStringLiteral("showPeakInfo"))) << c.what;
    }
}

TEST(PartRequests, ArrowKeysOfTheChromatogramStepTheCompoundLibrary)
{
    FakeWindow window;
    EicWidget view(&window);
    QSignalSpy previous(&window, &WindowHub::previousCompoundWanted);
    QSignalSpy next(&window, &WindowHub::nextCompoundWanted);
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(next.count(), 2);
    EXPECT_EQ(previous.count(), 1);
}
