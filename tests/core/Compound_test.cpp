/*
 * Checks how a compound gets its mass from its formula, how that mass shifts with a requested
 * charge, and how compounds sort by mass. Expected masses are doubles cast to float, so the exact
 * comparisons hold only if the stored values round the same way.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Compound.h"
#include "mzMassCalculator.h"

TEST(Compound, NewCompoundDefaults) {
    Compound c("HMDB0000122", "glucose", "C6H12O6", 1);
    EXPECT_EQ(c.id, "HMDB0000122");
    EXPECT_EQ(c.name, "glucose");
    EXPECT_EQ(c.formula, "C6H12O6");
    EXPECT_EQ(c.charge, 1);
    EXPECT_EQ(c.mass, static_cast<float>(180.0633881178));
    EXPECT_EQ(c.expectedRt, -1.0f);
    EXPECT_FALSE(c.hasGroup);
    EXPECT_EQ(c.group.groupRank, 2147483647u);
    EXPECT_TRUE(c.group.peaks.empty());
    EXPECT_TRUE(c.srmId.empty());
    EXPECT_TRUE(c.db.empty());
    EXPECT_EQ(c.precursorMz, 0.0f);
    EXPECT_EQ(c.productMz, 0.0f);
    EXPECT_EQ(c.collisionEnergy, 0.0f);
    EXPECT_TRUE(c.reactions.empty());
    EXPECT_TRUE(c.category.empty());
}

TEST(Compound, AdjustedMass) {
    Compound c("x", "glucose", "C6H12O6", -1);
    // The compound's own charge is not consulted
    EXPECT_EQ(c.adjustedMass(1), static_cast<float>(181.0706642255));
    // One proton mass is removed: 180.0633881 - 1.0072761 = 179.0561120.
    EXPECT_EQ(c.adjustedMass(-1), static_cast<float>(179.0561120101));
    EXPECT_EQ(c.adjustedMass(0), c.mass);

    // An empty formula weighs 0, so the +1 result is the proton mass alone.
    Compound empty("e", "nothing", "", 1);
    EXPECT_EQ(empty.mass, 0.0f);
    EXPECT_EQ(empty.adjustedMass(1), static_cast<float>(MassCalculator::PROTON));
}

TEST(Compound, SortsLightestFirst) {
    Compound water("w", "water", "H2O", 0), glucose("g", "glucose", "C6H12O6", 0), methane("m", "methane", "CH4", 0);
    // Heaviest first (about 180, 18, 16), so the sort must reverse the list.
    std::vector<Compound*> list{&glucose, &water, &methane};
    std::sort(list.begin(), list.end(), Compound::compMass);
    EXPECT_EQ(list[0], &methane);
    EXPECT_EQ(list[1], &water);
    EXPECT_EQ(list[2], &glucose);
}
