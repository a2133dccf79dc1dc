/*
 * Spreads hues over the samples and picks black or white text for a background. The colouring
 * relies on a record of what it gave earlier to tell its own colours from those set elsewhere, and
 * replaces that record on each call.
 */
#include "SampleColors.h"

#include <algorithm>
#include <cmath>

#include "mzSample.h"

#include <QColor>

#include <algorithm>

namespace orbel {

void setupSampleColors(const std::vector<mzSample*>& samples)
{
    // With an empty record, any sample that already has a colour keeps it.
    AssignedColors none;
    setupSampleColors(samples, none);
}

void setupSampleColors(const std::vector<mzSample*>& samples, AssignedColors& assigned)
{
    const float n = static_cast<float>(samples.size());
    AssignedColors given;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        mzSample* sample = samples[k];
        if (!sample)
            continue;
        float* c = sample->color;
        const auto earlier = assigned.find(sample);
        // Exact comparison of floats works here because the record holds copies of the very values
        // written to the sample.
        const bool ours = earlier != assigned.end() && std::equal(c, c + 4, earlier->second.begin());
        // Alpha is not in the sum, so even opaque black counts as uncoloured.
        if (c[0] + c[1] + c[2] > 0 && !ours)
            continue;
        if (sample->isBlank) {
            c[0] = 0.9f;
            c[1] = 0;
            c[2] = 0;
            c[3] = 1;
            given[sample] = {c[0], c[1], c[2], c[3]};
            continue;
        }
        const float i = static_cast<float>(k + 1);
        // Three samples get the hues 0.8, 0.6 and 0.4. Stopping at 0.4 keeps the last hue from
        // coming round to the first.
        const float hue = i / n * -0.6f + 1.0f;
        const QColor color = QColor::fromHsvF(hue, 1, 1, 1);
        c[0] = color.redF();
        c[1] = color.greenF();
        c[2] = color.blueF();
        c[3] = color.alphaF();
        given[sample] = {c[0], c[1], c[2], c[3]};
    }
    // What is not ours any more (recoloured by the user, or gone) is forgotten
    assigned = std::move(given);
}

namespace {

// Relative luminance of an sRGB colour, its alpha not counted
double luminance(const QColor& c)
{
    // Undoes the sRGB transfer curve, since the weights below apply to linear light.
    auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 keeps the divisor above zero for black; white against black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableTextOn(const QColor& background, const QColor& base)
{
    const double alpha = background.alphaF();
    // Black with alpha 0.25 over white is judged as the grey 0.75 that is seen, not as black.
    const QColor shown = QColor::fromRgbF(float(background.redF() * alpha + base.redF() * (1 - alpha)),
                                          float(background.greenF() * alpha + base.greenF() * (1 - alpha)),
                                          float(background.blueF() * alpha + base.blueF() * (1 - alpha)));
    const QColor black(Qt::black), white(Qt::white);
    return contrastRatio(shown, black) >= contrastRatio(shown, white) ? black : white;
}

}  // namespace orbel
