// Times the result views offscreen in a main window:
//   heat map, on generated groups (50,000 groups x 100 samples by default):
//     replot:  the log2-ratio matrix and the scene rebuilt from the table
//     paint:   one repaint of a 1000 x 700 window on the map, at the normal
//              scale and at the smallest zoom the wheel allows
//   gallery, on the real faahKO runs (12 samples, 60 m/z windows):
//     first tiles: from the call that fills the gallery to every tile on
//                  show drawn (the rest wait until scrolled to)
//     all tiles:   the same windows extracted one after the other, as a
//                  gallery that extracts every tile at once would
//
//   kelvra_resultviews_bench [--groups N] [--samples N] [--repeat N]
#include <QApplication>
#include <QDockWidget>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <random>
#include <vector>

#include "EicPull.h"
#include "BenchUtil.h"
#include "EIC.h"
#include "GalleryWidget.h"
#include "HeatMap.h"
#include "MainWindow.h"
#include "PeakGroup.h"
#include "TableDockWidget.h"
#include "mzFileIO.h"
#include "mzSample.h"

namespace {

// Renders the view's window on the scene into an image, as a repaint does
double paintSeconds(HeatMap& map, QImage& image)
{
    const auto start = bench::Clock::now();
    QPainter painter(&image);
    map.render(&painter);
    painter.end();
    return bench::seconds(start, bench::Clock::now());
}

}  // namespace

int main(int argc, char** argv)
{
    bench::StudySize size;
    size.repeat = 5;
    if (!bench::parseStudySize(argc, argv, "kelvra_resultviews_bench", 1, size))
        return 2;
    const int groupCount = size.groups, sampleCount = size.samples, repeat = size.repeat;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir settingsFolder;
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, settingsFolder.path());
    std::cout << std::fixed << std::setprecision(4);

    {
        MainWindow window;
        for (int s = 0; s < sampleCount; ++s) {
            auto* sample = new mzSample;
            sample->sampleName = "sample" + std::to_string(s);
            sample->sampleOrder = s;
            window.samples.push_back(sample);
        }
        TableDockWidget table(&window, QStringLiteral("generated"), 0);
        std::mt19937 random(7);
        std::lognormal_distribution<float> level(10.0f, 1.5f);
        std::uniform_real_distribution<float> unit(0, 1);
        for (int g = 0; g < groupCount; ++g) {
            PeakGroup group;
            group.changePValue = unit(random);
            group.peaks.reserve(window.samples.size());
            for (mzSample* sample : window.samples) {
                if (unit(random) < 0.1f)
                    continue;  // a sample without a peak
                Peak p;
                p.sample = sample;
                p.peakAreaTop = level(random);
                group.peaks.push_back(p);
            }
            table.addPeakGroup(&group);
        }
        HeatMap& map = *window.heatmap;
        window.heatMapDockWidget->setFloating(true);
        window.heatMapDockWidget->show();
        window.heatMapDockWidget->resize(1000, 700);
        QApplication::processEvents();
        map.setTable(&table);
        std::vector<double> replot, paint, paintFar;
        QImage image(1000, 700, QImage::Format_ARGB32_Premultiplied);
        for (int r = 0; r < repeat; ++r) {
            map.resetTransform();
            {
                bench::QuietStderr quiet;
                const auto start = bench::Clock::now();
                map.replot();
                replot.push_back(bench::seconds(start, bench::Clock::now()));
            }
            map.centerOn(600, 20000);
            paint.push_back(paintSeconds(map, image));
            map.scale(0.0701, 0.0701);
            map.centerOn(600, 20000);
            paintFar.push_back(paintSeconds(map, image));
        }
        std::cout << "heatmap " << groupCount << " groups x " << sampleCount << " samples, scene items "
                  << map.scene()->items().size() << "\n";
        std::cout << "heatmap replot median " << bench::median(replot) << " s\n";
        std::cout << "heatmap paint 1000x700 at scale 1 median " << bench::median(paint) << " s\n";
        std::cout << "heatmap paint 1000x700 at scale 0.07 median " << bench::median(paintFar) << " s\n";
    }

    const std::filesystem::path faah = std::filesystem::path(KELVRA_SHARED_DATA) / "faahKO";
    if (!std::filesystem::exists(faah)) {
        std::cout << "gallery: no faahKO folder, skipped\n";
        return 0;
    }
    MainWindow window;
    window.settings->setValue(QStringLiteral("eic_smoothingWindow"), 5);
    {
        bench::QuietStderr quiet;
        for (const auto& entry : std::filesystem::directory_iterator(faah))
            if (entry.path().extension() == ".CDF")
                window.addSample(mzFileIO(nullptr).loadSample(QString::fromStdString(entry.path().string())));
    }
    window.setupSampleColors();
    std::vector<mzSlice> windows;
    for (int i = 0; i < 60; ++i)
        windows.emplace_back(200.0f + 8 * i, 200.4f + 8 * i, 40.0f, 70.0f);
    std::vector<mzSlice*> slices;
    for (mzSlice& s : windows)
        slices.push_back(&s);
    GalleryWidget& gallery = *window.galleryWidget;
    window.galleryDockWidget->setFloating(true);
    window.galleryDockWidget->show();
    window.galleryDockWidget->resize(1000, 700);
    QApplication::processEvents();
    std::vector<double> first, all;
    int shown = 0;
    for (int r = 0; r < repeat; ++r) {
        bench::QuietStderr quiet;
        auto start = bench::Clock::now();
        gallery.addEicPlots(slices);
        gallery.waitForTiles();
        first.push_back(bench::seconds(start, bench::Clock::now()));
        shown = gallery.tileCount() - gallery.pendingTiles();
        gallery.clear();
        std::vector<mzSample*> samples = window.getVisibleSamples();
        start = bench::Clock::now();
        for (mzSlice* slice : slices) {
            std::vector<EIC*> eics = pullEICs(slice, samples, 0, 5, 0, 0);
            for (EIC* eic : eics)
                delete eic;
        }
        all.push_back(bench::seconds(start, bench::Clock::now()));
    }
    std::cout << "gallery " << window.samples.size() << " samples, " << slices.size() << " windows, " << shown
              << " tiles drawn on show\n";
    std::cout << "gallery first tiles median " << bench::median(first) << " s\n";
    std::cout << "gallery all windows extracted median " << bench::median(all) << " s\n";
    return 0;
}
