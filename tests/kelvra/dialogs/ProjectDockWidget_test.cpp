// The "Samples" dock: the rows it builds, the edits that go into the samples
// (shown or hidden, set, scaling, order), the summary tool tip, and a
// picture of the dock with two real samples.
#include "ProjectDockWidget.h"
#include "SampleColors.h"

#include <QDir>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

#include "GuiTest.h"
#include "JobsFixtures.h"
#include "MainWindow.h"
#include "TestPaths.h"
#include "mzFileIO.h"
#include "mzSample.h"

namespace {

// A window with three written samples: positive, negative and one whose
// scans carry no polarity
std::unique_ptr<MainWindow> windowWithThreeSamples(const QTemporaryDir& dir)
{
    auto window = std::make_unique<MainWindow>();
    // The third file is written as positive too; its polarity is taken away only in memory, after
    // loading.
    const int polarities[] = {1, -1, 1};
    for (int i = 0; i < 3; ++i) {
        const QString path =
            jobstest::writeSampleFile(dir, QStringLiteral("s%1.mzXML").arg(i), polarities[i], std::uint32_t(i + 1));
        mzSample* sample = mzFileIO(nullptr).loadSample(path);
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile
        // in a function that returns a window.
        EXPECT_TRUE(sample);
        // Done before addSample(), so the window gets the sample already without polarity.
        if (i == 2)
            for (Scan* scan : sample->scans)
                scan->polarity = 0;
        window->addSample(sample);
    }
    // The rows are built by this call; the tests look them up right after it.
    window->projectDockWidget->updateSampleList();
    return window;
}

// Finds the row by the sample it stands for and not by its position, since the order of the rows
// changes between and within tests. Returns null when the sample has no row.
QTreeWidgetItem* rowOf(QTreeWidget* tree, const mzSample* sample)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (sampleOfItem(tree->topLevelItem(i)) == sample)
            return tree->topLevelItem(i);
    return nullptr;
}

// A window with three written samples listed in its dock
class ThreeSamples : public ::testing::Test {
protected:
    // When an ASSERT fails here, GoogleTest skips the body of the test, so the tests can use dock
    // and tree without checking them.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        window = windowWithThreeSamples(dir);
        dock = window->projectDockWidget;
        tree = dock->sampleTree();
    }

    // Declared before window and therefore destroyed after it, so the sample files exist as long
    // as the window does.
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
    // The dock and the tree belong to the window; these are plain pointers that are valid only
    // while it lives.
    ProjectDockWidget* dock = nullptr;
    QTreeWidget* tree = nullptr;
};

}  // namespace

TEST_F(ThreeSamples, RowsShowEverySampleInItsOrder)
{
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_FALSE(tree->isHeaderHidden());
    EXPECT_EQ(tree->headerItem()->text(2), QStringLiteral("Scalling"));
    window->samples[1]->normalizationConstant = 2.5f;
    // The orders of the first and the last sample are swapped and s1 is left alone, so the rows
    // must read s2, s1, s0.
    window->samples[0]->sampleOrder = 2;
    window->samples[2]->sampleOrder = 0;
    // The fields were changed behind the dock's back, so the rows have to be built anew to show
    // them.
    window->projectDockWidget->updateSampleList();
    const char* names[] = {"s2", "s1", "s0"};
    for (int i = 0; i < 3; ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        EXPECT_EQ(item->type(), int(ProjectDockWidget::SampleType));
        EXPECT_EQ(item->text(0), QLatin1String(names[i]));
        EXPECT_EQ(item->text(1), QStringLiteral("A"));
        EXPECT_EQ(item->checkState(0), Qt::Checked);
        // A row that accepts no drops cannot take another row as its child, so dragging keeps the
        // list flat.
        EXPECT_FALSE(item->flags() & Qt::ItemIsDropEnabled);
    }
    // The factor is shown with two decimals: 2.5 reads 2.50.
    EXPECT_EQ(tree->topLevelItem(1)->text(2), QStringLiteral("2.50"));
    // The name cell: the sample's colour at half strength over white (as its
    // traces are filled), under text that reads on it, for every sample
    for (const mzSample* sample : window->samples) {
        const QColor c = QColor::fromRgbF(sample->color[0], sample->color[1], sample->color[2]);
        const QColor cell = rowOf(tree, sample)->background(0).color();
        // Half the colour plus half of white, for each channel: 0.2 gives 0.5 * 0.2 + 0.5 = 0.6.
        // The tolerance leaves room for rounding in the stored colour.
        EXPECT_NEAR(cell.redF(), 0.5 * c.redF() + 0.5, 0.01) << sample->sampleName;
        EXPECT_NEAR(cell.greenF(), 0.5 * c.greenF() + 0.5, 0.01) << sample->sampleName;
        EXPECT_NEAR(cell.blueF(), 0.5 * c.blueF() + 0.5, 0.01) << sample->sampleName;
        EXPECT_GE(orbel::contrastRatio(cell, rowOf(tree, sample)->foreground(0).color()), 4.5) << sample->sampleName;
    }
}

