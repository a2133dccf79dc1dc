// The spectrum view: bounds and sticks of a scan, zoom and scan stepping, the
// m/z difference display, keys and focus, clipboard, and the links of an m/z.

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QGraphicsLineItem>
#include <QGraphicsTextItem>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "Adduct.h"
#include "Axes.h"
#include "Database.h"
#include "EicWidget.h"
#include "MainWindow.h"
#include "ScopedAdducts.h"
#include "Peak.h"
#include "PlotFixtures.h"
#include "SpectraWidget.h"
#include "TestPaths.h"
#include "massCalcGui.h"
#include "mzFileIO.h"

using plottest::addScan;

namespace {

// Builds one entry for the adduct or fragment list. The molecule count and charge can be 0 on
// purpose, to try the entries that must be skipped.
Adduct record(const char* name, int nmol, float charge, float mass)
{
    Adduct a;
    a.name = name;
    a.nmol = nmol;
    a.charge = charge;
    a.mass = mass;
    return a;
}

// Picks the line items out of what the view has drawn and keeps their order, so the last element
// is the line drawn last.
std::vector<QGraphicsLineItem*> sticks(const SpectraWidget& view)
{
    std::vector<QGraphicsLineItem*> lines;
    for (QGraphicsItem* item : view.drawnItems())
        if (auto* line = qgraphicsitem_cast<QGraphicsLineItem*>(item))
            lines.push_back(line);
    return lines;
}

// Returns the text items without their markup, so the tests can compare the plain m/z strings.
std::vector<QString> labels(const SpectraWidget& view)
{
    std::vector<QString> texts;
    for (QGraphicsItem* item : view.drawnItems())
        if (auto* text = qgraphicsitem_cast<QGraphicsTextItem*>(item))
            texts.push_back(text->toPlainText());
    return texts;
}

// Events go to the viewport, because a scroll area such as a graphics view gets its mouse input
// there. A drag in these tests is a press and a release at different places, with no move between
// them.
void sendMouse(SpectraWidget& view, QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::NoButton)
{
    // On a release or a move no button is held, so the set stays empty. A press or double-click
    // also lists its own button as held.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
                                         ? Qt::MouseButtons(Qt::NoButton)
                                         : Qt::MouseButtons(button);
    QMouseEvent event(type, pos, view.viewport()->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &event);
}

// The view position of an m/z and intensity in the view's own mapping
QPointF at(const SpectraWidget& view, float mz, float intensity)
{
    // Intensity 0 is at the bottom and the view's maximum at the top. As that maximum is 1.3 times
    // the strongest point, the tallest stick ends about 23 % below the top edge.
    const QRectF r = view.scene()->sceneRect();
    return QPointF((mz - view.minMz()) / (view.maxMz() - view.minMz()) * r.width(),
                   r.height() - intensity / view.maxIntensity() * r.height());
}

// Many tests turn m/z values into pixels, so they need a view that already has its final size.
struct ShownView {
    SpectraWidget view{nullptr};
    ShownView()
    {
        view.resize(600, 400);
        view.show();
        // Lets the pending resize and show events arrive before a scan is set, or positions could
        // be worked out from an older size.
        QApplication::processEvents();
    }
};

}  // namespace

