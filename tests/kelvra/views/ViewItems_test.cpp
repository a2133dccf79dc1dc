// The chromatogram view's items on their own: the trace, the axes, the peak
// marker and the note.
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsTextItem>
#include <QImage>
#include <QPainter>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "Axes.h"
#include "BrowserCatcher.h"
#include "EicLine.h"
#include "EicPoint.h"
#include "GuiTest.h"
#include "Note.h"
#include "Peak.h"
#include "PeakGroup.h"
#include "UserNote.h"
#include "Compound.h"
#include "mzSample.h"

namespace {

// Renders the scene into a throwaway image, so that the items' paint methods run without a view or
// a window. Tests call it for what painting changes in an item, such as endsFixed or nticks.
void paintOnce(QGraphicsScene& scene)
{
    QImage image(200, 200, QImage::Format_ARGB32);
    QPainter painter(&image);
    scene.render(&painter);
}

}  // namespace

// Closing needs the scene's height, so closePolygon called before the item is in a scene leaves
// endsFixed false, and the first paint in the scene finishes the job.
TEST(EicLine, ClosesItsPolygonDownToTheSceneBottomOnceInAScene)
{
    QGraphicsScene scene(0, 0, 200, 100);
    auto* line = new EicLine(nullptr, nullptr);
    line->line << QPointF(10, 20);
    line->closePolygon();
    EXPECT_FALSE(line->endsFixed);  // no scene yet
    scene.addItem(line);
    paintOnce(scene);
    ASSERT_TRUE(line->endsFixed);
    // The single point is both first and last, so the two bottom corners coincide at (10, 100), on
    // the lower edge of the 100 high scene, before the outline returns to (10, 20).
    const QPolygonF expected{QPointF(10, 20), QPointF(10, 100), QPointF(10, 100), QPointF(10, 20)};
    EXPECT_EQ(line->line, expected);
    paintOnce(scene);
    EXPECT_EQ(line->line.size(), 4);  // closed once
}

// The line does not accept hover events, so the scene would not deliver any to it by itself;
// sendEvent hands them straight to the item.
TEST(EicLine, HoverRaisesAndRestoresItsZValue)
{
    QGraphicsScene scene(0, 0, 200, 100);
    auto* line = new EicLine(nullptr, &scene);
    EXPECT_EQ(line->scene(), &scene);
    EXPECT_FALSE(line->acceptHoverEvents());
    // Starting from 3 rather than the default 0 tells a restored value from one that is merely
    // reset.
    line->setZValue(3);
    QGraphicsSceneHoverEvent enter(QEvent::GraphicsSceneHoverEnter);
    scene.sendEvent(line, &enter);
    EXPECT_TRUE(line->highlighted);
    EXPECT_EQ(line->zValue(), 4);
    QGraphicsSceneHoverEvent leave(QEvent::GraphicsSceneHoverLeave);
    scene.sendEvent(line, &leave);
    EXPECT_FALSE(line->highlighted);
    EXPECT_EQ(line->zValue(), 3);
}

