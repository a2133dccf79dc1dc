// Times the peak-group table on generated groups: 50,000 groups x 100 samples
// by default, offscreen, in a main window with its shipped classifier. Reports
// the median of the repeats for
//   insert:  addPeakGroup of every group, then showAllGroups (rows built
//            with sorting off, sorted once; every group scored once)
//   sort:    sortBy a numeric column (Max Intensity) and back by m/z
//   filter:  the good-peak-count filter set to a narrow range, then opened
//   refresh: updateTable (scores kept: the classifier does not run)
//   rescore: classifierChanged (the model changed: every group scored anew)
//   scroll:  one page down and the view painted at once, 20 times (ms per page)
//
//   kelvra_table_bench [--groups N] [--samples N] [--repeat N]
#include <QApplication>
#include <QScrollBar>
#include <QSettings>
#include <QTreeView>
#include <QTemporaryDir>
#include <QSpinBox>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <random>
#include <vector>

#include "BenchUtil.h"
#include "MainWindow.h"
#include "PeakGroup.h"
#include "PeakTableModel.h"
#include "QHistogramSlider.h"
#include "TableDockWidget.h"
#include "mzSample.h"

namespace {

// Groups with one peak per sample, shapes and intensities drawn at random
std::vector<PeakGroup> generateGroups(int groupCount, const std::vector<mzSample*>& samples, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0, 1);
    std::lognormal_distribution<float> level(10.0f, 1.5f);
    std::vector<PeakGroup> groups(static_cast<std::size_t>(groupCount));
    for (int g = 0; g < groupCount; ++g) {
        PeakGroup& group = groups[static_cast<std::size_t>(g)];
        const float mz = 100 + 900 * unit(random);
        const float rt = 30 * unit(random);
        const float base = level(random);
        group.peaks.reserve(samples.size());
        for (mzSample* sample : samples) {
            Peak p;
            p.sample = sample;
            p.peakMz = p.baseMz = p.medianMz = mz;
            p.mzmin = mz - 0.001f;
            p.mzmax = mz + 0.001f;
            p.rt = rt;
            p.rtmin = rt - 0.1f;
            p.rtmax = rt + 0.1f;
            p.width = 3 + int(15 * unit(random));
            p.peakAreaTop = base * (0.5f + unit(random));
            p.peakIntensity = p.peakAreaTop;
            p.peakAreaFractional = unit(random);
            p.noNoiseFraction = unit(random);
            p.symmetry = 5 * unit(random);
            p.gaussFitR2 = unit(random);
            p.signalBaselineRatio = 1 + 100 * unit(random);
            p.peakRank = int(10 * unit(random));
            group.peaks.push_back(p);
        }
        group.groupStatistics();
    }
    return groups;
}

}  // namespace

int main(int argc, char** argv) {
    bench::StudySize size;
    size.repeat = 3;
    if (!bench::parseStudySize(argc, argv, "kelvra_table_bench", 1, size))
        return 2;
    const int groupCount = size.groups, sampleCount = size.samples, repeat = size.repeat;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A settings store of the bench's own: the user's stays untouched
    QTemporaryDir settingsFolder;
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, settingsFolder.path());

    std::vector<double> insert, sort, filter, refresh, rescore, scroll;
    for (int r = 0; r < repeat; ++r) {
        MainWindow window;
        std::vector<mzSample*> samples;
        for (int s = 0; s < sampleCount; ++s) {
            auto* sample = new mzSample();  // the window owns its samples
            sample->sampleName = "s" + std::to_string(s + 1);
            window.samples.push_back(sample);
            samples.push_back(sample);
        }
        std::vector<PeakGroup> groups = generateGroups(groupCount, samples, 1234);
        TableDockWidget table(&window, QStringLiteral("bench"), 0);
        table.resize(1200, 800);
        table.show();
        QApplication::processEvents();

        bench::QuietStderr quiet;
        auto t0 = bench::Clock::now();
        for (PeakGroup& group : groups)
            table.addPeakGroup(&group);
        table.showAllGroups();
        QApplication::processEvents();
        auto t1 = bench::Clock::now();
        table.sortBy(6);
        QApplication::processEvents();
        table.sortBy(1);
        QApplication::processEvents();
        auto t2 = bench::Clock::now();
        // Rows with fewer good peaks than the median group are hidden
        std::vector<int> good;
        for (PeakGroup* g : table.getGroups())
            good.push_back(g->goodPeakCount);
        std::nth_element(good.begin(), good.begin() + good.size() / 2, good.end());
        table.showFiltersDialog();
        table.slider(QStringLiteral("GoodPeakCount"))->setMinBound(good[good.size() / 2]);
        QApplication::processEvents();
        auto t3 = bench::Clock::now();
        table.updateTable();
        QApplication::processEvents();
        auto t4 = bench::Clock::now();
        table.classifierChanged();
        QApplication::processEvents();
        auto t5 = bench::Clock::now();
        QTreeView* view = table.findChild<QTreeView*>();
        QScrollBar* bar = view->verticalScrollBar();
        bar->setValue(0);
        QApplication::processEvents();
        auto t6 = bench::Clock::now();
        for (int page = 0; page < 20; ++page) {
            bar->setValue(bar->value() + bar->pageStep());
            view->viewport()->repaint();
        }
        auto t7 = bench::Clock::now();
        insert.push_back(bench::seconds(t0, t1));
        sort.push_back(bench::seconds(t1, t2));
        filter.push_back(bench::seconds(t2, t3));
        refresh.push_back(bench::seconds(t3, t4));
        rescore.push_back(bench::seconds(t4, t5));
        scroll.push_back(1000 * bench::seconds(t6, t7) / 20);
        int hidden = 0;
        for (PeakGroup* g : table.getGroups())
            hidden += table.model()->isHidden(g);
        if (r == 0)
            std::cout << "rows " << table.model()->rowCount() << ", hidden by the filter " << hidden
                      << ", classifier runs " << table.classifyCount() << "\n";
    }
    std::cout << std::fixed << std::setprecision(3) << groupCount << " groups x " << sampleCount
              << " samples, median of " << repeat << " (s):"
              << "\n  insert  " << bench::median(insert) << "\n  sort    " << bench::median(sort) << "\n  filter  "
              << bench::median(filter) << "\n  refresh " << bench::median(refresh) << "\n  rescore " << bench::median(rescore)
              << "\n  scroll  " << bench::median(scroll) << " ms a page\n";
    return 0;
}
