#pragma once

// Small hand-made spectra, samples and groups for the spectrum view and the
// plots, and an offscreen picture that can be kept for looking at.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>

#include <initializer_list>
#include <memory>
#include <utility>

#include "Scan.h"
#include "mzSample.h"

namespace plottest {

// A scan of (m/z, intensity) points added to the sample
inline Scan* addScan(mzSample& sample, std::initializer_list<std::pair<float, float>> points, int mslevel = 1,
                     float rt = 1.0f)
{
    auto* scan = new Scan(&sample, 0, mslevel, rt, 0, 1);
    for (const auto& [mz, intensity] : points) {
        scan->mz.push_back(mz);
        scan->intensity.push_back(intensity);
    }
    sample.addScan(scan);
    return scan;
}

inline std::unique_ptr<mzSample> namedSample(const char* name)
{
    auto sample = std::make_unique<mzSample>();
    sample->sampleName = name;
    return sample;
}

// The widget's picture; also saved to $KELVRA_SCREENSHOT_DIR when that is set
inline QImage picture(QWidget& widget, const QString& name)
{
    const QImage image = widget.grab().toImage();
    const QByteArray folder = qgetenv("KELVRA_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        image.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

}  // namespace plottest
