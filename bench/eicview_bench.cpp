// Chromatogram view benchmark: the time of a recompute (extraction over every
// visible sample and grouping) and of a redraw (every item of the scene built
// again), for 12 and 100 samples. The samples are the twelve faahKO runs,
// loaded again in turn to reach 100. Each figure is the median of the runs.
// The redraw is timed twice: back to back, and followed by the event loop's
// turn (item polish and the paint of the view), which is how long the GUI is
// busy for one redraw. Back to back, every clear deletes items that the scene
// has not polished yet, which costs Qt a search per item.
//
//   kelvra_eicview_bench [--runs N] [SAMPLES...]   (default: 12 100)
#include <QApplication>
#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "EicWidget.h"
#include "MainWindow.h"
#include "mzFileIO.h"
#include "mzSample.h"

namespace fs = std::filesystem;
using bench::Clock;

namespace {

template <typename F>
double medianSeconds(int runs, F&& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(bench::seconds(start, Clock::now()));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 9;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            counts.push_back(std::atoi(argv[i]));
    }
    if (counts.empty())
        counts = {12, 100};

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(KELVRA_SHARED_DATA) / "faahKO"))
        if (entry.path().extension() == ".CDF")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no faahKO runs under %s\n", KELVRA_SHARED_DATA);
        return 1;
    }

    std::printf("samples  groups  recompute_ms  replot_ms  replot_selected_ms  replot+events_ms  "
                "recompute+replot+events_ms  (median of %d)\n",
                runs);
    for (int count : counts) {
        MainWindow window;
        window.settings->setValue(QStringLiteral("eic_smoothingWindow"), 5);
        window.settings->setValue(QStringLiteral("grouping_maxRtWindow"), 0.5);
        {
            bench::QuietStderr quiet;
            for (int i = 0; i < count; ++i) {
                const QString path = QString::fromStdString(files[std::size_t(i) % files.size()].string());
                window.addSample(mzFileIO(nullptr).loadSample(path));
            }
            window.setupSampleColors();
        }
        window.resize(1200, 800);
        window.show();
        EicWidget* view = window.eicWidget;
        view->resize(1000, 600);
        QApplication::processEvents();

        mzSlice slice(453.0f, 453.4f, 41.7f, 75.0f);
        slice.mz = 453.2f;
        double recompute = 0, replot = 0, replotSelected = 0, replotEvents = 0, forced = 0;
        std::size_t groups = 0;
        {
            bench::QuietStderr quiet;
            view->setMzSlice(slice);
            recompute = medianSeconds(runs, [&] { view->recompute(); });
            groups = view->getPeakGroups().size();
            replot = medianSeconds(runs, [&] { view->replot(nullptr); });
            PeakGroup* selected = groups ? &view->getPeakGroups().front() : nullptr;
            replotSelected = medianSeconds(runs, [&] { view->replot(selected); });
            QApplication::processEvents();
            replotEvents = medianSeconds(runs, [&] {
                view->replot(selected);
                QApplication::processEvents();
            });
            forced = medianSeconds(runs, [&] {
                view->replotForced();
                QApplication::processEvents();
            });
        }
        std::printf("%7d  %6zu  %12.1f  %9.1f  %18.1f  %16.1f  %26.1f\n", count, groups, recompute * 1e3,
                    replot * 1e3, replotSelected * 1e3, replotEvents * 1e3, forced * 1e3);
        std::fflush(stdout);
    }
    return 0;
}