TEST(SpectraWidget, FindsIsotopesAtThreeChargesAnAdductAndAWaterLoss)
{
    // [M+H]+ at 300: its C13 form at z = 1, 2 and 3, the [M+Na]+ form and a water loss;
    // records without molecules or charge must be passed over, not divided by
    const ScopedAdducts lists({record("[M+H]+", 1, 1, 1.007276f), record("[M+Na]+", 1, 1, 22.989218f),
                                 record("[M-H]-", 1, -1, -1.007276f), record("no molecule", 0, 1, 5.0f),
                                 record("no charge", 1, 0, 5.0f)},
                                {record("H2O", 1, 0, 18.010565f), record("NH3", 1, 0, 17.026549f)});
    mzSample sample;
    // Replacing the hydrogen by sodium gives 321.9814. The hydrogen mass here differs from that of
    // the [M+H]+ record by 0.00055, under 2 parts per million at this m/z, so the match has to
    // allow for a small error.
    const float na = (300.0f - 1.007825032f) + 22.989218f;
    // The points are in ascending m/z. A C13 atom adds 1.0034 divided by the charge, so the three
    // forms lie at 301.0034, 300.5017 and 300.3345.
    Scan* scan = addScan(sample, {{300.0f - 18.010565f, 50},
                                  {300.0f, 1000},
                                  {300.0f + 1.0034f / 3, 80},
                                  {300.0f + 1.0034f / 2, 90},
                                  {301.0034f, 300},
                                  {na, 200}});

    const std::vector<mzLink> links = SpectraWidget::findLinks(300.0f, scan, 5, 1);
    std::vector<std::string> notes;
    for (const mzLink& link : links) {
        notes.push_back(link.note);
        EXPECT_FLOAT_EQ(link.mz1, 300.0f);
        // Each link must lead to a point that the scan really has, not just to a calculated m/z.
        EXPECT_TRUE(scan->hasMz(link.mz2, 5)) << link.note;
        EXPECT_EQ(link.correlation, 0);
    }
    // The order matters: isotopes by rising charge, then losses, then adducts. NH3 is absent
    // because the scan has nothing near 282.97, and [M+H]+ does not link the ion to itself.
    EXPECT_EQ(notes, (std::vector<std::string>{"C13-[1]", "C13-[1] z=2", "C13-[1] z=3", "H2O Fragment",
                                               "Adduct [M+Na]+"}));

    // The sodium form seen from its own m/z names the protonated one as a possible parent
    std::vector<std::string> fromSodium;
    // The search also works backwards: if 321.98 is taken as the sodium form, its protonated form
    // would be at 300, which the scan contains.
    for (const mzLink& link : SpectraWidget::findLinks(na, scan, 5, 1))
        fromSodium.push_back(link.note);
    EXPECT_NE(std::find(fromSodium.begin(), fromSodium.end(), "Possible Parent [M+Na]+"), fromSodium.end());

    // In negative mode only negative records count: none of these forms is present
    for (const mzLink& link : SpectraWidget::findLinks(300.0f, scan, 5, -1))
        EXPECT_EQ(link.note.rfind("Adduct", 0), std::string::npos) << link.note;
    EXPECT_TRUE(SpectraWidget::findLinks(300.0f, nullptr, 5, 1).empty());
}

TEST(SpectraWidget, BoundsOfAScanAndOfARangeWithoutPoints)
{
    ShownView shown;
    SpectraWidget& view = shown.view;
    mzSample sample;
    Scan* one = addScan(sample, {{100.0f, 5.0f}});
    view.setScan(one);
    // A single point has no width of its own, so the view gives it half an m/z on each side.
    // Otherwise the mapping would divide by zero.
    EXPECT_FLOAT_EQ(view.minMz(), 99.5f);
    EXPECT_FLOAT_EQ(view.maxMz(), 100.5f);
    // The 30 % above the strongest point, here up to 6.5, leaves room over the stick.
    EXPECT_FLOAT_EQ(view.maxIntensity(), 1.3f * 5.0f);
    EXPECT_EQ(sticks(view).size(), 1u);

    Scan* many = addScan(sample, {{100.0f, 100}, {150.0f, 400}, {200.0f, 200}});
    // The range lies between the points at 100 and 150, so the scan has data but the view has none
    // to show.
    view.setScan(many, 120.0f, 130.0f);
    EXPECT_EQ(view.lastScan(), one);
    EXPECT_EQ(view.currentScan(), many);
    // With no point in range the maximum counts as 1, which keeps the height of the view above
    // zero.
    EXPECT_FLOAT_EQ(view.maxIntensity(), 1.3f);
    EXPECT_TRUE(sticks(view).empty());
    EXPECT_TRUE(labels(view).empty());
}

TEST(SpectraWidget, WeakPointsGetNoStickAndOnlyTheTwentyStrongestAreLabelled)
{
    ShownView shown;
    SpectraWidget& view = shown.view;
    mzSample sample;
    auto* scan = new Scan(&sample, 0, 1, 1.0f, 0, 1);
    for (int i = 0; i < 30; ++i) {
        scan->mz.push_back(100.0f + float(i));
        // The last point sets the shown height to 1.3 * 10000 = 13000, so the 0.5 % limit is 65.
        // The two points at 60 fall below it, and the others start at 120.
        scan->intensity.push_back(i == 29 ? 10000.0f : i < 2 ? 60.0f : 100.0f + float(i) * 10);
    }
    scan->mz.push_back(140.0f);
    // This gives 52, again below 65, in a point that lies at the upper end of the m/z range.
    scan->intensity.push_back(10000.0f * 1.3f * 0.004f);  // under 0.5 % of the shown height
    sample.addScan(scan);
    view.setScan(scan);
    // Of the 31 points, the two at 60 and the one at 52 drop out.
    EXPECT_EQ(sticks(view).size(), 28u);  // the two at 60 are under 0.5 % too
    const std::vector<QString> texts = labels(view);
    EXPECT_EQ(texts.size(), 20u);
    // The strongest point must be among the labelled ones, at i = 29 and so m/z 129, and labels
    // carry six decimals.
    EXPECT_NE(std::find(texts.begin(), texts.end(), QStringLiteral("129.000000")), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), QStringLiteral("140.000000")), texts.end());
}

