#pragma once

#include <QTreeWidgetItem>

// Row item of tree views whose columns hold numbers as text: the sort column
// compares as numbers when this item's text is one (9 before 10), as text
// otherwise.
class NumericTreeWidgetItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    ~NumericTreeWidgetItem() override = default;

    bool operator<(const QTreeWidgetItem& other) const override;
};
