#pragma once

// Item types of the chromatogram view's own graphics items, so that a scene's
// items can be told apart with qgraphicsitem_cast.

#include <QGraphicsItem>

namespace viewitems {
enum : int {
    EicLineType = QGraphicsItem::UserType + 101,
    AxesType = QGraphicsItem::UserType + 102,
    EicPointType = QGraphicsItem::UserType + 103,
    NoteType = QGraphicsItem::UserType + 104,
};
}  // namespace viewitems
