// The search completer: the candidates its index finds for prefixes and
// pieces of our KNOWNS names, their scores and order, the pause in typing it
// waits for, and the choice of a row.
#include "SuggestPopup.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <set>

#include "GuiTest.h"
#include "ToolsFixtures.h"

using toolstest::addCompound;

namespace {

// Drives a completer attached to a real line edit and compares what it finds with a plain scan of
// the global compound database. Each test begins with that database emptied and reloaded, then
// points the completer at KNOWNS. A search fills both a score table, which holds the candidates,
// and a popup list, which shows at most ten of them. The tests check the two separately. A choice
// goes through the popup's current row and doneCompletion(), and comes back as editor text, a
// signal and a raised history count.
class SuggestPopupTest : public toolstest::CleanDatabase {
protected:
    // The base SetUp() has to run first: it empties DB, so calling it after the load would leave
    // no compounds to find. The assertion ends the set-up if nothing was loaded.
    void SetUp() override
    {
        CleanDatabase::SetUp();
        ASSERT_TRUE(toolstest::loadKnowns());
        completer.setDatabase(QStringLiteral("KNOWNS"));
    }
    // Declared before completer because members are built in declaration order and the completer
    // takes this editor's address.
    QLineEdit editor;
    SuggestPopup& completer = *new SuggestPopup(&editor);  // the line edit owns it
};

// Names of the KNOWNS compounds whose name or id the pattern finds, by
// looking at every compound
std::set<QString> everyMatch(const QString& pattern)
{
    // The pattern is unanchored, so it matches anywhere in a name or id unless it begins with ^.
    // Compounds that share a name collapse to one entry in the set, just as they share one key in
    // the scores.
    const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    std::set<QString> names;
    for (const Compound* c : DB.compoundsDB)
        if (c->db == "KNOWNS" && (QString::fromStdString(c->name).contains(expression) ||
                                  QString::fromStdString(c->id).contains(expression)))
            names.insert(QString::fromStdString(c->name));
    return names;
}

// Reads the score table and not the popup, since the popup is cut at ten rows and could hide a
// missing or surplus candidate.
std::set<QString> candidates(const SuggestPopup& completer)
{
    std::set<QString> names;
    // A local copy keeps the begin and end iterators on the same container.
    const auto scores = completer.getScores();
    for (auto it = scores.cbegin(); it != scores.cend(); ++it)
        names.insert(it.key());
    return names;
}

QStringList rowTexts(const QTreeWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(1);
    return texts;
}

}  // namespace

TEST_F(SuggestPopupTest, IndexFindsEveryKnownsNameThatMatches)
{
    const struct {
        const char* typed;
        const char* pattern;
    } cases[] = {
        {"Gly", "Gly"},
        {"L-Al", "L-Al"},
        {"gluc", "gluc"},
        {"acetyl", "acetyl"},
        {"phosphate", "phosphate"},
        {"KLV012", "KLV012"},                 // ids
        {"glucose 6", "glucose.*6"},          // words in order
        {" D-Glu  6-p ", "D-Glu.*6-p"},
        {"^L-A", "^L-A"},                     // an expression
        {"yl-L", "yl-L"},
        {"xyzzy", "xyzzy"},
    };
    for (const auto& c : cases) {
        // One completer serves all the cases, so each search must replace the scores of the one
        // before. The last case, xyzzy, passes only if the table ends up empty.
        completer.doSearch(QString::fromLatin1(c.typed));
        // Set equality fails on surplus candidates as well as on missing ones.
        EXPECT_EQ(candidates(completer), everyMatch(QString::fromLatin1(c.pattern))) << c.typed;
        EXPECT_LE(completer.popup()->topLevelItemCount(), 10) << c.typed;
    }
}

