// The per-sample plots of a group: bar plot, box plot and isotope plot.

#include <QApplication>
#include <QComboBox>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsView>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

#include "BarPlot.h"
#include "BoxPlot.h"
#include "EicFixture.h"
#include "EicWidget.h"
#include "IsotopePlot.h"
#include "MainWindow.h"
#include "Peak.h"
#include "PeakGroup.h"
#include "PlotFixtures.h"
#include "mzSample.h"

namespace {

// A window whose visible samples are S1..Sn with the given set names; the
// group has one peak per sample with the given AreaTop values
struct GroupWindow {
    // Declared before the group, so the group and its peaks are destroyed while the window that
    // holds their samples still exists.
    MainWindow window;
    PeakGroup group;

    GroupWindow(const std::vector<float>& values, const std::vector<std::string>& sets = {})
    {
        // With the correction off, an isotope's share follows directly from the raw values: 300
        // and 100 give 75% and 25% in the isotope test.
        window.settings->setValue(QStringLiteral("isotopeC13Correction"), false);
        for (std::size_t i = 0; i < values.size(); ++i) {
            auto* sample = new mzSample();
            sample->sampleName = "S" + std::to_string(i + 1);
            sample->sampleOrder = int(i);
            // A missing entry in sets falls back to "A", while an explicit empty string is kept,
            // which the pooling test uses for a sample that belongs to no set.
            sample->setName = i < sets.size() ? sets[i] : "A";
            // Colours alternate by index: S1 and S3 get (0, 0.5, 1), S2 gets (1, 0.5, 0). The
            // pixel checks below depend on this pattern.
            sample->color[0] = float(i % 2);
            sample->color[1] = 0.5f;
            sample->color[2] = float((i + 1) % 2);
            window.samples.push_back(sample);
            Peak peak;
            peak.sample = sample;
            peak.peakAreaTop = values[i];
            // Area and height start out equal, so a test that must tell the two quantities apart
            // has to overwrite one of them.
            peak.peakIntensity = values[i];
            group.peaks.push_back(peak);
        }
    }
    mzSample* sample(std::size_t i) const { return window.samples[i]; }
};

// Isotope children of the group with these AreaTop values in the first sample
void addIsotopes(GroupWindow& w, std::initializer_list<float> values)
{
    for (float value : values) {
        // The reference is used within this pass alone, because the next insertion may move the
        // children. The parent pointer set below refers to the group inside w, so w has to stay
        // where it is.
        PeakGroup& child = w.group.children.emplace_back();
        child.parent = &w.group;
        child.type = 5;
        // Taken after the insertion, hence the minus one: the first child gets index 0, the second
        // 1.
        child.isotopeIndex = int(w.group.children.size()) - 1;
        Peak peak;
        peak.sample = w.sample(0);
        peak.peakAreaTop = value;
        child.peaks.push_back(peak);
    }
}

QImage render(QGraphicsScene& scene)
{
    // The image has the size of the scene rect, so in a scene that starts at (0, 0) a scene point
    // is also the pixel position. The tests rely on this when they look up colours.
    QImage image(scene.sceneRect().size().toSize(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Clearing it to transparent leaves a non-zero alpha just
    // where something was painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    scene.render(&painter);
    return image;
}

bool allTransparent(const QImage& image)
{
    // Stops at the first painted pixel. An image without pixels counts as transparent, since the
    // loops don't run.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

}  // namespace

TEST(BarPlot, NumbersFollowTheLargestValue)
{
    struct Case {
        float value, largest;
        const char* text;
    };
    // The largest value picks the format and the value is then written in it: 12500 gives two
    // significant digits, so 5000 becomes "5e+03" but -3 stays "-3". Smaller maxima give 0, 1, 2
    // or 3 decimals. 250.25 is an exact tie and rounds to 250.2; the float nearest to 12.345 lies
    // slightly above it and gives 12.35.
    for (const Case& c : {Case{12500, 12500, "1.2e+04"}, Case{5000, 12500, "5e+03"}, Case{-3, 12500, "-3"}, Case{1234.4f, 5000, "1234"},
                          Case{250.25f, 500, "250.2"}, Case{12.345f, 50, "12.35"}, Case{0.8f, 0.8f, "0.800"}})
        EXPECT_EQ(groupplots::formatValue(c.value, c.largest), QString::fromLatin1(c.text)) << c.text;
    EXPECT_EQ(groupplots::quantityTitle(PeakGroup::AreaTop), QStringLiteral("Peak AreaTop"));
    EXPECT_EQ(groupplots::quantityTitle(PeakGroup::SNRatio), QStringLiteral("Peak S/N Ratio"));
}

TEST(BarPlot, BarHeightsFollowTheSceneAndTheSampleCount)
{
    struct Case {
        int samples;
        qreal sceneHeight;
        float barheight;
        int height;
    };
    // The expected heights fit three quarters of the scene height divided by the samples, kept
    // between 3 and 15: 225 is cut to 15, 150 / 40 gives 3.75, and 150 / 400 is raised to 3. The
    // plot height is bar height times samples, so 400 samples need 1200 and outgrow the 200 high
    // scene.
    for (const Case& c : {Case{1, 300, 15.0f, 15}, Case{40, 200, 3.75f, 150}, Case{400, 200, 3.0f, 1200}}) {
        GroupWindow w(std::vector<float>(std::size_t(c.samples), 10.0f));
        QGraphicsScene scene(0, 0, 800, c.sceneHeight);
        // On the stack this is destroyed before the scene and takes itself out of it. In the other
        // order the scene would try to delete an object it can't free.
        BarPlot plot(nullptr, &scene);
        plot.mainwindow = &w.window;
        plot.setPeakGroup(&w.group);
        EXPECT_FLOAT_EQ(plot.barheight, c.barheight) << c.samples;
        EXPECT_EQ(plot.height, c.height) << c.samples;
        EXPECT_EQ(plot.yvalues.size(), c.samples);
        // The room for the numbers depends on font metrics, so the expectation calls the same
        // helpers instead of fixing a pixel count.
        EXPECT_EQ(plot.width, 200 + groupplots::numberRoom(groupplots::plotFont(c.barheight)));
    }
}

TEST(BarPlot, LabelsCarryTheNormalizationAndColoursTheSample)
{
    GroupWindow w({10, 20, 0});
    // The constant shows up in the label alone: the bar's value is still 10 below, not 5.
    w.sample(0)->normalizationConstant = 0.5f;
    w.sample(1)->sampleOrder = 5;  // drawn last
    // S3 keeps its peak in the group but gets no row, which is why two labels and two values
    // remain.
    w.sample(2)->isSelected = false;
    BarPlot plot(nullptr, nullptr);
    plot.mainwindow = &w.window;
    plot.setPeakGroup(&w.group);
    EXPECT_EQ(plot.labels, (QVector<QString>{QStringLiteral("0.50x S1"), QStringLiteral("S2")}));
    EXPECT_EQ(plot.yvalues, (QVector<float>{10, 20}));
    EXPECT_EQ(plot.colors[1], QColor::fromRgbF(1, 0.5f, 0, 1));

    plot.setPeakGroup(nullptr);
    EXPECT_TRUE(plot.yvalues.isEmpty());
    BarPlot orphan(nullptr, nullptr);
    orphan.setPeakGroup(&w.group);  // no main window: stays empty
    EXPECT_TRUE(orphan.labels.isEmpty());
}

TEST(BarPlot, NoValueAboveZeroDrawsNothing)
{
    GroupWindow w({0, 0});
    QGraphicsScene scene(0, 0, 400, 200);
    // The scene owns the item and deletes it, so there is no delete here.
    auto* plot = new BarPlot(nullptr, &scene);
    plot->mainwindow = &w.window;
    plot->setPeakGroup(&w.group);
    plot->setPos(100, 20);
    // Two rows exist, so the empty picture comes from the values being zero and not from a plot
    // without data.
    ASSERT_EQ(plot->yvalues.size(), 2);
    EXPECT_TRUE(allTransparent(render(scene)));

    // With one value the bars are painted in the samples' colours
    w.group.peaks[1].peakAreaTop = 100;
    // The plot holds copies of the values, so a changed peak needs another call, even with the
    // same group.
    plot->setPeakGroup(&w.group);
    const QImage image = render(scene);
    // Row 1 runs from one to two bar heights, so 1.5 is its middle. It belongs to S2, whose value
    // is now the largest and whose colour is (1, 0.5, 0).
    const QPointF inBar = plot->mapToScene(QPointF(3 + 60, plot->barheight * 1.5));
    EXPECT_EQ(image.pixel(inBar.toPoint()), QColor::fromRgbF(1, 0.5f, 0).rgb());
}

TEST(BarPlot, TheWheelScalesWithinBounds)
{
    QGraphicsScene scene(0, 0, 400, 200);
    auto* plot = new BarPlot(nullptr, &scene);
    std::vector<double> scales;
    for (int i = 0; i < 5; ++i) {
        QGraphicsSceneWheelEvent wheel(QEvent::GraphicsSceneWheel);
        // One wheel step of 120 multiplies the scale by 1.2. The fourth step would reach 2.0736
        // and is held at 2.0, and the fifth changes nothing.
        wheel.setDelta(120);
        scene.sendEvent(plot, &wheel);
        scales.push_back(plot->scale());
    }
    ASSERT_EQ(scales.size(), 5u);
    const std::vector<double> expected{1.2, 1.44, 1.728, 2.0, 2.0};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(scales[i], expected[i], 1e-9);
}

TEST(BoxPlot, SetNamesSplitAtSeparatorsAndEmptyPartsAreSkipped)
{
    struct Case {
        const char* text;
        QStringList names;
    };
    // Comma, semicolon, bar, asterisk and blank all separate. In "A; B" two of them meet, and the
    // empty part between them is dropped. An empty text gives an empty list, not a list with one
    // empty name.
    for (const Case& c : {Case{"A", {"A"}}, Case{"A,B", {"A", "B"}}, Case{"A; B", {"A", "B"}},
                          Case{"  KO|WT*x ", {"KO", "WT", "x"}}, Case{"", {}}})
        EXPECT_EQ(BoxPlot::setNames(QString::fromLatin1(c.text)), c.names) << c.text;
}

TEST(BoxPlot, PoolsSamplesBySetAndMixesTheirColours)
{
    GroupWindow w({100, 300, 200, 50}, {"A", "A", "B", ""});
    QGraphicsScene scene(0, 0, 600, 300);
    auto* plot = new BoxPlot(nullptr, &scene);
    plot->mainwindow = &w.window;
    plot->setPeakGroup(&w.group);
    EXPECT_EQ(plot->labels, (QVector<QString>{"A", "A", "B"}));  // an empty set name adds nothing
    EXPECT_EQ(plot->yvalues, (QVector<float>{100, 300, 200}));

    const QColor first = QColor::fromRgbF(0, 0.5f, 1), second = QColor::fromRgbF(1, 0.5f, 0);
    const QColor mixed = BoxPlot::mixColors(first, second);
    // The packed 32-bit colours are averaged as whole numbers, not channel by channel, so carries
    // pass between channels: 0x0080FF and 0xFF8000 give 0x80007F. The mask removes the alpha,
    // which is checked on its own below.
    EXPECT_EQ(mixed.rgb() & 0xFFFFFFu, ((std::uint32_t(first.rgb()) + std::uint32_t(second.rgb())) >> 1) & 0xFFFFFFu);
    EXPECT_NEAR(mixed.alphaF(), 0.5f, 1e-3);

    // The dots are filled with the sample's own colour: set B sits on row 2
    plot->setPos(150, 20);
    QGraphicsView view(&scene);
    view.resize(620, 320);
    view.show();
    const QImage image = render(scene);
    const int D = groupplots::valueRoom(plot);
    const float bh = plot->barheight;
    // The largest value, 300, takes the full room D, so set B's 200 ends at two thirds of it.
    const int x = int(200.0f / 300 * float(D));
    // The dot is half a bar height across and ends at x, so its centre lies a quarter bar height
    // in from its left and top edges. S3 has an even index, hence the first colour.
    const QPointF dotCentre = plot->mapToScene(QPointF(int(x - 0.5f * bh) + int(0.25f * bh), int(2 * bh) + int(0.25f * bh)));
    EXPECT_EQ(image.pixel(dotCentre.toPoint()), first.rgb());
    plottest::picture(view, QStringLiteral("boxplot"));
}

TEST(IsotopePlot, SegmentsAreTheIsotopesFractionsOfEachSample)
{
    // The group's own value is zero: the segments get their widths from the children's peaks.
    GroupWindow w({0});
    addIsotopes(w, {300, 100});
    w.group.children[0].tagString = "C12 PARENT";
    w.group.children[1].tagString = "C13-label-<1>";
    // The ampersand here and the angle brackets in the tag above must arrive escaped, because the
    // segment's text is itself markup with br and b tags.
    w.sample(0)->sampleName = "ko&15";
    QGraphicsScene scene(0, 0, 1000, 300);
    auto* plot = new IsotopePlot(nullptr, &scene);
    plot->setMainWindow(&w.window);
    plot->setPeakGroup(&w.group.children[1]);  // a child shows its parent
    EXPECT_EQ(plot->group, &w.group);
    ASSERT_EQ(plot->childItems().size(), 2);
    auto* first = static_cast<IsotopeBar*>(plot->childItems()[0]);
    auto* second = static_cast<IsotopeBar*>(plot->childItems()[1]);
    // 300 of 400 is 75% of a total width of 200, so 150. The second segment starts there and takes
    // the remaining 50.
    EXPECT_FLOAT_EQ(float(first->rect().width()), 150.0f);
    EXPECT_FLOAT_EQ(float(second->rect().x()), 150.0f);
    EXPECT_FLOAT_EQ(float(second->rect().width()), 50.0f);
    EXPECT_EQ(first->data(0).toString(), QStringLiteral("ko&amp;15 <br> C12 PARENT <b>75%</b>"));
    EXPECT_EQ(second->data(0).toString(), QStringLiteral("ko&amp;15 <br> C13-label-&lt;1&gt; <b>25%</b>"));
    // Slot 0 holds the text and slot 1 the isotope's group. The deletion test uses slot 1 to find
    // a segment again after a rebuild.
    EXPECT_EQ(second->data(1).value<PeakGroup*>(), &w.group.children[1]);
    plot->setPos(20, 20);
    QGraphicsView picture(&scene);
    picture.resize(400, 120);
    picture.setSceneRect(0, 0, 400, 120);
    picture.show();
    plottest::picture(picture, QStringLiteral("isotopeplot"));

    // Hovering a segment reports its text at its scene position
    QSignalSpy info(second, &IsotopeBar::showInfo);
    QGraphicsSceneHoverEvent hover(QEvent::GraphicsSceneHoverEnter);
    // The event position is in the item's own coordinates, so the scene point is mapped first.
    // sendEvent delivers straight to the item without hit testing, so the point need not lie on
    // the segment.
    hover.setPos(second->mapFromScene(QPointF(100.6, 40.2)));
    scene.sendEvent(second, &hover);
    ASSERT_EQ(info.count(), 1);
    EXPECT_EQ(info[0][1].toInt(), 100);
    // The scene position is reported in whole numbers, with y moved down by 5: 40.2 becomes 45,
    // while 100.6 becomes 100.
    EXPECT_EQ(info[0][2].toInt(), 45);
}

TEST(IsotopePlot, DeletingAnIsotopeRebuildsThePlotAfterTheKeyHandler)
{
    GroupWindow w({0});
    addIsotopes(w, {300, 100});
    QGraphicsScene scene(0, 0, 1000, 300);
    auto* plot = new IsotopePlot(nullptr, &scene);
    plot->setMainWindow(&w.window);
    plot->setPeakGroup(&w.group);
    ASSERT_EQ(plot->childItems().size(), 2);
    auto* bar = static_cast<IsotopeBar*>(plot->childItems()[1]);
    QSignalSpy updated(bar, &IsotopeBar::groupUpdated);
    // The window hears of it too: the pathway map's concentrations follow
    QSignalSpy concentrations(&w.window, &WindowHub::groupConcentrationsChanged);

    // Any key but Delete should leave the group alone; 'A' stands in for them.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    scene.sendEvent(bar, &other);
    EXPECT_EQ(updated.count(), 0);

    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    scene.sendEvent(bar, &del);
    ASSERT_EQ(updated.count(), 1);
    EXPECT_EQ(concentrations.count(), 1);
    // The signal carries the parent group, not the isotope that was deleted.
    EXPECT_EQ(updated[0][0].value<PeakGroup*>(), &w.group);
    // The child loses its peaks but stays in the list, so pointers to the children remain valid.
    EXPECT_TRUE(w.group.children[1].peaks.empty());
    // The segment that handled the key is still there; the rebuild comes afterwards
    const QPointer<IsotopeBar> handler(bar);
    // Destroying the segment inside its own key handler would pull the object away under running
    // code, so it must still be a child at this point.
    EXPECT_TRUE(plot->childItems().contains(bar));
    // Runs the rebuild that the key handler left in the event queue.
    QApplication::processEvents();
    EXPECT_TRUE(handler.isNull());
    EXPECT_EQ(plot->childItems().size(), 2);
    float shown = 0;
    for (QGraphicsItem* item : plot->childItems())
        shown += float(static_cast<IsotopeBar*>(item)->rect().width());
    // The remaining isotope now has the whole sum and fills the full width, while the emptied one
    // keeps a segment of width zero. That is why there are still two children.
    EXPECT_FLOAT_EQ(shown, plot->width);
    for (QGraphicsItem* item : plot->childItems()) {
        // Found by its group rather than by position, since the rebuild made new items.
        if (static_cast<IsotopeBar*>(item)->data(1).value<PeakGroup*>() == &w.group.children[1]) {
            EXPECT_FLOAT_EQ(float(static_cast<IsotopeBar*>(item)->rect().width()), 0.0f);
        }
    }
}

TEST(GroupPlots, TheChromatogramViewShowsThePlotsOfItsSelectedGroup)
{
    auto window = eictest::windowWith({"ko15.CDF", "ko16.CDF", "wt15.CDF", "wt16.CDF"});
    // rfind with start position 0 tests for a prefix: the two "ko" samples become KO, the others
    // WT.
    for (mzSample* sample : window->samples)
        sample->setName = sample->sampleName.rfind("ko", 0) == 0 ? "KO" : "WT";
    EicWidget* view = window->eicWidget;
    view->showBoxPlot(true);
    view->setMzSlice(eictest::faahSlice());
    // A group has to be selected before the replot, as the plots show the selected one. The
    // assertion below stops the test if none was found.
    view->selectGroupNearRt(42);
    ASSERT_NE(view->getSelectedGroup(), nullptr);
    view->replot();
    ASSERT_NE(view->barPlot(), nullptr);
    ASSERT_NE(view->boxPlot(), nullptr);
    EXPECT_EQ(view->barPlot()->scene(), view->scene());
    EXPECT_EQ(view->barPlot()->yvalues.size(), 4);
    // One label per sample and set name, not one per set: two KO and two WT make four.
    EXPECT_EQ(view->boxPlot()->labels.size(), 4);
    EXPECT_EQ(view->barPlot()->zValue(), 1000);
    const QImage image = plottest::picture(*view, QStringLiteral("eic-group-plots"));
    EXPECT_FALSE(image.isNull());

    // The reused plots survive a redraw and a re-extraction without their values
    view->replotForced();
    // The view still hands out the same kind of pointer, but the plot is detached from the scene
    // and emptied, so it can't show values of a group that is gone.
    EXPECT_EQ(view->barPlot()->scene(), nullptr);
    EXPECT_TRUE(view->barPlot()->yvalues.isEmpty());
}

TEST(GroupPlots, EachPlotShowsTheQuantityOfItsOwnLastRebuild)
{
    GroupWindow w({10, 20});
    // Heights now differ from the areas 10 and 20, so the values show which quantity was read.
    w.group.peaks[0].peakIntensity = 100;
    w.group.peaks[1].peakIntensity = 200;
    BarPlot first(nullptr, nullptr), second(nullptr, nullptr);
    BoxPlot box(nullptr, nullptr);
    for (GroupPlot* plot : std::initializer_list<GroupPlot*>{&first, &second, &box})
        plot->mainwindow = &w.window;
    EXPECT_EQ(first.qtype, PeakGroup::AreaTop);  // as the user meets it: the combo's first entry

    // The enum value serves as the combo index, so the combo's entries must stay in the enum's
    // order.
    w.window.quantType->setCurrentIndex(PeakGroup::Height);
    first.setPeakGroup(&w.group);
    EXPECT_EQ(first.qtype, PeakGroup::Height);
    EXPECT_EQ(first.yvalues, (QVector<float>{100, 200}));

    // Another plot rebuilt for another quantity leaves the first one's title
    // in step with the values it holds
    w.window.quantType->setCurrentIndex(PeakGroup::AreaTop);
    second.setPeakGroup(&w.group);
    box.setPeakGroup(&w.group);
    EXPECT_EQ(second.qtype, PeakGroup::AreaTop);
    EXPECT_EQ(box.qtype, PeakGroup::AreaTop);
    EXPECT_EQ(second.yvalues, (QVector<float>{10, 20}));
    // Neither the changed combo nor the other plots' rebuilds touch this one: the quantity is kept
    // per plot and is read when its group is set.
    EXPECT_EQ(first.qtype, PeakGroup::Height);
    EXPECT_EQ(first.yvalues, (QVector<float>{100, 200}));
}
