#pragma once

// The chromatogram view: the EICs of the current m/z slice over the visible
// samples, with the peak groups found in them.

#include <QGraphicsView>

#include <string>
#include <vector>

#include "PeakGroup.h"
#include "mzSlice.h"

class Compound;
class EIC;
class MainWindow;

class EicWidget : public QGraphicsView {
    Q_OBJECT

public:
    explicit EicWidget(MainWindow* mw);
    ~EicWidget() override;

    MainWindow* getMainWindow() const { return mainwindow; }
    // The current slice
    mzSlice getMzSlice() const { return _slice; }
    // The selected group, or null
    PeakGroup* getSelectedGroup() const { return _selectedGroup; }
    const std::vector<EIC*>& getEICs() const { return eics; }
    std::vector<PeakGroup>& getPeakGroups() { return peakgroups; }

public slots:
    void setMzSlice(float mz);
    void setMzSlice(mzSlice slice);
    void setPPM(double ppm);
    void setSrmId(std::string srmId);
    void setPeakGroup(PeakGroup* group);
    void setCompound(Compound* c);
    void setSelectedGroup(PeakGroup* group);
    void recompute();
    void replot();
    void replot(PeakGroup* group);
    void replotForced();
    void resetZoom();
    void autoZoom(bool on);
    void showTicLine(bool on);
    void markGroupGood();
    void markGroupBad();
    void copyToClipboard();
    void addTicLine();

private:
    void cleanup();
    void addEICLines();

    MainWindow* mainwindow = nullptr;
    mzSlice _slice{0.0f, 0.01f, 0.0f, 0.01f};
    std::vector<EIC*> eics;          // owned
    std::vector<PeakGroup> peakgroups;
    PeakGroup* _selectedGroup = nullptr;
    bool _autoZoom = true;
    bool _showTicLine = false;
};
