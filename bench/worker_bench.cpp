// The workbench's mass-slice job, timed from the GUI thread: wall time of the
// whole job, and the longest stretch in which the GUI thread's event loop did
// not get to run (a 1 ms timer measures the gaps between its ticks while the
// job runs and its groups arrive).
//
//   kelvra_worker_bench [faahKO | synthetic] [threads] [picture.png]
// With a picture path, the main window shows the job's progress and is
// grabbed into the picture once the job has passed its hundredth slice.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "BackgroundPeakUpdate.h"
#include "BatchLoader.h"
#include "BatchRun.h"
#include "BenchUtil.h"
#include "MainWindow.h"
#include "Scan.h"
#include "mzSample.h"

namespace {

// 100 samples of 1500 MS1 scans (0.01 min apart) with 300 Gaussian features
// each (shifted a little per sample) and 60 noise points per scan
std::vector<mzSample*> syntheticStudy(int sampleCount)
{
    std::mt19937 features(7);
    std::uniform_real_distribution<double> mzDist(100, 1000), rtDist(0.5, 14.5), heightDist(3, 6);
    struct F {
        double mz, rt, height;
    };
    std::vector<F> list;
    for (int k = 0; k < 300; ++k)
        list.push_back({mzDist(features), rtDist(features), std::pow(10.0, heightDist(features))});
    std::sort(list.begin(), list.end(), [](const F& a, const F& b) { return a.mz < b.mz; });

    std::vector<mzSample*> samples;
    for (int s = 0; s < sampleCount; ++s) {
        std::mt19937 noise(1000 + s);
        std::uniform_real_distribution<double> noiseMz(100, 1000), noiseInt(50, 400);
        auto* sample = new mzSample();
        sample->sampleName = "synthetic" + std::to_string(s);
        const double shift = 0.002 * (s % 10);
        for (int i = 0; i < 1500; ++i) {
            const float rt = 0.01f * float(i);
            auto* scan = new Scan(sample, i, 1, rt, 0, 1);
            std::vector<std::pair<float, float>> points;
            for (const F& f : list) {
                const double d = (rt - f.rt - shift) / 0.04;
                if (std::fabs(d) < 5)
                    points.push_back({float(f.mz), float(f.height * std::exp(-0.5 * d * d))});
            }
            for (int k = 0; k < 60; ++k)
                points.push_back({float(noiseMz(noise)), float(noiseInt(noise))});
            std::sort(points.begin(), points.end());
            for (const auto& p : points) {
                scan->mz.push_back(p.first);
                scan->intensity.push_back(p.second);
            }
            sample->addScan(scan);
        }
        sample->calculateMzRtRange();
        samples.push_back(sample);
    }
    return samples;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string which = argc > 1 ? argv[1] : "faahKO";
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : QThread::idealThreadCount();

    BatchRun loaded;
    std::ostringstream quiet;
    loaded.log = &quiet;
    {
        bench::QuietStderr silence;
        if (which == "synthetic") {
            for (mzSample* sample : syntheticStudy(100)) loaded.addSample(std::unique_ptr<mzSample>(sample));
        } else {
            for (const char* group : {"ko", "wt"})
                for (int n : {15, 16, 18, 19, 21, 22})
                    loaded.filenames.push_back(std::string(KELVRA_SHARED_DATA) + "/faahKO/" + group +
                                               std::to_string(n) + ".CDF");
            loadSamples(loaded);
        }
    }
    if (loaded.samples.empty()) {
        std::fprintf(stderr, "no samples\n");
        return 1;
    }

    MainWindow window;
    BackgroundPeakUpdate worker(nullptr);
    worker.mainwindow = &window;
    worker.setRunFunction(QStringLiteral("processMassSlices"));
    worker.setSamples(loaded.samples);
    worker.settings.minGroupIntensity = 100;
    worker.settings.rtStepSize = 10;
    worker.settings.minNoNoiseObs = 3;
    worker.settings.minSignalBaseLineRatio = 2;
    worker.settings.minSignalBlankRatio = 2;
    worker.settings.minQuality = 0.5f;
    worker.keepFoundGroups = true;
    worker.setThreadCount(threads);

    const QString picture = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    bool grabbed = false;
    if (!picture.isEmpty()) {
        window.resize(1200, 800);
        window.show();
        QObject::connect(&worker, &BackgroundPeakUpdate::updateProgressBar, &window, &MainWindow::setProgressBar);
        QObject::connect(&worker, &BackgroundPeakUpdate::updateProgressBar, &window,
                         [&](QString text, int step, int) {
                             if (grabbed || step <= 100 || !text.startsWith(QStringLiteral("Found")))
                                 return;
                             grabbed = true;
                             window.grab().save(picture);
                         });
    }

    // What a table does with each group: keep a copy
    std::vector<PeakGroup> received;
    QObject::connect(&worker, &BackgroundPeakUpdate::newPeakGroup, &app,
                     [&received](SharedPeakGroup g) { received.push_back(*g); });

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    QEventLoop loop;
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);

    // The same measure with no job running: what the machine's load alone gives
    double idleGap = 0;
    {
        QEventLoop idle;
        QTimer::singleShot(2000, &idle, &QEventLoop::quit);
        clock.start();
        lastTick = 0;
        longestGap = 0;
        ticker.start();
        idle.exec();
        ticker.stop();
        idleGap = double(longestGap) / 1e6;
    }

    double wall = 0;
    qint64 startBlock = 0;
    {
        bench::QuietStderr silence;
        clock.start();
        ticker.start();
        worker.start();  // the snapshot is taken here, on the GUI thread
        lastTick = clock.nsecsElapsed();
        startBlock = lastTick;
        longestGap = lastTick;  // start() itself blocks the GUI thread
        loop.exec();
        QCoreApplication::processEvents();  // groups still queued behind finished()
        const qint64 now = clock.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastTick);
        wall = double(now) / 1e9;
        ticker.stop();
    }
    std::printf("%s: %zu samples, %d threads: %zu groups kept, %zu received; wall %.3f s; longest GUI-thread block "
                "%.2f ms (start with its snapshot %.2f ms; 2 s without a job: %.2f ms)\n",
                which.c_str(), loaded.samples.size(), threads, worker.allgroups.size(), received.size(), wall,
                double(longestGap) / 1e6, double(startBlock) / 1e6, idleGap);
    return 0;
}