TEST_F(SuggestPopupTest, PrefixesRankFirstThenByName)
{
    completer.doSearch(QStringLiteral("Glut"));
    const auto scores = completer.getScores();
    // 10 + 1 + the match length, and 20 more for a match at the start
    EXPECT_FLOAT_EQ(scores.value(QStringLiteral("Glutarate")), 35.0f);
    // Glut has four characters: 10 + 1 + 4 + 20 = 35 at the start of a name, and 10 + 1 + 4 = 15
    // inside L-Glutamine.
    EXPECT_FLOAT_EQ(scores.value(QStringLiteral("Glutathione")), 35.0f);
    EXPECT_FLOAT_EQ(scores.value(QStringLiteral("L-Glutamine")), 15.0f);

    QTreeWidget* list = completer.popup();
    ASSERT_EQ(list->topLevelItemCount(), 10);
    EXPECT_TRUE(list->isVisible());
    const QStringList rows = rowTexts(list);
    // every name that starts with the text is shown above the others
    const std::set<QString> prefixed = everyMatch(QStringLiteral("^Glut"));
    // Pinning the three names also keeps the loop below from passing on an empty set.
    EXPECT_EQ(prefixed, (std::set<QString>{QStringLiteral("Glutarate"), QStringLiteral("Glutathione"),
                                           QStringLiteral("Glutathione disulfide")}));
    for (const QString& name : prefixed) {
        // indexOf() gives -1 for a name that is not listed, which would satisfy the upper bound
        // alone. Together the two checks put the three names in rows 0 to 2, in any order.
        EXPECT_GE(rows.indexOf(name), 0) << name.toStdString();
        EXPECT_LT(rows.indexOf(name), int(prefixed.size())) << name.toStdString();
    }
    // the others by name: the first ones in text order make the cut
    EXPECT_TRUE(rows.contains(QStringLiteral("2-Hydroxyglutarate")));
    EXPECT_FALSE(rows.contains(QStringLiteral("gamma-L-Glutamyl-L-cysteine")));  // lower case sorts late
    for (int i = 1; i < list->topLevelItemCount(); ++i)
        EXPECT_GE(list->topLevelItem(i - 1)->text(0).toDouble(), list->topLevelItem(i)->text(0).toDouble());
    EXPECT_EQ(list->topLevelItem(0)->type(), 5001);
    EXPECT_NE(list->topLevelItem(0)->data(0, Qt::UserRole).value<Compound*>(), nullptr);
}

TEST_F(SuggestPopupTest, TextsThatStartNoSearch)
{
    completer.doSearch(QStringLiteral("Glut"));
    // The row count of a successful search is the baseline: a text that starts no search must
    // leave the list at that size.
    const int shown = completer.popup()->topLevelItemCount();
    for (const char* typed : {"Gl", "6-phosphate", "(gly", "  "}) {
        completer.doSearch(QString::fromLatin1(typed));
        EXPECT_EQ(completer.popup()->topLevelItemCount(), shown) << typed;
    }
    completer.doSearch(QStringLiteral(" Gl "));  // more than two characters before simplifying
    EXPECT_TRUE(candidates(completer).count(QStringLiteral("Glycine")));
}

TEST_F(SuggestPopupTest, SearchWaitsForAPauseInTyping)
{
    EXPECT_EQ(completer.typingTimer()->interval(), 500);
    EXPECT_TRUE(completer.typingTimer()->isSingleShot());
    editor.show();
    // The key events are delivered directly, without waiting out the timer's interval, so the
    // scores can still be checked while empty.
    QTest::keyClicks(&editor, QStringLiteral("Glut"));
    EXPECT_TRUE(completer.getScores().isEmpty());  // not yet: the user may go on typing
    EXPECT_TRUE(completer.typingTimer()->isActive());
    // Runs the event loop so that the timer can fire. The ten seconds are only an upper bound for
    // slow machines; the wait ends as soon as there are scores.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !completer.getScores().isEmpty(); }, 10000));
    EXPECT_TRUE(completer.getScores().contains(QStringLiteral("Glutarate")));

    completer.preventSuggest();
    EXPECT_FALSE(completer.typingTimer()->isActive());
}

