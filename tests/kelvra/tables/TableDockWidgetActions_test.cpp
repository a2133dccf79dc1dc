// The dock table at work: labels and keys on the tree, the rows' scores that
// stay until the model changes, training on labelled groups, the PDF report,
// the comma-separated exports, clustering and the two-set comparison.
#include "QHistogramSlider.h"
#include "TableDockWidget.h"

#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "Classifier.h"
#include "CompareSamplesDialog.h"
#include "GuiTest.h"
#include "MainWindow.h"
#include "PeakGroup.h"
#include "PeakTableModel.h"
#include "TablesFixtures.h"
#include "TestPaths.h"
#include "TrainDialog.h"
#include "mzSample.h"

namespace {

// A peak whose shape features look like a real chromatographic peak (good)
// or like noise (bad); `jitter` in 0..1 varies them a little. The values
// keep the classifier's inputs between 0 and 1.
Peak shapedPeak(mzSample* sample, bool good, float jitter, float mz, float rt)
{
    // The peak area at the top is left as makePeak sets it; the CSV test relies on that value
    // being the same for each peak.
    Peak p = tablestest::makePeak(sample, mz, rt, good ? 10.0f : 0.1f);
    p.label = 0;
    p.quality = 0;
    // Intensity and Gaussian fit come from the same values for both kinds, so they cannot tell
    // good from bad. The fields set in the branches below do that.
    p.peakIntensity = 10;
    p.gaussFitR2 = 0.002f + 0.003f * jitter;
    if (good) {
        // The ranges of the two kinds do not meet: with jitter below 1 a good peak is 12 to 17
        // wide and a bad one 3 or 4, and the area fraction is 0.7 to 0.9 against 0.05 to 0.15.
        // This gap is what lets the training test demand a high accuracy.
        p.width = 12 + int(jitter * 6);
        p.peakAreaFractional = 0.7f + 0.2f * jitter;
        p.noNoiseFraction = 0.85f + 0.1f * jitter;
        p.symmetry = 3 + jitter;
        p.groupOverlapFrac = 0.05f * jitter;
        p.signalBaselineRatio = 80 + 100 * jitter;
        p.peakRank = 1;
    } else {
        p.width = 3 + int(jitter * 2);
        p.peakAreaFractional = 0.05f + 0.1f * jitter;
        p.noNoiseFraction = 0.1f + 0.2f * jitter;
        p.symmetry = 0.5f;
        p.groupOverlapFrac = 0.7f + 0.2f * jitter;
        p.signalBaselineRatio = 1.5f + jitter;
        p.peakRank = 9;
    }
    return p;
}

// A group of one peak per sample, labelled, with its statistics
PeakGroup shapedGroup(const std::vector<mzSample*>& samples, bool good, char label, float mz, float rt,
                      std::mt19937& random)
{
    // One number is drawn per sample, so the peaks within a group differ slightly. The draws
    // advance the caller's generator, which makes the groups depend on the seed and on the order
    // in which they are built.
    std::uniform_real_distribution<float> jitter(0, 1);
    PeakGroup group;
    for (mzSample* sample : samples)
        group.peaks.push_back(shapedPeak(sample, good, jitter(random), mz, rt));
    // Must follow the loop, because the statistics are derived from the peaks. Code that changes
    // peaks afterwards has to call it again, as the clustering test does.
    group.groupStatistics();
    group.label = label;
    return group;
}

// The table's group rows in the view's visual order
std::vector<PeakGroup*> rowsInOrder(const TableDockWidget& table)
{
    // indexBelow steps to the next visible row and enters expanded rows, so the members of a meta
    // group are found only while it is expanded. Meta rows carry no group and are left out.
    std::vector<PeakGroup*> rows;
    for (QModelIndex row = table.rowIndex(0); row.isValid(); row = table.treeView()->indexBelow(row))
        if (PeakGroup* g = TableDockWidget::groupOf(row))
            rows.push_back(g);
    return rows;
}

// Samples the window owns (it deletes its samples)
std::vector<mzSample*> addSamples(MainWindow& window, const std::vector<std::string>& sets)
{
    // The returned pointers are borrowed: they are valid only as long as the window. The tests
    // declare the window before their tables so that it is destroyed last.
    std::vector<mzSample*> added;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        auto* sample = new mzSample();
        sample->sampleName = "s" + std::to_string(i + 1);
        sample->setName = sets[i];
        sample->sampleOrder = int(i);
        window.samples.push_back(sample);
        added.push_back(sample);
    }
    return added;
}

// Counts the page objects in the raw file. The lookahead keeps out "/Type /Pages", the node that
// lists the pages, which would add one to the count. Latin-1 maps each byte to one character, so
// binary streams in the file do no harm.
int pdfPageCount(const QByteArray& pdf)
{
    return int(QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)"))));
}

}  // namespace

