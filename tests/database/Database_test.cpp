/*
 * Tests Database as an in-memory store that can be filled from compound lists or from an SQLite
 * file. Tests without SQL fill a local Database directly, while the fixture writes a small SQLite
 * file, connects and loads it, so its tests start with species, reactions and pathways in place.
 * Retention times and atom coordinates come from separate later calls. Compounds handed to
 * addCompound are not deleted by the tests, and pointers from lookups are compared by address to
 * show that a merge keeps the stored object. One test runs a loading writer beside several readers
 * to check the locking.
 */
#include "Database.h"

#include "TestPaths.h"
#include "mzMassCalculator.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <fstream>
#include <thread>

namespace {

using kelvratest::writeFile;

// Gives a heap compound with an empty formula. Each one goes to addCompound, and one that merged
// into a stored compound is not touched again afterwards.
Compound* makeCompound(const std::string& id, const std::string& name, const std::string& db,
                       float precursorMz = 0, float productMz = 0, int charge = 0) {
    auto* c = new Compound(id, name, "", charge);
    c->db = db;
    c->precursorMz = precursorMz;
    c->productMz = productMz;
    return c;
}

// Builds an SQLite file from SQL statements separated by ';' (no ';' inside values).
void makeSqlite(const std::filesystem::path& path, const std::string& sql) {
    // Qt keeps connections in a global table by name. The fixed name can be used again for the
    // next file because it is removed at the end.
    const QString name = "fixture-builder";
    {
        // The handle and the query live in an inner block because Qt wants all of them gone before
        // removeDatabase is called; otherwise it warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(QString::fromStdString(path.string()));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        // The text is split first because Qt's SQLite driver runs one statement per exec. The
        // piece after the last semicolon is only white space and is skipped.
        for (const QString& statement : QString::fromStdString(sql).split(';')) {
            if (statement.trimmed().isEmpty()) continue;
            ASSERT_TRUE(query.exec(statement)) << statement.toStdString() << ": "
                                               << query.lastError().text().toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// No table has a key or a unique constraint, so the rows below can repeat ids, and knowns_times
// can take several times for the same compound and method.
const char* const kSchema = R"(
CREATE TABLE species (id TEXT, name TEXT, formula TEXT, charge INTEGER, database TEXT);
CREATE TABLE reactions (reaction_id TEXT, species_id TEXT, side TEXT, coefficient INTEGER,
                        reversible INTEGER, database TEXT);
CREATE TABLE pathways (pathway_id TEXT, pathway_name TEXT, reaction_id TEXT, database TEXT);
CREATE TABLE atoms (species_id TEXT, atom_number INTEGER, atom TEXT, x REAL, y REAL);
CREATE TABLE knowns_times (compound_id TEXT, method TEXT, rt REAL);
)";

// The repeats and gaps are deliberate. R1 changes its database and reversible flag from row to
// row, which shows which row decides. R3 has a side that is neither R nor P and a species that
// does not exist. P1 starts with an empty name, P2 points to an unknown reaction, and P3 has an
// empty reaction id. Changing a row shifts the counts expected in several tests.
const char* const kRows = R"(
INSERT INTO species VALUES ('S1', 'pyruvate', 'C3H4O3', 0, 'test');
INSERT INTO species VALUES ('S2', 'lactate', 'C3H6O3', 0, 'test');
INSERT INTO species VALUES ('S3', 'NADH', 'C21H29N7O14P2', 0, 'test');
INSERT INTO species VALUES ('S4', 'it''s', 'H2O', 0, 'test');
INSERT INTO reactions VALUES ('R1', 'S1', 'R', 1, 1, 'rdb');
INSERT INTO reactions VALUES ('R1', 'S3', 'R', 1, 0, 'other');
INSERT INTO reactions VALUES ('R1', 'S2', 'P', 1, 0, 'other');
INSERT INTO reactions VALUES ('R2', 'S1', 'R', 1, 0, 'rdb');
INSERT INTO reactions VALUES ('R2', 'S1', 'R', 2, 0, 'rdb');
INSERT INTO reactions VALUES ('R2', 'S1', 'P', 3, 0, 'rdb');
INSERT INTO reactions VALUES ('R3', 'S2', 'X', 5, 0, 'rdb');
INSERT INTO reactions VALUES ('R3', 'NOPE', 'R', 1, 0, 'rdb');
INSERT INTO pathways VALUES ('P1', '', 'R1', 'x');
INSERT INTO pathways VALUES ('P1', 'First name', 'R1', 'x');
INSERT INTO pathways VALUES ('P1', 'Second name', 'R2', 'x');
INSERT INTO pathways VALUES ('P1', 'Second name', 'R1', 'x');
INSERT INTO pathways VALUES ('P2', 'Ghost', 'R404', 'x');
INSERT INTO pathways VALUES ('P3', 'No reaction', '', 'x');
INSERT INTO atoms VALUES ('S1', 1, 'C', 0.5, 1.5);
INSERT INTO atoms VALUES ('S1', 2, 'O', 2.0, -1.0);
INSERT INTO knowns_times VALUES ('S1', 'user_method', 4.5);
INSERT INTO knowns_times VALUES ('S1', 'user_method', 5.5);
INSERT INTO knowns_times VALUES ('S2', 'other_method', 9.0);
)";

class DatabaseSqlTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body. One inside makeSqlite only leaves
    // that helper, and the connect below is still tried.
    void SetUp() override {
        path_ = dir_.file("ligand.db");
        makeSqlite(path_, std::string(kSchema) + kRows);
        ASSERT_TRUE(db_.connect(path_.string()));
        db_.loadDatabase();
    }
    // Members are destroyed in reverse order, so db_ goes before dir_ and the connection does not
    // outlive the directory object.
    kelvratest::TempDir dir_;
    std::filesystem::path path_;
    Database db_;
};

}  // namespace

