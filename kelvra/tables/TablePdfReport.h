#pragma once

// The PDF report of a table's groups: one landscape page per group.

#include <QString>

#include <functional>
#include <vector>

class PeakGroup;
class QPainter;
class QRect;

// Draws one group into the page's rectangle
using DrawGroupPage = std::function<void(PeakGroup* group, QPainter& painter, const QRect& page)>;

// Writes the pages to the file (whole or not at all), in the groups' order,
// with the title and the creator "ORBEL"; false with the reason when there is
// no group or the file cannot be written
bool writeGroupsPdf(const QString& fileName, const QString& title, const std::vector<PeakGroup*>& groups,
                    const DrawGroupPage& drawPage, QString* error);