TEST(ProjectDockWidget, WithoutSamplesTheTreeStaysEmpty)
{
    auto window = std::make_unique<MainWindow>();
    // A refresh with nothing to list must work too, and it leaves the header hidden, while a list
    // with samples shows it.
    window->projectDockWidget->updateSampleList();
    EXPECT_EQ(window->projectDockWidget->sampleTree()->topLevelItemCount(), 0);
    EXPECT_TRUE(window->projectDockWidget->sampleTree()->isHeaderHidden());
}

TEST_F(ThreeSamples, EditsGoIntoTheSamples)
{
    mzSample* sample = window->samples[0];
    QTreeWidgetItem* item = rowOf(tree, sample);
    ASSERT_TRUE(item);

    // Blanks, tabs and line breaks at the ends are dropped, and each run of them inside becomes
    // one blank, so "\ta\n b" is stored as "a b".
    const struct {
        const char* typed;
        const char* set;
    } sets[] = {{"  group   B ", "group B"}, {"ctrl", "ctrl"}, {"\ta\n b", "a b"}};
    for (const auto& c : sets) {
        // setText() makes the tree emit itemChanged, just as typing into the cell does, so the
        // edit takes the dock's usual path into the sample.
        item->setText(1, QLatin1String(c.typed));
        EXPECT_EQ(sample->setName, c.set) << c.typed;
    }

    // The order matters: "abc" and the empty text are no numbers and must leave the 2.5 of the
    // first case in place. The last case shows that a valid factor is still taken after them.
    const struct {
        const char* typed;
        float factor;
    } factors[] = {{"2.5", 2.5f}, {"abc", 2.5f}, {"", 2.5f}, {"0.125", 0.125f}};
    for (const auto& c : factors) {
        item->setText(2, QLatin1String(c.typed));
        EXPECT_FLOAT_EQ(sample->normalizationConstant, c.factor) << c.typed;
    }

    // The first column's text is only what the row shows
    item->setText(0, QStringLiteral("renamed"));
    EXPECT_EQ(sample->sampleName, "s0");

    // Set up only now, so the edits above are not in its count.
    QSignalSpy recompute(dock, &ProjectDockWidget::samplesChanged);
    item->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(sample->isSelected);
    EXPECT_EQ(recompute.count(), 1);
    // A new text emits the same itemChanged as a new check state. The dock has to tell the two
    // apart, or each edit of a set name would ask for a recomputation.
    item->setText(1, QStringLiteral("unchanged check state"));
    EXPECT_EQ(recompute.count(), 1);
    item->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(sample->isSelected);
    EXPECT_EQ(recompute.count(), 2);
}

TEST_F(ThreeSamples, DraggedRowsGiveTheNewOrder)
{
    QSignalSpy redraw(dock, &ProjectDockWidget::sampleViewChanged);

    // What a drag of the third row to the top leaves in the tree
    tree->insertTopLevelItem(0, tree->takeTopLevelItem(2));
    // Called by hand, because moving items in code is not a drop. Each sample gets the number of
    // its row: the rows s2, s0, s1 give 0, 1, 2.
    dock->changeSampleOrder();
    // The window's own list keeps its order, so index 2 is still s2; only sampleOrder changes.
    EXPECT_EQ(window->samples[2]->sampleOrder, 0);
    EXPECT_EQ(window->samples[0]->sampleOrder, 1);
    EXPECT_EQ(window->samples[1]->sampleOrder, 2);
    EXPECT_EQ(redraw.count(), 1);
    // The rows already match the stored order, so a second call changes nothing and must not ask
    // for another redraw.
    dock->changeSampleOrder();
    EXPECT_EQ(redraw.count(), 1);

    // Building the rows anew sorts them by sampleOrder, so the dragged order has to survive it.
    window->projectDockWidget->updateSampleList();
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("s2"));
}

