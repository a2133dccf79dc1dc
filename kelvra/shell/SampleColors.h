#pragma once

#include <QColor>

#include <vector>

class mzSample;

namespace orbel {

// Gives every sample without a colour (red + green + blue not above 0) one:
// a blank sample red (0.9, 0, 0, 1); otherwise the i-th of n samples
// (counting from 1) the hue 1 - 0.6 * i / n at full saturation, value and
// alpha. Coloured samples keep their colours; null entries are skipped but
// still count as positions.
void setupSampleColors(const std::vector<mzSample*>& samples);

// Black or white, whichever reads better on the given colour laid over the
// base (a colour's alpha lets the base show through): the one of the larger
// contrast ratio of relative luminances.
QColor readableTextOn(const QColor& background, const QColor& base = QColor(Qt::white));

// The contrast ratio (1 to 21) of two opaque colours
double contrastRatio(const QColor& a, const QColor& b);

}  // namespace orbel