TEST(TableDockWidgetKeys, LabelKeysWalkDownTheRowsAndDeleteRemoves)
{
    tablestest::TwoSamples samples;
    std::mt19937 random(1);
    // The table has no main window here: labelling, sorting and deleting must work without one.
    TableDockWidget table(nullptr, QStringLiteral("keys"), 0);
    for (int i = 0; i < 4; ++i) {
        PeakGroup group = shapedGroup(samples.list, true, 0, 100.0f + i, 1.0f + i, random);
        table.addPeakGroup(&group);
    }
    table.showAllGroups();
    QTreeView* tree = table.treeView();
    // Column 1 holds the m/z, so the rows run from 100 to 103 and the label strings below can be
    // read from left to right.
    table.sortBy(1);
    // The pointers are taken once and used for all steps, which holds because labelling neither
    // moves nor replaces the stored groups. They are not used after the Delete key, when one of
    // them is gone.
    const std::vector<PeakGroup*> rows = rowsInOrder(table);
    ASSERT_EQ(rows.size(), 4u);
    tree->setCurrentIndex(table.rowIndex(0));

    // key, then the labels of the four rows and the current row after it
    const struct {
        Qt::Key key;
        std::string labels;
        int current;
    } steps[] = {
        {Qt::Key_G, "g...", 1},
        {Qt::Key_B, "gb..", 2},
        {Qt::Key_X, "gb..", 2},  // any other key changes nothing
        {Qt::Key_G, "gbg.", 3},
        {Qt::Key_B, "gbgb", 3},  // the last row stays current
    };
    // The steps build on each other: each key acts on the row the previous one left current.
    for (const auto& step : steps) {
        QTest::keyClick(tree, step.key);
        std::string labels;
        // An unlabelled group holds the character 0, which is shown as a dot so that the string
        // keeps one character per row.
        for (PeakGroup* g : rows)
            labels += g->label ? g->label : '.';
        EXPECT_EQ(labels, step.labels) << "after key " << step.key;
        EXPECT_EQ(tree->currentIndex().row(), step.current) << "after key " << step.key;
    }
    EXPECT_EQ(table.statusTip(), QStringLiteral("Group Validation Status: Good=2 Bad=2 Total=4"));

    // Delete takes the current group out of the table and the tree
    QTest::keyClick(tree, Qt::Key_Delete);
    EXPECT_EQ(table.groupCount(), 3);
    EXPECT_EQ(table.rowCount(), 3);
    EXPECT_EQ(table.statusTip(), QStringLiteral("Group Validation Status: Good=2 Bad=1 Total=3"));
    for (PeakGroup* g : table.getGroups())
        EXPECT_LT(g->meanMz, 102.5f);  // the group of the last row (m/z 103) is gone
}

TEST(TableDockWidgetKeys, KeysWithoutCurrentRowChangeNoGroup)
{
    tablestest::TwoSamples samples;
    std::mt19937 random(2);
    TableDockWidget table(nullptr, QStringLiteral("keys"), 0);
    PeakGroup group = shapedGroup(samples.list, true, 0, 100.0f, 1.0f, random);
    table.addPeakGroup(&group);
    table.showAllGroups();
    // An invalid index clears the current row. Without this the view might hold a row for the keys
    // to act on, and the test would prove nothing.
    table.treeView()->setCurrentIndex(QModelIndex());
    for (Qt::Key key : {Qt::Key_G, Qt::Key_B, Qt::Key_Delete})
        QTest::keyClick(table.treeView(), key);
    EXPECT_EQ(table.groupCount(), 1);
    EXPECT_EQ(table.getGroups()[0]->label, 0);
}

