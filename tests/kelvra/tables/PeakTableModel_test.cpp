// The rows of a peak-group table without a dock: texts, order, label marks,
// removal, the filter's hidden rows, and a view that asks only for the rows
// it shows.
#include "PeakTableModel.h"

#include <QApplication>
#include <QBrush>
#include <QIcon>
#include <QTreeView>

#include <gtest/gtest.h>

#include <set>

#include "GuiTest.h"
#include "PeakGroup.h"

namespace {

PeakGroup groupAt(float mz, float rt, int peaks = 1)
{
    PeakGroup group;
    group.meanMz = mz;
    group.meanRt = rt;
    for (int i = 0; i < peaks; ++i)
        group.peaks.emplace_back();
    return group;
}

// The texts of a column, top-level rows in the proxy's order
QStringList columnTexts(const PeakTableProxy& proxy, int column)
{
    QStringList texts;
    for (int row = 0; row < proxy.rowCount(); ++row)
        texts << proxy.index(row, column).data().toString();
    return texts;
}

// Remembers which rows a view asked for their texts
class CountingModel : public PeakTableModel {
public:
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole)
            asked.insert(index.row());
        return PeakTableModel::data(index, role);
    }
    mutable std::set<int> asked;
};

}  // namespace

TEST(PeakTableModel, CellTextsOfAGroupRow)
{
    PeakGroup group = groupAt(181.07071f, 12.3456f);
    group.sampleCount = 12;
    group.goodPeakCount = 7;
    group.maxNoNoiseObs = 15;
    group.maxIntensity = 1234567;
    group.maxSignalBaselineRatio = 734.6f;
    group.maxQuality = 0.8765f;
    group.changeFoldRatio = 2.5f;
    group.changePValue = 0.0123456f;
    const QString expected[PeakTableModel::kColumns] = {"0",     "181.0707", "12.35", "12",    "7",       "15",
                                                        "1.2e+06", "735",    "0.88",  "2.500", "0.012346"};
    for (int column = 0; column < PeakTableModel::kColumns; ++column)
        EXPECT_EQ(PeakTableModel::cellText(group, column), expected[column]) << column;
    // A negative ratio: two decimals and the p-value in scientific notation
    group.changeFoldRatio = -1.5f;
    EXPECT_EQ(PeakTableModel::cellText(group, 9), QStringLiteral("-1.50"));
    EXPECT_EQ(PeakTableModel::cellText(group, 10), QStringLiteral("1.2346e-02"));

    const struct {
        const char* tag;
        const char* srm;
        int id;
        const char* text;
    } names[] = {
        {"", "", 42, "42"},
        {"glucose", "", 1, "glucose | glucose"},
        {"", "SRM 1", 1, " | SRM 1"},
        {"C13", "q1", 3, "C13 | C13 | q1"},
    };
    for (const auto& n : names) {
        PeakGroup g;
        g.tagString = n.tag;
        g.srmId = n.srm;
        g.groupId = n.id;
        EXPECT_EQ(PeakTableModel::groupTagString(&g), QString::fromLatin1(n.text)) << n.text;
    }
}

