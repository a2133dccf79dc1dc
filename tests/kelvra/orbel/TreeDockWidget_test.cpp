// The information tree docks: what each fill shows, the filter, selection
// routed to the main window, and Delete unlinking a compound's group.
#include "TreeDockWidget.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

#include "Compound.h"
#include "GuiTest.h"
#include "MainWindow.h"
#include "Pathway.h"
#include "Scan.h"
#include "TreeItemType.h"
#include "mzSample.h"
#include "mzSlice.h"

namespace {

// Fills the information docks of a main window with links, slices, pathways and scans, and checks
// the tree items that come out. Each fill turns objects into items whose text, type and stored
// data the tests read back. Selecting an item passes its m/z on to the main window, and key
// presses sent to a dock act on the tree's current item. The compounds, slices and scans are
// locals of each test, and the trees refer back to them, so they have to live as long as the items
// are used.
QStringList topTexts(const QTreeWidget* tree)
{
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts << tree->topLevelItem(i)->text(0);
    return texts;
}

}  // namespace

TEST(TreeDockWidget, LinksSortByCorrelationTextUnderTheirMz)
{
    MainWindow window;
    TreeDockWidget* dock = window.covariantsPanel;
    // All three links start from the same m/z, so they share one root item. Their correlations are
    // given out of order, to show that the dock sorts them.
    std::vector<mzLink> links = {{181.0707f, 182.0741f, "C13"}, {181.0707f, 203.0526f, "Na"},
                                 {181.0707f, 163.0601f, "-H2O"}};
    links[0].correlation = 0.5f;
    links[1].correlation = 0.95f;
    links[2].correlation = -0.2f;
    dock->setInfo(links);
    ASSERT_EQ(dock->treeWidget->topLevelItemCount(), 1);
    QTreeWidgetItem* root = dock->treeWidget->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("181.0707"));
    EXPECT_EQ(root->type(), int(mzLinkType));
    ASSERT_EQ(root->childCount(), 3);
    // The highest correlation comes first: 0.95 for Na, then 0.50 for C13, then -0.20 for -H2O.
    // The texts have two decimals, which is why 0.5 reads as 0.50.
    EXPECT_EQ(root->child(0)->text(2), QStringLiteral("Na"));
    EXPECT_EQ(root->child(1)->text(1), QStringLiteral("0.50"));
    EXPECT_EQ(root->child(2)->text(1), QStringLiteral("-0.20"));

    root->setSelected(true);  // the root's m/z goes to the main window
    // Only the beginning is compared, because a float printed with more decimals shows digits
    // beyond the 181.0707 it was given.
    EXPECT_TRUE(window.searchText->text().startsWith(QLatin1String("181.07")));

    // Filling with an empty list has to clear the earlier root, not leave it standing.
    std::vector<mzLink> none;
    dock->setInfo(none);
    EXPECT_EQ(dock->treeWidget->topLevelItemCount(), 0);
}

