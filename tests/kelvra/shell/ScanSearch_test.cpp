/*
 * Checks the search for scans and transitions: reading m/z values and polarity out of a filter
 * line, building one slice per distinct filter line with its matching compound, and finding
 * fragmentation scans near a precursor m/z. The helpers add scans to a sample and compounds to a
 * database, and hand back the pointers so that results can be compared by identity. The number
 * parsers are tested first because the slice search falls back on such values when a scan has none
 * of its own.
 */
#include "ScanSearch.h"

#include "Database.h"
#include "Scan.h"
#include "mzSample.h"

#include <gtest/gtest.h>

#include <memory>

using namespace orbel;

TEST(ScanSearch, FilterLineNumbers)
{
    // The product is the middle of the bracketed range: 111.000 to 111.200 gives 111.1. Polarity
    // is 1 for the lines that start with a plus and -1 for the rest, including the empty line and
    // the one whose plus comes later.
    struct Case {
        const char* line;
        float precursor;
        float product;
        int polarity;
    } cases[] = {
        {"- c ESI SRM ms2 191.000 [111.000-111.200]", 191.0f, 111.1f, -1},
        {"+ c ESI SRM ms2 180.063@cid25.00 [85.000-85.100]", 180.063f, 85.05f, 1},
        // The number right after a sign is the precursor when present.
        {"+ p ESI SRM -500.250 [120.000-121.000]", 500.25f, 120.5f, 1},
        {"SRM +146.100 ms2 147.000", 146.1f, 0, -1},
        {"+ c ESI Full ms [100.00-1000.00]", 0, 550.0f, 1},
        {"ms2   302.100", 302.1f, 0, -1},
        {"+ c ESI SRM ms2 191 [111-112]", 0, 0, 1},  // no decimals, no numbers
        {"", 0, 0, -1},
    };
    for (const Case& c : cases) {
        const QString line = QString::fromLatin1(c.line);
        EXPECT_FLOAT_EQ(filterLinePrecursorMz(line), c.precursor) << c.line;
        EXPECT_FLOAT_EQ(filterLineProductMz(line), c.product) << c.line;
        EXPECT_EQ(filterLinePolarity(line), c.polarity) << c.line;
    }
}

namespace {

Scan* addScan(mzSample& sample, const char* filterLine, int polarity, float precursor = 0, float product = 0,
              int mslevel = 2)
{
    // The scan number and the time both come from the number of scans already in the sample, so
    // scans lie 0.1 apart and the scan has to be built before it is added.
    Scan* scan = new Scan(&sample, static_cast<int>(sample.scans.size()), mslevel,
                          static_cast<float>(sample.scans.size()) * 0.1f, precursor, polarity);
    scan->filterLine = filterLine;
    scan->productMz = product;
    scan->mz = {100};
    scan->intensity = {10};
    sample.addScan(scan);
    return scan;
}

Compound* addTransition(Database& db, const char* name, float precursor, float product, int charge, float rt)
{
    auto* c = new Compound(name, name, "", charge);
    c->db = "transitions";
    c->precursorMz = precursor;
    c->productMz = product;
    c->expectedRt = rt;
    db.addCompound(c);
    return c;
}

}  // namespace

TEST(ScanSearch, OneSlicePerDistinctFilterLineWithItsCompound)
{
    Database db;
    Compound* citrate = addTransition(db, "citrate", 191.0f, 111.1f, -1, 4.2f);
    // Has the same two masses as citrate and differs in charge, so the charge alone decides which
    // of the two is matched.
    Compound* positive = addTransition(db, "positive twin", 191.0f, 111.1f, 1, 6.0f);
    Compound* byScan = addTransition(db, "by scan fields", 300.0f, 200.0f, 1, 2.0f);

    mzSample a, b;
    const char* citrateLine = "- c ESI SRM ms2 191.000 [111.000-111.200]";
    addScan(a, citrateLine, 0);
    addScan(a, "", -1);                                  // no filter line: skipped
    addScan(a, "- c ESI SRM ms2 150.000 [90.000-90.200]", -1);  // no compound
    addScan(a, citrateLine, 0);                          // seen: skipped
    addScan(b, citrateLine, -1);                         // seen in another sample: skipped
    addScan(b, "+ c ESI SRM ms2 1.000 [1.000-1.100]", 1, 300.0f, 200.0f);  // the scan's own numbers win
    b.isSelected = false;                                // hidden samples count too

    // The null sample in the list must be passed over. Three distinct lines remain, in the order
    // in which they are first met.
    std::vector<mzSlice*> slices = getSrmSlices({&a, nullptr, &b}, 0, db);
    ASSERT_EQ(slices.size(), 3u);
    EXPECT_EQ(slices[0]->srmId, citrateLine);
    EXPECT_EQ(slices[0]->compound, citrate);  // polarity 0 and a line starting "-": charge -1
    EXPECT_FLOAT_EQ(slices[0]->rt, 4.2f);
    // The search also writes the filter line into the matched compound, so it changes the
    // database's objects and not just its own slices.
    EXPECT_EQ(citrate->srmId, citrateLine);
    EXPECT_EQ(slices[0]->mzmin, 0);
    EXPECT_EQ(slices[0]->ionCount, 0);
    EXPECT_EQ(slices[1]->srmId, "- c ESI SRM ms2 150.000 [90.000-90.200]");
    EXPECT_EQ(slices[1]->compound, nullptr);
    EXPECT_EQ(slices[1]->rt, 0);
    EXPECT_EQ(slices[2]->compound, byScan);
    // The slices belong to the caller and are freed here, before the variable is reused for the
    // next search.
    delete_all(slices);

    // A set ionization mode decides the charge.
    slices = getSrmSlices({&a}, 1, db);
    ASSERT_EQ(slices.size(), 2u);
    // The same scans matched citrate before. With the mode set to 1, the minus at the start of the
    // line no longer counts and the positive twin is found.
    EXPECT_EQ(slices[0]->compound, positive);
    delete_all(slices);

    EXPECT_TRUE(getSrmSlices({}, 0, db).empty());
}

TEST(ScanSearch, FragmentationScansWithinTenPpmOfTheirPrecursor)
{
    mzSample first, second;
    // The distance is 0.004 / 500 * 1e6 = 8 ppm, inside the limit of ten.
    Scan* at8ppm = addScan(first, "", 1, 500.004f);
    addScan(first, "", 1, 500.006f);         // 12 ppm
    addScan(first, "", 1, 500.0f, 0, 1);     // MS1
    // Level 3 counts as fragmentation as well, while the MS1 scan above is left out although its
    // precursor matches exactly.
    Scan* exact = addScan(second, "", 1, 500.0f, 0, 3);
    addScan(second, "", 1, 0.0f);            // no precursor
    addScan(second, "", 1, 499.9951f);      // about 9.8 ppm below, relative to the precursor
    const std::vector<Scan*> found = findFragmentationScans({&first, &second}, 500.0f);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], at8ppm);
    EXPECT_EQ(found[1], exact);
    EXPECT_FLOAT_EQ(found[2]->precursorMz, 499.9951f);
    EXPECT_TRUE(findFragmentationScans({}, 500.0f).empty());
}