TEST(TableDockWidgetRows, ColumnsAndMetaGroupRows)
{
    tablestest::TwoSamples samples;
    std::mt19937 random(3);
    TableDockWidget table(nullptr, QStringLiteral("rows"), 0);
    // Both groups get the same metaGroupId, which puts them under one top-level row instead of
    // two.
    PeakGroup a = shapedGroup(samples.list, true, 0, 181.0707f, 12.3456f, random);
    a.tagString = "glucose";
    a.metaGroupId = 4;
    PeakGroup b = shapedGroup(samples.list, true, 0, 182.0741f, 12.35f, random);
    b.metaGroupId = 4;
    PeakGroup empty;  // stored and counted, but no row
    empty.meanMz = 300;
    table.addPeakGroup(&a);
    table.addPeakGroup(&b);
    table.addPeakGroup(&empty);
    table.showAllGroups();

    // One top-level row for three stored groups: the meta row holds two of them, and the group
    // without peaks has none.
    ASSERT_EQ(table.rowCount(), 1);
    const QModelIndex meta = table.rowIndex(0);
    const auto text = [](const QModelIndex& row, int column) { return row.siblingAtColumn(column).data().toString(); };
    EXPECT_EQ(text(meta, 0), QStringLiteral("MetaGroup 4"));
    EXPECT_EQ(text(meta, 3), QStringLiteral("12.35"));
    // Callers have to expect null here, since a meta row stands for several groups and belongs to
    // none.
    EXPECT_EQ(TableDockWidget::groupOf(meta), nullptr);
    EXPECT_TRUE(table.treeView()->isExpanded(meta));
    ASSERT_EQ(table.rows()->rowCount(meta), 2);
    const QModelIndex first = table.rowIndex(0, meta);
    // The order of the two members is not taken for granted; the tag, which only the first group
    // has, tells which row to read.
    const QModelIndex row = TableDockWidget::groupOf(first)->tagString.empty() ? table.rowIndex(1, meta) : first;
    EXPECT_EQ(text(row, 0), QStringLiteral("glucose | glucose"));
    EXPECT_EQ(text(row, 1), QString::number(TableDockWidget::groupOf(row)->meanMz, 'f', 4));
    EXPECT_EQ(text(row, 2), QStringLiteral("12.35"));
    EXPECT_EQ(text(row, 3), QStringLiteral("2"));
    // Column 9 shows the fold ratio, which is still 0 because no comparison has run.
    EXPECT_EQ(text(row, 9), QStringLiteral("0.000"));
    // The total counts stored groups, so it includes the one without a row.
    EXPECT_EQ(table.statusTip(), QStringLiteral("Group Validation Status: Good=0 Bad=0 Total=3"));
}

TEST(TableDockWidgetRows, ScoresStayUntilTheModelChanges)
{
    MainWindow window;
    tablestest::TwoSamples samples;
    std::mt19937 random(4);
    TableDockWidget table(&window, QStringLiteral("scores"), 0);
    for (int i = 0; i < 6; ++i) {
        PeakGroup group = shapedGroup(samples.list, i % 2 == 0, 0.5f, 100.0f + i, 1.0f + i, random);
        table.addPeakGroup(&group);
    }
    table.showAllGroups();
    // The counter goes up by one for each group scored, so building the table costs six and any
    // later rise reveals a rescoring.
    const std::uint64_t afterBuild = table.classifyCount();
    EXPECT_EQ(afterBuild, 6u);

    // Refreshing, filtering and rebuilding the rows must all reuse the stored scores.
    table.updateTable();
    table.showFiltersDialog();
    table.slider(QStringLiteral("GoodPeakCount"))->setMinBound(1);
    table.slider(QStringLiteral("GoodPeakCount"))->setMaxBound(5);
    table.filterPeakTable();
    table.showAllGroups();
    EXPECT_EQ(table.classifyCount(), afterBuild);

    // A new model from another table (one classifier serves them all) makes
    // this table's scores stale too
    TableDockWidget other(&window, QStringLiteral("other"), 0);
    PeakGroup extra = shapedGroup(samples.list, true, 0.5f, 300.0f, 3.0f, random);
    other.addPeakGroup(&extra);
    other.showAllGroups();
    other.classifierChanged();
    // One scoring when its row was built and one for the changed model.
    EXPECT_EQ(other.classifyCount(), 2u);
    // The change does not reach this table at once: it notices the new model at its next update
    // and scores its six groups then, and a second update finds nothing left to do.
    EXPECT_EQ(table.classifyCount(), afterBuild);
    table.updateTable();
    EXPECT_EQ(table.classifyCount(), afterBuild + 6);
    table.updateTable();
    EXPECT_EQ(table.classifyCount(), afterBuild + 6);

    // A model loaded into the window's classifier (as File > Load Model does)
    // is a new model: both tables score anew without being told
    ASSERT_TRUE(window.clsf->loadModel((kelvratest::projectData() / "default.model").string()));
    // Loading bypassed both tables, so each has to find out for itself: six more here make 12
    // since the build, and one more makes 3 in the other table.
    table.updateTable();
    other.updateTable();
    EXPECT_EQ(table.classifyCount(), afterBuild + 12);
    EXPECT_EQ(other.classifyCount(), 3u);
}