TEST(TreeDockWidget, SlicesShowTheirCompoundAndPathwaysTheirId)
{
    MainWindow window;
    Compound glucose("C00031", "glucose", "C6H12O6", 0);
    glucose.group.meanMz = 179.056f;
    // This slice has no compound, so its item keeps the bare text and gets no children. The other
    // one is linked to glucose and shows both differences.
    mzSlice plain("- SRM ms2 179.0@cid30.00 [88.5-89.5]");
    mzSlice matched("+ SRM ms2 181.0@cid30.00 [163.5-164.5]");
    matched.compound = &glucose;
    std::vector<mzSlice*> slices = {&plain, &matched};
    window.srmDockWidget->setInfo(slices);
    QTreeWidget* tree = window.srmDockWidget->treeWidget;
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    // The items are found by their text, so the test does not depend on their order. If there is
    // no match, value(0) gives a null pointer, which the next check catches.
    QTreeWidgetItem* withCompound = tree->findItems(QStringLiteral("glucose"), Qt::MatchStartsWith).value(0);
    ASSERT_NE(withCompound, nullptr);
    // The compound's name is put in front of the slice's own text. Below it the tree is nested:
    // the slice holds the compound, and the compound holds its group.
    EXPECT_EQ(withCompound->text(0), QStringLiteral("glucose + SRM ms2 181.0@cid30.00 [163.5-164.5]"));
    ASSERT_EQ(withCompound->childCount(), 1);
    EXPECT_EQ(withCompound->child(0)->type(), int(CompoundType));
    EXPECT_EQ(withCompound->child(0)->childCount(), 1);  // the compound's own group
    QTreeWidgetItem* alone = tree->findItems(QStringLiteral("- SRM"), Qt::MatchStartsWith).value(0);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->childCount(), 0);

    Pathway glycolysis;
    glycolysis.id = "map00010";
    glycolysis.name = "Glycolysis";
    std::deque<Pathway*> pathways = {&glycolysis};
    window.pathwayPanel->setInfo(pathways);
    EXPECT_EQ(topTexts(window.pathwayPanel->treeWidget), QStringList({"Glycolysis(map00010)"}));
    // The bare id is kept as item data, so it can be read without taking the shown text apart.
    EXPECT_EQ(window.pathwayPanel->treeWidget->topLevelItem(0)->data(0, Qt::UserRole).toString(),
              QStringLiteral("map00010"));

    // Capitals make no difference, as GLYCO finds Glycolysis. The text tca hides the item, and the
    // empty filter brings it back.
    const struct {
        const char* needle;
        int shown;
    } filters[] = {{"GLYCO", 1}, {"tca", 0}, {"", 1}};
    for (const auto& f : filters) {
        window.pathwayPanel->filterTree(QLatin1String(f.needle));
        EXPECT_EQ(window.pathwayPanel->treeWidget->topLevelItem(0)->isHidden(), f.shown == 0) << f.needle;
    }
}

TEST(TreeDockWidget, ScanItemsCarryTheirScanAndSample)
{
    MainWindow window;
    mzSample sample;
    sample.sampleName = "run7";
    Scan scan(&sample, 12, 2, 3.25f, 181.0707f, 1);
    scan.filterLine = "FTMS + p ESI d Full ms2 181.07@hcd35.00";
    window.fragmentationPanel->addScanItem(&scan);
    // A null scan is accepted and adds nothing, so the tree still has one item.
    window.fragmentationPanel->addScanItem(nullptr);
    QTreeWidget* tree = window.fragmentationPanel->treeWidget;
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* item = tree->topLevelItem(0);
    // The precursor m/z is rounded to three decimals, 181.0707 to 181.071, and the retention time
    // is shown with two.
    EXPECT_EQ(item->text(0), QStringLiteral("181.071"));
    EXPECT_EQ(item->text(1), QStringLiteral("3.25"));
    EXPECT_EQ(item->text(2), QString::fromStdString(scan.filterLine));
    EXPECT_EQ(item->text(3), QStringLiteral("run7"));
    // The item keeps the pointer to the scan itself, so it leads back to this very object and not
    // to an equal copy.
    EXPECT_EQ(item->data(0, Qt::UserRole).value<Scan*>(), &scan);
}

TEST(TreeDockWidget, DeleteOnACompoundUnlinksItsGroup)
{
    MainWindow window;
    Compound glucose("C00031", "glucose", "C6H12O6", 0);
    glucose.group.meanMz = 179.056f;
    glucose.group.compound = &glucose;
    mzSlice matched("+ SRM ms2 181.0@cid30.00 [163.5-164.5]");
    matched.compound = &glucose;
    std::vector<mzSlice*> slices = {&matched};
    window.srmDockWidget->setInfo(slices);
    QTreeWidget* tree = window.srmDockWidget->treeWidget;
    // The first level is the slice and its child is the compound, which is the item the key has to
    // act on.
    QTreeWidgetItem* compoundItem = tree->topLevelItem(0)->child(0);

    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    tree->setCurrentItem(compoundItem);
    // The event goes straight to the dock and is handled before the call returns, so the result
    // can be checked at once. A key other than Delete must leave the compound as it was.
    QCoreApplication::sendEvent(window.srmDockWidget, &other);
    EXPECT_FALSE(glucose.hasGroup);

    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(window.srmDockWidget, &del);
    EXPECT_TRUE(glucose.hasGroup);
    EXPECT_EQ(glucose.group.meanMz, 0.0f);
}
