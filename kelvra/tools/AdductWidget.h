#pragma once

// The adduct and isotope link dock: how the m/z of a peak relates to the
// other m/z values of its scan, drawn as a small network.

#include <QDockWidget>

#include <string>

class GraphWidget;
class MainWindow;
class Peak;
class Scan;
class mzLink;

class AdductWidget : public QDockWidget {
    Q_OBJECT

public:
    explicit AdductWidget(MainWindow* mw);

    GraphWidget* graphWidget = nullptr;

    Scan* currentScan() const { return scan_; }
    // A new link from centerMz to mz when the scan holds mz, else null
    mzLink* checkConnection(float centerMz, float mz, std::string note);

public slots:
    void setPeak(Peak* peak);

private:
    MainWindow* mainwindow_ = nullptr;
    Scan* scan_ = nullptr;
};
