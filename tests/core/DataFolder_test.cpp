#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DataFolder.h"
#include "TestPaths.h"

namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

TEST(DataFolder, FoldersOfAProgram) {
    const fs::path build = fs::weakly_canonical(kelvratest::buildDir());
    struct Case {
        const char* name;
        fs::path program;
        Paths folders;
    } cases[] = {
        {"program of the build tree", build / "batch" / "trovix",
         {build / "share" / "kelvra", kelvratest::projectData(), build}},
        {"installed program", "/opt/kelvra/bin/trovix", {"/opt/kelvra/share/kelvra"}},
        // a folder beside the build tree whose name begins with the build tree's name
        {"program of another tree", fs::path(build.string() + "-other") / "bin" / "trovix",
         {fs::path(build.string() + "-other") / "share" / "kelvra"}},
        {"unknown program", fs::path(), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(dataFoldersFor(c.program), c.folders) << c.name;

    // The test program itself lives in the build tree: the source data, then
    // the build tree with the generated ligand.db
    const Paths own = dataFolders();
    ASSERT_GE(own.size(), 2u);
    EXPECT_EQ(own[own.size() - 2], kelvratest::projectData());
    EXPECT_EQ(own.back(), build);
    EXPECT_TRUE(fs::exists(own.back() / "ligand.db"));
}

TEST(DataFolder, CandidatesOfADataFile) {
    const Paths folders = {"/opt/kelvra/share/kelvra", "/src/data"};
    struct Case {
        const char* name;
        Paths candidates;
    } cases[] = {
        {"default.model", {"default.model", "/opt/kelvra/share/kelvra/default.model", "/src/data/default.model"}},
        {"models/a.model", {"models/a.model", "/opt/kelvra/share/kelvra/models/a.model", "/src/data/models/a.model"}},
        {"/home/me/a.model", {"/home/me/a.model"}},  // an absolute path is looked for only where it says
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(dataFileCandidates(c.name, folders), c.candidates) << c.name;
}

}  // namespace
