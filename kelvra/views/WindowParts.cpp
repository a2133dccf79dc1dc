/*
 * Searches the main window's descendants, the first match winning; the visibility test casts the
 * result to a widget, so no match or a non-widget gives false.
 */
#include "WindowParts.h"

#include "MainWindow.h"

namespace windowparts {

QObject* find(MainWindow* mw, const char* className)
{
    if (!mw)
        return nullptr;
    const QList<QObject*> children = mw->findChildren<QObject*>();
    for (QObject* child : children)
        if (child->inherits(className))
            return child;
    return nullptr;
}

bool isVisible(MainWindow* mw, const char* className)
{
    auto* widget = qobject_cast<QWidget*>(find(mw, className));
    return widget && widget->isVisible();
}

}  // namespace windowparts