TEST(SpectraWidget, ZoomsAroundTheFocusAndOutFromMzZero)
{
    ShownView shown;
    SpectraWidget& view = shown.view;
    mzSample sample;
    Scan* scan = addScan(sample, {{100.0f, 10}, {140.0f, 40}, {200.0f, 20}});
    view.setScan(scan);
    // The full bounds are kept because zooming overwrites them, and the reset at the end is
    // checked against them.
    const float low = view.minMz(), high = view.maxMz();
    view.zoomIn();  // no focus: around the middle
    const float middle = low + (high - low) / 2;
    // Zooming in halves the range: from 99.99 to 200.01 the middle is 150, and a quarter of the
    // width on each side leaves about 125 to 175.
    EXPECT_NEAR(view.minMz(), middle - (high - low) / 4, 1e-3);
    EXPECT_NEAR(view.maxMz(), middle + (high - low) / 4, 1e-3);

    view.setScan(scan, 100.0f, 100.8f);
    view.zoomIn();  // narrower than 1 m/z: unchanged
    EXPECT_FLOAT_EQ(view.minMz(), 100.0f);
    EXPECT_FLOAT_EQ(view.maxMz(), 100.8f);

    view.setScan(scan, 120.0f, 160.0f);
    view.zoomOut();  // 10 % down and up from m/z 0, clipped to the scan
    // The two ends scale on their own, 120 * 0.9 and 160 * 1.1, so this does not undo a zoom in,
    // which works around a centre.
    EXPECT_FLOAT_EQ(view.minMz(), 108.0f);
    EXPECT_FLOAT_EQ(view.maxMz(), 176.0f);
    // The reset returns to the bounds of the whole scan, not to the range given to setScan.
    view.resetZoom();
    EXPECT_FLOAT_EQ(view.minMz(), low);
    EXPECT_FLOAT_EQ(view.maxMz(), high);
}

TEST(SpectraWidget, StepsThroughScansWithTheArrowKeysAndResetsTheZoomBetweenLevels)
{
    ShownView shown;
    SpectraWidget& view = shown.view;
    mzSample sample;
    // The scans get rising retention times, and the third has another MS level, so two steps to
    // the right cover both kinds of change.
    Scan* first = addScan(sample, {{100.0f, 10}, {300.0f, 40}});
    Scan* second = addScan(sample, {{110.0f, 10}, {290.0f, 40}}, 1, 1.1f);
    Scan* ms2 = addScan(sample, {{50.0f, 5}, {60.0f, 8}}, 2, 1.2f);
    view.setScan(first, 150.0f, 250.0f);

    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(&view, &right);
    EXPECT_EQ(view.currentScan(), second);
    EXPECT_FLOAT_EQ(view.minMz(), 150.0f);  // the range stays between full scans
    QApplication::sendEvent(&view, &right);
    EXPECT_EQ(view.currentScan(), ms2);
    // The range from 150 to 250 would show nothing of this scan. Its own bounds are its first and
    // last m/z with 0.01 added on each side.
    EXPECT_FLOAT_EQ(view.minMz(), 49.99f);  // a new level shows the whole scan
    EXPECT_FLOAT_EQ(view.maxMz(), 60.01f);
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(&view, &left);
    EXPECT_EQ(view.currentScan(), second);

    view.setScan(&sample, 0);
    EXPECT_EQ(view.currentScan(), first);
    // An index past the end is not refused: it stops at the last scan, here the third.
    view.setScan(&sample, 99);
    EXPECT_EQ(view.currentScan(), ms2);

    // With a scan shown, -1 takes the same scan number in another sample
    mzSample other;
    addScan(other, {{100.0f, 1}});
    // The scan shown before is the second of its sample, so the second one is expected here too.
    Scan* otherSecond = addScan(other, {{100.0f, 2}});
    addScan(other, {{100.0f, 3}});
    view.setScan(second);
    view.setScan(&other, -1);
    EXPECT_EQ(view.currentScan(), otherSecond);
    SpectraWidget fresh(nullptr);
    fresh.setScan(&other, -1);
    // With no scan shown there is no number to carry over, and -1 then gives the last scan.
    EXPECT_EQ(fresh.currentScan(), other.scans.back());
}