// The current row and its group stay through a refresh, a rescore and the
// filter, which move and hide rows
TEST(TableDockWidgetRows, CurrentRowStaysThroughRefreshes)
{
    MainWindow window;
    tablestest::TwoSamples samples;
    std::mt19937 random(12);
    TableDockWidget table(&window, QStringLiteral("current"), 0);
    for (int i = 0; i < 8; ++i) {
        PeakGroup group = shapedGroup(samples.list, i % 2 == 0, 0.5f, 100.0f + i, 1.0f + i, random);
        table.addPeakGroup(&group);
    }
    table.showAllGroups();
    table.sortBy(1);
    table.treeView()->setCurrentIndex(table.rowIndex(5));
    // The pointer is kept and compared, not the row number, because the same group may stand in
    // another row after each of the steps below.
    PeakGroup* chosen = table.getSelectedGroup();
    ASSERT_NE(chosen, nullptr);
    EXPECT_NEAR(chosen->meanMz, 105.0f, 1e-3);
    table.updateTable();
    EXPECT_EQ(table.getSelectedGroup(), chosen);
    table.classifierChanged();
    EXPECT_EQ(table.getSelectedGroup(), chosen);
    // Sorting by another column can move the row, and the current index has to move with its
    // group.
    table.sortBy(6);
    EXPECT_EQ(table.getSelectedGroup(), chosen);
    table.showFiltersDialog();
    table.filterPeakTable();
    EXPECT_EQ(table.getSelectedGroup(), chosen);
    // The key G labels that very group
    QTest::keyClick(table.treeView(), Qt::Key_G);
    EXPECT_EQ(chosen->label, 'g');
}

TEST(TableDockWidgetRows, FilterHidesRowsOutsideTheGoodPeakBounds)
{
    TableDockWidget table(nullptr, QStringLiteral("filter"), 0);
    std::vector<PeakGroup*> stored;
    // Each group gets one default peak because a group without peaks has no row. The counts are
    // set by hand and have to survive the building of the rows; the table has no window and so no
    // classifier to work out new ones.
    for (int good : {0, 1, 2, 3, 4, 5}) {
        PeakGroup group;
        group.meanMz = 100.0f + good;
        group.peaks.emplace_back();
        group.goodPeakCount = good;
        // The returned pointer refers to the table's own copy. Only that copy can be asked about
        // below, not the local group, which dies at the end of each pass.
        stored.push_back(table.addPeakGroup(&group));
    }
    table.showAllGroups();
    table.showFiltersDialog();
    QHistogramSlider* goodPeaks = table.slider(QStringLiteral("GoodPeakCount"));
    ASSERT_NE(goodPeaks, nullptr);
    // The dialog opens on the whole range of counts: nothing hidden
    EXPECT_EQ(goodPeaks->minBoundValue(), 0);
    EXPECT_EQ(goodPeaks->maxBoundValue(), 49);
    for (const PeakGroup* g : stored)
        EXPECT_FALSE(table.model()->isHidden(g));
    EXPECT_EQ(table.rowCount(), 6);
    // Both bounds are inclusive: 2 to 4 keeps the counts 2, 3 and 4 and hides 0, 1 and 5.
    goodPeaks->setMinBound(2);
    goodPeaks->setMaxBound(4);
    // Joins the counts of the hidden groups into one string, for example "015". This reads clearly
    // only while the counts have a single digit; sorting makes it independent of the storage
    // order.
    const auto hiddenCounts = [&] {
        std::string hidden;
        for (const PeakGroup* g : stored)
            if (table.model()->isHidden(g))
                hidden += std::to_string(g->goodPeakCount);
        std::sort(hidden.begin(), hidden.end());
        return hidden;
    };
    EXPECT_EQ(hiddenCounts(), "015");
    // The view shows the others only
    EXPECT_EQ(table.rowCount(), 3);
    // Hidden while the dialog is closed, too; opened again, its bounds start anew
    table.showFiltersDialog();
    ASSERT_FALSE(table.filtersDialog()->isVisible());
    table.updateTable();
    EXPECT_EQ(hiddenCounts(), "015");
    // The same call opens and closes the dialog. Opening sets the bounds back to the whole range,
    // which brings the hidden rows back.
    table.showFiltersDialog();
    EXPECT_EQ(hiddenCounts(), "");
}

