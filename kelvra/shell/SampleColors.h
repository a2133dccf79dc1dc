#pragma once

#include <vector>

class mzSample;

namespace orbel {

// Gives every sample without a colour (red + green + blue not above 0) one:
// a blank sample red (0.9, 0, 0, 1); otherwise the i-th of n samples
// (counting from 1) the hue 1 - 0.6 * i / n at full saturation, value and
// alpha. Coloured samples keep their colours; null entries are skipped but
// still count as positions.
void setupSampleColors(const std::vector<mzSample*>& samples);

}  // namespace orbel
