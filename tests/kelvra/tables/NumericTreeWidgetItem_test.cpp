/*
 * Checks how tree items order themselves, first by calling the less-than operator on pairs of
 * items, then by letting a tree sort whole rows. Both tests depend on the tree's current sort
 * column, which picks the text compared.
 */
#include "NumericTreeWidgetItem.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

#include "GuiTest.h"

namespace {

TEST(NumericTreeWidgetItem, ComparesNumbersAsNumbersAndTextAsText) {
    QTreeWidget tree;
    tree.setColumnCount(2);
    // Set before comparing: the cases fill column 1 only, so comparing column 0 would see two
    // empty texts.
    tree.sortByColumn(1, Qt::AscendingOrder);
    struct Case {
        const char* left;
        const char* right;
        bool less;
    };
    // With a number on the left, the mixed cases fit text counting as 0: -1 is less than "abc", 5
    // is not.
    const Case cases[] = {
        {"9", "10", true},     {"10", "9", false},  {"-3.5", "2", true}, {"999", "1e3", true},
        {"1e3", "999", false}, {"1.5e+06", "2e6", true}, {"", "a", true}, {"5", "abc", false},
        {"-1", "abc", true},   {"abc", "5", false}, {"abc", "abd", true}, {"B", "a", true},
        {"nan", "1", false},
    };
    for (const Case& c : cases) {
        auto* left = new NumericTreeWidgetItem(&tree, 0);
        auto* right = new NumericTreeWidgetItem(&tree, 0);
        left->setText(1, QString::fromLatin1(c.left));
        right->setText(1, QString::fromLatin1(c.right));
        EXPECT_EQ(*left < *right, c.less) << c.left << " < " << c.right;
        // Deleting an item also takes it out of the tree, so each case starts empty.
        delete left;
        delete right;
    }
}

TEST(NumericTreeWidgetItem, TreeSortsNumericColumnsByValueAndNamesAsText) {
    QTreeWidget tree;
    tree.setColumnCount(2);
    // As plain text, ascending order would be -1, 1.2e+02, 10, 9.5.
    const std::pair<const char*, const char*> rows[] = {
        {"glucose", "10"}, {"alanine", "9.5"}, {"Serine", "1.2e+02"}, {"citrate", "-1"}};
    for (const auto& [name, value] : rows) {
        auto* item = new NumericTreeWidgetItem(&tree, 0);
        item->setText(0, QString::fromLatin1(name));
        item->setText(1, QString::fromLatin1(value));
    }
    auto column = [&](int c) {
        QStringList texts;
        for (int i = 0; i < tree.topLevelItemCount(); ++i) texts << tree.topLevelItem(i)->text(c);
        return texts;
    };
    tree.sortByColumn(1, Qt::AscendingOrder);
    EXPECT_EQ(column(1), QStringList({"-1", "9.5", "10", "1.2e+02"}));
    tree.sortByColumn(1, Qt::DescendingOrder);
    EXPECT_EQ(column(1), QStringList({"1.2e+02", "10", "9.5", "-1"}));
    tree.sortByColumn(0, Qt::AscendingOrder);
    // Capitals have lower character codes, so "Serine" precedes "alanine".
    EXPECT_EQ(column(0), QStringList({"Serine", "alanine", "citrate", "glucose"}));
}

}  // namespace
