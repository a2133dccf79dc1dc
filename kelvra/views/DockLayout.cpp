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
    QTimer::singleShot(0, dock, [guarded] {
        auto* window = guarded ? qobject_cast<QMainWindow*>(guarded->parentWidget()) : nullptr;
        if (!window || guarded->isFloating() || !guarded->isVisible())
            return;
        const int width = std::max(guarded->minimumSizeHint().width(), window->width() / 2);
        window->resizeDocks({guarded.data()}, {width}, Qt::Horizontal);
    });
}

}  // namespace orbel
