/*
 * Checks the reading of compound lists from single cells up to whole files: splitting and quoting
 * cells, parsing numbers, mapping header names to row fields, turning a row into a Compound, and
 * appending a file to a vector. Most tests hold a table of cases and run it through one loop,
 * streaming the case into the failure message. The file tests write text into a temporary
 * directory and read it back through CompoundListReader or appendCompoundList. Compounds made
 * along the way belong to the test, which frees them.
 */
#include "CompoundListFile.h"

#include "Compound.h"
#include "TestPaths.h"
#include "mzMassCalculator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

using compoundfile::leadingFloat;
using compoundfile::splitCells;

namespace {

using kelvratest::writeFile;

// Collects rows until next returns false. EXPECT is used because the ASSERT macros return without
// a value and so cannot stand in a function with a result. After a failed open the loop relies on
// next returning false at once.
std::vector<CompoundListRow> readRows(const std::filesystem::path& path) {
    CompoundListReader reader;
    EXPECT_TRUE(reader.open(path.string()));
    std::vector<CompoundListRow> rows;
    // One row object serves every call, so a value left over from the line before would turn up in
    // the next copy that push_back stores.
    CompoundListRow row;
    while (reader.next(row)) rows.push_back(row);
    return rows;
}

}  // namespace

TEST(CompoundListFile, SplitsCellsHonouringQuotes) {
    struct Case {
        const char* line;
        std::vector<std::string> cells;
    };
    // Outside quotes, n commas give n + 1 cells: an empty line is one empty cell, and "a,b," is
    // three cells with the last one empty.
    const Case cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a,b,c", {"a", "b", "c"}},
        {"a,,c", {"a", "", "c"}},
        {"a,b,", {"a", "b", ""}},
        {",", {"", ""}},
        {"\"x,y\",z", {"x,y", "z"}},
        {"\"say \"\"hi\"\"\",2", {"say \"hi\"", "2"}},
        {"\"\",b", {"", "b"}},            // an empty quoted cell is empty
        {"\"open,ended", {"open,ended"}},  // unterminated quote runs to the line end
        {"\"ab\"cd,e", {"abcd", "e"}},     // text after the closing quote is kept
        {"'abc',b", {"abc", "b"}},         // single quotes around an unquoted cell go
        {"'',b", {"''", "b"}},             // two characters only: kept
        {"\"'abc'\"", {"'abc'"}},          // a quoted cell is taken literally
        {" a , b ", {" a ", " b "}},       // blanks stay
        {"x\"y,z", {"x\"y", "z"}},         // a quote inside an unquoted cell is literal
    };
    // The vector is shared by all cases, so splitCells has to replace its contents. If it
    // appended, the second case would already fail.
    std::vector<std::string> cells;
    for (const Case& c : cases) {
        splitCells(c.line, cells);
        EXPECT_EQ(cells, c.cells) << "line: " << c.line;
    }
}

TEST(CompoundListFile, QuotedCellsRoundTrip) {
    // Several of these would change if written bare: a comma would split the cell, a leading
    // double quote would open a quoted cell, and 'primed' would lose its single quotes. Others,
    // such as x"y, survive either way.
    const std::vector<std::string> cells = {
        "plain", "", "1,3-bisphosphoglycerate", "say \"hi\"", "\"", "\"\"", "'primed'", "''",
        "3',5'-cyclic AMP", " spaced ", "a;b;c", "x\"y",
    };
    std::string line;
    // The comma goes before every cell but the first. One after the last cell would read back as
    // an extra empty cell.
    for (size_t i = 0; i < cells.size(); ++i) line += (i ? "," : "") + compoundfile::quoteCell(cells[i]);
    std::vector<std::string> back;
    splitCells(line, back);
    EXPECT_EQ(back, cells) << line;
    // The round trip would also hold if every cell were quoted. These two lines pin that a plain
    // cell stays bare and one with a comma gets quotes.
    EXPECT_EQ(compoundfile::quoteCell("plain"), "plain");
    EXPECT_EQ(compoundfile::quoteCell("a,b"), "\"a,b\"");
}

