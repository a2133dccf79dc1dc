/*
 * Checks the program's version text, and that a temporary directory exists while its object lives
 * and is gone afterwards.
 */
#include <gtest/gtest.h>

#include "TestPaths.h"
#include "Version.h"

TEST(Version, MatchesWindowTitleVersion) { EXPECT_STREQ(kelvraVersion(), "2011.6.17"); }

TEST(TestPaths, TempDirIsCreatedAndRemoved) {
    std::filesystem::path kept;
    {
        kelvratest::TempDir dir;
        kept = dir.path();
        EXPECT_TRUE(std::filesystem::is_directory(kept));
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}
