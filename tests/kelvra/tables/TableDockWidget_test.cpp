// The dock table's group store: value copies numbered by count, and the
// look-up that finds a group again by pointer or by mean m/z and rt.
#include "TableDockWidget.h"


#include <gtest/gtest.h>

#include "GuiTest.h"
#include "PeakGroup.h"

namespace {

// Each test fills a fresh table through addPeakGroup and checks the pointers it returns, the
// stored list and the look-up. The helper builds a one-peak group from a mean m/z and rt, leaving
// groupId for a test or the table to set. Groups passed in stay owned by the test, while the
// returned pointers refer to the table's own copies.
PeakGroup groupAt(float mz, float rt)
{
    PeakGroup group;
    group.meanMz = mz;
    group.meanRt = rt;
    // A group needs a peak to get a row
    group.peaks.emplace_back();
    return group;
}

}  // namespace

TEST(TableDockWidget, TitleIsTheObjectName)
{
    TableDockWidget table(nullptr, QStringLiteral("Bookmarked Groups"), 0);
    EXPECT_EQ(table.windowTitle(), QStringLiteral("Bookmarked Groups"));
    EXPECT_EQ(table.objectName(), QStringLiteral("Bookmarked Groups"));
}

TEST(TableDockWidget, AddPeakGroupStoresNumberedCopies)
{
    TableDockWidget table(nullptr, QStringLiteral("t"), 0);
    PeakGroup first = groupAt(100.0f, 2.0f);
    PeakGroup second = groupAt(200.0f, 3.0f);
    // A number the table would not give first shows that the copy is renumbered to 1 while the
    // original keeps 77.
    first.groupId = 77;
    PeakGroup* copy1 = table.addPeakGroup(&first);
    PeakGroup* copy2 = table.addPeakGroup(&second);
    ASSERT_TRUE(copy1 && copy2);
    EXPECT_NE(copy1, &first);
    EXPECT_EQ(copy1->groupId, 1);
    EXPECT_EQ(copy2->groupId, 2);
    EXPECT_EQ(first.groupId, 77);
    EXPECT_FLOAT_EQ(copy2->meanMz, 200.0f);
    EXPECT_EQ(table.getGroups(), (std::vector<PeakGroup*>{copy1, copy2}));

    table.showAllGroups();
    EXPECT_EQ(table.rowCount(), 2);
}

TEST(TableDockWidget, HasPeakGroupByPointerOrByMeanMzAndRt)
{
    TableDockWidget table(nullptr, QStringLiteral("t"), 0);
    PeakGroup stored = groupAt(300.0f, 5.0f);
    PeakGroup* copy = table.addPeakGroup(&stored);
    EXPECT_TRUE(table.hasPeakGroup(copy));
    const struct {
        float mz, rt;
        bool found;
    } cases[] = {
        {300.0f, 5.0f, true},
        {300.0f, 5.001f, false},
        {300.001f, 5.0f, false},
        {300.0f, 5.000004f, true},
    };
    for (const auto& c : cases) {
        // The probe was never added, so only its values can match: an rt off by 0.000004 is found,
        // one off by 0.001 is not.
        PeakGroup probe = groupAt(c.mz, c.rt);
        EXPECT_EQ(table.hasPeakGroup(&probe), c.found) << c.mz << " " << c.rt;
    }
}
