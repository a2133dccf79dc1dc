// An installed trovix finds the data installed with it, wherever the
// installed tree is moved and without the source tree.
#include "MzXmlWriter.h"
#include "RunTrovix.h"
#include "SyntheticRun.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using trovixtest::ProcessResult;

TEST(TrovixInstall, MovedInstallFindsItsOwnData) {
    kelvratest::TempDir tmp, scratch;
    // Two temporary folders are used: tmp holds the installed tree, the run and the working
    // folder, while scratch is only handed to runProgram.
    const fs::path prefix = tmp.file("prefix");
    ProcessResult install = kelvratest::runProgram(
        KELVRA_CMAKE_COMMAND, {"--install", kelvratest::buildDir().string(), "--prefix", prefix.string()}, tmp.path(),
        scratch.path());
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    // Moved elsewhere: nothing of the first prefix is left to be found
    const fs::path moved = fs::weakly_canonical(tmp.file("moved"));
    // The recursive option brings bin and share along; the canonical form of the path matters
    // because the messages expected below are built from it as text.
    fs::copy(prefix, moved, fs::copy_options::recursive);
    fs::remove_all(prefix);
    const fs::path data = moved / "share" / "kelvra";
    std::vector<std::string> shipped = {"default.model", "ADDUCTS.csv", "KNOWNS.csv", "FRAGMENTS.csv"};
    // The ligand database is demanded of the install only when the build tree has one.
    if (fs::exists(kelvratest::buildDir() / "ligand.db")) shipped.push_back("ligand.db");
    for (const std::string& name : shipped) EXPECT_TRUE(fs::is_regular_file(data / name)) << name;
    // Comparing contents catches a stale or cut copy, which the existence checks above would pass.
    EXPECT_EQ(kelvratest::readFile(data / "default.model"),
              kelvratest::readFile(kelvratest::projectData() / "default.model"));
    const fs::path trovix = moved / "bin" / "trovix";
    ASSERT_TRUE(fs::is_regular_file(trovix));
    if (fs::exists(kelvratest::buildDir() / "watcher" / "folvan")) {
        EXPECT_TRUE(fs::is_regular_file(moved / "bin" / "folvan"));
    }

    SyntheticRunOptions options;
    options.rtEnd = 3;
    const fs::path run = tmp.file("run.mzXML");
    ASSERT_TRUE(MzXmlWriter().write(generateSyntheticRun(options), run.string()));
    const fs::path work = tmp.file("work");
    // This folder starts empty and no -m is given in the first run, so a model can only come from
    // outside it.
    fs::create_directories(work);

    ProcessResult r = kelvratest::runProgram(trovix, {"-o", "out", run.string()}, work, scratch.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Read in classification model " + (data / "default.model").string() + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(work / "out" / "allslices.mzPeaks"));

    // A name found nowhere: the installed data folder is the only place looked besides the working folder
    ProcessResult bad = kelvratest::runProgram(trovix, {"-m", "x.model", "-o", "out", run.string()}, work,
                                               scratch.path());
    // A model that can't be loaded does not fail the run: the status stays 0 and only the message
    // tells.
    ASSERT_EQ(bad.status, 0) << bad.err;
    // The newline right after the second path proves the list ends there, with the working folder
    // named first.
    EXPECT_NE(bad.err.find("Can't load x.model; looked in: " + (fs::weakly_canonical(work) / "x.model").string() +
                           ", " + (data / "x.model").string() + "\n"),
              std::string::npos)
        << bad.err;
}

}  // namespace
