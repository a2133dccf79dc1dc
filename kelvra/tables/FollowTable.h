#pragma once

// Views that draw a table's groups hold pointers into the table: they must
// let go of it when it is destroyed.

#include <QObject>

#include <functional>

#include "TableDockWidget.h"

// Points the view's table slot at the table; when that table is destroyed the
// slot is emptied and gone() runs (for a redraw without it)
inline void followTable(QObject* view, TableDockWidget*& slot, TableDockWidget* table, std::function<void()> gone)
{
    if (slot)
        QObject::disconnect(slot, &QObject::destroyed, view, nullptr);
    slot = table;
    if (slot)
        QObject::connect(slot, &QObject::destroyed, view, [&slot, gone = std::move(gone)]() {
            slot = nullptr;
            gone();
        });
}