TEST(CompoundListFile, ReadsLeadingNumbersInTheClassicLocale) {
    struct Case {
        const char* text;
        float value;
    };
    // The number at the start counts and the rest is ignored, so "12,5" gives 12: the comma is no
    // decimal point here. Text without a number gives 0, and so do nan, inf and 1e99, which is
    // beyond the largest float of about 3.4e38.
    const Case cases[] = {
        {"12.5", 12.5f}, {"  7", 7.0f},     {"-3.25abc", -3.25f}, {"+4", 4.0f},
        {"1e3", 1000.0f}, {"abc", 0.0f},    {"", 0.0f},           {"   ", 0.0f},
        {"nan", 0.0f},   {"inf", 0.0f},     {"1e99", 0.0f},       {"+-2", 0.0f},
        {"0.5,", 0.5f},  {"12,5", 12.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(leadingFloat(c.text), c.value) << c.text;
}

TEST(CompoundListFile, ReadsRowsByHeaderName) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<CompoundListRow> rows;
    };
    auto row = [](std::string id, std::string name, std::string formula, float mz, float rt,
                  float charge) {
        CompoundListRow r;
        r.id = std::move(id);
        r.name = std::move(name);
        r.formula = std::move(formula);
        r.mz = mz;
        r.rt = rt;
        r.charge = charge;
        return r;
    };
    // In the pair case the line "old,,1,2,2," ends with an empty name, rt 2 and charge 0, because
    // the empty compound and polarity cells overwrite "old" and 2. Polarity + and - become 1 and
    // -1. In the byte-order mark case the mark sits before the #, so unless it is dropped first,
    // that comment line would be taken for the header.
    const Case cases[] = {
        {"header names in any case and order",
         "FORMULA,Rt,Name,ID,mZ\nC6H12O6,3.5,glucose,g1,181.07\n",
         {row("g1", "glucose", "C6H12O6", 181.07f, 3.5f, 0)}},
        {"comments anywhere, CRLF line ends and a byte-order mark",
         "\xEF\xBB\xBF# list\r\nid,name,mz\r\n# skipped\r\na,alpha,100\r\n",
         {row("a", "alpha", "", 100, 0, 0)}},
        {"quoted cells hold commas",
         "id,name,formula\nx,\"1,3-bisphosphoglycerate\",C3H8O10P2\n",
         {row("x", "1,3-bisphosphoglycerate", "C3H8O10P2", 0, 0, 0)}},
        {"later columns of a pair replace earlier ones, empty cells too",
         "name,compound,rt,expectedRt,charge,polarity\nold,,1,2,2,\nold,new,1,,2,+\nold,n,1,3,1,-\n",
         {row("", "", "", 0, 2, 0), row("", "new", "", 0, 0, 1), row("", "n", "", 0, 3, -1)}},
        {"a row shorter than the header lacks the last columns",
         "id,name,mz,rt\na,alpha\n",
         {row("a", "alpha", "", 0, 0, 0)}},
        {"a name with a blank around it is no column name",
         "id, name,mz\na,alpha,5\n",
         {row("a", "", "", 5, 0, 0)}},
        {"an empty first line is an empty header",
         "\nid,name,mz\na,alpha,5\n",
         {row("", "", "", 0, 0, 0), row("", "", "", 0, 0, 0)}},
        {"a name given twice counts at its later position",
         "mz,id,mz\n1,a,2\n",
         {row("a", "", "", 2, 0, 0)}},
    };
    kelvratest::TempDir dir;
    for (const Case& c : cases) {
        // Each case overwrites the same file. The reader of the case before is gone by then, as it
        // is local to readRows.
        auto path = dir.file("list.csv");
        writeFile(path, c.text);
        auto rows = readRows(path);
        // The row count is asserted, not just expected, because the loop below indexes the
        // expected rows with the same i.
        ASSERT_EQ(rows.size(), c.rows.size()) << c.name;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].id, c.rows[i].id) << c.name << " row " << i;
            EXPECT_EQ(rows[i].name, c.rows[i].name) << c.name << " row " << i;
            EXPECT_EQ(rows[i].formula, c.rows[i].formula) << c.name << " row " << i;
            EXPECT_FLOAT_EQ(rows[i].mz, c.rows[i].mz) << c.name << " row " << i;
            EXPECT_FLOAT_EQ(rows[i].rt, c.rows[i].rt) << c.name << " row " << i;
            EXPECT_FLOAT_EQ(rows[i].charge, c.rows[i].charge) << c.name << " row " << i;
        }
    }
}