TEST(Database, AddCompoundMergesByIdAndDatabaseName) {
    Database db;
    Compound* first = makeCompound("c1", "one", "libA", 100, 50);
    db.addCompound(first);
    Compound* other = makeCompound("c1", "one elsewhere", "libB");
    db.addCompound(other);
    ASSERT_EQ(db.compoundsDB.size(), 2u);
    // Both databases now hold an id c1, and the lookup by id alone gives the one added first.
    EXPECT_EQ(db.findSpeciesById("c1"), first);

    // Same id and database name as the first compound, so its fields are copied into the stored
    // object, whose address stays the same. The fragment lists differ on purpose, to show that
    // they are left out of the copy.
    Compound* update = makeCompound("c1", "renamed", "libA", 100, 77);
    update->category = {"new"};
    update->fragmentMzs = {1, 2, 3};
    first->fragmentMzs = {9};
    db.addCompound(update);
    ASSERT_EQ(db.compoundsDB.size(), 2u);
    EXPECT_EQ(db.compoundsDB[0], first);
    EXPECT_EQ(first->name, "renamed");
    EXPECT_FLOAT_EQ(first->productMz, 77);
    EXPECT_EQ(first->category, std::vector<std::string>{"new"});
    EXPECT_EQ(first->fragmentMzs, std::vector<float>{9});  // fragments stay
    EXPECT_EQ(db.findSpeciesById("c1"), first);

    // a stored compound whose database name was changed in place still merges
    other->db = "libC";
    // An index that still remembered libB for this compound would miss the match and add a third
    // one.
    Compound* again = makeCompound("c1", "into C", "libC");
    db.addCompound(again);
    ASSERT_EQ(db.compoundsDB.size(), 2u);
    EXPECT_EQ(other->name, "into C");

    db.addCompound(first);  // the stored compound itself: nothing happens
    db.addCompound(nullptr);
    EXPECT_EQ(db.compoundsDB.size(), 2u);
    EXPECT_EQ(db.findSpeciesById("absent"), nullptr);
}

TEST(Database, FindsByNameSubsetAndDatabaseNames) {
    Database db;
    EXPECT_TRUE(db.getDatabaseNames().empty());
    db.addCompound(makeCompound("a", "alpha", "KNOWNS"));
    db.addCompound(makeCompound("b", "alpha", "KNOWNS"));
    db.addCompound(makeCompound("c", "alpha", "other"));
    // Both id a and id b match, in the order they were added. The database name is part of the
    // match and is case-sensitive, as the lookup with "knowns" shows.
    auto byName = db.findSpeciesByName("alpha", "KNOWNS");
    ASSERT_EQ(byName.size(), 2u);
    EXPECT_EQ(byName[0]->id, "a");
    EXPECT_TRUE(db.findSpeciesByName("alpha", "knowns").empty());
    EXPECT_EQ(db.getKnowns().size(), 2u);
    EXPECT_TRUE(db.getCompoundsSubset("nobody").empty());
    // The map goes from database name to the number of compounds in it.
    EXPECT_EQ(db.getDatabaseNames(), (std::map<std::string, int>{{"KNOWNS", 2}, {"other", 1}}));
    EXPECT_EQ(db.compoundsSnapshot().size(), 3u);
}

