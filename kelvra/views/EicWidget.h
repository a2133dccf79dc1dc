#pragma once

// The chromatogram view: the EICs of the current m/z slice over the visible
// samples, with the peak groups found in them, their markers, baselines,
// notes, and the interaction that zooms, selects and integrates.

#include <QGraphicsView>
#include <QPointF>
#include <QString>

#include <deque>
#include <list>
#include <string>
#include <vector>

#include "EicViewLogic.h"
#include "PeakGroup.h"
#include "mzSlice.h"

class Compound;
class EIC;
class WindowHub;
class BarPlot;
class BoxPlot;
class IsotopePlot;
class Note;
class Peak;
class QGraphicsLineItem;
class QPaintDevice;
class Scan;

class EicWidget : public QGraphicsView {
    Q_OBJECT

public:
    explicit EicWidget(WindowHub* mw);
    ~EicWidget() override;

    WindowHub* getMainWindow() const { return mainwindow; }
    // The current slice
    mzSlice getMzSlice() const { return _slice; }
    // The selected group, or null
    PeakGroup* getSelectedGroup() const { return _selectedGroup; }
    const std::vector<EIC*>& getEICs() const { return eics; }
    std::vector<PeakGroup>& getPeakGroups() { return peakgroups; }
    float zoomFactor() const { return _zoomFactor; }
    float focusLineRt() const { return _focusLineRt; }
    bool isFrozen() const { return _frozen; }
    QGraphicsLineItem* focusLine() const { return _focusLine; }
    Note* statusNote() const { return _statusText; }
    // The group plots, made on first use and reused across redraws (null before)
    BarPlot* barPlot() const { return _barplot; }
    BoxPlot* boxPlot() const { return _boxplot; }
    IsotopePlot* isotopePlot() const { return _isotopeplot; }
    const PeakGroup& integratedGroup() const { return _integratedGroup; }
    // The plot bounds that the last redraw used
    QRectF plotBounds() const { return QRectF(_minX, _minY, _maxX - _minX, _maxY - _minY); }
    // Extractions since the view was made (each recompute counts once)
    int recomputeCount() const { return _recomputeCount; }
    // How often redraws scored the groups and computed the baselines: both are
    // kept until the EICs, the model or the baseline settings change
    int scoringCount() const { return _scoringCount; }
    int baselineCount() const { return _baselineCount; }

    // Data to scene coordinates and back (values outside the bounds map to 0)
    float rtToX(float rt) const;
    float xToRt(float x) const;
    float intensityToY(float intensity) const;
    float yToIntensity(float y) const;

    mzSlice eicBounds() const;
    mzSlice visibleSamplesBounds();
    void findPlotBounds();
    void showScan(Scan* scan);

public slots:
    void setMzSlice(float mz);
    void setMzSlice(mzSlice slice);
    void setPPM(double ppm);
    void setMzRtWindow(float mzmin, float mzmax, float rtmin, float rtmax);
    void setRtWindow(float rtmin, float rtmax);
    void setSrmId(std::string srmId);
    void setPeakGroup(PeakGroup* group);
    void setCompound(Compound* c);
    void setSelectedGroup(PeakGroup* group);
    void selectGroupNearRt(float rt);
    void addPeakGroup(PeakGroup& group);
    void recompute();
    void replotForced();
    void align();
    void saveRetentionTime();

    void replot();
    void replot(PeakGroup* group);
    void addEICLines(bool showSpline);
    void addBaseLine();
    void addTicLine();
    void setFocusLine(float rt);
    void addFocusLine(PeakGroup* group);
    void addBarPlot(PeakGroup* group);
    void addBoxPlot(PeakGroup* group);
    void addIsotopicPlot(PeakGroup* group);
    void addFitLine(PeakGroup* group);
    void showPeakArea(Peak* peak);
    void setStatusText(QString text);