TEST(CompoundListFile, ReadsSrmColumnsAndCategories) {
    kelvratest::TempDir dir;
    auto path = dir.file("srm.csv");
    writeFile(path,
              "polarity,compound,precursorMz,collisionEnergy,productMz,expectedRt,id,formula,srmId,"
              "category\n"
              "-,citrate,191.02,12,111.01,6.5,c1,C6H8O7,srm1,\"organic acid;;TCA cycle\"\n"
              "+,x,0,0,0,0,c2,,,\n");
    auto rows = readRows(path);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FLOAT_EQ(rows[0].charge, -1);
    EXPECT_FLOAT_EQ(rows[0].precursorMz, 191.02f);
    EXPECT_FLOAT_EQ(rows[0].productMz, 111.01f);
    EXPECT_FLOAT_EQ(rows[0].collisionEnergy, 12);
    EXPECT_FLOAT_EQ(rows[0].rt, 6.5f);
    // The category cell is split at each semicolon and the empty middle part is kept, giving three
    // entries. A wholly empty cell, as in the second row, gives no entry rather than one empty
    // string.
    EXPECT_EQ(rows[0].category, (std::vector<std::string>{"organic acid", "", "TCA cycle"}));
    EXPECT_TRUE(rows[1].category.empty());
}

TEST(CompoundListFile, OpeningFailsForMissingFilesAndFolders) {
    kelvratest::TempDir dir;
    CompoundListReader reader;
    EXPECT_FALSE(reader.open(dir.file("absent.csv").string()));
    // On Linux a file stream can open a folder and fail only when reading, so this case is not
    // covered by the absent file.
    EXPECT_FALSE(reader.open(dir.path().string()));
    CompoundListRow row;
    EXPECT_FALSE(reader.next(row));
}

