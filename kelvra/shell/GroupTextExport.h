#pragma once

#include <QString>
#include <QStringList>

class PeakGroup;

namespace orbel {

// Tab-separated table of a group's peaks: a header line of 17 column names,
// then one line per peak, lines joined by a newline (none after the last).
// Sorts the group's peaks by their samples' sampleOrder (stable, peaks
// without a sample last) and leaves them in that order. Empty for a null
// group or a group without peaks.
QString groupTextExport(PeakGroup* group);

}  // namespace orbel