TEST_F(ThreeSamples, SummaryNamesRangesScansAndIonization)
{
    // The third sample has scans with polarity 0, and the summary names it Positive as well.
    const char* ionization[] = {"Positive", "Negative", "Positive"};
    for (int i = 0; i < 3; ++i) {
        const mzSample* sample = window->samples[i];
        // Stands in for the mouse moving over the row; the tip is read straight after, without a
        // turn of the event loop.
        emit tree->itemEntered(rowOf(tree, sample), 0);
        const QString tip = dock->toolTip();
        // The expected text uses the default number format of arg(), so the dock must write the
        // limits in that format, too.
        EXPECT_TRUE(tip.startsWith(QStringLiteral("m/z Range: %1-%2<br>").arg(sample->minMz).arg(sample->maxMz)))
            << tip.toStdString();
        EXPECT_TRUE(tip.contains(QStringLiteral("Scan#: %1 <br>").arg(sample->scans.size()))) << tip.toStdString();
        EXPECT_TRUE(tip.contains(QStringLiteral("MRMs #: 0<br>"))) << tip.toStdString();
        EXPECT_TRUE(tip.endsWith(QStringLiteral("Ionization: %1").arg(QLatin1String(ionization[i]))))
            << tip.toStdString();
    }
}

TEST(ProjectDockWidget, PictureOfTwoRealSamples)
{
    KELVRA_REQUIRE_SHARED_DATA();
    auto window = std::make_unique<MainWindow>();
    for (const char* relative : {"ncGTW/example1.mzxml", "ncGTW/example3.mzxml"}) {
        const QString path = QString::fromStdString(kelvratest::sharedFile(relative).string());
        ASSERT_TRUE(window->addSample(mzFileIO(nullptr).loadSample(path))) << relative;
    }
    window->samples[1]->setName = "ctrl";
    window->samples[1]->normalizationConstant = 1.5f;
    // A hidden sample keeps its row: two rows are still expected below.
    window->samples[1]->isSelected = false;
    window->projectDockWidget->updateSampleList();
    window->projectDockWidget->setProjectDescription(QStringLiteral("Two ncGTW example runs"));
    ProjectDockWidget* dock = window->projectDockWidget;
    // Taken out of the window so that the dock can be shown and pictured alone; until it is put
    // back at the end, the window does not own it.
    dock->setParent(nullptr);
    dock->setFloating(true);
    dock->resize(420, 260);
    dock->show();
    const QImage picture = dock->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    // The sample rows are painted in the samples' colours
    QTreeWidget* tree = dock->sampleTree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const QRect row = tree->visualItemRect(tree->topLevelItem(i));
        // Three pixels in from the right edge of the name column, at half height, where a short
        // name does not reach and only the background is painted.
        const QPoint inCell(tree->columnViewportPosition(0) + tree->columnWidth(0) - 3, row.center().y());
        // From the viewport to the dock, and then to the pixels of the picture: at a ratio of 2
        // the point (100, 40) is read at (200, 80).
        const QPoint at = tree->viewport()->mapTo(dock, inCell) * picture.devicePixelRatio();
        const mzSample* sample = sampleOfItem(tree->topLevelItem(i));
        // The colour at half strength over white, as the sample's traces are filled
        const QColor expected = QColor::fromRgbF(0.5f * sample->color[0] + 0.5f, 0.5f * sample->color[1] + 0.5f,
                                                 0.5f * sample->color[2] + 0.5f);
        const QColor painted = picture.pixelColor(at);
        EXPECT_NEAR(painted.red(), expected.red(), 8) << "row " << i;
        EXPECT_NEAR(painted.green(), expected.green(), 8) << "row " << i;
        EXPECT_NEAR(painted.blue(), expected.blue(), 8) << "row " << i;
        // The name stands out of it: pixels of the text colour, far from the cell's colour
        const QColor text = tree->topLevelItem(i)->foreground(0).color();
        const QRect cell(tree->viewport()->mapTo(dock, QPoint(tree->columnViewportPosition(0), row.top())),
                         QSize(tree->columnWidth(0), row.height()));
        // Counts the pixels of the name cell that are close to the text colour.
        int inText = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                // Steps in widget coordinates and reads one picture pixel for each, so the count
                // does not grow with the screen's pixel ratio.
                const QColor p = picture.pixelColor(QPoint(x, y) * picture.devicePixelRatio());
                // The comparison binds before +=, so each pixel adds 1 or 0. Differences of 10, 20
                // and 20 sum to 50 and count; 30, 30 and 10 sum to 70 and do not.
                inText += std::abs(p.red() - text.red()) + std::abs(p.green() - text.green()) +
                              std::abs(p.blue() - text.blue()) < 60;
            }
        EXPECT_GT(inText, 15) << "row " << i;
    }
    const QString out = qEnvironmentVariable("KELVRA_SCREENSHOT_DIR");
    if (!out.isEmpty())
        picture.save(QDir(out).filePath(QStringLiteral("samples-dock.png")));
    // Given back to the window, which then frees the dock along with its other children.
    dock->setParent(window.get());
}
