// The squarified tree map: the layout of known sizes, and the groups it
// draws from a table.
#include "TreeMap.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>

#include <gtest/gtest.h>

#include "GuiTest.h"
#include "PeakGroup.h"
#include "TableDockWidget.h"

namespace {

std::unique_ptr<TreeMapItem> rootOf(const std::vector<double>& sizes)
{
    auto root = std::make_unique<TreeMapItem>();
    for (double s : sizes) {
        auto leaf = std::make_unique<TreeMapItem>();
        leaf->size = s;
        root->size += s;
        root->children.push_back(std::move(leaf));
    }
    return root;
}

std::vector<QRectF> layout(TreeMapItem& root, const QRectF& rect)
{
    std::vector<QRectF> drawn;
    layoutTreeMap(root, rect, [&](TreeMapItem& leaf) { drawn.push_back(leaf.rect); });
    return drawn;
}

PeakGroup groupWithArea(float area)
{
    PeakGroup group;
    Peak peak;
    peak.peakAreaCorrected = area;
    group.peaks.push_back(peak);
    return group;
}

}  // namespace

TEST(TreeMapLayout, TwoEqualSizesMakeTwoSquares)
{
    auto root = rootOf({10, 10});
    const std::vector<QRectF> drawn = layout(*root, QRectF(20, 20, 400, 200));
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], QRectF(20, 20, 200, 200));
    EXPECT_EQ(drawn[1], QRectF(220, 20, 200, 200));
}

TEST(TreeMapLayout, KnownSizesFillTheRectangleWithoutOverlap)
{
    const std::vector<double> sizes = {6, 6, 4, 3, 2, 2, 1};
    auto root = rootOf(sizes);
    const QRectF area(0, 0, 600, 400);
    const std::vector<QRectF> drawn = layout(*root, area);
    ASSERT_EQ(drawn.size(), sizes.size());
    // The first row is a column of the two 6s (worst ratio 1.5 against 2.67
    // alone, and adding the 4 would raise it): 6 + 6 of 24 units of area
    EXPECT_NEAR(drawn[0].width(), 300, 1e-3);
    EXPECT_NEAR(drawn[0].height(), 200, 1e-3);
    EXPECT_NEAR(drawn[1].top(), 200, 1e-3);
    const double unit = area.width() * area.height() / 24;
    double covered = 0;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const QRectF& r = drawn[i];
        EXPECT_TRUE(area.adjusted(-1e-3, -1e-3, 1e-3, 1e-3).contains(r)) << i;
        EXPECT_NEAR(r.width() * r.height(), sizes[i] * unit, 1e-2 * unit) << i;
        const double ratio = std::max(r.width() / r.height(), r.height() / r.width());
        EXPECT_LT(ratio, 3.0) << i;
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_LT(r.intersected(drawn[j]).width() * r.intersected(drawn[j]).height(), 1e-3) << i << " " << j;
        covered += r.width() * r.height();
    }
    EXPECT_NEAR(covered, area.width() * area.height(), 1);
}

TEST(TreeMapLayout, NoAreaNoSizeOrZeroChildLeavesNothingDrawnAndNoAssert)
{
    auto root = rootOf({3, 2});
    EXPECT_TRUE(layout(*root, QRectF(20, 20, 0, 100)).empty());
    EXPECT_TRUE(layout(*root, QRectF(20, 20, -5, -5)).empty());
    auto empty = rootOf({});
    EXPECT_TRUE(layout(*empty, QRectF(0, 0, 100, 100)).empty());
    // A child without size gets no room and is marked as left out
    auto withZero = rootOf({3, 0});
    EXPECT_EQ(layout(*withZero, QRectF(0, 0, 100, 100)).size(), 1u);
    EXPECT_EQ(withZero->children[1]->rect, QRectF(-1, -1, -1, -1));
}

TEST(TreeMap, DrawsOneRectanglePerGroupWithAnAreaOfTwoOrMoreAndFollowsResizes)
{
    TableDockWidget table(nullptr, QStringLiteral("groups"), 0);
    PeakGroup a = groupWithArea(1024), b = groupWithArea(1024), small = groupWithArea(1.5f);
    PeakGroup none;
    table.addPeakGroup(&a);
    table.addPeakGroup(&b);
    table.addPeakGroup(&small);
    table.addPeakGroup(&none);
    TreeMap map(nullptr);
    map.setTable(&table);
    map.resize(420, 220);
    map.replot();
    auto rects = [&] {
        std::vector<QRectF> out;
        for (QGraphicsItem* item : map.scene()->items())
            if (auto* r = qgraphicsitem_cast<QGraphicsRectItem*>(item)) {
                EXPECT_NE(r->data(0).value<PeakGroup*>(), nullptr);
                out.push_back(r->rect());
            }
        return out;
    };
    std::vector<QRectF> drawn = rects();
    ASSERT_EQ(drawn.size(), 2u);
    std::sort(drawn.begin(), drawn.end(), [](const QRectF& l, const QRectF& r) { return l.x() < r.x(); });
    EXPECT_EQ(drawn[0], QRectF(20, 20, 200, 200));
    EXPECT_EQ(drawn[1], QRectF(220, 20, 200, 200));

    // Too small to leave room: an empty map, no division by zero
    map.resize(15, 15);
    map.replot();
    EXPECT_TRUE(rects().empty());
    map.resize(620, 220);
    map.replot();
    EXPECT_EQ(rects().size(), 2u);
}
