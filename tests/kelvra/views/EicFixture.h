#pragma once

// A main window with real faahKO runs (or our own synthetic runs) loaded, and
// its chromatogram view shown offscreen at a fixed size.

#include <QAction>
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EicWidget.h"
#include "FileDispatch.h"
#include "MainWindow.h"
#include "MzXmlWriter.h"
#include "SyntheticRun.h"
#include "TestPaths.h"
#include "WorkbenchSettings.h"
#include "mzFileIO.h"
#include "mzSample.h"

namespace eictest {

// The faahKO feature at m/z 453.2 (apex near 42 minutes in every run)
inline mzSlice faahSlice()
{
    mzSlice slice(453.0f, 453.4f, 41.7f, 75.0f);
    slice.mz = 453.2f;
    return slice;
}

// A main window whose grouping settings are those of the tests
inline std::unique_ptr<MainWindow> emptyWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->settings->setValue(QStringLiteral("eic_smoothingWindow"), 5);
    window->settings->setValue(QStringLiteral("grouping_maxRtWindow"), 0.5);
    return window;
}

// Presses or releases the chromatogram toolbar's "Show TICs" button, as the user does
inline void setTicButton(MainWindow& window, bool on)
{
    for (QAction* action : window.findChildren<QAction*>())
        if (action->toolTip() == QLatin1String("Show TICs"))
            action->setChecked(on);
}

// Colours the samples and shows the window with its view at a fixed size. The
// TIC button, pressed at start, is released: the tests look at the EICs alone
inline std::unique_ptr<MainWindow> shown(std::unique_ptr<MainWindow> window)
{
    setTicButton(*window, false);
    window->setupSampleColors();
    window->resize(1200, 800);
    window->show();
    window->eicWidget->resize(900, 500);
    QApplication::processEvents();
    return window;
}

inline std::unique_ptr<MainWindow> windowWith(const std::vector<std::string>& faahRuns)
{
    auto window = emptyWindow();
    for (const std::string& run : faahRuns) {
        const QString path = QString::fromStdString(kelvratest::sharedFile("faahKO/" + run).string());
        mzSample* sample = mzFileIO(nullptr).loadSample(path);
        EXPECT_NE(sample, nullptr) << run;
        EXPECT_TRUE(window->addSample(sample)) << run;
    }
    return shown(std::move(window));
}

// Our own runs: the compounds (empty: the default ones) at the same m/z and rt in every run, over noise
inline std::unique_ptr<MainWindow> syntheticWindow(const QTemporaryDir& dir, int runs,
                                                   const std::vector<SyntheticCompound>& compounds = {})
{
    auto window = emptyWindow();
    for (int i = 0; i < runs; ++i) {
        SyntheticRunOptions options;
        options.seed = std::uint32_t(i + 1);
        options.compounds = compounds;
        options.rtEnd = 10.0;
        options.ms2Every = 0;
        const QString path = dir.filePath(QStringLiteral("run%1.mzXML").arg(i));
        EXPECT_TRUE(MzXmlWriter().write(generateSyntheticRun(options), orbel::corePath(path)));
        EXPECT_TRUE(window->addSample(mzFileIO(nullptr).loadSample(path)));
    }
    return shown(std::move(window));
}

}  // namespace eictest