TEST(Axes, TickStepsAndBoundingRectangles)
{
    // The expected steps are wider than an even division: 50 / 10 = 5 becomes 6, 1 / 10 = 0.1
    // becomes 0.2 and 12000 / 10 = 1200 becomes 2000. No ticks and an empty range must give finite
    // steps too, 30 and 0 here.
    const struct {
        float range;
        int nticks;
        float step;
    } cases[] = {{50, 10, 6}, {50, 0, 30}, {0, 10, 0}, {1, 10, 0.2f}, {12000, 10, 2000}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(Axes::tickStep(c.range, c.nticks), c.step) << c.range << " " << c.nticks;

    Axes x(0, 0, 50, 10), y(1, 0, 50, 10);
    // The rectangle comes from the scene's size, so it is empty until the axis joins one; the same
    // x axis spans the full width of 400 afterwards.
    EXPECT_EQ(x.boundingRect(), QRectF(0, 0, 0, 0));
    QGraphicsScene scene(0, 0, 400, 300);
    scene.addItem(&x);
    scene.addItem(&y);
    EXPECT_EQ(x.boundingRect(), QRectF(0, 250, 400, 250));
    EXPECT_EQ(y.boundingRect(), QRectF(0, 0, 50, 350));
    // An axis with an empty range (5 to 5) and no ticks asked for must still paint, and nticks is
    // 2 afterwards.
    Axes flat(0, 5, 5, 0);
    scene.addItem(&flat);
    paintOnce(scene);
    EXPECT_EQ(flat.nticks, 2);
    // A scene deletes the items it still holds when it is destroyed. These axes live on the stack,
    // so each must be taken out before the test ends.
    scene.removeItem(&x);
    scene.removeItem(&y);
    scene.removeItem(&flat);
}

TEST(EicPoint, SizeFollowsQualityAndSceneHeight)
{
    // At height 80 the diameter goes from 6 to 11 with quality; halfway is 8.5, which ends as the
    // int 8. At quality 1 the heights 620 and 2000 both give 36, so growth with the height is
    // capped.
    const struct {
        qreal height;
        float quality;
        int diameter;
    } cases[] = {{80, 0, 6}, {80, 1, 11}, {80, 0.5f, 8}, {2000, 1, 36}, {620, 1, 36}, {300, 1, 21}};
    for (const auto& c : cases)
        EXPECT_EQ(EicPoint::circleDiameter(c.height, c.quality), c.diameter) << c.height << " " << c.quality;
    Peak peak;
    EicPoint point(100, 50, &peak, nullptr);
    // Without a scene the point still has an area: 10 by 10, centred on (100, 50), hence the
    // corner at (95, 45).
    EXPECT_EQ(point.boundingRect(), QRectF(95, 45, 10, 10));
    EXPECT_TRUE(point.acceptHoverEvents());
}

TEST(EicPoint, TooltipEscapesTheSampleName)
{
    mzSample sample;
    // The tooltip is rich text with its own b tags, so markup characters in a sample name must
    // arrive as entities or they would be read as formatting.
    sample.sampleName = "<i>run</i> & co";
    Peak peak;
    peak.sample = &sample;
    peak.peakIntensity = 123456.7f;
    peak.rt = 4.256f;
    peak.scan = 17;
    peak.peakMz = 180.0634f;
    const QString tip = EicPoint::tooltipText(peak);
    EXPECT_TRUE(tip.contains(QLatin1String("&lt;i&gt;run&lt;/i&gt; &amp; co"))) << tip.toStdString();
    // The numbers are rounded, not cut: 123456.7 shows as 123457 and 4.256 as 4.26, while m/z
    // keeps six decimals.
    EXPECT_TRUE(tip.contains(QLatin1String("<b>intensity: </b>123457")));
    EXPECT_TRUE(tip.contains(QLatin1String("<b>rt: </b>4.26")));
    EXPECT_TRUE(tip.contains(QLatin1String("<b>scan#: </b>17")));
    EXPECT_TRUE(tip.contains(QLatin1String("<b>m/z: </b>180.063400")));
}

TEST(EicPoint, APressWithoutAGroupSendsOnlyThePeak)
{
    QGraphicsScene scene(0, 0, 200, 100);
    Peak peak;
    auto* point = new EicPoint(50, 50, &peak, nullptr);
    scene.addItem(point);
    int peaks = 0, groups = 0;
    // Adds 1 only when the signal carries this very peak, so a wrong pointer would leave the count
    // at 0.
    QObject::connect(point, &EicPoint::peakSelected, [&](Peak* p) { peaks += p == &peak; });
    // Both group signals feed one counter, so a single 0 at the end shows that neither was sent.
    QObject::connect(point, &EicPoint::peakGroupSelected, [&](PeakGroup*) { ++groups; });
    QObject::connect(point, &EicPoint::peakGroupFocus, [&](PeakGroup*) { ++groups; });
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setButton(Qt::LeftButton);
    scene.sendEvent(point, &press);
    EXPECT_EQ(peaks, 1);
    EXPECT_EQ(groups, 0);
    EXPECT_EQ(point->zValue(), 10);
    EXPECT_FALSE(point->isSelected());
}

TEST(Note, PlainAndIconNotesCollapse)
{
    QGraphicsScene scene;
    auto* plain = new Note(QStringLiteral("status"), nullptr, &scene);
    // A collapsed note is a 6 by 6 box centred on its origin; once expanded, its rectangle is that
    // of the text item.
    EXPECT_EQ(plain->boundingRect(), QRectF(-3, -3, 6, 6));
    EXPECT_FALSE(plain->textItem->isVisible());
    // The flag is set before setText, since the test expects the new text to appear at once in a
    // note that is already expanded.
    plain->expanded = true;
    plain->setText(QStringLiteral("open"));
    EXPECT_TRUE(plain->textItem->isVisible());
    EXPECT_EQ(plain->boundingRect(), plain->textItem->boundingRect());

    UserNote user;
    auto* icon = new Note(&user, nullptr);
    icon->style = 3;
    scene.addItem(icon);
    // Repeated hovering must not pile up icons: after five rounds of enter and leave the note may
    // have just one pixmap child.
    for (int i = 0; i < 5; ++i) {
        QGraphicsSceneHoverEvent enter(QEvent::GraphicsSceneHoverEnter);
        scene.sendEvent(icon, &enter);
        QGraphicsSceneHoverEvent leave(QEvent::GraphicsSceneHoverLeave);
        scene.sendEvent(icon, &leave);
    }
    int pixmaps = 0;
    for (QGraphicsItem* child : icon->childItems())
        pixmaps += child->type() == QGraphicsPixmapItem::Type ? 1 : 0;
    EXPECT_EQ(pixmaps, 1);
    EXPECT_EQ(icon->timerId, 0);  // expandSteps 0: no timer
}

TEST(Note, UserNotesShowEscapedTextAndLinkToTheirEditPage)
{
    UserNote user;
    user.noteid = 42;
    user.rt = 3.14159f;
    user.title = QStringLiteral("<script>x</script>");
    user.description = QStringLiteral("a & b");
    Note note(&user, nullptr);
    EXPECT_EQ(note.data(0).toInt(), 42);
    // toPlainText gives what the reader sees after the HTML is parsed. Unescaped script tags would
    // be taken as markup and be missing here.
    const QString shown = note.textItem->toPlainText();
    EXPECT_TRUE(shown.contains(QLatin1String("<script>x</script>"))) << shown.toStdString();  // as text, not markup
    EXPECT_TRUE(shown.contains(QLatin1String("a & b")));
    EXPECT_TRUE(shown.contains(QLatin1String("rt:3.14")));

    note.setRemoteLink(&user, QString());
    EXPECT_TRUE(note.link.isEmpty());
    // The base address already has a query, so the note's id and action must join x=1 as further
    // items, in this order, instead of starting a second query.
    note.setRemoteLink(&user, QStringLiteral("https://notes.example/page?x=1"));
    const QUrlQuery query{QUrl(note.link)};
    const QList<QPair<QString, QString>> expected = {{"x", "1"}, {"noteid", "42"}, {"action", "editnote"}};
    EXPECT_EQ(query.queryItems(), expected);

    // The cast picks the constructor that takes a UserNote; a null one must give a note without
    // text.
    Note empty(static_cast<UserNote*>(nullptr), nullptr);
    EXPECT_TRUE(empty.textItem->toPlainText().isEmpty());
}

TEST(Note, OnlyWebLinksAreOpened)
{
    BrowserCatcher browser;
    for (const char* link : {"", "file:///etc/passwd", "javascript:alert(1)", "ftp://host/x", "http://"})
        EXPECT_FALSE(openWebLink(QString::fromLatin1(link))) << link;
    EXPECT_TRUE(browser.opened.isEmpty());

    EXPECT_TRUE(openWebLink(QStringLiteral("https://notes.example/page?noteid=42")));
    // ASSERT rather than EXPECT, because front() on an empty list is undefined.
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.front(), QUrl(QStringLiteral("https://notes.example/page?noteid=42")));
}

