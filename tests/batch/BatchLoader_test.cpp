/*
 * Checks how sample names are cut from paths and how a compound list is read from a CSV file in a
 * temporary directory, where the loader returns whether it could read, fills run.compounds and
 * writes trouble to run.log.
 */
#include "BatchLoader.h"
#include "BatchRun.h"
#include "Compound.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Slash and backslash both separate folders, and a path that ends in a separator gives an empty
// name.
TEST(BatchLoader, SampleNameFromPath) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"data/a/run2.mzXML", "run2.mzXML"},
        {"run1.mzXML", "run1.mzXML"},
        {"C:\\data\\run1.mzXML", "run1.mzXML"},
        {"/x/y\\z/run3.cdf", "run3.cdf"},
        {"folder/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sampleNameFromPath(c.path), c.name) << c.path;
}

TEST(BatchLoader, UnreadableCompoundListIsAFailure) {
    kelvratest::TempDir dir;
    BatchRun run;
    std::ostringstream err;
    run.log = &err;
    EXPECT_FALSE(loadCompoundCSVFile(run, dir.file("missing.csv").string()));
    // On Linux a directory can be opened like a file and fail at the first read, so it is a case
    // of its own.
    EXPECT_FALSE(loadCompoundCSVFile(run, dir.path().string()));
    EXPECT_TRUE(run.compounds.empty());
    EXPECT_NE(err.str().find("loadCompoundCSVFile(): cannot read"), std::string::npos);
}

TEST(BatchLoader, CompoundListSortedByMass) {
    kelvratest::TempDir dir;
    const auto path = dir.file("mylist.csv");
    std::ofstream(path) << "# comment\n"
                           "name,MZ,rt,formula,id,polarity\n"
                           "heavy,300.5,4.5,,h1,+\n"
                           "light,100.25,1.5,,l1,-\n"
                           "formulaOnly,0,2,C2H5NO2,f1,+\n"
                           "nothing,0,2,,n1,+\n";
    BatchRun run;
    ASSERT_TRUE(loadCompoundCSVFile(run, path.string()));
    // The last row has neither a mass nor a formula to compute one from, so three of the four rows
    // stay.
    ASSERT_EQ(run.compounds.size(), 3u);
    // glycine [M+H]+ (76.04) < 100.25 < 300.5
    EXPECT_EQ(run.compounds[0]->name, "formulaOnly");
    // The formula weighs 75.0320 and the + polarity adds a proton of 1.0073.
    EXPECT_NEAR(run.compounds[0]->mass, 76.0393, 1e-3);
    EXPECT_EQ(run.compounds[1]->name, "light");
    EXPECT_EQ(run.compounds[1]->charge, -1);
    EXPECT_FLOAT_EQ(run.compounds[1]->expectedRt, 1.5f);
    EXPECT_EQ(run.compounds[2]->id, "h1");
    EXPECT_FLOAT_EQ(run.compounds[2]->mass, 300.5f);
    EXPECT_EQ(run.compounds[2]->db, "mylist");
}

}  // namespace