TEST(Database, FindSpeciesByPrecursorHonoursToleranceChargeAndOrder) {
    Database db;
    EXPECT_EQ(db.findSpeciesByPrecursor(100, 50, 1), nullptr);
    // This compound would fit the query 0, 50, 1 exactly, so a null result there can come only
    // from the rule about a zero precursor.
    Compound* zero = makeCompound("z", "zero", "d", 0, 50, 1);
    // These values are exact in binary, so the distances carry no rounding: 100.5 - 100 is exactly
    // 0.5, and 200.25 and 199.75 both lie 0.25 from 200. Values such as 100.1 would make the limit
    // and the tie depend on rounding.
    Compound* edge = makeCompound("e", "edge", "d", 100.5f, 50.5f, 1);
    Compound* tieA = makeCompound("t1", "tieA", "d", 200.25f, 80, 1);
    Compound* tieB = makeCompound("t2", "tieB", "d", 199.75f, 80, 1);
    // This one and the next both lie within 0.5 of 300 and 10, so the charge alone tells them
    // apart, and asking for polarity 1 finds neither.
    Compound* neutral = makeCompound("n", "neutral", "d", 300, 10, 0);
    Compound* negative = makeCompound("m", "negative", "d", 300.1f, 10, -1);
    for (Compound* c : {zero, edge, tieA, tieB, neutral, negative}) db.addCompound(c);

    struct Case {
        float precursor, product;
        int polarity;
        Compound* expected;
    };
    const Case cases[] = {
        {0, 50, 1, nullptr},        // a precursor of 0 never matches
        {100, 50, 1, edge},         // exactly 0.5 away in both is accepted
        {99.99f, 50, 1, nullptr},   // beyond 0.5
        {200, 80, 1, tieA},         // equal distances: the earlier compound
        {300, 10, 0, neutral},      // polarity 0 finds charge 0 only
        {300, 10, -1, negative},
        {300, 10, 1, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(db.findSpeciesByPrecursor(c.precursor, c.product, c.polarity), c.expected)
            << c.precursor << " " << c.product << " " << c.polarity;
}

TEST(Database, LoadsCompoundListsAndMergesASecondLoad) {
    kelvratest::TempDir dir;
    auto path = dir.file("MyList.csv");
    // A row without an id takes its name as id, and one without either gets "cmpd:" and the number
    // of compounds made before it. The 200 row follows two and becomes cmpd:2. The row with
    // neither mass nor formula makes nothing and does not count, so the last row becomes cmpd:3.
    writeFile(path,
              "id,name,mz,rt,formula,category\n"
              "x1,heavy,500,2,,a;b\n"
              ",named,100,1,,\n"
              ",,200,,,\n"
              ",,0,,,\n"
              ",,0,,C6H12O6,\n");
    Database db;
    // It shares the id x1 with the list but not the database name, so the load must add a second
    // x1 instead of changing this one.
    db.addCompound(makeCompound("x1", "from elsewhere", "other", 0, 0));
    EXPECT_EQ(db.loadCompoundCSVFile(path.string()), 4);
    ASSERT_EQ(db.compoundsDB.size(), 5u);
    auto list = db.getCompoundsSubset("MyList");
    ASSERT_EQ(list.size(), 4u);
    // sorted by mass over the whole database, the other database's compound (mass 0) first
    EXPECT_EQ(db.compoundsDB[0]->db, "other");
    EXPECT_EQ(list[0]->id, "named");
    EXPECT_EQ(list[1]->id, "cmpd:3");  // the formula row: three compounds were made before it
    // About 180, which is why the last row of the file sorts between 100 and 200.
    EXPECT_NEAR(list[1]->mass, MassCalculator::computeMass("C6H12O6", 0), 1e-3);
    EXPECT_EQ(list[2]->id, "cmpd:2");
    EXPECT_EQ(list[3]->id, "x1");
    EXPECT_EQ(list[3]->category, (std::vector<std::string>{"a", "b"}));
    EXPECT_FLOAT_EQ(list[3]->expectedRt, 2);
    EXPECT_EQ(db.findSpeciesById("x1")->db, "other");

    // A changed value shows whether the second load really writes to the stored compound.
    list[3]->expectedRt = 42;
    // The result counts the compounds read, merged ones included. The generated ids have to come
    // out the same again: if the numbering ran on from the first load, cmpd:2 and cmpd:3 would
    // find no partner and the total would grow past 5.
    EXPECT_EQ(db.loadCompoundCSVFile(path.string()), 4);
    EXPECT_EQ(db.compoundsDB.size(), 5u);
    EXPECT_FLOAT_EQ(list[3]->expectedRt, 2);  // the file's value again

    writeFile(dir.file("header.csv"), "id,name,mz\n");
    // A file with only a header and a file that does not exist both give 0 and leave the stored
    // compounds alone.
    EXPECT_EQ(db.loadCompoundCSVFile(dir.file("header.csv").string()), 0);
    EXPECT_EQ(db.loadCompoundCSVFile(dir.file("absent.csv").string()), 0);
    EXPECT_EQ(db.compoundsDB.size(), 5u);
    db.deleteAll();
    EXPECT_TRUE(db.compoundsDB.empty());
    EXPECT_TRUE(db.compoundIdMap.empty());
    EXPECT_EQ(db.findSpeciesById("x1"), nullptr);
}

TEST(Database, LoadsAdductsAndFragmentsAppending) {
    kelvratest::TempDir dir;
    writeFile(dir.file("ADDUCTS.csv"), "[M+H]+,1,1,1.007276\n[M-H]-,1,-1,-1.007276\n");
    writeFile(dir.file("FRAGMENTS.csv"), "H2O,18.010565,0\n");
    Database db;
    db.loadAdducts(dir.file("ADDUCTS.csv").string());
    // Unlike compounds, adducts do not merge, so two loads of two rows give four entries and index
    // 3 is the last row of the second load. The absent fragment file adds nothing.
    db.loadAdducts(dir.file("ADDUCTS.csv").string());
    db.loadFragments(dir.file("FRAGMENTS.csv").string());
    db.loadFragments(dir.file("absent.csv").string());
    ASSERT_EQ(db.adductsDB.size(), 4u);
    EXPECT_EQ(db.adductsDB[3]->name, "[M-H]-");
    ASSERT_EQ(db.fragmentsDB.size(), 1u);
    EXPECT_EQ(db.fragmentsDB[0]->name, "H2O");
    db.deleteAll();
    EXPECT_TRUE(db.adductsDB.empty());
    EXPECT_TRUE(db.fragmentsDB.empty());
}

TEST_F(DatabaseSqlTest, LoadsSpecies) {
    ASSERT_EQ(db_.compoundsDB.size(), 4u);
    Compound* pyruvate = db_.findSpeciesById("S1");
    ASSERT_NE(pyruvate, nullptr);
    EXPECT_EQ(pyruvate->name, "pyruvate");
    EXPECT_EQ(pyruvate->db, "test");
    EXPECT_NEAR(pyruvate->mass, MassCalculator::computeNeutralMass("C3H4O3"), 1e-4);
    EXPECT_FLOAT_EQ(pyruvate->expectedRt, -1);  // no retention times loaded yet
    // The doubled quote in the SQL text stands for one, so the stored name is "it's".
    EXPECT_EQ(db_.findSpeciesByName("it's", "test").size(), 1u);
}

TEST_F(DatabaseSqlTest, LoadsReactions) {
    ASSERT_EQ(db_.reactionsDB.size(), 3u);
    Reaction* r1 = db_.reactionIdMap.at("R1");
    EXPECT_EQ(r1->name, "R1");
    EXPECT_EQ(r1->db, "rdb");       // the first row decides
    EXPECT_TRUE(r1->reversible);
    // S1 and S3 come from rows with different database values, so rows are grouped by reaction id
    // alone.
    ASSERT_EQ(r1->reactants.size(), 2u);
    ASSERT_EQ(r1->products.size(), 1u);
    EXPECT_EQ(r1->products[0]->id, "S2");

    Compound* s1 = db_.findSpeciesById("S1");
    Reaction* r2 = db_.reactionIdMap.at("R2");
    // the same compound twice as reactant and once as product
    EXPECT_EQ(r2->reactants.size(), 2u);
    EXPECT_EQ(r2->products.size(), 1u);
    // The map is keyed by compound and not by side, so the coefficients 1, 2 and 3 of S1 share one
    // entry.
    EXPECT_EQ(r2->stoichiometry.at(s1), 3);  // the later row wins
    EXPECT_EQ(s1->reactions, (std::vector<Reaction*>{r1, r2}));  // each reaction once

    // an unknown side still links the compound; an unknown species is skipped
    Reaction* r3 = db_.reactionIdMap.at("R3");
    // The row with side X adds S2 to neither list, and the row for NOPE has no compound to add.
    EXPECT_TRUE(r3->reactants.empty());
    EXPECT_TRUE(r3->products.empty());
    EXPECT_EQ(db_.findSpeciesById("S2")->reactions.back(), r3);
}

TEST_F(DatabaseSqlTest, LoadsPathwaysSkippingEmptyFields) {
    ASSERT_EQ(db_.pathwaysDB.size(), 2u);
    Pathway* p1 = db_.pathwayIdMap.at("P1");
    EXPECT_EQ(p1->name, "First name");
    // P1 has four rows, but the one with the empty name is skipped whole, its reaction included. A
    // reaction named in two of the remaining rows is kept twice.
    ASSERT_EQ(p1->reactions.size(), 3u);
    EXPECT_EQ(p1->reactions[2]->id, "R1");
    // The pathway is made even though R404 is unknown; only the reaction is left out.
    EXPECT_TRUE(db_.pathwayIdMap.at("P2")->reactions.empty());
    EXPECT_EQ(db_.pathwayIdMap.count("P3"), 0u);
    // This reads the table again by pathway id and does not look at the name, so the row with the
    // empty name counts here and there are four ids, not three.
    EXPECT_EQ(db_.getPathwayReactionIds("P1"),
              (std::vector<std::string>{"R1", "R1", "R2", "R1"}));
    EXPECT_EQ(db_.getPathwayReactionIds("P3"), std::vector<std::string>{});
    // a quote in a value is bound, not spliced into the statement
    EXPECT_TRUE(db_.getPathwayReactionIds("P1' OR '1'='1").empty());
}

TEST_F(DatabaseSqlTest, KnownRetentionTimesRoundTrip) {
    db_.loadRetentionTimes("user_method");
    Compound* s1 = db_.findSpeciesById("S1");
    Compound* s2 = db_.findSpeciesById("S2");
    EXPECT_FLOAT_EQ(s1->expectedRt, 5.5f);  // the row returned last wins
    // The only stored time of S2 belongs to another method, so it keeps the -1 it was loaded with.
    EXPECT_FLOAT_EQ(s2->expectedRt, -1);

    // Each save adds a row and none is updated. The null compound is refused with false.
    EXPECT_TRUE(db_.setExpectedRetentionTime(s2, 7.25f, "user_method"));
    EXPECT_TRUE(db_.setExpectedRetentionTime(s2, 8.125f, "user_method"));
    EXPECT_FALSE(db_.setExpectedRetentionTime(nullptr, 1, "user_method"));
    EXPECT_TRUE(db_.setExpectedRetentionTime(s2, 3, "it's a method"));

    QSqlQuery query(db_.ligandDB);
    ASSERT_TRUE(query.exec("select count(*) from knowns_times where compound_id = 'S2'"));
    ASSERT_TRUE(query.next());
    // One row from the fixture and three from the saves above.
    EXPECT_EQ(query.value(0).toInt(), 4);

    // A second Database on the same file can see only what was committed, so this checks the saved
    // rows and not values kept in memory. Of 7.25 and 8.125 the later save wins.
    Database restarted;
    ASSERT_TRUE(restarted.connect(path_.string()));
    restarted.loadDatabase();
    restarted.loadRetentionTimes("user_method");
    EXPECT_FLOAT_EQ(restarted.findSpeciesById("S2")->expectedRt, 8.125f);
    restarted.loadRetentionTimes("it's a method");
    EXPECT_FLOAT_EQ(restarted.findSpeciesById("S2")->expectedRt, 3);
}

TEST_F(DatabaseSqlTest, FailedInsertRollsBackAndReports) {
    QSqlQuery query(db_.ligandDB);
    ASSERT_TRUE(query.exec("drop table knowns_times"));
    // With the table gone the insert fails after the transaction has begun. SQLite does not nest
    // transactions, so one left open would make the begin below fail.
    EXPECT_FALSE(db_.setExpectedRetentionTime(db_.findSpeciesById("S1"), 1, "user_method"));
    // the connection is usable afterwards: no transaction is left open
    EXPECT_TRUE(db_.ligandDB.transaction());
    EXPECT_TRUE(db_.ligandDB.commit());
}

TEST_F(DatabaseSqlTest, MolecularCoordinatesAreReadOnceAndCached) {
    Molecule2D* s1 = db_.getMolecularCoordinates("S1");
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(s1->speciesId, "S1");
    ASSERT_EQ(s1->atoms, (std::vector<std::string>{"C", "O"}));
    ASSERT_EQ(s1->coord.size(), 2u);
    EXPECT_DOUBLE_EQ(s1->coord[1].x(), 2.0);
    EXPECT_DOUBLE_EQ(s1->coord[1].y(), -1.0);
    // The same address means the record came from the cache and was not built again.
    EXPECT_EQ(db_.getMolecularCoordinates("S1"), s1);

    // A species without atoms still gives a record, so callers can read its atoms without a null
    // check.
    Molecule2D* none = db_.getMolecularCoordinates("S2");
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->atoms.empty());
    // a cached empty record is not read again, even after rows appear
    QSqlQuery query(db_.ligandDB);
    ASSERT_TRUE(query.exec("insert into atoms values ('S2', 1, 'N', 0, 0)"));
    EXPECT_EQ(db_.getMolecularCoordinates("S2"), none);
    EXPECT_TRUE(none->atoms.empty());

    Molecule2D* empty = db_.getMolecularCoordinates("");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->atoms.empty());  // no unfiltered read of every atom
    EXPECT_TRUE(db_.getMolecularCoordinates("x' OR '1'='1")->atoms.empty());
    // S1, S2, the empty id and the id with quotes: an id without atoms takes a cache entry too.
    EXPECT_EQ(db_.molecules.size(), 4u);
}

