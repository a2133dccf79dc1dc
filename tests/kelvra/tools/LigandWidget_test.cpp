// The compound library dock: the list it writes reads back through our
// compound-list loader, and the tree shows one database under the first
// category of each compound, narrowed by the filter.
#include "LigandWidget.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>

#include "GuiTest.h"
#include "TestPaths.h"
#include "ToolsFixtures.h"
#include "mzMassCalculator.h"

using toolstest::addCompound;

namespace {

class LigandWidgetTest : public toolstest::CleanDatabase {};

std::map<std::string, Compound*> byId(const std::string& db)
{
    std::map<std::string, Compound*> found;
    for (Compound* c : DB.getCompoundsSubset(db))
        found[c->id] = c;
    return found;
}

}  // namespace

TEST_F(LigandWidgetTest, SavedListReadsBackThroughTheLoader)
{
    Compound* comma = addCompound("mylist", "C1", "Glucono-1,5-lactone", "C6H10O6", 2);
    comma->category = {"Sugar", "lactone, cyclic"};
    comma->expectedRt = 3.25f;
    Compound* quoted = addCompound("mylist", "C2", "the \"odd\" one", "C3H7NO2", -1);
    quoted->precursorMz = 88.0404f;
    quoted->productMz = 42.0338f;
    quoted->collisionEnergy = 12.5f;
    Compound* neutral = addCompound("mylist", "'C3'", "Glycine", "C2H5NO2", 0);
    neutral->category = {"amino acid"};
    addCompound("other", "X1", "not saved", "CH4", 1);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("copy.csv"));
    QString error;
    ASSERT_TRUE(LigandWidget::writeCompoundList(QStringLiteral("mylist"), file, error)) << error.toStdString();

    const std::string text = kelvratest::readFile(file.toStdString());
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "polarity,compound,precursorMz,collisionEnergy,productMz,expectedRt,id,formula,srmId,category");
    EXPECT_NE(text.find("2,\"Glucono-1,5-lactone\",0,0,0,3.25,C1,C6H10O6,,\"Sugar;lactone, cyclic\",\n"),
              std::string::npos)
        << text;

    ASSERT_EQ(DB.loadCompoundCSVFile(file.toStdString()), 3);
    const auto copies = byId("copy");
    ASSERT_EQ(copies.size(), 3u);

    const Compound* c1 = copies.at("C1");
    EXPECT_EQ(c1->name, "Glucono-1,5-lactone");
    EXPECT_EQ(c1->charge, 2);
    EXPECT_EQ(c1->formula, "C6H10O6");
    EXPECT_EQ(c1->category, (std::vector<std::string>{"Sugar", "lactone, cyclic"}));
    EXPECT_EQ(c1->expectedRt, 3.25f);
    EXPECT_FLOAT_EQ(c1->mass, float(MassCalculator::computeMass("C6H10O6", 2)));

    const Compound* c2 = copies.at("C2");
    EXPECT_EQ(c2->name, "the \"odd\" one");
    EXPECT_EQ(c2->charge, -1);
    EXPECT_EQ(c2->precursorMz, 88.0404f);  // every digit comes back
    EXPECT_EQ(c2->productMz, 42.0338f);
    EXPECT_EQ(c2->collisionEnergy, 12.5f);
    EXPECT_EQ(c2->mass, 88.0404f);
    EXPECT_EQ(c2->expectedRt, -1.0f);
    EXPECT_TRUE(c2->category.empty());

    ASSERT_TRUE(copies.count("'C3'"));
    EXPECT_EQ(copies.at("'C3'")->charge, 0);
    EXPECT_EQ(copies.at("'C3'")->category, (std::vector<std::string>{"amino acid"}));
}

TEST_F(LigandWidgetTest, SavedKnownsListGivesTheSameCompounds)
{
    ASSERT_TRUE(toolstest::loadKnowns());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("knowns-copy.csv"));
    QString error;
    ASSERT_TRUE(LigandWidget::writeCompoundList(QStringLiteral("KNOWNS"), file, error));
    DB.loadCompoundCSVFile(file.toStdString());
    const auto original = byId("KNOWNS");
    const auto copies = byId("knowns-copy");
    ASSERT_GT(original.size(), 300u);
    ASSERT_EQ(copies.size(), original.size());
    for (const auto& [id, c] : original) {
        ASSERT_TRUE(copies.count(id)) << id;
        const Compound* copy = copies.at(id);
        EXPECT_EQ(copy->name, c->name);
        EXPECT_EQ(copy->formula, c->formula);
        EXPECT_EQ(copy->category, c->category) << id;
        EXPECT_EQ(copy->mass, c->mass) << id;
    }
}

