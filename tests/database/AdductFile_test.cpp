/*
 * Checks how adduct and fragment lines are turned into Adduct objects, and how whole files of them
 * are read. Two tables run single lines through the parsers, covering accepted, truncated and
 * rejected fields. The last test writes small files and reads them back, so it depends on the same
 * line rules plus the handling of comments, line ends and unreadable paths.
 */
#include "AdductFile.h"

#include "TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>

using compoundfile::parseAdductLine;
using compoundfile::parseFragmentLine;

TEST(AdductFile, ParsesAdductLines) {
    struct Case {
        const char* line;
        bool accepted;
        const char* name;
        int nmol;
        float charge;
        float mass;
        bool parent;
        bool degenerate;
    };
    // Counts and charges lose their fraction towards zero: 2.7 becomes 2 and -0.5 becomes 0. Text
    // in a number field reads as 0, so a heading line is accepted but degenerate, as are rows with
    // a zero count or charge. In these rows parent goes with a mass whose whole part is 1 or -1,
    // so 0.99 misses. Negative counts, values beyond int, missing fields and empty names are
    // rejected.
    const Case cases[] = {
        {"[M+H]+,1,1,1.007276", true, "[M+H]+", 1, 1, 1.007276f, true, false},
        {"[M-H]-,1,-1,-1.007276", true, "[M-H]-", 1, -1, -1.007276f, true, false},
        {"[M+Na]+,1,1,22.989221,extra", true, "[M+Na]+", 1, 1, 22.989221f, false, false},
        {"[M+2H]2+,1,2.7,2.014552", true, "[M+2H]2+", 1, 2, 2.014552f, false, false},
        {"one,1.7,1,1.0", true, "one", 1, 1, 1.0f, true, false},
        {"minus one,1,1,-1.0", true, "minus one", 1, 1, -1.0f, true, false},
        {"near,1,1,0.99", true, "near", 1, 1, 0.99f, false, false},
        {"half,-0.5,1,5", true, "half", 0, 1, 5, false, true},
        {"neutral,1,0,5", true, "neutral", 1, 0, 5, false, true},
        {"name,nmol,charge,mass", true, "name", 0, 0, 0, false, true},
        {"negative,-1,1,5", false, "", 0, 0, 0, false, false},
        {"huge count,4e21,1,5", false, "", 0, 0, 0, false, false},
        {"huge charge,1,-3e12,5", false, "", 0, 0, 0, false, false},
        {"short,1,1", false, "", 0, 0, 0, false, false},
        {",1,1,5", false, "", 0, 0, 0, false, false},
        {"", false, "", 0, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        Adduct adduct;
        ASSERT_EQ(parseAdductLine(c.line, adduct), c.accepted) << c.line;
        // What a rejected line leaves in the object isn't checked, so callers shouldn't rely on
        // it.
        if (!c.accepted) continue;
        EXPECT_EQ(adduct.name, c.name) << c.line;
        EXPECT_EQ(adduct.nmol, c.nmol) << c.line;
        EXPECT_FLOAT_EQ(adduct.charge, c.charge) << c.line;
        EXPECT_FLOAT_EQ(adduct.mass, c.mass) << c.line;
        EXPECT_EQ(adduct.isParent, c.parent) << c.line;
        EXPECT_EQ(adduct.isDegenerate(), c.degenerate) << c.line;
    }
}

TEST(AdductFile, ParsesFragmentLines) {
    struct Case {
        const char* line;
        bool accepted;
        const char* name;
        float mass;
        float charge;
    };
    // Mass comes before charge here, the reverse of adduct lines, and the charge keeps its
    // fraction. A mass of 0 is accepted, a negative one rejected.
    const Case cases[] = {
        {"H2O,18.010565,0", true, "H2O", 18.010565f, 0},
        {"half,12,0.5", true, "half", 12, 0.5f},
        {"zero,0,1", true, "zero", 0, 1},
        {"name,mass,charge", true, "name", 0, 0},
        {"loss,-18,0", false, "", 0, 0},
        {"short,18", false, "", 0, 0},
        {",18,0", false, "", 0, 0},
    };
    for (const Case& c : cases) {
        Adduct fragment;
        ASSERT_EQ(parseFragmentLine(c.line, fragment), c.accepted) << c.line;
        if (!c.accepted) continue;
        EXPECT_EQ(fragment.name, c.name);
        EXPECT_FLOAT_EQ(fragment.mass, c.mass);
        EXPECT_FLOAT_EQ(fragment.charge, c.charge);
        // The line has no count field, so the parser itself must supply 1.
        EXPECT_EQ(fragment.nmol, 1);
        EXPECT_FALSE(fragment.isParent);
    }
}

TEST(AdductFile, ReadsFilesInOrderSkippingCommentsAndBadLines) {
    kelvratest::TempDir dir;
    {
        // Binary mode keeps the \r\n pairs as written. The enclosing block closes the three
        // streams, which flushes them before the files are read.
        std::ofstream out(dir.file("ADDUCTS.csv"), std::ios::binary);
        // Starts with a UTF-8 byte order mark, which must not end up in the first name. The hex
        // escape stops at '['; a name starting with a hex digit would be absorbed into it.
        out << "\xEF\xBB\xBF[M+H]+,1,1,1.007276\r\n# comment\r\nbad,1\r\n[2M+H]+,2,1,1.007276\r\n";
        std::ofstream empty(dir.file("empty.csv"));
        std::ofstream comments(dir.file("comments.csv"));
        comments << "# only\n#comments\n";
    }
    auto adducts = compoundfile::readAdducts(dir.file("ADDUCTS.csv").string());
    ASSERT_EQ(adducts.size(), 2u);
    EXPECT_EQ(adducts[0]->name, "[M+H]+");
    EXPECT_EQ(adducts[1]->nmol, 2);
    EXPECT_TRUE(compoundfile::readAdducts(dir.file("empty.csv").string()).empty());
    EXPECT_TRUE(compoundfile::readFragments(dir.file("comments.csv").string()).empty());
    EXPECT_TRUE(compoundfile::readFragments(dir.file("absent.csv").string()).empty());
    // A folder given as the path yields an empty list, just as an absent file does.
    EXPECT_TRUE(compoundfile::readAdducts(dir.path().string()).empty());
}