TEST(TableDockWidgetTraining, LearnsLabelledGroupsAndScoresTheTestHalf)
{
    // Training goes on from the shipped model, as in the workbench
    MainWindow window;
    ASSERT_NE(window.clsf, nullptr);
    tablestest::TwoSamples samples;
    std::mt19937 random(5);
    TableDockWidget table(&window, QStringLiteral("train"), 0);
    // Fixes the random choices of the training, so the accuracy checked below does not vary
    // between runs.
    table.setRandomSeed(11);
    // Alternating kinds give 20 good and 20 bad groups, whose labels agree with their shapes.
    for (int i = 0; i < 40; ++i) {
        const bool good = i % 2 == 0;
        PeakGroup group = shapedGroup(samples.list, good, good ? 'g' : 'b', 100.0f + i, 1.0f + i, random);
        table.addPeakGroup(&group);
    }
    table.showAllGroups();
    const std::uint64_t before = table.classifyCount();
    QString asked;
    // Takes the place of the question to the user, so no message box blocks the test; returning
    // true accepts the new model.
    table.setModelQuestion([&asked](const QString& text) {
        asked = text;
        return true;
    });

    table.Train();
    EXPECT_TRUE(asked.startsWith(QLatin1String("The new model scores "))) << asked.toStdString();

    // Half of each label learnt (20 groups of two peaks), the other half tested
    EXPECT_EQ(window.clsf->labels.size(), 40u);
    // The four cells of the table count peaks of the test half: again 20 groups of two, so they
    // must add up to 40 whatever the model gets right.
    const int tested = table.trainDialog()->TP->text().toInt() + table.trainDialog()->FN->text().toInt() +
                       table.trainDialog()->TN->text().toInt() + table.trainDialog()->FP->text().toInt();
    EXPECT_EQ(tested, 40);
    // The label can also hold a message in place of a number, and ok tells the two apart; a failed
    // conversion alone would read as an accuracy of 0.
    bool ok = false;
    const double accuracy = table.trainDialog()->accuracy->text().toDouble(&ok);
    ASSERT_TRUE(ok) << table.trainDialog()->accuracy->text().toStdString();
    EXPECT_GE(accuracy, 90.0);
    // The new model rescored every row
    EXPECT_GT(table.classifyCount(), before);
    // Counts the groups whose best score falls on the side of 0.5 that their label asks for. At
    // least 36 of the 40, or 90 percent, have to agree, over the learnt and the tested half
    // together.
    int agree = 0;
    for (PeakGroup* g : table.getGroups())
        if ((g->label == 'g') == (g->maxQuality > 0.5f))
            ++agree;
    EXPECT_GE(agree, 36);

    // The model and its features file land beside each other
    QTemporaryDir dir;
    QString error;
    // The name is given without an extension: saveModel adds ".model", and the features file adds
    // ".csv" to that.
    ASSERT_TRUE(table.saveModel(dir.filePath(QStringLiteral("mine")), &error)) << error.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("mine.model"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("mine.model.csv"))));
    EXPECT_FALSE(table.saveModel(dir.filePath(QStringLiteral("no/such/folder/m")), &error));
    EXPECT_FALSE(error.isEmpty());
}

// Too few labels are refused with a message, and a model the user does not
// take leaves the one in use, its scores and every row as they were
TEST(TableDockWidgetTraining, RefusesTooFewLabelsAndAsksBeforeReplacingTheModel)
{
    MainWindow window;
    ASSERT_NE(window.clsf, nullptr);
    tablestest::TwoSamples samples;
    std::mt19937 random(9);
    TableDockWidget table(&window, QStringLiteral("ask"), 0);
    table.setRandomSeed(4);
    int asked = 0;
    // Captured by reference, so changing it later changes what the next question returns without
    // setting a new callback.
    bool answer = false;
    table.setModelQuestion([&](const QString&) {
        ++asked;
        return answer;
    });
    // Copies the best score of each group. Comparing two such lists for equality shows whether any
    // group was rescored with a different model.
    const auto qualities = [&table] {
        std::vector<float> out;
        for (PeakGroup* g : table.getGroups())
            out.push_back(g->maxQuality);
        return out;
    };
    for (int i = 0; i < 2 * TableDockWidget::kMinTrainingGroups; ++i) {
        const bool good = i % 2 == 0;
        // Labels against the shapes: a model trained on them differs from the shipped one
        PeakGroup group = shapedGroup(samples.list, good, good ? 'b' : 'g', 100.0f + i, 1.0f + i, random);
        // Only the first two groups keep their labels, one bad and one good, which is below the
        // minimum while the table still holds enough groups.
        if (i >= 2)
            group.label = 0;
        table.addPeakGroup(&group);
    }
    table.showAllGroups();
    // Used only to compare addresses: an accepted model is a new object, so a changed pointer
    // means the model was replaced. It must not be dereferenced after that.
    Classifier* inUse = window.clsf.get();
    const std::vector<float> before = qualities();

    // One good and one bad group; the key T as a user presses it
    QTest::keyClick(table.treeView(), Qt::Key_T);
    // The refusal comes before any training, so the user is not asked at all.
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(window.clsf.get(), inUse);
    EXPECT_EQ(qualities(), before);
    EXPECT_TRUE(window.statusLabel->text().startsWith(QLatin1String("Training needs at least 5 groups labelled good")))
        << window.statusLabel->text().toStdString();
    EXPECT_EQ(table.trainDialog()->accuracy->text(), QStringLiteral("too few labels"));
    EXPECT_TRUE(table.trainDialog()->isVisible());

    // Enough labels, and the user keeps the model in use
    int k = 0;
    // Labels all groups in turn, the same way round as at the start: the well-shaped ones are
    // called bad. Each label now has exactly the minimum number of groups.
    for (PeakGroup* g : table.getGroups())
        g->label = (k++ % 2 == 0) ? 'b' : 'g';
    table.Train();
    // The model was trained and the question put, but the answer no has to leave both the
    // classifier object and the scores as they were.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(window.clsf.get(), inUse);
    EXPECT_EQ(qualities(), before);
    EXPECT_TRUE(window.statusLabel->text().contains(QLatin1String("was discarded")))
        << window.statusLabel->text().toStdString();

    // Taken: the new model scores the rows
    answer = true;
    table.Train();
    EXPECT_EQ(asked, 2);
    EXPECT_NE(window.clsf.get(), inUse);
    EXPECT_NE(qualities(), before);
    EXPECT_TRUE(window.statusLabel->text().contains(QLatin1String("is in use")));
}

