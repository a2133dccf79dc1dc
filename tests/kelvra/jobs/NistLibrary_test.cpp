// NIST spectral library reader: a library written here, loaded into a fresh
// compound database and compared field by field.
#include "NistLibrary.h"

#include <QString>

#include <gtest/gtest.h>

#include <vector>

#include "Compound.h"
#include "Database.h"
#include "TestPaths.h"

namespace {

// Glucose (MW without a blank after the colon, one pair per line, a line
// with a leading blank and one with two pairs), a record without a name
// whose values must not reach the next one, alanine keyed in small letters
// with a negative and a non-numeric peak, and a record without "Num Peaks:".
const char* const kLibrary =
    "Name: Glucose\n"
    "MW:180.06\n"
    "PRECURSORMZ: 181.07\n"
    "Comment: Formula=C6H12O6 hexose\n"
    "Num Peaks: 4\n"
    "85 999\n"
    " 86 12\n"
    "73\t500\n"
    "91 10; 92 3;\n"
    "\n"
    "Name:   \n"
    "MW: 999\n"
    "Comment: C1H4 orphan\n"
    "Num Peaks: 1\n"
    "50 50\n"
    "\n"
    "name:  L-alanine   zwitterion \n"
    "mw: 89.09\n"
    "num peaks:2\n"
    "44 100\n"
    "-1 5\n"
    "nan 3\n"
    "45 7.5 extra\n"
    "\n"
    "NAME: NoPeaks\n"
    "MW: 1\n"
    "12 34\n";

struct Expected {
    const char* name;
    const char* formula;
    float mw;
    std::vector<float> mzs;
    std::vector<float> intensities;
};

TEST(NistLibrary, RecordsBecomeCompoundsFieldByField) {
    kelvratest::TempDir dir;
    const auto path = dir.file("spectra.msp");
    kelvratest::writeFile(path, kLibrary);
    const Expected expected[] = {
        {"Glucose", "C6H12O6", 180.06f, {85, 73}, {999, 500}},
        {"L-alanine zwitterion", "", 89.09f, {44, 45}, {100, 7.5f}},
        {"NoPeaks", "", 1, {}, {}},
    };
    Database db;
    testing::internal::CaptureStderr();
    const int count = loadNISTLibrary(QString::fromStdString(path.string()), db);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(count, 3);
    ASSERT_EQ(db.compoundsDB.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        const Compound* c = db.compoundsDB[i];
        EXPECT_EQ(c->id, e.name);
        EXPECT_EQ(c->name, e.name);
        EXPECT_EQ(c->formula, e.formula);
        EXPECT_EQ(c->charge, 0);
        EXPECT_FLOAT_EQ(c->mass, e.mw);
        EXPECT_FLOAT_EQ(c->precursorMz, e.mw);
        EXPECT_EQ(c->db, "spectra");
        EXPECT_EQ(c->fragmentMzs, e.mzs);
        EXPECT_EQ(c->fragmentIntensities, e.intensities);
        EXPECT_EQ(db.findSpeciesById(e.name), c);
    }

    // Loading the same library again updates the compounds in place
    testing::internal::CaptureStderr();
    EXPECT_EQ(loadNISTLibrary(QString::fromStdString(path.string()), db), 3);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(db.compoundsDB.size(), 3u);
}

TEST(NistLibrary, UnreadableFileAddsNothing) {
    kelvratest::TempDir dir;
    Database db;
    testing::internal::CaptureStderr();
    EXPECT_EQ(loadNISTLibrary(QString::fromStdString(dir.file("absent.msp").string()), db), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Can't open \"" + dir.file("absent.msp").string() + "\""), std::string::npos) << err;
    EXPECT_TRUE(db.compoundsDB.empty());
}

}  // namespace
