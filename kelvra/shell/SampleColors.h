#pragma once

#include <QColor>

#include <array>
#include <map>
#include <vector>

class mzSample;

namespace orbel {

// Gives every sample without a colour (red + green + blue not above 0) one:
// a blank sample red (0.9, 0, 0, 1); otherwise the i-th of n samples
// (counting from 1) the hue 1 - 0.6 * i / n at full saturation, value and
// alpha. Coloured samples keep their colours; null entries are skipped but
// still count as positions.
void setupSampleColors(const std::vector<mzSample*>& samples);
// The colours this function gave, by sample
using AssignedColors = std::map<const mzSample*, std::array<float, 4>>;
// As above, and a sample that still has the colour given to it here earlier
// counts as uncoloured: samples opened one at a time spread over the hues as
// those opened together do, while colours set by the user stay.
void setupSampleColors(const std::vector<mzSample*>& samples, AssignedColors& assigned);

// Black or white, whichever reads better on the given colour laid over the
// base (a colour's alpha lets the base show through): the one of the larger
// contrast ratio of relative luminances.
QColor readableTextOn(const QColor& background, const QColor& base = QColor(Qt::white));

// The contrast ratio (1 to 21) of two opaque colours
double contrastRatio(const QColor& a, const QColor& b);

}  // namespace orbel