TEST(SpectraWidget, ShowsTheMzDifferenceAndRatioToTheReferenceStick)
{
    ShownView shown;
    SpectraWidget& view = shown.view;
    mzSample sample;
    // The intensities of 100, 1000 and 500 are unequal so that each ratio can be told from the
    // others.
    Scan* scan = addScan(sample, {{199.5f, 100}, {200.0f, 1000}, {201.0034f, 500}});
    view.setScan(scan);

    // Hover the stick at 200 and double-click: it becomes the reference point, drawn red
    sendMouse(view, QEvent::MouseMove, at(view, 200.0f, 950) + QPointF(3, 0));
    // The move has to come first: the double-click takes the stick that the hover has found.
    sendMouse(view, QEvent::MouseButtonDblClick, at(view, 200.0f, 950) + QPointF(3, 0), Qt::LeftButton);
    EXPECT_FLOAT_EQ(float(view.focusCoord().x()), 200.0f);
    // Counting the red sticks also shows that the other two keep their colour.
    int red = 0;
    for (QGraphicsLineItem* stick : sticks(view))
        red += stick->pen().color() == QColor(Qt::red);
    EXPECT_EQ(red, 1);

    struct Case {
        float mz, intensity;
        QString label;
        bool ratioShown;
    };
    // The label gives the m/z and its signed distance from the reference, 201.0034 - 200 = 1.0034.
    // On the reference itself the distance is zero, and the ratio and the difference line are
    // hidden.
    for (const Case& c : {Case{201.0034f, 500, QStringLiteral("201.0034 [+1.0034]"), true},
                          Case{199.5f, 100, QStringLiteral("199.5000 [-0.5000]"), true},
                          Case{200.0f, 1000, QStringLiteral("200.0000 [0.0000]"), false}}) {
        // Beside the stick, on the side away from the nearer edge of the view
        sendMouse(view, QEvent::MouseMove, at(view, c.mz, c.intensity * 0.9f) + QPointF(c.mz > 200.5f ? -3 : 3, 0));
        // The pointer is 3 pixels beside the stick, yet the coordinate is the exact m/z of the
        // point, because the hover snaps to it.
        EXPECT_FLOAT_EQ(float(view.nearestCoord().x()), c.mz);
        EXPECT_TRUE(view.mzLabel()->isVisible()) << c.label.toStdString();
        EXPECT_EQ(view.mzLabel()->toPlainText(), c.label);
        EXPECT_TRUE(view.pointerLine()->isVisible());
        EXPECT_EQ(view.ratioLabel()->isVisible(), c.ratioShown) << c.label.toStdString();
        EXPECT_EQ(view.focusDiffLine()->isVisible(), c.ratioShown);
    }
    // The stick is just 0.01 m/z, about 4 pixels, from the right edge. Pointing to its left keeps
    // the pointer out of the 5-pixel margin where the display hides.
    sendMouse(view, QEvent::MouseMove, at(view, 201.0034f, 450) + QPointF(-3, 0));
    // The ratio is a share of the sum, 500 / (500 + 1000), and not 500 / 1000.
    EXPECT_EQ(view.ratioLabel()->toPlainText(), QStringLiteral("33.33%"));

    // Within 5 pixels of an edge everything hides
    sendMouse(view, QEvent::MouseMove, QPointF(3, 200));
    EXPECT_FALSE(view.mzLabel()->isVisible());
    EXPECT_FALSE(view.ratioLabel()->isVisible());
    EXPECT_FALSE(view.pointerLine()->isVisible());
    EXPECT_FALSE(view.focusDiffLine()->isVisible());
}