TEST(DatabaseSql, MissingOrBrokenFilesFailCleanly) {
    kelvratest::TempDir dir;
    Database db;
    // SQLite normally creates a missing file when it opens one, so a false result alone would not
    // prove that the folder was left as it was.
    EXPECT_FALSE(db.connect(dir.file("absent.db").string()));
    EXPECT_FALSE(std::filesystem::exists(dir.file("absent.db")));  // no file is created
    EXPECT_FALSE(db.connect(dir.path().string()));
    // SQLite can open such a file without complaint, since it looks at the header only when a
    // statement runs. For connect to return false it has to touch the content.
    writeFile(dir.file("garbage.db"), std::string(4096, 'x'));
    EXPECT_FALSE(db.connect(dir.file("garbage.db").string()));

    // every statement then fails, is reported and loads nothing
    db.loadDatabase();
    db.loadRetentionTimes("user_method");
    EXPECT_TRUE(db.compoundsDB.empty());
    EXPECT_TRUE(db.reactionsDB.empty());
    EXPECT_TRUE(db.pathwaysDB.empty());
    EXPECT_TRUE(db.getPathwayReactionIds("P1").empty());
    EXPECT_TRUE(db.getMolecularCoordinates("S1")->atoms.empty());
    Compound* c = makeCompound("c", "c", "d");
    db.addCompound(c);
    // The compound is valid, so the false result comes from the failed statement and not from the
    // null check.
    EXPECT_FALSE(db.setExpectedRetentionTime(c, 1, "user_method"));
}

