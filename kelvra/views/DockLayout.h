#pragma once

class QDockWidget;

namespace orbel {

// A dock added or shown beside others of its main window's dock area gets only
// its minimum width; once laid out (on the next turn of the event loop) a
// docked one is given half of the window's width, or its minimum when that is
// more. A floating dock, or one without a main window, is left as it is.
void widenDockInItsRow(QDockWidget* dock);

// From now on, whenever the dock is shown in the bottom or top dock area at
// less than a quarter of its main window's width, it is widened as above.
void widenWhenSqueezed(QDockWidget* dock);

}  // namespace orbel