TEST(SpectraWidget, DragsZoomAndAClickFocusesTheHoveredStick)
{
    // A focused m/z goes on to the search field and the mass calculator, so this test needs the
    // whole main window and not a view alone.
    MainWindow window;
    window.resize(1200, 800);
    window.show();
    SpectraWidget& view = *window.spectraWidget;
    view.resize(600, 400);
    QApplication::processEvents();
    mzSample sample;
    // The angle brackets must reach the title as they are, not be taken for markup.
    sample.sampleName = "S<1>";
    Scan* scan = addScan(sample, {{100.0f, 100}, {150.0f, 400}, {200.0f, 200}});
    view.setScan(scan);
    EXPECT_TRUE(window.spectraDockWidget->windowTitle().startsWith(QStringLiteral("Spectra: Sample:S<1>   Scan:0")));

    // A click with no stick hovered focuses nothing
    window.searchText->clear();
    sendMouse(view, QEvent::MouseButtonPress, QPointF(300, 200), Qt::LeftButton);
    // The release is one pixel away from the press, and so small a movement still counts as a
    // click.
    sendMouse(view, QEvent::MouseButtonRelease, QPointF(301, 200), Qt::LeftButton);
    EXPECT_TRUE(window.searchText->text().isEmpty());
    // After hovering a stick a click focuses its m/z (a negative scan: the
    // mass calculator's charge follows it)
    scan->polarity = -1;
    // The point at 380 is below the stick's top at 400, and 2 pixels beside it, close enough for
    // the hover to take it.
    const QPointF nearStick = at(view, 150.0f, 380) + QPointF(2, 0);
    sendMouse(view, QEvent::MouseMove, nearStick);
    sendMouse(view, QEvent::MouseButtonPress, nearStick, Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, nearStick, Qt::LeftButton);
    // The search field holds text, so the number is compared with a tolerance for its rounding.
    EXPECT_NEAR(window.searchText->text().toDouble(), 150.0, 1e-4);
    // and the mass calculator takes the m/z at the scan's charge
    EXPECT_NEAR(window.massCalcWidget->searchedMz(), 150.0, 1e-3);
    EXPECT_EQ(window.massCalcWidget->searchedCharge(), -1.0);

    // A drag to the right zooms to the dragged span
    const float low = view.minMz(), range = view.maxMz() - view.minMz();
    // Pixels are turned into m/z with the width and range from before the drag. At a width of 600,
    // pixels 100 and 300 give about 116.7 and 150.
    const float W = float(view.scene()->sceneRect().width());
    sendMouse(view, QEvent::MouseButtonPress, QPointF(100, 200), Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, QPointF(300, 200), Qt::LeftButton);
    EXPECT_NEAR(view.minMz(), low + 100 / W * range, 1e-3);
    EXPECT_NEAR(view.maxMz(), low + 300 / W * range, 1e-3);
    // A drag to the left widens by 10 % from m/z 0, within the scan
    const float zoomedLow = view.minMz(), zoomedHigh = view.maxMz();
    sendMouse(view, QEvent::MouseButtonPress, QPointF(300, 200), Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, QPointF(100, 200), Qt::LeftButton);
    // From about 116.7 to 150 this widens to about 105 to 165, so the limits of the scan do not
    // come into play at that width.
    EXPECT_NEAR(view.minMz(), std::max(zoomedLow * 0.9f, 100.0f), 1e-3);
    EXPECT_NEAR(view.maxMz(), std::min(zoomedHigh * 1.1f, 200.0f), 1e-3);
}

TEST(SpectraWidget, ReleasesTheKeyboardBeforeItsMenuAndDialogOpen)
{
    ShownView shown;
    SpectraWidget& view = shown.view;
    mzSample sample;
    // A scan before the shown one gives the dialog somewhere else to go.
    addScan(sample, {{100.0f, 10}});
    Scan* scan = addScan(sample, {{100.0f, 10}, {101.0f, 20}});
    view.setScan(scan);

    // Entering the view makes it grab the keyboard, which would keep key presses from a menu or
    // dialog opened over it.
    QEnterEvent enter(QPointF(50, 50), QPointF(50, 50), view.mapToGlobal(QPointF(50, 50)));
    QApplication::sendEvent(&view, &enter);
    ASSERT_EQ(QWidget::keyboardGrabber(), &view);

    // Starting from the view itself makes the test fail if the timer's code never runs.
    QWidget* grabberWhileMenu = &view;
    QStringList entries;
    // The menu runs its own event loop and blocks the call that opens it. A timer set beforehand
    // fires inside that loop, where the menu can be read and closed.
    QTimer::singleShot(0, [&] {
        grabberWhileMenu = QWidget::keyboardGrabber();
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                entries << action->text();
            // Closing the menu ends its loop. Without this the test would wait for ever.
            menu->close();
        }
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(50, 50), view.mapToGlobal(QPoint(50, 50)));
    QApplication::sendEvent(view.viewport(), &menuEvent);
    EXPECT_NE(grabberWhileMenu, &view);
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Reset Zoom"), QStringLiteral("Go To Scan"),
                                    QStringLiteral("Copy Spectra to Clipboard")}));

    // The grab was given up for the menu, so the view must be entered again before the dialog can
    // be tried.
    QApplication::sendEvent(&view, &enter);
    ASSERT_EQ(QWidget::keyboardGrabber(), &view);
    QWidget* grabberWhileDialog = &view;
    QTimer::singleShot(0, [&] {
        grabberWhileDialog = QWidget::keyboardGrabber();
        if (auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
            // Scan 0 is the one not shown, so the final check can tell that the number was used.
            dialog->setIntValue(0);
            dialog->accept();
        }
    });
    view.gotoScan();
    EXPECT_NE(grabberWhileDialog, &view);
    EXPECT_EQ(view.currentScan(), sample.scans[0]);
    // Makes sure that no keyboard grab is left over for the tests that follow.
    view.releaseKeyboard();
}