    void resetZoom();
    void zoom(float factor);
    void integrateRegion(float rtmin, float rtmax);
    void print(QPaintDevice* printer);
    void addNote();
    void addNote(Peak* p);
    void addNote(float x, float y, QString text);
    void updateNote(Note* note);
    void eicToClipboard();
    void copyToClipboard();
    void markGroupGood();
    void markGroupBad();
    void selectionChangedAction();
    void freezeView(bool freeze);
    void showSpline(bool on);
    void showPeaks(bool on);
    void showTicLine(bool on);
    void showBaseLine(bool on);
    void showNotes(bool on);
    void showIsotopePlot(bool on);
    void showBarPlot(bool on);
    void showBoxPlot(bool on);
    void autoZoom(bool on);

protected:
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void cleanup();
    void loadEICs();
    void groupPeaks();
    void setEicColors();
    void clearPlot();
    void addPeakPositions(PeakGroup* group);
    void setTitle();
    void addAxes();
    void drawNotes(float mzmin, float mzmax);
    // The data-to-scene mapping of the current plot bounds and scene
    eicview::PlotMapping mapping() const;
    eicview::RtWindow rtWindow() const;
    void applyRtWindow(eicview::RtWindow window);
    // True for groups the view owns: its own list, the integrated group and its copies
    bool ownsGroup(const PeakGroup* group) const;
    // A copy of another owner's group, kept until a redraw no longer shows it
    PeakGroup* adoptCopy(const PeakGroup& group);
    // Drops the copies that neither `keep` nor the selection points at
    void pruneCopies(const PeakGroup* keep);
    // Peaks whose EIC is not one of the view's EICs lose their EIC pointer
    void detachForeignEics(PeakGroup& group) const;

    mzSlice _slice{0.0f, 0.01f, 0.0f, 0.01f};
    float _focusLineRt = 0;
    std::vector<EIC*> eics;  // owned
    std::deque<EIC*> tics;   // owned
    float _minX = 0, _minY = 0, _maxX = 0, _maxY = 0;
    float _zoomFactor = 0.5f;
    QPointF _lastClickPos;
    QPointF _mouseStartPos;
    QPointF _mouseEndPos;
    Note* _statusText = nullptr;  // owned
    BarPlot* _barplot = nullptr;          // owned
    BoxPlot* _boxplot = nullptr;          // owned
    IsotopePlot* _isotopeplot = nullptr;  // owned
    bool _showSpline = false;
    bool _showBaseline = false;
    bool _showTicLine = false;
    bool _showNotes = true;
    bool _showPeaks = true;
    bool _autoZoom = true;
    bool _showIsotopePlot = true;
    bool _showBarPlot = true;
    bool _showBoxPlot = false;
    bool _frozen = false;
    bool _resizeReplotQueued = false;  // a redraw after a resize waits for the event loop
    int _freezeTime = 0;
    int _timerId = 0;
    std::vector<PeakGroup> peakgroups;
    PeakGroup* _selectedGroup = nullptr;  // into peakgroups, _integratedGroup or _groupCopies
    PeakGroup _integratedGroup;
    // The view's own copies of groups handed in from elsewhere (a table, the
    // gallery, a worker): other owners' lists change under the view. A list,
    // so that markers and the selection keep their addresses while others go.
    std::list<PeakGroup> _groupCopies;
    const PeakGroup* _groupBeingShown = nullptr;  // the copy setPeakGroup works on, never pruned
    WindowHub* mainwindow = nullptr;
    QGraphicsLineItem* _focusLine = nullptr;  // owned
    int _recomputeCount = 0;
    // Scores of peakgroups: valid while the same model (and its version) scored them
    const void* _scoredBy = nullptr;
    unsigned _scoredVersion = 0;
    bool _scoresValid = false;
    int _scoringCount = 0;
    // Baselines of eics: valid for the settings they were computed with
    bool _baselinesValid = false;
    int _baselineSmoothing = 0;
    int _baselineQuantile = 0;
    int _baselineCount = 0;
};