// Right-clicks a point for several kinds of group and compares the menu's entries with the
// expected list, order included. The event loop that shows the menu runs inside sendEvent, so a
// timer set beforehand has to read the menu and close it.
TEST(EicPoint, TheMenuOffersWhatTheGroupAllows)
{
    Compound withFormula("C1", "citrate", "C6H8O7", 0);
    Compound noFormula("C2", "unknown", "", 0);
    const QStringList always = {"Copy Details to Clipboard", "Mark Good", "Mark Bad"};
    const struct {
        const char* what;
        bool hasGroup;
        Compound* compound;
        int type;
        int peaks;
        // Sorting needs more than one peak and the link needs a compound. The isotope entry needs
        // a formula as well, and it is absent for the group of type 5 even though its compound has
        // one.
        QStringList entries;
    } cases[] = {
        {"no group", false, nullptr, 0, 0, always},
        {"one peak, no compound", true, nullptr, 0, 1, always},
        {"two peaks", true, nullptr, 0, 2, always + QStringList{"Sort Samples by Peak Intensity"}},
        {"compound with formula",
         true,
         &withFormula,
         0,
         1,
         {"Copy Details to Clipboard", "Copy Isotope Information to Clipboard", "Link to Compound", "Mark Good",
          "Mark Bad"}},
        {"isotope group", true, &withFormula, 5, 1,
         {"Copy Details to Clipboard", "Link to Compound", "Mark Good", "Mark Bad"}},
        {"compound without formula", true, &noFormula, 0, 1,
         {"Copy Details to Clipboard", "Link to Compound", "Mark Good", "Mark Bad"}},
    };
    for (const auto& c : cases) {
        QGraphicsScene scene(0, 0, 200, 100);
        Peak peak;
        PeakGroup group;
        group.compound = c.compound;
        group.type = c.type;
        group.peaks.resize(std::size_t(c.peaks));
        auto* point = new EicPoint(50, 50, &peak, nullptr);
        // With a null group the point has nothing to take a compound or peak count from, so the
        // basic entries remain.
        point->group = c.hasGroup ? &group : nullptr;
        scene.addItem(point);
        int emitted = 0;
        QObject::connect(point, &EicPoint::peakSelected, [&](Peak*) { ++emitted; });
        QStringList shown;
        // Must be set before the press: sendEvent does not return until the menu is closed, and
        // this callback is what closes it.
        QTimer::singleShot(20, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // With no menu open, shown stays empty and the comparison below fails for that case.
            if (!menu)
                return;
            // The texts are copied into shown before the menu closes, so they can be compared
            // after it has gone.
            for (QAction* action : menu->actions())
                shown << action->text();
            menu->close();
        });
        QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
        press.setButton(Qt::RightButton);
        scene.sendEvent(point, &press);
        EXPECT_EQ(shown, c.entries) << c.what;
        // Unlike a left press, which sends peakSelected and raises the point to 10, a right press
        // leaves selection and stacking alone.
        EXPECT_EQ(emitted, 0) << c.what;
        EXPECT_EQ(point->zValue(), 0) << c.what;
    }
}