TEST(PeakTableModel, NumbersSortAsNumbersAndNamesAsText)
{
    PeakTableModel model;
    PeakTableProxy proxy(&model);
    const struct {
        float mz;
        const char* tag;
    } groups[] = {{100, "b"}, {9, "a"}, {10, "C"}, {1e3f, "aa"}, {999, "B"}};
    for (const auto& g : groups) {
        PeakGroup group = groupAt(g.mz, 1);
        group.tagString = g.tag;
        model.addGroup(group);
    }
    model.rebuild();

    const struct {
        int column;
        Qt::SortOrder order;
        QStringList texts;
    } sorts[] = {
        {1, Qt::AscendingOrder, {"9.0000", "10.0000", "100.0000", "999.0000", "1000.0000"}},
        {1, Qt::DescendingOrder, {"1000.0000", "999.0000", "100.0000", "10.0000", "9.0000"}},
        // Names by their characters' codes: capitals first
        {0, Qt::AscendingOrder, {"B | B", "C | C", "a | a", "aa | aa", "b | b"}},
    };
    for (const auto& s : sorts) {
        proxy.sort(s.column, s.order);
        EXPECT_EQ(columnTexts(proxy, s.column), s.texts) << s.column << " " << s.order;
    }

    // Groups without tags show their ids, which sort as numbers
    PeakTableModel ids;
    PeakTableProxy byId(&ids);
    for (int i = 0; i < 12; ++i)
        ids.addGroup(groupAt(100, 1));
    ids.rebuild();
    byId.sort(0, Qt::DescendingOrder);
    EXPECT_EQ(columnTexts(byId, 0), QStringList({"12", "11", "10", "9", "8", "7", "6", "5", "4", "3", "2", "1"}));
}

TEST(PeakTableModel, LabelIconsAndTheClassifiersDisagreement)
{
    PeakTableModel model;
    PeakGroup group = groupAt(200, 2, 4);
    PeakGroup* stored = model.addGroup(group);
    model.rebuild();
    const QModelIndex row = model.indexOf(stored);
    ASSERT_TRUE(row.isValid());
    const auto icon = [&] { return !row.data(Qt::DecorationRole).value<QIcon>().isNull(); };
    const auto redAlpha = [&]() -> double {
        const QVariant v = row.data(Qt::BackgroundRole);
        return v.isValid() ? v.value<QBrush>().color().alphaF() : -1.0;
    };

    // label, the peaks' qualities, then whether the row has an icon and the red's alpha (-1: none)
    const struct {
        char label;
        float q[4];
        bool icon;
        double alpha;
    } steps[] = {
        {0, {0.9f, 0.9f, 0.9f, 0.9f}, false, -1},
        {'b', {0.9f, 0.9f, 0.9f, 0.9f}, true, 1.0},
        {'b', {0.9f, 0.1f, 0.1f, 0.1f}, true, 0.25},
        {'b', {0.1f, 0.1f, 0.1f, 0.5f}, true, -1},  // 0.5 is not good
        {'g', {0.9f, 0.9f, 0.5f, 0.1f}, true, 0.5},
        {'g', {0.9f, 0.9f, 0.9f, 0.9f}, true, -1},
        {'i', {0.1f, 0.1f, 0.1f, 0.1f}, true, -1},  // ignored keeps the icon the row had
    };
    for (const auto& s : steps) {
        stored->label = s.label;
        for (int p = 0; p < 4; ++p)
            stored->peaks[std::size_t(p)].quality = s.q[p];
        model.refreshGroup(stored);
        EXPECT_EQ(icon(), s.icon) << s.label << " " << s.q[0];
        EXPECT_NEAR(redAlpha(), s.alpha, 0.01) << s.label << " " << s.q[0];
    }
    // A row made anew for an ignored group has no icon
    model.rebuild();
    EXPECT_TRUE(model.indexOf(stored).data(Qt::DecorationRole).value<QIcon>().isNull());
}

