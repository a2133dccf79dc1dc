#include "SampleColors.h"

#include "mzSample.h"

#include <gtest/gtest.h>

#include <QColor>

#include <memory>

TEST(SampleColors, UncolouredSamplesGetHuesBlanksRed)
{
    std::vector<std::unique_ptr<mzSample>> owned;
    std::vector<mzSample*> samples;
    for (int i = 0; i < 5; ++i) {
        owned.push_back(std::make_unique<mzSample>());
        samples.push_back(owned.back().get());
    }
    const float green[4] = {0, 0.5f, 0, 0.7f};
    const float white[4] = {1, 1, 1, 1};
    std::copy(green, green + 4, samples[0]->color);
    std::copy(white, white + 4, samples[3]->color);
    samples[1]->isBlank = true;
    samples[4]->color[3] = 0.2f;  // no colour: only the alpha is set

    orbel::setupSampleColors(samples);

    EXPECT_TRUE(std::equal(green, green + 4, samples[0]->color));
    EXPECT_TRUE(std::equal(white, white + 4, samples[3]->color));
    const float red[4] = {0.9f, 0, 0, 1};
    EXPECT_TRUE(std::equal(red, red + 4, samples[1]->color));
    struct Hue {
        int index;
        float hue;
    } hues[] = {{2, 1.0f - 0.6f * 3 / 5}, {4, 0.4f}};
    for (const Hue& h : hues) {
        const float* c = samples[h.index]->color;
        const QColor expected = QColor::fromHsvF(h.hue, 1, 1, 1);
        EXPECT_NEAR(c[0], expected.redF(), 1e-6) << h.index;
        EXPECT_NEAR(c[1], expected.greenF(), 1e-6) << h.index;
        EXPECT_NEAR(c[2], expected.blueF(), 1e-6) << h.index;
        EXPECT_EQ(c[3], 1.0f) << h.index;
        EXPECT_NEAR(QColor::fromRgbF(c[0], c[1], c[2]).hsvHueF(), h.hue, 1e-3) << h.index;
    }
    // Colours are kept on the next call.
    const std::vector<float> before(samples[2]->color, samples[2]->color + 4);
    orbel::setupSampleColors(samples);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), samples[2]->color));
    orbel::setupSampleColors({});
}

// Sample names are readable on every colour the samples get: the text colour
// chosen gives a contrast of at least 4.5 to 1 on the hues of a set of six
// and on the blank's red; light colours take black text, dark ones white.
TEST(SampleColors, TextOnASampleColourIsReadable)
{
    std::vector<QColor> colours = {QColor::fromRgbF(0.9f, 0, 0, 1)};
    for (int i = 1; i <= 6; ++i)
        colours.push_back(QColor::fromHsvF(1.0f - 0.6f * i / 6, 1, 1, 1));
    for (const QColor& c : colours) {
        const QColor text = orbel::readableTextOn(c);
        EXPECT_TRUE(text == QColor(Qt::black) || text == QColor(Qt::white));
        EXPECT_GE(orbel::contrastRatio(c, text), 4.5) << c.name().toStdString();
    }
    EXPECT_EQ(orbel::readableTextOn(QColor(Qt::blue)), QColor(Qt::white));
    EXPECT_EQ(orbel::readableTextOn(QColor(Qt::yellow)), QColor(Qt::black));
    EXPECT_EQ(orbel::readableTextOn(QColor(Qt::cyan)), QColor(Qt::black));
    // A faint colour over the white base reads as light
    QColor faintBlue(Qt::blue);
    faintBlue.setAlphaF(0.1f);
    EXPECT_EQ(orbel::readableTextOn(faintBlue), QColor(Qt::black));
    EXPECT_NEAR(orbel::contrastRatio(Qt::black, Qt::white), 21.0, 1e-6);
}

// Samples opened one at a time get the hues of samples opened together; a
// colour the user chose meanwhile stays
TEST(SampleColors, SamplesOpenedOneAtATimeGetDifferentColours)
{
    std::vector<std::unique_ptr<mzSample>> owned;
    std::vector<mzSample*> samples;
    orbel::AssignedColors given;
    for (int k = 0; k < 4; ++k) {
        owned.push_back(std::make_unique<mzSample>());
        samples.push_back(owned.back().get());
        if (k == 2) {
            const float blue[4] = {0, 0, 1, 1};
            std::copy(blue, blue + 4, samples[0]->color);  // the user's choice for the first
        }
        orbel::setupSampleColors(samples, given);
    }
    EXPECT_EQ(QColor::fromRgbF(samples[0]->color[0], samples[0]->color[1], samples[0]->color[2]),
              QColor::fromRgbF(0, 0, 1));
    for (std::size_t k = 1; k < samples.size(); ++k) {
        const float* c = samples[k]->color;
        EXPECT_NEAR(QColor::fromRgbF(c[0], c[1], c[2]).hsvHueF(), 1.0f - 0.6f * float(k + 1) / 4, 1e-3) << k;
    }
}
