#include "NumericTreeWidgetItem.h"

#include <QTreeWidget>

bool NumericTreeWidgetItem::operator<(const QTreeWidgetItem& other) const {
    const QTreeWidget* tree = treeWidget();
    const int column = tree ? tree->sortColumn() : 0;
    const QString mine = text(column);
    bool numeric = false;
    const float value = mine.toFloat(&numeric);  // locale-independent
    // The other side counts as 0 when it is not a number
    if (numeric) return value < other.text(column).toFloat();
    return mine < other.text(column);
}