TEST_F(LigandWidgetTest, FailedWriteLeavesTheOldListAndSaysWhy)
{
    addCompound("mylist", "C1", "Glycine", "C2H5NO2");
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(LigandWidget::writeCompoundList(QStringLiteral("mylist"),
                                                 dir.filePath(QStringLiteral("missing/folder/list.csv")), error));
    EXPECT_FALSE(error.isEmpty());

    // a folder in the way of the file
    const QString taken = dir.filePath(QStringLiteral("taken.csv"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.csv")));
    error.clear();
    EXPECT_FALSE(LigandWidget::writeCompoundList(QStringLiteral("mylist"), taken, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(taken).isDir());
}

TEST_F(LigandWidgetTest, TreeShowsOneDatabaseUnderFirstCategories)
{
    Compound* ala = addCompound("lib", "A", "L-Alanine", "C3H7NO2");
    ala->category = {"Amino acid", "Sugar"};
    Compound* gly = addCompound("lib", "G", "Glycine", "C2H5NO2");
    gly->category = {"amino ACID"};
    Compound* loose = addCompound("lib", "U", "Urea", "CH4N2O");
    Compound* elsewhere = addCompound("other", "O", "Ornithine", "C5H12N2O2");

    LigandWidget dock(nullptr);
    dock.updateDatabaseList();
    EXPECT_EQ(dock.databaseSelect->count(), 2);
    dock.setDatabase(QStringLiteral("lib"));
    EXPECT_EQ(dock.getDatabaseName(), QStringLiteral("lib"));

    QTreeWidgetItem* alaItem = dock.itemOf(ala);
    ASSERT_NE(alaItem, nullptr);
    ASSERT_NE(alaItem->parent(), nullptr);
    EXPECT_EQ(alaItem->parent()->text(0), QStringLiteral("Amino acid"));
    EXPECT_EQ(dock.itemOf(gly)->parent(), alaItem->parent());  // one row for both spellings
    EXPECT_EQ(dock.itemOf(loose)->parent(), nullptr);
    EXPECT_EQ(dock.itemOf(elsewhere), nullptr);
    EXPECT_EQ(alaItem->type(), 5001);
    EXPECT_EQ(int(alaItem->flags()), 0x25);
    EXPECT_EQ(alaItem->data(1, Qt::UserRole).toString(), QStringLiteral("A"));
    EXPECT_EQ(alaItem->child(0)->text(0), QStringLiteral("Formula"));
    EXPECT_EQ(alaItem->child(0)->text(1), QStringLiteral("C3H7NO2"));

    // the Sugar row exists but no shown compound has it first
    bool sugarShown = false;
    for (int i = 0; i < dock.treeWidget->topLevelItemCount(); ++i)
        if (dock.treeWidget->topLevelItem(i)->text(0) == QLatin1String("Sugar"))
            sugarShown = !dock.treeWidget->topLevelItem(i)->isHidden();
    EXPECT_FALSE(sugarShown);

    const struct {
        const char* filter;
        bool ala, gly, urea;
    } cases[] = {
        {"", true, true, true},
        {"GLY", false, true, false},  // any case
        {"^C", true, true, true},     // formula start
        {"^u$", false, false, true},  // the id
        {"n2o", false, false, true},
    };
    for (const auto& c : cases) {
        dock.setFilterString(QString::fromLatin1(c.filter));
        EXPECT_EQ(!dock.itemOf(ala)->isHidden(), c.ala) << c.filter;
        EXPECT_EQ(!dock.itemOf(gly)->isHidden(), c.gly) << c.filter;
        EXPECT_EQ(!dock.itemOf(loose)->isHidden(), c.urea) << c.filter;
    }
    // a broken expression leaves the rows as they were
    dock.setFilterString(QStringLiteral("(gly"));
    EXPECT_FALSE(dock.itemOf(loose)->isHidden());
    EXPECT_EQ(dock.windowTitle(), QStringLiteral("Compounds: (gly"));

    dock.setFilterString(QString());
    dock.setDatabase(QStringLiteral("other"));
    EXPECT_TRUE(dock.itemOf(ala)->isHidden());
    EXPECT_FALSE(dock.itemOf(elsewhere)->isHidden());
}

TEST_F(LigandWidgetTest, SaveButtonFollowsTheShownDatabase)
{
    addCompound("lib", "A", "L-Alanine", "C3H7NO2");
    addCompound("other", "O", "Ornithine", "C5H12N2O2");
    LigandWidget dock(nullptr);
    dock.updateDatabaseList();
    dock.setDatabase(QStringLiteral("lib"));
    EXPECT_FALSE(dock.saveButton->isEnabled());
    dock.setDatabaseAltered(QStringLiteral("other"), true);
    EXPECT_FALSE(dock.saveButton->isEnabled());
    dock.setDatabaseAltered(QStringLiteral("lib"), true);
    EXPECT_TRUE(dock.saveButton->isEnabled());
    EXPECT_TRUE(dock.isDatabaseAltered(QStringLiteral("lib")));
    dock.setDatabaseAltered(QStringLiteral("lib"), false);
    EXPECT_FALSE(dock.saveButton->isEnabled());
}

TEST_F(LigandWidgetTest, PictureOfTheKnownsList)
{
    ASSERT_TRUE(toolstest::loadKnowns());
    LigandWidget dock(nullptr);
    dock.updateDatabaseList();
    dock.setDatabase(QStringLiteral("KNOWNS"));
    dock.resize(420, 600);
    EXPECT_GT(dock.treeWidget->topLevelItemCount(), 20);
    EXPECT_TRUE(toolstest::grabPicture(dock, QStringLiteral("compounds")));
}

TEST_F(LigandWidgetTest, PictureOfTheCompoundDatabase)
{
    ASSERT_TRUE(toolstest::loadLigandDb());
    ASSERT_TRUE(toolstest::loadKnowns());
    LigandWidget dock(nullptr);
    dock.updateDatabaseList();
    EXPECT_NE(dock.databaseSelect->findText(QStringLiteral("kelvra")), -1);
    EXPECT_NE(dock.databaseSelect->findText(QStringLiteral("KNOWNS")), -1);
    dock.setDatabase(QStringLiteral("kelvra"));
    dock.setFilterString(QStringLiteral("phosphate"));
    dock.resize(420, 500);
    int shown = 0;
    for (Compound* c : DB.getCompoundsSubset("kelvra"))
        shown += dock.itemOf(c) && !dock.itemOf(c)->isHidden();
    EXPECT_GT(shown, 5);
    EXPECT_TRUE(toolstest::grabPicture(dock, QStringLiteral("compounds-ligand-db")));
}