TEST(DatabaseSql, MissingTablesFailOnlyTheirStatements) {
    kelvratest::TempDir dir;
    auto path = dir.file("partial.db");
    // Only species exists. The failed reads of the other tables must not undo the compound already
    // loaded.
    makeSqlite(path, "CREATE TABLE species (id TEXT, name TEXT, formula TEXT, charge INTEGER, "
                     "database TEXT); INSERT INTO species VALUES ('A', 'a', 'CO2', 0, 'x')");
    Database db;
    ASSERT_TRUE(db.connect(path.string()));
    db.loadDatabase();
    EXPECT_EQ(db.compoundsDB.size(), 1u);
    EXPECT_TRUE(db.reactionsDB.empty());
    EXPECT_TRUE(db.pathwaysDB.empty());
}

TEST(DatabaseThreads, ReadersSeeConsistentCompoundsWhileAListLoads) {
    kelvratest::TempDir dir;
    auto path = dir.file("KNOWNS.csv");
    {
        // The file name makes the database name KNOWNS, which getKnowns looks for. The block
        // closes the stream, so all rows are on disk before the first load.
        std::ofstream out(path);
        out << "id,name,formula,rt\n";
        // The formulas repeat every 680 rows (40 times 17), so the list is unsorted and holds
        // equal masses: row 680 has the formula of row 0.
        for (int i = 0; i < 2000; ++i)
            out << "k" << i << ",compound " << i << ",C" << (i % 40 + 1) << "H" << (i % 17 + 2)
                << "O2," << (i % 30) << "\n";
    }
    Database db;
    constexpr int kReaders = 3, kRounds = 5;
    std::atomic<bool> done{false};
    // Per reader, the number of finished passes and the sum of compounds seen. They are atomic
    // because the writer polls reads while the readers raise it.
    std::array<std::atomic<long>, kReaders> reads{}, seen{};
    // Every reader reads before the first round and twice more after each
    // one (the second of those reads begins after the round has ended), so
    // the readers run beside the writer whatever the scheduler does.
    auto waitForEveryReader = [&](const std::array<long, kReaders>& before, long steps) {
        for (int r = 0; r < kReaders; ++r)
            while (reads[r] < before[r] + steps) std::this_thread::yield();
    };
    auto readCounts = [&] {
        std::array<long, kReaders> now{};
        for (int r = 0; r < kReaders; ++r) now[r] = reads[r];
        return now;
    };
    std::thread writer([&] {
        waitForEveryReader({0, 0, 0}, 1);
        for (int round = 0; round < kRounds; ++round) {
            const std::array<long, kReaders> before = readCounts();
            db.loadCompoundCSVFile(path.string());
            waitForEveryReader(before, 2);
        }
        // Set only after the last wait. If the readers stopped earlier, that wait would never end.
        done = true;
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        // The index is captured by value because r changes while the threads run; the rest is
        // shared by reference.
        readers.emplace_back([&, r] {
            while (!done) {
                // Both calls return a list of pointers to the shared compounds, so the list itself
                // stays stable but the fields still need the lock. That lock is released before
                // the lookups further down.
                auto knowns = r == 0 ? db.getKnowns() : db.compoundsSnapshot();
                {
                    // a merge rewrites fields in place; under the lock they are whole
                    auto lock = db.readLock();
                    for (Compound* c : knowns)
                        if (c->name.empty() || c->mass < 0) ADD_FAILURE() << "torn compound";
                }
                // The id check comes first because nothing is stored before the first load. Once
                // k7 has been found it must stay findable by name, since later loads merge and do
                // not remove.
                if (db.findSpeciesById("k7") && db.findSpeciesByName("compound 7", "KNOWNS").empty())
                    ADD_FAILURE() << "compound 7 vanished";
                seen[r] += static_cast<long>(knowns.size());
                // Raised last, so a counted pass is a finished one with its compounds already
                // added to seen.
                ++reads[r];
            }
        });
    }
    // The writer has to be joined first: it sets done, and the readers loop until then.
    writer.join();
    for (auto& t : readers) t.join();
    // Five rounds ask for at least 1 + 2 * 5 = 11 passes and 2000 * 5 = 10000 compounds seen. The
    // second bound is lower than 11 full lists because a pass made before anything is stored adds
    // 0.
    for (int r = 0; r < kReaders; ++r) {
        // A read that begins after a round sees the whole list
        EXPECT_GE(reads[r], 1 + 2 * kRounds) << "reader " << r;
        EXPECT_GE(seen[r], 2000L * kRounds) << "reader " << r;
    }
    // Five loads of the same ids merge, so there are 2000 compounds and not 10000.
    EXPECT_EQ(db.compoundsDB.size(), 2000u);
    EXPECT_EQ(db.getKnowns().size(), 2000u);
    for (size_t i = 1; i < db.compoundsDB.size(); ++i)
        EXPECT_LE(db.compoundsDB[i - 1]->mass, db.compoundsDB[i]->mass);
}