TEST_F(SuggestPopupTest, ChoosingARow)
{
    // The spy stores signal arguments as QVariant, so the pointer type must be known to the
    // meta-type system before the spy is made.
    qRegisterMetaType<Compound*>("Compound*");
    QSignalSpy chosen(&completer, &SuggestPopup::compoundSelected);
    QSignalSpy returns(&editor, &QLineEdit::returnPressed);

    completer.setHistoryCount(QStringLiteral("glutamate run"), 3);
    completer.doSearch(QStringLiteral("glutamate run"));
    const float score = completer.getScores().value(QStringLiteral("glutamate run"));
    EXPECT_FLOAT_EQ(score, 4.0f + 1.0f / 13.0f);
    ASSERT_EQ(completer.popup()->topLevelItemCount(), 1);
    // doneCompletion() acts on the current row, so one has to be set first.
    completer.popup()->setCurrentItem(completer.popup()->topLevelItem(0));
    completer.doneCompletion();
    EXPECT_EQ(editor.text(), QStringLiteral("glutamate run"));
    // A history text counts as pressing return and emits no compound, while its count goes from 3
    // to 4.
    EXPECT_EQ(returns.count(), 1);
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_EQ(completer.getHistory().value(QStringLiteral("glutamate run")), 4);
    EXPECT_FALSE(completer.popup()->isVisible());

    completer.doSearch(QStringLiteral("L-Alanine"));
    QTreeWidget* list = completer.popup();
    ASSERT_GT(list->topLevelItemCount(), 0);
    list->setCurrentItem(list->topLevelItem(0));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("L-Alanine"));
    completer.doneCompletion();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<Compound*>()->name, "L-Alanine");
    // The spy accumulates, so the count of 1 is still the one from the history row: choosing a
    // compound adds no return press.
    EXPECT_EQ(returns.count(), 1);
    EXPECT_EQ(completer.getHistory().value(QStringLiteral("L-Alanine")), 1);
}

TEST_F(SuggestPopupTest, OnlyTheChosenDatabaseAndANewListInIt)
{
    addCompound("mine", "M1", "Glutamine-like", "C5H10N2O3");
    completer.doSearch(QStringLiteral("Glutamine"));
    EXPECT_FALSE(candidates(completer).count(QStringLiteral("Glutamine-like")));
    completer.setDatabase(QStringLiteral("mine"));
    completer.doSearch(QStringLiteral("Glutamine"));
    EXPECT_EQ(candidates(completer), (std::set<QString>{QStringLiteral("Glutamine-like")}));
    // Added without another setDatabase() call, so the next search must pick up the change by
    // itself.
    addCompound("mine", "M2", "Glutamine-two", "C5H10N2O3");
    completer.doSearch(QStringLiteral("Glutamine"));
    EXPECT_EQ(candidates(completer).size(), 2u);
}

TEST_F(SuggestPopupTest, PictureOfTheSuggestions)
{
    completer.setHistoryCount(QStringLiteral("glucose run"), 2);
    completer.doSearch(QStringLiteral("gluc"));
    ASSERT_GT(completer.popup()->topLevelItemCount(), 3);
    EXPECT_TRUE(toolstest::grabPicture(*completer.popup(), QStringLiteral("suggestions")));
}

TEST_F(SuggestPopupTest, PathwaysOfTheCompoundDatabase)
{
    ASSERT_TRUE(toolstest::loadLigandDb());
    completer.setDatabase(QStringLiteral("kelvra"));
    completer.doSearch(QStringLiteral("glyc"));
    QTreeWidget* list = completer.popup();
    QTreeWidgetItem* pathway = nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(1) == QLatin1String("Glycolysis"))
            pathway = list->topLevelItem(i);
    // Stops here if the pathway is not listed, since the lines below dereference it.
    ASSERT_NE(pathway, nullptr);
    EXPECT_EQ(pathway->type(), 5005);
    // The sum is 10, well under the 35 that a compound name starting with a four-letter text gets,
    // yet the pathway must still make the visible rows.
    EXPECT_FLOAT_EQ(completer.getScores().value(QStringLiteral("Glycolysis")), 1.0f + 4.0f + 5.0f);
    EXPECT_TRUE(candidates(completer).count(QStringLiteral("Glycine")));  // a species of the database

    qRegisterMetaType<Pathway*>("Pathway*");
    QSignalSpy chosen(&completer, &SuggestPopup::pathwaySelected);
    list->setCurrentItem(pathway);
    completer.doneCompletion();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<Pathway*>()->name, "Glycolysis");
    // Searches again to fill and show the list for the picture, as making a choice closes the
    // popup. The pathway pointer is not used after this.
    completer.doSearch(QStringLiteral("glyc"));
    EXPECT_TRUE(toolstest::grabPicture(*list, QStringLiteral("suggestions-pathways")));
}