TEST(SpectraWidget, OverlayAndClipboard)
{
    ShownView shown;
    SpectraWidget& view = shown.view;
    mzSample sample;
    Scan* single = addScan(sample, {{100.0f, 5.0f}});
    view.setScan(single);
    view.spectraToClipboard();
    // A line holds m/z and intensity with six decimals and a tab between them, and the last line
    // has no line break after it.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("100.000000\t5.000000"));

    Scan* scan = addScan(sample, {{100.0f, 100}, {200.0f, 400}});
    view.setScan(scan);
    const std::size_t before = sticks(view).size();
    // The second list is shorter on purpose: 120 gets the intensity 200, while 150 has none to go
    // with it.
    view.overlaySpectra({120.0, 150.0, 900.0}, {200.0});
    std::vector<QGraphicsLineItem*> lines = sticks(view);
    ASSERT_EQ(lines.size(), before + 2);  // 900 lies outside the range
    const float H = float(view.scene()->sceneRect().height());
    // Overlay lines are drawn after the scan's own sticks, so the last one belongs to 150, the
    // last m/z within the range.
    const QLineF extra = lines.back()->line();
    EXPECT_EQ(lines.back()->pen().color(), QColor(Qt::blue));
    EXPECT_NEAR(extra.y1(), int(H - 0.75f * H), 1.0);  // no intensity given: 75 % of the height
}

TEST(SpectraWidget, DrawsARealScan)
{
    const QString path = QString::fromStdString(kelvratest::sharedFile("faahKO/ko15.CDF").string());
    // The loader hands over a bare pointer, and the unique_ptr takes over deleting the sample.
    std::unique_ptr<mzSample> sample(mzFileIO(nullptr).loadSample(path));
    ASSERT_TRUE(sample);
    ASSERT_FALSE(sample->scans.empty());
    // The scan with the most points is chosen, so that there is enough to fill the limit of 20
    // labels.
    Scan* scan = *std::max_element(sample->scans.begin(), sample->scans.end(),
                                   [](const Scan* a, const Scan* b) { return a->nobs() < b->nobs(); });
    ShownView shown;
    SpectraWidget& view = shown.view;
    view.setScan(scan);
    EXPECT_GT(sticks(view).size(), 20u);
    EXPECT_EQ(labels(view).size(), 20u);
    const QImage image = plottest::picture(view, QStringLiteral("spectrum-ko15"));
    // Counts dark pixels on every second row and column. The items could exist and still not be
    // visible, so this checks that something was really painted.
    int dark = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            dark += qGray(image.pixel(x, y)) < 60;
    EXPECT_GT(dark, 100);
}

TEST(SpectraWidget, TheChromatogramViewsArrowKeysStepTheSpectrum)
{
    MainWindow window;
    mzSample sample;
    Scan* first = addScan(sample, {{100.0f, 10}});
    Scan* second = addScan(sample, {{100.0f, 20}});
    window.spectraWidget->setScan(first);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    // The key goes to the chromatogram view, but the spectrum moves: the main window links the
    // two. As the event is sent directly, neither view needs to be shown or have the focus.
    QApplication::sendEvent(window.eicWidget, &right);
    EXPECT_EQ(window.spectraWidget->currentScan(), second);
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(window.eicWidget, &left);
    EXPECT_EQ(window.spectraWidget->currentScan(), first);
}