TEST(CompoundListFile, MakesCompoundsThroughTheMassChain) {
    struct Case {
        const char* name;
        float mz, precursorMz, charge;
        const char* formula;
        bool made;
        double mass;
    };
    // The expected masses come from the calculator itself, so the cases test which input is chosen
    // and at which charge, not the numbers.
    const double glucoseH = MassCalculator::computeMass("C6H12O6", 1);
    const double glucoseNeg = MassCalculator::computeMass("C6H12O6", -1);
    // A nonzero mz is taken first, then precursorMz, then the formula at the charge. The charge is
    // cut to an int, 1.9 to 1 and -1.9 to -1. Converting a NaN or a value outside the int range,
    // such as -3e9, is undefined in C++, so those rows give no compound even though an mz is
    // present.
    const Case cases[] = {
        {"mz given", 181.5f, 0, 0, "C6H12O6", true, 181.5},
        {"precursor when mz is 0", 0, 200.5f, 0, "", true, 200.5},
        {"formula at the charge", 0, 0, 1, "C6H12O6", true, glucoseH},
        {"charge truncated toward zero", 0, 0, 1.9f, "C6H12O6", true, glucoseH},
        {"negative charge truncated toward zero", 0, 0, -1.9f, "C6H12O6", true, glucoseNeg},
        {"negative mz with a formula is kept", -5, 0, 0, "C6H12O6", true, -5},
        {"negative mz without formula", -5, 0, 0, "", false, 0},
        {"nothing at all", 0, 0, 0, "", false, 0},
        {"charge beyond the int range", 181.5f, 0, 4.4e22f, "C6H12O6", false, 0},
        {"charge below the int range", 181.5f, 0, -3e9f, "C6H12O6", false, 0},
        {"charge not a number", 181.5f, 0, std::numeric_limits<float>::quiet_NaN(), "C6H12O6", false, 0},
    };
    for (const Case& c : cases) {
        CompoundListRow row;
        row.id = "id1";
        row.mz = c.mz;
        row.precursorMz = c.precursorMz;
        row.charge = c.charge;
        row.formula = c.formula;
        row.category = {"a", "b"};
        std::unique_ptr<Compound> compound(makeListCompound(row, "lib", true));
        ASSERT_EQ(compound != nullptr, c.made) << c.name;
        // Besides guarding the pointer, this keeps the cast of c.charge below away from the cases
        // whose charge does not fit an int.
        if (!compound) continue;
        EXPECT_NEAR(compound->mass, c.mass, 1e-4) << c.name;
        EXPECT_EQ(compound->charge, static_cast<int>(c.charge)) << c.name;
        EXPECT_EQ(compound->db, "lib");
        EXPECT_EQ(compound->category, row.category);
        EXPECT_FLOAT_EQ(compound->expectedRt, 0);
    }
}

TEST(CompoundListFile, BatchLoaderAppendsSortsAndKeepsDuplicates) {
    kelvratest::TempDir dir;
    auto path = dir.file("mylist.csv");
    writeFile(path,
              "id,name,mz,formula,category\n"
              "b,beta,300,,x\n"
              ",noid,100,,\n"
              "b,beta again,200,,\n"
              ",,,,\n"
              "c,gamma,0,C6H12O6,\n");
    std::vector<Compound*> compounds;
    std::ostringstream log;
    // Five data rows give four compounds: the row of empty cells has neither a mass nor a formula.
    // The database name is the file name without its extension.
    EXPECT_EQ(appendCompoundList(path.string(), compounds, log), 4);
    EXPECT_EQ(log.str(), "Loading mylist 4\n");
    ASSERT_EQ(compounds.size(), 4u);
    std::vector<std::string> names;
    for (Compound* c : compounds) names.push_back(c->name);
    // The order is by mass. Gamma has mz 0 and gets about 180 from its formula, which puts it
    // between 100 and 200. Both rows with id b stay, since this loader does not merge.
    EXPECT_EQ(names, (std::vector<std::string>{"noid", "gamma", "beta again", "beta"}));
    EXPECT_EQ(compounds[0]->id, "");  // no replacement id in the batch reader
    for (Compound* c : compounds) {
        EXPECT_TRUE(c->category.empty());
        EXPECT_EQ(c->db, "mylist");
    }
    // A second load appends again; the sort is stable for equal masses.
    EXPECT_EQ(appendCompoundList(path.string(), compounds, log), 4);
    ASSERT_EQ(compounds.size(), 8u);
    EXPECT_EQ(compounds[0]->name, "noid");
    EXPECT_EQ(compounds[1]->name, "noid");
    // The loader hands over raw pointers, so the caller frees them.
    for (Compound* c : compounds) delete c;
}

TEST(CompoundListFile, BatchLoaderIgnoresUnreadableFiles) {
    kelvratest::TempDir dir;
    std::vector<Compound*> compounds;
    std::ostringstream log;
    EXPECT_EQ(appendCompoundList(dir.file("absent.csv").string(), compounds, log), 0);
    EXPECT_TRUE(compounds.empty());
    EXPECT_TRUE(log.str().empty());
}