TEST(PeakTableModel, RemovingGroupsTakesTheirRows)
{
    PeakTableModel model;
    PeakGroup parent = groupAt(300, 3);
    parent.children.push_back(groupAt(301, 3));
    parent.children.push_back(groupAt(302, 3));
    PeakGroup* first = model.addGroup(groupAt(100, 1));
    PeakGroup* stored = model.addGroup(parent);
    PeakGroup empty;  // stored and counted, but no row
    model.addGroup(empty);
    model.rebuild();
    EXPECT_EQ(model.rowCount(), 2);
    const QModelIndex row = model.indexOf(stored);
    ASSERT_EQ(model.rowCount(row), 2);

    // A child leaves its row and stays in its parent's list, emptied
    PeakGroup* child = &stored->children[0];
    EXPECT_TRUE(model.removeGroup(child));
    EXPECT_EQ(model.rowCount(model.indexOf(stored)), 1);
    EXPECT_FALSE(model.indexOf(child).isValid());
    ASSERT_EQ(stored->children.size(), 2u);
    EXPECT_TRUE(stored->children[0].peaks.empty());
    EXPECT_EQ(model.indexOf(&stored->children[1]).data().toString(), PeakTableModel::groupTagString(&stored->children[1]));

    // A stored group leaves the list with its rows
    PeakGroup* grandchild = &stored->children[1];
    EXPECT_TRUE(model.removeGroup(stored));
    EXPECT_EQ(model.groups().size(), 2u);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_FALSE(model.indexOf(grandchild).isValid());
    EXPECT_EQ(model.indexOf(first).row(), 0);

    PeakGroup stranger = groupAt(100, 1);
    EXPECT_FALSE(model.removeGroup(&stranger));
    EXPECT_FALSE(model.removeGroup(nullptr));
    EXPECT_EQ(model.groups().size(), 2u);
}

// Hidden rows: set while the filter is active, kept while it is not, and
// gone when the rows are made anew
TEST(PeakTableModel, FilterHidesRowsUntilTheRowsAreMadeAnew)
{
    PeakTableModel model;
    PeakTableProxy proxy(&model);
    std::vector<PeakGroup*> stored;
    for (int good = 0; good < 6; ++good) {
        PeakGroup group = groupAt(100.0f + float(good), 1);
        group.goodPeakCount = good;
        stored.push_back(model.addGroup(group));
    }
    model.rebuild();
    const auto hidden = [&] {
        std::string out;
        for (const PeakGroup* g : stored)
            out += model.isHidden(g) ? char('0' + g->goodPeakCount) : '.';
        return out;
    };
    model.setGoodPeakFilter(true, 2, 4);
    model.applyFilter();
    EXPECT_EQ(hidden(), "01...5");
    EXPECT_EQ(proxy.rowCount(), 3);
    model.setGoodPeakFilter(false, 0, 0);
    model.applyFilter();
    model.refreshRows();
    EXPECT_EQ(hidden(), "01...5");
    stored[2]->goodPeakCount = 9;  // outside, but the filter is not active
    model.refreshGroup(stored[2]);
    EXPECT_EQ(hidden(), "01...5");
    model.setGoodPeakFilter(true, 0, 5);
    model.refreshGroup(stored[2]);
    EXPECT_EQ(hidden(), "019..5");
    EXPECT_EQ(proxy.rowCount(), 2);
    model.setGoodPeakFilter(false, 0, 0);
    model.rebuild();
    EXPECT_EQ(hidden(), "......");
    EXPECT_EQ(proxy.rowCount(), 6);
}

// A table of 50,000 groups: the view asks for the texts of the rows in sight
// only, after building, sorting and scrolling
TEST(PeakTableModel, AViewAsksOnlyForTheRowsItShows)
{
    CountingModel model;
    for (int i = 0; i < 50000; ++i)
        model.addGroup(groupAt(100.0f + 0.01f * float(i), float(i % 300) / 10.0f));
    model.rebuild();
    PeakTableProxy proxy(&model);
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setModel(&proxy);
    view.setSortingEnabled(true);
    view.resize(900, 400);
    view.show();
    view.grab();
    QApplication::processEvents();
    const std::size_t shown = model.asked.size();
    EXPECT_GT(shown, 5u);
    EXPECT_LT(shown, 200u);

    model.asked.clear();
    view.sortByColumn(2, Qt::AscendingOrder);
    view.scrollToBottom();
    view.grab();
    QApplication::processEvents();
    EXPECT_GT(model.asked.size(), 5u);
    EXPECT_LT(model.asked.size(), 200u);
    // The view shows the end of the sorted rows: the latest rt
    const QModelIndex last = proxy.index(proxy.rowCount() - 1, 2);
    EXPECT_EQ(last.data().toString(), QStringLiteral("29.90"));
}
