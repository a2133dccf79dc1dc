/*
 * Gives a dock in a top or bottom row a usable width when it appears too narrow. The visibility
 * handler decides whether to act, and the resize itself waits for the event loop.
 */
#include "DockLayout.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace orbel {

void widenDockInItsRow(QDockWidget* dock)
{
    if (!dock)
        return;
    QPointer<QDockWidget> guarded(dock);
    // State is tested again because the dock may have been hidden, floated or destroyed before the
    // timer fires.
    QTimer::singleShot(0, dock, [guarded] {
        auto* window = guarded ? qobject_cast<QMainWindow*>(guarded->parentWidget()) : nullptr;
        if (!window || guarded->isFloating() || !guarded->isVisible())
            return;
        const int width = std::max(guarded->minimumSizeHint().width(), window->width() / 2);
        window->resizeDocks({guarded.data()}, {width}, Qt::Horizontal);
    });
}

void widenWhenSqueezed(QDockWidget* dock)
{
    if (!dock)
        return;
    // Call once per dock, as another call adds a second connection. In a window 1200 wide, a dock
    // below 300 asks for 600.
    QObject::connect(dock, &QDockWidget::visibilityChanged, dock, [dock](bool visible) {
        const auto* window = qobject_cast<QMainWindow*>(dock->parentWidget());
        if (!visible || !window || dock->isFloating())
            return;
        // Docks of the side areas are narrow by nature; those of a row share its width
        const Qt::DockWidgetArea area = window->dockWidgetArea(dock);
        if ((area == Qt::BottomDockWidgetArea || area == Qt::TopDockWidgetArea) &&
            dock->width() < window->width() / 4)
            widenDockInItsRow(dock);
    });
}

}  // namespace orbel