TEST(TableDockWidgetTraining, SameSeedGivesTheSameModel)
{
    std::vector<float> qualities[2];
    // Each run gets its own window, so both start from the same shipped model. Sharing one window
    // would let the second run go on from what the first had learnt.
    for (auto& run : qualities) {
        MainWindow window;
        tablestest::TwoSamples samples;
        std::mt19937 random(6);
        TableDockWidget table(&window, QStringLiteral("seed"), 0);
        table.setRandomSeed(3);
        table.setModelQuestion([](const QString&) { return true; });
        // Five groups of each label, the fewest that training accepts.
        for (int i = 0; i < 10; ++i) {
            PeakGroup group = shapedGroup(samples.list, i % 2 == 0, i % 2 == 0 ? 'g' : 'b', 100.0f + i, 1.0f, random);
            table.addPeakGroup(&group);
        }
        table.Train();
        for (PeakGroup* g : table.getGroups())
            run.push_back(g->maxQuality);
    }
    // Exact equality is meant: the same seed, data and starting model must repeat the training bit
    // for bit.
    EXPECT_EQ(qualities[0], qualities[1]);
}

TEST(TableDockWidgetReports, PdfReportHasOnePagePerGroup)
{
    MainWindow window;
    tablestest::TwoSamples samples;
    std::mt19937 random(7);
    TableDockWidget table(&window, QStringLiteral("pdf"), 0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    QString error;
    // An empty table is refused before the file is created, so no empty report is left behind.
    EXPECT_FALSE(table.printPdfReport(path, &error));  // nothing to report
    EXPECT_FALSE(QFile::exists(path));

    for (int i = 0; i < 3; ++i) {
        PeakGroup group = shapedGroup(samples.list, true, 0, 150.0f + i, 2.0f + i, random);
        table.addPeakGroup(&group);
    }
    ASSERT_TRUE(table.printPdfReport(path, &error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    EXPECT_EQ(pdfPageCount(pdf), 3);

    // A folder that does not exist has to be reported through the return value and the message,
    // even though the table has groups to print.
    EXPECT_FALSE(table.printPdfReport(dir.filePath(QStringLiteral("missing/report.pdf")), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(TableDockWidgetReports, CsvExportsReadBack)
{
    MainWindow window;
    const std::vector<mzSample*> samples = addSamples(window, {"KO", "WT"});
    std::mt19937 random(8);
    TableDockWidget table(&window, QStringLiteral("csv"), 0);
    for (int i = 0; i < 3; ++i) {
        PeakGroup group = shapedGroup(samples, true, 0, 200.0f + i, 3.0f + i, random);
        table.addPeakGroup(&group);
    }
    QTemporaryDir dir;
    QString error;
    const QString groups = dir.filePath(QStringLiteral("groups.csv"));
    const QString peaks = dir.filePath(QStringLiteral("peaks.csv"));
    ASSERT_TRUE(table.exportGroupsToSpreadsheet(groups, &error)) << error.toStdString();
    ASSERT_TRUE(table.exportPeaksToSpreadsheet(peaks, &error)) << error.toStdString();

    auto lines = [](const QString& path) {
        QFile file(path);
        // A plain EXPECT, since the ASSERT macros return without a value and cannot be used in a
        // lambda that returns a list.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    // The header and three groups. The cells for s1 and s2 close each row, in sample order.
    const QStringList groupLines = lines(groups);
    ASSERT_EQ(groupLines.size(), 4);
    EXPECT_TRUE(groupLines[0].contains(QStringLiteral("s1")) && groupLines[0].contains(QStringLiteral("s2")));
    // One cell per sample: the AreaTop of each sample's peak
    for (int row = 1; row < 4; ++row)
        EXPECT_TRUE(groupLines[row].endsWith(QStringLiteral(",45677.5,45677.5"))) << groupLines[row].toStdString();
    // One header and one line for each peak: three groups with a peak in each of two samples give
    // seven lines.
    EXPECT_EQ(lines(peaks).size(), 1 + 3 * 2);

    EXPECT_FALSE(table.exportGroupsToSpreadsheet(dir.filePath(QStringLiteral("none/g.csv")), &error));
    EXPECT_FALSE(error.isEmpty());
    TableDockWidget empty(&window, QStringLiteral("empty"), 0);
    // The path can be written, as the export above showed, so the refusal comes from the empty
    // table alone.
    EXPECT_FALSE(empty.exportGroupsToSpreadsheet(groups, &error));
    EXPECT_EQ(error, QStringLiteral("Peaks Table is Empty"));
}

TEST(TableDockWidgetClustering, GroupsTogetherUnderOneMetaRow)
{
    MainWindow window;
    const std::vector<mzSample*> samples = addSamples(window, {"a", "b"});
    // These samples hold no scans, so their chromatograms cannot correlate
    window.settings->setValue(QStringLiteral("maxRtDiff"), 0.5);
    // A least correlation of 0 switches these two conditions off in effect, leaving the retention
    // time to decide: 5.0 and 5.1 lie within 0.5 of each other, 9.0 does not.
    window.settings->setValue(QStringLiteral("minSampleCorrelation"), 0.0);
    window.settings->setValue(QStringLiteral("minRtCorrelation"), 0.0);
    std::mt19937 random(9);
    TableDockWidget table(&window, QStringLiteral("cluster"), 0);
    PeakGroup strong = shapedGroup(samples, true, 0, 300.0f, 5.0f, random);
    PeakGroup weak = shapedGroup(samples, true, 0, 301.0f, 5.1f, random);
    for (Peak& p : weak.peaks)
        p.peakAreaTop *= 0.5f, p.peakIntensity *= 0.5f;
    // The halved intensities reach the group's own figures only through this call, and clustering
    // compares groups by them.
    weak.groupStatistics();
    PeakGroup far = shapedGroup(samples, true, 0, 400.0f, 9.0f, random);
    // The weaker group goes in first, so finding the stronger one in front at the end shows that
    // clustering has changed the order.
    table.addPeakGroup(&weak);
    table.addPeakGroup(&strong);
    table.addPeakGroup(&far);
    table.clusterGroups();

    // Two top-level rows remain: the meta row with its two members and the row of the distant
    // group.
    ASSERT_EQ(table.rowCount(), 2);
    int members = 0;
    for (int i = 0; i < table.rowCount(); ++i)
        members = std::max(members, table.rows()->rowCount(table.rowIndex(i)));
    EXPECT_EQ(members, 2);
    EXPECT_FLOAT_EQ(table.getGroups()[0]->meanMz, 300.0f);  // the more intense group opens it
}

TEST(TableDockWidgetComparison, TwoSetsFillRatioAndPValue)
{
    MainWindow window;
    const std::vector<mzSample*> samples = addSamples(window, {"KO", "KO", "KO", "WT", "WT", "WT"});
    TableDockWidget table(&window, QStringLiteral("compare"), 0);
    PeakGroup group;
    group.meanMz = 250;
    // The means are 1000 and 100, which gives the ratio of 10 checked below. All values are at or
    // above the missing value of 100, so none is raised.
    const float values[] = {1000, 1100, 900, 100, 100, 100};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        Peak p;
        p.sample = samples[i];
        p.peakAreaTop = values[i];
        group.peaks.push_back(p);
    }
    table.addPeakGroup(&group);
    table.showAllGroups();

    table.showCompareSamples();
    CompareSamplesDialog* dialog = table.compareSamplesDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->missingValue->value(), 100);  // as the scatter plot presets it
    // Six samples, but only two set names, and each is listed once.
    ASSERT_EQ(dialog->filelist1->count(), 2);
    dialog->filelist1->findItems(QStringLiteral("KO"), Qt::MatchExactly)[0]->setSelected(true);
    dialog->filelist2->findItems(QStringLiteral("WT"), Qt::MatchExactly)[0]->setSelected(true);
    EXPECT_EQ(dialog->fileCount1->text(), QStringLiteral("3 samples selected"));
    dialog->compareSamples();

    // This points at the table's live group, so a later comparison changes what it shows; the
    // p-value is therefore copied before the second run.
    const PeakGroup* compared = table.getGroups()[0];
    EXPECT_NEAR(compared->changeFoldRatio, 10.0f, 1e-4);
    EXPECT_GT(compared->changePValue, 0.0f);
    EXPECT_LE(compared->changePValue, 1.0f);
    EXPECT_EQ(table.rowIndex(0).siblingAtColumn(9).data().toString(), QStringLiteral("10.000"));
    // The same comparison again gives the same p-value
    const float pValue = compared->changePValue;
    // The p-value comes from random permutations, so repeating it exactly requires each comparison
    // to start from the same random state.
    dialog->compareSamples();
    EXPECT_EQ(table.getGroups()[0]->changePValue, pValue);
    dialog->close();
}

TEST(TableDockWidgetRows, ParallelScoringMatchesScoringOneByOne)
{
    MainWindow window;
    tablestest::TwoSamples samples;
    std::mt19937 random(10);
    TableDockWidget table(&window, QStringLiteral("parallel"), 0);
    std::vector<PeakGroup> originals;
    // A third of the groups are badly shaped, so good peak counts differ between rows and a score
    // written to the wrong group would show.
    for (int i = 0; i < 600; ++i)
        originals.push_back(shapedGroup(samples.list, i % 3 != 0, 0, 100.0f + i, 1.0f, random));
    for (PeakGroup& group : originals)
        table.addPeakGroup(&group);
    table.showAllGroups();
    EXPECT_EQ(table.classifyCount(), 600u);
    // Pairing by index below relies on getGroups returning the groups in the order they were
    // added.
    const std::vector<PeakGroup*> stored = table.getGroups();
    for (std::size_t i = 0; i < originals.size(); ++i) {
        // The table scored its own copies, so these originals are still unscored. Here they pass
        // one at a time through the same classifier, and updateQuality then derives the group's
        // figures from its peaks. The scores must match exactly, because running in parallel may
        // change the order of the work but not the arithmetic.
        window.clsf->classify(&originals[i]);
        originals[i].updateQuality();
        // Stops the test on a mismatch, since the loop below reads both peak lists with one index.
        ASSERT_EQ(stored[i]->peaks.size(), originals[i].peaks.size());
        for (std::size_t p = 0; p < originals[i].peaks.size(); ++p)
            EXPECT_EQ(stored[i]->peaks[p].quality, originals[i].peaks[p].quality);
        EXPECT_EQ(stored[i]->goodPeakCount, originals[i].goodPeakCount);
    }
}

TEST(TableDockWidgetComparison, DialogThatOutlivesItsTableComparesNothing)
{
    MainWindow window;
    const std::vector<mzSample*> samples = addSamples(window, {"KO", "WT"});
    // The scatter plot's own dialog is no child of the table it compares
    CompareSamplesDialog dialog(nullptr);
    // Held by a pointer so that the table can be destroyed in the middle of the test while the
    // dialog lives on.
    auto table = std::make_unique<TableDockWidget>(&window, QStringLiteral("gone"), 0);
    PeakGroup group;
    group.meanMz = 250;
    for (mzSample* sample : samples) {
        Peak p;
        p.sample = sample;
        p.peakAreaTop = 100;
        group.peaks.push_back(p);
    }
    table->addPeakGroup(&group);
    dialog.setTable(table.get());
    dialog.fillSetLists();
    dialog.filelist1->findItems(QStringLiteral("KO"), Qt::MatchExactly)[0]->setSelected(true);
    dialog.filelist2->findItems(QStringLiteral("WT"), Qt::MatchExactly)[0]->setSelected(true);
    ASSERT_EQ(dialog.table(), table.get());

    table.reset();
    // The dialog has to notice that the table is gone; a kept raw address would dangle here.
    EXPECT_EQ(dialog.table(), nullptr);
    int runs = 0;
    QObject::connect(&dialog, &CompareSamplesDialog::compared, [&runs]() { ++runs; });
    // Both sets are still selected, so the missing table is the one thing that stops the run, and
    // the signal must not be sent for a comparison that did not happen.
    dialog.compareSamples();
    EXPECT_EQ(runs, 0);
}

// The eight sliders stand taller than a small screen: the dialog opens within
// the screen and its sliders scroll
TEST(TableDockWidgetRows, FilterDialogFitsTheScreen)
{
    TableDockWidget table(nullptr, QStringLiteral("filter"), 0);
    table.showFiltersDialog();
    QDialog* dialog = table.filtersDialog();
    ASSERT_TRUE(dialog->isVisible());
    // The available area leaves out task bars and the like, and the frame includes the title bar,
    // so the check covers the whole window as the user sees it.
    const QRect screen = dialog->screen()->availableGeometry();
    EXPECT_LE(dialog->frameGeometry().height(), screen.height()) << screen.height();
    auto* scroll = dialog->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The slider has to sit inside the scrolled widget; beside the scroll area it would be cut off
    // on a small screen.
    EXPECT_TRUE(scroll->widget()->isAncestorOf(table.slider(QStringLiteral("S/N Ratio"))));
    table.showFiltersDialog();
    EXPECT_FALSE(dialog->isVisible());
}
