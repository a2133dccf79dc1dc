/*
 * Shows the chromatograms of one m/z slice for the visible samples and lets the user select, zoom,
 * integrate and mark peak groups. A slice setter stores the slice, recompute() pulls the EICs and
 * groups their peaks, and replot() empties the scene and draws it again from that data. Dragging
 * changes only the rt window in `_slice`, because the EICs are pulled over the samples' whole
 * range. The view owns its EICs, TICs and group copies; markers, traces and `_selectedGroup` point
 * into them, so a rebuild also clears the scene and the selection.
 */
#include "EicWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDebug>
#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QTimerEvent>
#include <QUrl>
#include <QUrlQuery>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>

#include "Aligner.h"
#include "Axes.h"
#include "CompoundWindow.h"
#include "EicPull.h"
#include "Classifier.h"
#include "Compound.h"
#include "Database.h"
#include "EIC.h"
#include "EicLine.h"
#include "EicPoint.h"
#include "EicViewLogic.h"
#include "WindowHub.h"
#include "MzGrid.h"
#include "Note.h"
#include "PeakRegion.h"
#include "Scan.h"
#include "SpectraWidget.h"
#include "BarPlot.h"
#include "BoxPlot.h"
#include "IsotopePlot.h"
#include "WorkbenchSettings.h"
#include "UserNote.h"  // plain data of the notes service
#include "mzSample.h"
#include "mzUtils.h"

namespace {

// A pen of a solid brush with round caps and joins
QPen roundPen(const QColor& color, qreal width, Qt::PenStyle style = Qt::SolidLine)
{
    return QPen(QBrush(color), width, style, Qt::RoundCap, Qt::RoundJoin);
}

// A trace or peak without a sample counts as visible, so it is not lost from the drawing.
bool isVisibleSample(const mzSample* sample)
{
    return !sample || sample->isSelected;
}

using groupplots::sampleColor;

}  // namespace

EicWidget::EicWidget(WindowHub* mw) : QGraphicsView(mw), mainwindow(mw)
{
    setObjectName(QStringLiteral("EicWidget"));
    auto* scene = new QGraphicsScene(this);
    // Each redraw deletes and adds nearly all items, so the scene goes without an index that would
    // have to be kept up to date; the price is that item lookups walk the whole list.
    scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    setScene(scene);
    setDragMode(QGraphicsView::RubberBandDrag);
    setCacheMode(QGraphicsView::CacheBackground);
    setMinimumSize(1, 1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(scene, &QGraphicsScene::selectionChanged, this, &EicWidget::selectionChangedAction);
}

// cleanup() takes the reusable items out of the scene, which is why they have to be deleted by
// hand here. It also keeps the TICs while their display is on, so the rest of them are freed at
// the end.
EicWidget::~EicWidget()
{
    if (_timerId)
        killTimer(_timerId);
    cleanup();
    clearPlot();
    delete _focusLine;
    delete _statusText;
    delete _barplot;
    delete _boxplot;
    delete _isotopeplot;
    for (EIC* tic : tics)
        delete tic;
    tics.clear();
}

// ---------------------------------------------------------------- data

bool EicWidget::ownsGroup(const PeakGroup* group) const
{
    // Ownership is decided by address alone and the pointer is not followed, so a group that no
    // longer exists may be passed. Children of the view's groups do not count as owned.
    if (group == &_integratedGroup)
        return true;
    for (const PeakGroup& copy : _groupCopies)
        if (&copy == group)
            return true;
    if (peakgroups.empty())
        return false;
    // std::less gives a defined order even for pointers into unrelated memory, which the plain <
    // operator does not promise.
    const std::less<const PeakGroup*> before;
    return !before(group, peakgroups.data()) && before(group, peakgroups.data() + peakgroups.size());
}

// Callers keep the returned address, so it has to stay valid while further copies are added. The
// copy lives until pruneCopies finds it neither selected, nor being shown, nor named by its
// caller.
PeakGroup* EicWidget::adoptCopy(const PeakGroup& group)
{
    _groupCopies.push_back(group);
    PeakGroup& copy = _groupCopies.back();
    // The owner's parent may go at any time: the copy stands alone
    copy.parent = nullptr;
    detachForeignEics(copy);
    return &copy;
}

// Run this only after the scene has been cleared: markers hold pointers to the copies that are
// dropped here.
void EicWidget::pruneCopies(const PeakGroup* keep)
{
    _groupCopies.remove_if([&](const PeakGroup& copy) {
        return &copy != keep && &copy != _selectedGroup && &copy != _groupBeingShown;
    });
}

// Only EICs of the present set may stay linked, since any others can be deleted by their owner
// without notice. The pointers are compared but not followed, and the children are treated the
// same way.
void EicWidget::detachForeignEics(PeakGroup& group) const
{
    for (Peak& peak : group.peaks)
        if (peak.eic && std::find(eics.begin(), eics.end(), peak.eic) == eics.end())
            peak.eic = nullptr;
    for (PeakGroup& child : group.children)
        detachForeignEics(child);
}

// Frees the data of the present slice and everything drawn from it. The group copies themselves
// survive, because setPeakGroup goes on using its copy while the slice is being rebuilt around it.
void EicWidget::cleanup()
{
    // The groups the view keeps across a rebuild lose their EICs with it
    _integratedGroup.detachEICs();
    for (PeakGroup& copy : _groupCopies)
        copy.detachEICs();
    // The selection may point into `peakgroups`, so it is dropped before that list is cleared.
    _selectedGroup = nullptr;
    for (EIC* eic : eics)
        delete eic;
    eics.clear();
    peakgroups.clear();
    // Scores and baselines belonged to the groups and EICs just removed, so the next redraw has to
    // compute them again.
    _scoresValid = false;
    _baselinesValid = false;
    // TICs depend on the samples and not on the slice. While they are shown they are kept, and
    // addTicLine checks whether they still match the visible samples.
    if (!_showTicLine) {
        for (EIC* tic : tics)
            delete tic;
        tics.clear();
    }
    clearPlot();
}

// Call it only after cleanup(), as recompute() does: the assignment to `eics` overwrites the
// pointers without deleting what they point to.
void EicWidget::loadEICs()
{
    if (!mainwindow)
        return;
    std::vector<mzSample*> samples = mainwindow->getVisibleSamples();
    double smoothing = 0, amuQ1 = 0, amuQ3 = 0;
    if (QSettings* settings = mainwindow->settings) {
        smoothing = orbel::settingDouble(*settings, QStringLiteral("eic_smoothingWindow"));
        amuQ1 = orbel::settingDouble(*settings, QStringLiteral("amuQ1"));
        amuQ3 = orbel::settingDouble(*settings, QStringLiteral("amuQ3"));
    }
    // EICs always span the whole rt range of the visible samples, whatever is shown
    mzSlice full = _slice;
    const mzSlice bounds = visibleSamplesBounds();
    // Only the copy gets the full range. `_slice` keeps the shown window, so zooming later needs a
    // redraw but no new pull.
    full.rtmin = bounds.rtmin;
    full.rtmax = bounds.rtmax;
    eics = pullEICs(&full, samples, 1, int(smoothing), float(amuQ1), float(amuQ3));
    ++_recomputeCount;
    groupPeaks();
    for (PeakGroup& group : peakgroups) {
        if (_slice.compound)
            group.compound = _slice.compound;
        if (!_slice.srmId.empty())
            group.srmId = _slice.srmId;
    }
}

void EicWidget::groupPeaks()
{
    std::cerr << "EicWidget::groupPeaks() " << std::endl;
    double smoothing = 0, maxRtWindow = 0;
    if (mainwindow && mainwindow->settings) {
        smoothing = orbel::settingDouble(*mainwindow->settings, QStringLiteral("eic_smoothingWindow"));
        maxRtWindow = orbel::settingDouble(*mainwindow->settings, QStringLiteral("grouping_maxRtWindow"));
    }
    // Replacing the list ends the life of each group in it, so no pointer into the old list may be
    // used after this call.
    peakgroups = EIC::groupPeaks(eics, int(smoothing), float(maxRtWindow));
    _scoresValid = false;
    EIC::removeLowRankGroups(peakgroups, 50);
}

mzSlice EicWidget::eicBounds() const
{
    return eicview::eicBounds(eics);
}

mzSlice EicWidget::visibleSamplesBounds()
{
    if (!mainwindow)
        return mzSlice(0, 0, 0, 0);
    return eicview::samplesBounds(mainwindow->getVisibleSamples());
}

// When there is nothing to plot the previous bounds stay, and the mapping functions go on using
// them.
void EicWidget::findPlotBounds()
{
    eicview::PlotBounds bounds;
    if (!eicview::findPlotBounds(eics, _slice.rtmin, _slice.rtmax, bounds))
        return;
    _minX = bounds.minX;
    _maxX = bounds.maxX;
    _minY = bounds.minY;
    _maxY = bounds.maxY;
    std::cerr << "EicWidget::findPlotBounds()" << _slice.rtmin << " " << _slice.rtmax << " " << _minY << " "
              << _maxY << std::endl;
}

// The mapping is built anew for each conversion, so a change to the scene rectangle or to the y
// bounds takes effect at once; addTicLine relies on this.
eicview::PlotMapping EicWidget::mapping() const
{
    const QRectF rect = scene()->sceneRect();
    return {{_minX, _maxX, _minY, _maxY}, rect.width(), rect.height()};
}

float EicWidget::rtToX(float rt) const
{
    return mapping().rtToX(rt);
}

float EicWidget::xToRt(float x) const
{
    return mapping().xToRt(x);
}

float EicWidget::intensityToY(float intensity) const
{
    return mapping().intensityToY(intensity);
}

float EicWidget::yToIntensity(float y) const
{
    return mapping().yToIntensity(y);
}

// ---------------------------------------------------------------- slice setters

void EicWidget::setMzSlice(mzSlice slice)
{
    // When m/z range, transition id and compound are unchanged, only the rt window can differ. The
    // EICs already cover the full rt range, so a redraw is enough and the costly pull is skipped.
    qDebug() << "EicWidget::setmzSlice()";
    if (slice.mzmin == _slice.mzmin && slice.mzmax == _slice.mzmax && slice.srmId == _slice.srmId &&
        slice.compound == _slice.compound) {
        _slice = slice;
        replot(nullptr);
        return;
    }
    _slice = slice;
    // For a compound with both masses, mzmin and mzmax carry the precursor and the product instead
    // of the two ends of a window. With a precursor of 200 and a product of 100, mzmin is the
    // larger one.
    if (slice.compound && slice.compound->precursorMz != 0 && slice.compound->productMz != 0) {
        _slice.mzmin = slice.compound->precursorMz;
        _slice.mzmax = slice.compound->productMz;
        _slice.mz = slice.compound->precursorMz;
    }
    recompute();
    replot(nullptr);
}

void EicWidget::setMzSlice(float mz)
{
    std::cerr.precision(8);
    std::cerr << "EicWidget::setMzSlice()" << mz << std::endl;
    const double ppm = mainwindow ? mainwindow->userPPM : 0.0;
    // The tolerance is relative to the mass: m/z 200 at 10 ppm gives 199.998 to 200.002. The slice
    // is a new one, so compound and transition id of the previous slice are not carried over,
    // while the rt window is.
    mzSlice slice(float(mz - mz * ppm / 1e6), float(mz + mz * ppm / 1e6), _slice.rtmin, _slice.rtmax);
    slice.rt = slice.rtmin + (slice.rtmax - slice.rtmin) * 0.5f;
    slice.mz = mz;
    slice.ionCount = 0;
    setMzSlice(slice);
}

void EicWidget::setPPM(double ppm)
{
    mzSlice slice = _slice;
    // A slice without a centre mass takes the middle of its range, so the new tolerance is laid
    // around the same place. Compound and transition id stay, since the slice starts as a copy.
    if (slice.mz <= 0)
        slice.mz = slice.mzmin + (slice.mzmax - slice.mzmin) * 0.5f;
    slice.mzmin = float(slice.mz - slice.mz * ppm / 1e6);
    slice.mzmax = float(slice.mz + slice.mz * ppm / 1e6);
    setMzSlice(slice);
}

void EicWidget::setMzRtWindow(float mzmin, float mzmax, float rtmin, float rtmax)
{
    qDebug() << "EicWidget::setMzRtWindow()";
    mzSlice slice(mzmin, mzmax, rtmin, rtmax);
    slice.mz = mzmin + (mzmax - mzmin) * 0.5f;
    slice.rt = rtmin + (rtmax - rtmin) * 0.5f;
    slice.ionCount = 0;
    setMzSlice(slice);
}

eicview::RtWindow EicWidget::rtWindow() const
{
    return {_slice.rtmin, _slice.rtmax};
}

// Only stores the window; the caller has to redraw for it to show.
void EicWidget::applyRtWindow(eicview::RtWindow window)
{
    _slice.rtmin = window.rtmin;
    _slice.rtmax = window.rtmax;
}

// Like applyRtWindow this only stores the window. Nothing is pulled or drawn until the next
// replot, and the ends are taken as they come, without a clamp.
void EicWidget::setRtWindow(float rtmin, float rtmax)
{
    _slice.rtmin = rtmin;
    _slice.rtmax = rtmax;
}

void EicWidget::setSrmId(std::string srmId)
{
    qDebug() << "EicWidget::setSrmId" << QString::fromStdString(srmId);
    // The compound goes first, because loadEICs would otherwise put it on the groups of the new
    // transition.
    _slice.compound = nullptr;
    _slice.srmId = std::move(srmId);
    // The pull has to come before the zoom reset, which takes its range from the first of the new
    // EICs.
    recompute();
    resetZoom();
    replot();
}

void EicWidget::setCompound(Compound* c)
{
    qDebug() << "EicWidget::setCompound()";
    if (!c || !mainwindow || mainwindow->samples.empty())
        return;
    const std::vector<mzSample*> visible = mainwindow->getVisibleSamples();
    if (visible.empty())
        return;
    // An ionization mode of 0 leaves the charge to the data: the polarity of the first scan of the
    // first visible sample is used, or 0 when that sample has no scans.
    int charge = mainwindow->ionizationMode;
    if (charge == 0)
        charge = visible.front()->scans.empty() ? 0 : visible.front()->scans.front()->polarity;
    // The compound's window of a compound pass (on grid data the compound's
    // own and neighbouring grid values, where its signal lies), over the
    // shown rt range or, zooming, 2 minutes either side of its expected rt
    mzSlice slice = compoundWindow(*c, {float(mainwindow->userPPM), charge, _autoZoom, 2.0f, _slice.rtmin, _slice.rtmax, mzGridStep(visible)});
    slice.mz = slice.mzmin + (slice.mzmax - slice.mzmin) * 0.5f;
    slice.rt = slice.rtmin + (slice.rtmax - slice.rtmin) * 0.5f;
    setMzSlice(slice);
    for (PeakGroup& group : peakgroups)
        group.compound = c;
    // This comes after the redraw inside setMzSlice, which empties the scene. The line is drawn at
    // the expected rt, and the most intense group within 2 minutes of it becomes the selection.
    if (c->expectedRt > 0) {
        setFocusLine(c->expectedRt);
        selectGroupNearRt(c->expectedRt);
    }
}

// Rebuilds the view around a group. The slice is first set from its transition or compound, then
// the rt window and the exact m/z range of the group are applied, and the EICs are pulled again if
// that range differs.
void EicWidget::setPeakGroup(PeakGroup* group)
{
    if (!group)
        return;
    // Work on a copy of our own: the group may belong to a table, a worker or
    // our own list, any of which can change while the slice is rebuilt.
    const PeakGroup* zoomTo = group->parent ? group->parent : group;
    // The parent's range is read now, because adoptCopy cuts the link to the parent and a rebuild
    // may free it.
    const float zoomMinRt = zoomTo->minRt, zoomMaxRt = zoomTo->maxRt;
    PeakGroup* g = group;
    // A group that is already one of the copies is used as it is; without this test each zoom step
    // on the same selection would add one more copy.
    if (group == &_integratedGroup || std::none_of(_groupCopies.begin(), _groupCopies.end(),
                                                   [&](const PeakGroup& copy) { return &copy == group; }))
        g = adoptCopy(*group);
    // The redraws of the slice setters below must not drop it
    const PeakGroup* outer = _groupBeingShown;
    _groupBeingShown = g;

    // These fields are set before the setters run, so setMzSlice compares against the group's own
    // compound and transition and can skip a pull when the m/z range also matches.
    _slice.mz = g->meanMz;
    _slice.compound = g->compound;
    _slice.srmId = g->srmId;
    if (!g->srmId.empty())
        setSrmId(g->srmId);
    else if (g->compound)
        setCompound(g->compound);

    // A view that holds no chromatogram yet (nothing shown since the samples were
    // loaded) has no range of its own: the one its chromatograms are about to span,
    // that of the visible samples, stands in, or the window would close to nothing.
    const mzSlice bounds = eics.empty() ? visibleSamplesBounds() : eicBounds();
    applyRtWindow(eicview::groupWindow(rtWindow(), zoomMinRt, zoomMaxRt, _zoomFactor, _autoZoom, bounds));
    // The setters above replace the mass and the m/z range with values of their own, so the
    // group's values are put back here.
    _slice.mz = g->meanMz;
    if (g->minMz != _slice.mzmin || g->maxMz != _slice.mzmax) {
        _slice.mzmin = g->minMz;
        _slice.mzmax = g->maxMz;
        recompute();
    }
    for (PeakGroup& other : peakgroups) {
        if (g->compound)
            other.compound = g->compound;
        if (!_slice.srmId.empty())
            other.srmId = _slice.srmId;
    }
    replot(g);
    // replot draws markers only for the groups in `peakgroups`. The copy is not among them, so its
    // markers are added separately, after the scene has been rebuilt.
    addPeakPositions(g);
    _groupBeingShown = outer;
}

// Makes a group the selection and refreshes the side plots that are switched on. While the view is
// frozen, or for a null group, the previous selection stays: passing null does not deselect, only
// cleanup() and recompute() do that.
void EicWidget::setSelectedGroup(PeakGroup* group)
{
    if (_frozen) {
        qDebug() << "frozen:";
        return;
    }
    if (!group)
        return;
    if (!ownsGroup(group)) {
        // A group of another owner is copied in: the view never points into other lists
        group = adoptCopy(*group);
    }
    if (_showBarPlot)
        addBarPlot(group);
    if (_showIsotopePlot)
        addIsotopicPlot(group);
    if (_showBoxPlot)
        addBoxPlot(group);
    _selectedGroup = group;
}

void EicWidget::selectGroupNearRt(float rt)
{
    const int best = eicview::groupNearRt(peakgroups, rt);
    if (best >= 0)
        setSelectedGroup(&peakgroups[std::size_t(best)]);
}

void EicWidget::addPeakGroup(PeakGroup& group)
{
    // Appending may move the list: a selection into it is taken over by index
    std::ptrdiff_t selected = -1;
    const PeakGroup* data = peakgroups.data();
    const std::less<const PeakGroup*> before;
    if (_selectedGroup && !peakgroups.empty() && !before(_selectedGroup, data) &&
        before(_selectedGroup, data + peakgroups.size()))
        selected = _selectedGroup - peakgroups.data();
    // The new group gets no markers here; they appear with the next redraw.
    peakgroups.push_back(group);
    _scoresValid = false;
    if (selected >= 0)
        _selectedGroup = &peakgroups[std::size_t(selected)];
    if (peakgroups.data() != data) {
        // The list moved: markers of its groups would point at the old place
        for (QGraphicsItem* item : scene()->items()) {
            auto* marker = qgraphicsitem_cast<EicPoint*>(item);
            // After a move the old group addresses are only compared by ownsGroup, not read.
            // Markers of the copies and of the integrated group pass the test and stay.
            if (marker && !ownsGroup(marker->group)) {
                scene()->removeItem(marker);
                delete marker;
            }
        }
    }
}

// Leaves the scene empty and without a selection, so the caller has to follow it with a replot.
void EicWidget::recompute()
{
    cleanup();
    loadEICs();
    _selectedGroup = nullptr;
}

void EicWidget::replotForced()
{
    if (!isVisible())
        return;
    recompute();
    replot();
}

void EicWidget::align()
{
    if (peakgroups.empty())
        return;
    std::vector<PeakGroup*> groups;
    // A group with fewer than two good peaks has nothing to be aligned between samples. The
    // collected pointers lead into `peakgroups` and are valid only until recompute() clears that
    // list.
    for (PeakGroup& group : peakgroups)
        if (group.goodPeakCount > 1)
            groups.push_back(&group);
    Aligner aligner;
    aligner.doAlignment(groups);
    recompute();
    replot();
}

void EicWidget::saveRetentionTime()
{
    if (!_selectedGroup || !_selectedGroup->compound)
        return;
    // The click is a viewport position, which can be mapped directly because clearPlot keeps the
    // scene the size of the viewport. EicPoint comes here when a compound is linked, so the press
    // must have been recorded by then.
    const float rt = xToRt(float(_lastClickPos.x()));
    _selectedGroup->compound->expectedRt = rt;
    DB.setExpectedRetentionTime(_selectedGroup->compound, rt, QStringLiteral("user_method"));
}

// ---------------------------------------------------------------- drawing

void EicWidget::replot()
{
    if (isVisible())
        replot(_selectedGroup);
}

// Draws the whole view again from the present EICs and groups without pulling anything. With no
// EICs, or a window whose ends are both 0 or less, it returns before the old drawing is cleared.
void EicWidget::replot(PeakGroup* group)
{
    if (eics.empty() || (_slice.rtmin <= 0 && _slice.rtmax <= 0))
        return;
    findPlotBounds();
    setEicColors();
    std::cerr << "EicWidget::replot() "
              << " mz: " << _slice.mzmin << "-" << _slice.mzmax << " rt: " << _slice.rtmin << "-" << _slice.rtmax
              << std::endl;
    // Clearing comes before pruning, since the markers in the scene point to the copies that
    // pruning frees. It also sets the scene rectangle that the coordinates below depend on.
    clearPlot();
    pruneCopies(group);
    if (mainwindow && mainwindow->clsf) {
        // Scores change only with the groups or the model: a redraw of the
        // same groups by the same model keeps them
        const Classifier* model = mainwindow->clsf.get();
        if (!_scoresValid || _scoredBy != model || _scoredVersion != model->modelVersion()) {
            for (PeakGroup& g : peakgroups) {
                model->classify(&g);
                g.updateQuality();
            }
            _scoredBy = model;
            _scoredVersion = model->modelVersion();
            _scoresValid = true;
            ++_scoringCount;
        }
    }
    // The selection has to be set here, after the scene was cleared, because it adds the side
    // plots, and before the title and the traces, which both read it.
    setSelectedGroup(group);
    setTitle();
    addEICLines(_showSpline);
    for (PeakGroup& g : peakgroups)
        addPeakPositions(&g);
    // The expected rt replaces the remembered focus position, which is otherwise kept from one
    // redraw to the next.
    if (group && group->compound && group->compound->expectedRt > 0)
        _focusLineRt = group->compound->expectedRt;
    if (_showBaseline)
        addBaseLine();
    if (_showTicLine)
        addTicLine();
    if (_focusLineRt > 0)
        setFocusLine(_focusLineRt);
    if (_showNotes)
        drawNotes(_slice.mzmin, _slice.mzmax);
    addAxes();
    if (mainwindow)
        mainwindow->addToHistory(_slice);
    scene()->update();
}

// The colours are copied at each redraw, so a changed sample colour shows without a new pull. An
// EIC without a sample gets a fixed dark red.
void EicWidget::setEicColors()
{
    for (EIC* eic : eics) {
        if (eic->sample) {
            std::copy(eic->sample->color, eic->sample->color + 4, eic->color);
        } else {
            eic->color[0] = 0.6f;
            eic->color[1] = 0.1f;
            eic->color[2] = 0.1f;
            eic->color[3] = 0;
        }
    }
}

// The side plots, the focus line and the status note are reused between redraws. They have to
// leave the scene first, because QGraphicsScene::clear() deletes whatever is still in it.
void EicWidget::clearPlot()
{
    QGraphicsScene* s = scene();
    if (_isotopeplot && _isotopeplot->scene()) {
        _isotopeplot->clear();
        _isotopeplot->scene()->removeItem(_isotopeplot);
    }
    if (_barplot && _barplot->scene()) {
        _barplot->clear();
        _barplot->scene()->removeItem(_barplot);
    }
    if (_boxplot && _boxplot->scene()) {
        _boxplot->clear();
        _boxplot->scene()->removeItem(_boxplot);
    }
    if (_focusLine && _focusLine->scene())
        _focusLine->scene()->removeItem(_focusLine);
    if (_statusText && _statusText->scene())
        _statusText->scene()->removeItem(_statusText);
    // From here on pointers to markers, traces, axes, notes and the title are invalid; the view
    // keeps none of them as members.
    s->clear();
    // The scene is the viewport, from its origin: the axes, traces and labels
    // are placed from (0, 0) and to the full width and height
    s->setSceneRect(0, 0, viewport()->width(), viewport()->height());
}

// Smooth edges cost the painter about three times as much per trace: past this
// many traces a redraw draws them plain, so that a view of many samples stays
// responsive.
constexpr std::size_t smoothTraceLimit = 8;

// Draws one filled trace for each visible EIC that has signal. The stacking follows the selected
// group's peaks when there is a selection, and otherwise the order of the EICs themselves.
void EicWidget::addEICLines(bool showSpline)
{
    setRenderHint(QPainter::Antialiasing, eics.size() <= smoothTraceLimit);
    std::vector<Peak> ranked;
    if (_selectedGroup) {
        ranked = _selectedGroup->peaks;
        std::stable_sort(ranked.begin(), ranked.end(), Peak::compIntensity);
    } else {
        // This reorders `eics` itself. Items with equal z stack in the order they are added, so
        // the sort decides what lies on top; it also changes which EIC comes first for eicBounds
        // and the index written by eicsText.
        std::stable_sort(eics.begin(), eics.end(), EIC::compMaxIntensity);
    }
    for (EIC* eic : eics) {
        if (eic->size() == 0 || !isVisibleSample(eic->sample) || eic->maxIntensity <= 0)
            continue;
        auto* line = new EicLine(nullptr, scene());
        int z = 0;
        // The trace takes the rank of its sample's first peak in the sorted copy. A sample without
        // a peak in the group keeps 0, the same as the first rank.
        for (std::size_t i = 0; i < ranked.size(); ++i) {
            if (ranked[i].sample == eic->sample) {
                z = int(i);
                break;
            }
        }
        // The spline is used only when it has one value per point; otherwise the raw intensities
        // are drawn, as indexing a shorter spline would read past its end.
        const bool spline = showSpline && eic->spline.size() == eic->size();
        for (std::size_t i = 0; i < eic->size(); ++i) {
            // Points outside the window are left out, because rtToX would map them to 0 and the
            // trace would run back to the left edge.
            if (eic->rt[i] < _slice.rtmin || eic->rt[i] > _slice.rtmax)
                continue;
            const float v = spline ? eic->spline[i] : eic->intensity[i];
            line->line << QPointF(rtToX(eic->rt[i]), intensityToY(v));
        }
        // Half-transparent fills keep the traces underneath visible where peaks overlap.
        QColor c = QColor::fromRgbF(eic->color[0], eic->color[1], eic->color[2], 0.5f);
        const QColor darker = c.darker(200);
        line->setZValue(z);
        line->fillPath = true;
        line->eic = eic;
        line->brush = QBrush(c, Qt::SolidPattern);
        line->pen = roundPen(darker, 2);
        line->color = darker;
    }
}

void EicWidget::addPeakPositions(PeakGroup* group)
{
    if (!_showPeaks || !group)
        return;
    const bool selected = group == _selectedGroup;
    // The peaks are sorted in place, before any marker takes the address of one. The order is the
    // one addEICLines uses for its ranks, so a marker gets the z value of its sample's trace and,
    // being added later, lies above it.
    if (selected)
        std::stable_sort(group->peaks.begin(), group->peaks.end(), Peak::compIntensity);
    for (std::size_t i = 0; i < group->peaks.size(); ++i) {
        Peak& peak = group->peaks[i];
        if (!isVisibleSample(peak.sample))
            continue;
        const bool inWindow = peak.rt >= _slice.rtmin && peak.rt <= _slice.rtmax;
        if (!inWindow && _slice.rtmin != 0 && _slice.rtmax != 0)
            continue;
        const QColor color = peak.sample ? sampleColor(peak.sample) : QColor(Qt::black);
        auto* point = new EicPoint(rtToX(peak.rt), intensityToY(peak.peakIntensity), &peak, mainwindow);
        if (selected)
            point->setZValue(double(i));
        point->color = color;
        point->pen = roundPen(color, 1);
        point->brush = QBrush(color, Qt::NoBrush);
        // The marker stores both pointers without owning them. They stay usable because the scene
        // is cleared whenever the groups are rebuilt.
        point->group = group;
        scene()->addItem(point);
    }
}

void EicWidget::addBaseLine()
{
    int smoothing = 0, quantile = 0;
    if (mainwindow && mainwindow->settings) {
        smoothing = orbel::settingInt(*mainwindow->settings, QStringLiteral("baseline_smoothing"));
        quantile = orbel::settingInt(*mainwindow->settings, QStringLiteral("baseline_quantile"));
    }
    // Baselines depend on the EICs and the two settings alone
    const bool recompute = !_baselinesValid || smoothing != _baselineSmoothing || quantile != _baselineQuantile;
    if (recompute) {
        for (EIC* eic : eics)
            eic->computeBaseline(smoothing, quantile);
        _baselinesValid = true;
        _baselineSmoothing = smoothing;
        _baselineQuantile = quantile;
        ++_baselineCount;
    }
    for (EIC* eic : eics) {
        if (eic->size() == 0)
            continue;
        auto* line = new EicLine(nullptr, scene());
        double sum = 0;
        // The second bound covers a baseline that is shorter than the trace.
        for (std::size_t i = 0; i < eic->size() && i < eic->baseline.size(); ++i) {
            if (eic->rt[i] < _slice.rtmin || eic->rt[i] > _slice.rtmax)
                continue;
            line->line << QPointF(rtToX(eic->rt[i]), intensityToY(eic->baseline[i]));
            sum += eic->baseline[i];
        }
        if (sum != 0) {
            const QColor c = QColor::fromRgbF(eic->color[0], eic->color[1], eic->color[2], 0.9f);
            line->pen = roundPen(c, 3);
            line->brush = QBrush(Qt::NoBrush);
            line->eic = eic;
            line->color = c;
        }
    }
}

// Draws each sample's total ion current as a dotted line over the EICs, scaled to its own maximum.
// The TICs belong to the view and are fetched again only when the list of visible samples or its
// order changes.
void EicWidget::addTicLine()
{
    if (!mainwindow)
        return;
    const std::vector<mzSample*> samples = mainwindow->getVisibleSamples();
    // The traces are kept while the same samples are visible
    const bool sameSamples = tics.size() == samples.size() &&
                             std::equal(tics.begin(), tics.end(), samples.begin(),
                                        [](const EIC* tic, const mzSample* sample) { return tic->sample == sample; });
    if (!sameSamples) {
        for (EIC* tic : tics)
            delete tic;
        tics.clear();
        for (mzSample* sample : samples)
            if (EIC* tic = sample->getTIC(0, 0, 1))
                tics.push_back(tic);
    }
    // The y bounds are replaced for each TIC and put back afterwards. On the scale of the EICs a
    // TIC is usually far above maxY, and intensityToY would map such points to 0, a flat line
    // along the top.
    const float keepMinY = _minY, keepMaxY = _maxY;
    for (EIC* tic : tics) {
        if (tic->size() == 0 || !isVisibleSample(tic->sample))
            continue;
        auto* line = new EicLine(nullptr, scene());
        _maxY = tic->maxIntensity;
        _minY = 0;
        for (std::size_t i = 0; i < tic->size(); ++i)
            if (tic->rt[i] >= _slice.rtmin && tic->rt[i] <= _slice.rtmax)
                line->line << QPointF(rtToX(tic->rt[i]), intensityToY(tic->intensity[i]));
        const QColor c = tic->sample ? sampleColor(tic->sample) : QColor(Qt::black);
        line->pen = roundPen(c, 3, Qt::DotLine);
        line->brush = QBrush(c, Qt::NoBrush);
        line->eic = tic;
        line->color = c;
    }
    _minY = keepMinY;
    _maxY = keepMaxY;
}

// One line item is reused for all positions, and the rt is remembered so that the next redraw can
// place it again. An rt outside the window puts the line on the left edge, since rtToX gives 0
// there.
void EicWidget::setFocusLine(float rt)
{
    _focusLineRt = rt;
    if (!_focusLine)
        _focusLine = new QGraphicsLineItem();
    if (_focusLine->scene() != scene())
        scene()->addItem(_focusLine);
    _focusLine->setPen(roundPen(Qt::red, 2, Qt::DashLine));
    const float x = rtToX(rt);
    _focusLine->setLine(x, 0, x, height());
}

// Only remembers the position; the line itself is drawn by the next redraw. The spectrum window,
// if visible, is given the scan of the most intense peak with 5 m/z on either side, and the first
// of equally intense peaks wins.
void EicWidget::addFocusLine(PeakGroup* group)
{
    if (!group)
        return;
    if (group->compound && group->compound->expectedRt > 0)
        _focusLineRt = group->compound->expectedRt;
    if (group->peaks.empty())
        return;
    const Peak* best = &group->peaks.front();
    for (const Peak& peak : group->peaks)
        if (peak.peakIntensity > best->peakIntensity)
            best = &peak;
    Scan* scan = best->sample ? best->sample->getScan(best->scan) : nullptr;
    if (mainwindow && mainwindow->spectraWidget && mainwindow->spectraWidget->isVisible())
        mainwindow->spectraWidget->setScan(scan, best->peakMz - 5, best->peakMz + 5);
}

// Draws the fitted shape of each peak, scaled by its intensity. The EICs of the peaks are read
// here, so they must still exist.
void EicWidget::addFitLine(PeakGroup* group)
{
    if (!group)
        return;
    for (Peak& peak : group->peaks) {
        if (!peak.eic)
            return;
        const std::vector<PeakPoint> points = peak.eic->getPeakPoints(peak);
        double sum = 0;
        for (const PeakPoint& p : points)
            sum += p.y;
        if (points.empty() || sum == 0)
            return;
        auto* line = new EicLine(nullptr, scene());
        for (int j = 0; j < 50; ++j) {
            // The 50 steps start at rtmin and stop one step before rtmax: a peak from 5 to 6 is
            // sampled from 5 to 5.98.
            const double x = double(j) / 50.0 * (peak.rtmax - peak.rtmin) + peak.rtmin;
            double y = mzUtils::pertPDF(x, peak.rtmin, peak.rt, peak.rtmax) * peak.peakIntensity / 3;
            if (y < 0.001)
                y = 0;
            std::cerr << x << " " << y << std::endl;
            line->line << QPointF(rtToX(float(x)), intensityToY(float(y)));
        }
        line->pen = QPen(Qt::black, 0);
        line->brush = QBrush(Qt::NoBrush);
    }
}

void EicWidget::showPeakArea(Peak* peak)
{
    // A peak may carry an EIC from before a rebuild. Looking the pointer up in `eics` shows
    // whether it still exists without reading through it.
    if (!peak || !peak->eic || std::find(eics.begin(), eics.end(), peak->eic) == eics.end())
        return;
    const std::vector<PeakPoint> points = peak->eic->getPeakPoints(*peak);
    if (points.empty())
        return;
    // The line stays in the scene until the next redraw. EicLine closes it down to the scene
    // bottom when it is painted, so the result outlines the area and not just the top of the peak.
    auto* line = new EicLine(nullptr, scene());
    for (const PeakPoint& p : points)
        line->line << QPointF(rtToX(float(p.x)), intensityToY(float(p.y)));
    line->pen = QPen(Qt::black, 3);
    line->brush = QBrush(Qt::NoBrush);
}

void EicWidget::setTitle()
{
    const QRectF rect = scene()->sceneRect();
    // The font takes 3 percent of the scene height, kept between 14 and 20 pixels: a height of 600
    // gives 18, and 400 gives 12, which is raised to 14.
    int pixels = int(0.03 * rect.height());
    if (pixels <= 13)
        pixels = 14;
    else if (pixels > 20)
        pixels = 20;
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(pixels);

    QString name;
    // The name comes from the selected group, then the compound, then the transition id. Without
    // any of them the title shows only the m/z range.
    if (_selectedGroup)
        name = QString::fromStdString(_selectedGroup->getName());
    else if (_slice.compound)
        name = QString::fromStdString(_slice.compound->name);
    else if (!_slice.srmId.empty())
        name = QString::fromStdString(_slice.srmId);
    const QLocale c = QLocale::c();
    // Names come from libraries and files: shown as text, not markup
    const QString text = tr("<b>%1</b> m/z: %2-%3")
                             .arg(name.toHtmlEscaped(), c.toString(_slice.mzmin, 'f', 4),
                                  c.toString(_slice.mzmax, 'f', 4));
    auto* title = scene()->addText(QString(), font);
    title->setHtml(text);
    const int w = int(title->boundingRect().width());
    // Centred, but never starting left of the view: a title wider than a
    // narrow view keeps its start, the name, in sight
    title->setPos(std::max(0, int(0.5 * rect.width()) - w / 2), 5);
}

void EicWidget::addAxes()
{
    auto* x = new Axes(0, _minX, _maxX, 10);
    auto* y = new Axes(1, _minY, _maxY, 10);
    y->offset = 20;
    y->tickLinesFlag = true;
    // Above the traces, so that the tick labels read on the peaks' fills
    x->setZValue(998);
    y->setZValue(999);
    scene()->addItem(x);
    scene()->addItem(y);
}

void EicWidget::drawNotes(float mzmin, float mzmax)
{
    // The list can hold notes only when there is a main window, which is why `mainwindow` is used
    // without a check after the early return.
    const QList<UserNote*> notes = mainwindow ? mainwindow->shownNotes(mzmin, mzmax) : QList<UserNote*>();
    if (notes.isEmpty())
        return;
    const QRectF rect = scene()->sceneRect();
    const QString url = mainwindow->settings && mainwindow->settings->contains(QStringLiteral("notes_server_url"))
                            ? mainwindow->settings->value(QStringLiteral("notes_server_url")).toString()
                            : QString();
    for (UserNote* userNote : notes) {
        // A note outside the plotted range maps to 0 and is therefore shown 10 pixels from the
        // left or top edge instead of being hidden.
        float x = std::max(10.0f, rtToX(userNote->rt));
        float y = std::max(10.0f, intensityToY(userNote->intensity));
        if (y > rect.height())
            y = float(rect.height() - 10);
        if (x > rect.width())
            x = float(rect.width() - 10);
        auto* note = new Note(userNote, nullptr);
        if (!url.isEmpty())
            note->setRemoteLink(userNote, url);
        note->style = 3;
        scene()->addItem(note);
        note->setPos(x, y);
    }
}

void EicWidget::addBarPlot(PeakGroup* group)
{
    if (!group)
        return;
    const QRectF rect = scene()->sceneRect();
    if (!_barplot)
        _barplot = new BarPlot(nullptr, nullptr);
    if (_barplot->scene() != scene())
        scene()->addItem(_barplot);
    _barplot->mainwindow = mainwindow;
    _barplot->setPeakGroup(group);
    // The width is read after the group is set, so a size that changes with the group is taken
    // into account. The right edge ends at 95 percent of the scene: a plot 200 wide in a scene of
    // 1000 starts at 750.
    const double b = _barplot->boundingRect().width();
    _barplot->setPos(int(0.95 * rect.width() - int(b)), int(0.1 * rect.height()));
    _barplot->setZValue(1000);
    // The dashed line marks the parent's median rt. Copies made by adoptCopy have no parent, so it
    // is drawn only for groups that kept theirs.
    if (group->parent && group->parent->medianRt() != 0) {
        const float r = group->parent->medianRt();
        auto* line = new QGraphicsLineItem(rtToX(r), intensityToY(_minY), rtToX(r), intensityToY(_maxY));
        line->setPen(roundPen(Qt::blue, 2, Qt::DashLine));
        scene()->addItem(line);
    }
}

void EicWidget::addBoxPlot(PeakGroup* group)
{
    if (!group)
        return;
    const QRectF rect = scene()->sceneRect();
    if (!_boxplot)
        _boxplot = new BoxPlot(nullptr, nullptr);
    if (_boxplot->scene() != scene())
        scene()->addItem(_boxplot);
    _boxplot->mainwindow = mainwindow;
    _boxplot->setPeakGroup(group);
    _boxplot->setPos(0.2 * rect.width(), 0.1 * rect.height());
    _boxplot->setZValue(1000);
}

void EicWidget::addIsotopicPlot(PeakGroup* group)
{
    if (!group)
        return;
    const QRectF rect = scene()->sceneRect();
    if (!_isotopeplot)
        _isotopeplot = new IsotopePlot(nullptr, scene());
    if (_isotopeplot->scene() != scene())
        scene()->addItem(_isotopeplot);
    // The plot is hidden first and shown again only for a group with children, so the isotopes of
    // the previous group do not stay on screen.
    _isotopeplot->hide();
    if (group->children.empty() || !mainwindow || mainwindow->getVisibleSamples().empty())
        return;
    _isotopeplot->setPos(0.1 * rect.width(), 0.1 * rect.height());
    _isotopeplot->setZValue(1000);
    _isotopeplot->setMainWindow(mainwindow);
    _isotopeplot->setPeakGroup(group);
    _isotopeplot->show();
}

// The note is created once and reused. A redraw takes it out of the scene and does not put it
// back, so the text is gone until the next call.
void EicWidget::setStatusText(QString text)
{
    if (!_statusText) {
        _statusText = new Note(text, nullptr, nullptr);
        _statusText->expanded = true;
        _statusText->setFlag(QGraphicsItem::ItemIsSelectable, false);
        _statusText->setFlag(QGraphicsItem::ItemIsFocusable, false);
        _statusText->setFlag(QGraphicsItem::ItemIsMovable, false);
        _statusText->setZValue(2000);
    }
    if (_statusText->scene() != scene())
        scene()->addItem(_statusText);
    _statusText->setHtml(text);
    _statusText->expandSteps = 10;
    // The box is measured after the text is set, since it is placed by its lower right corner, 5
    // pixels from the edges.
    const QRectF rect = scene()->sceneRect();
    const QRectF box = _statusText->boundingRect();
    _statusText->setPos(float(rect.width() - box.width() - 5), float(rect.height() - box.height() - 5));
}

// ---------------------------------------------------------------- interaction

void EicWidget::mousePressEvent(QMouseEvent* event)
{
    // The position is stored before the base class delivers the press to the items. A marker's
    // menu runs inside that call, and linking a compound from it reads this position through
    // saveRetentionTime.
    _lastClickPos = event->position();
    QGraphicsView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        _mouseStartPos = event->position();
}

void EicWidget::mouseReleaseEvent(QMouseEvent* event)
{
    QGraphicsView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    _mouseEndPos = event->position();
    const double x0 = std::min(_mouseStartPos.x(), _mouseEndPos.x());
    const double x1 = std::max(_mouseStartPos.x(), _mouseEndPos.x());
    // Shift has to be the only modifier for an integration; together with Ctrl, for example, the
    // drag zooms as usual.
    switch (eicview::dragAction(_mouseStartPos.x(), _mouseEndPos.x(), event->modifiers() == Qt::ShiftModifier)) {
    case eicview::DragAction::Click:
        // A click needs nothing more, because the item under the pointer already handled the
        // press.
        return;
    case eicview::DragAction::Integrate: {
        const float rtmin = xToRt(float(x0)), rtmax = xToRt(float(x1));
        _mouseStartPos = _mouseEndPos;
        integrateRegion(rtmin, rtmax);
        return;
    }
    case eicview::DragAction::ZoomIn:
        // The zoom changes only the rt window, so the replot below is enough. A selected group
        // inside the dragged range is kept in the middle.
        applyRtWindow(eicview::zoomInWindow(xToRt(float(x0)), xToRt(float(x1)), _selectedGroup));
        break;
    case eicview::DragAction::ZoomOut:
        applyRtWindow(eicview::zoomOutWindow(rtWindow(), eicBounds()));
        break;
    }
    _mouseStartPos = _mouseEndPos;
    replot(_selectedGroup);
}

void EicWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    QGraphicsView::mouseDoubleClickEvent(event);
    if (!mainwindow)
        return;
    const float rt = xToRt(float(event->position().x()));
    // Looks through the scans of all visible samples for the one closest in rt; with equal
    // distances the first one found stays.
    Scan* nearest = nullptr;
    float distance = std::numeric_limits<float>::max();
    for (mzSample* sample : mainwindow->getVisibleSamples()) {
        for (Scan* scan : sample->scans) {
            const float d = std::fabs(scan->rt - rt);
            if (d < distance) {
                distance = d;
                nearest = scan;
            }
        }
    }
    if (!nearest)
        return;
    setFocusLine(nearest->rt);
    if (mainwindow->spectraWidget)
        mainwindow->spectraWidget->setScan(nearest);
}

// Selects the group under the pointer while the mouse moves. When no group is close enough the
// previous selection stays, and a frozen view does not follow the pointer.
void EicWidget::mouseMoveEvent(QMouseEvent* event)
{
    QGraphicsView::mouseMoveEvent(event);
    if (_frozen)
        return;
    const float rt = xToRt(float(event->position().x()));
    const float intensity = yToIntensity(float(event->position().y()));
    const int best = eicview::groupUnderPointer(peakgroups, rt, intensity);
    if (best >= 0)
        setSelectedGroup(&peakgroups[std::size_t(best)]);
}

void EicWidget::wheelEvent(QWheelEvent* event)
{
    // A selected bar plot takes the wheel too: it scales itself
    if (_barplot && _barplot->scene() == scene() && _barplot->isSelected())
        QGraphicsView::wheelEvent(event);
    const bool up = event->angleDelta().y() > 0;
    // With a selection the wheel changes the padding around the group; without one it scales the
    // rt window directly, within the range of the visible samples.
    if (_selectedGroup) {
        zoom(eicview::wheelZoomFactor(_zoomFactor, up));
    } else {
        applyRtWindow(eicview::wheelWindow(rtWindow(), up, visibleSamplesBounds()));
        replot(nullptr);
    }
    event->accept();
}

// The factor is stored even without a selection and is used when a group is shown next. It moves
// the window only while autoZoom is on, because groupWindow ignores it otherwise.
void EicWidget::zoom(float factor)
{
    _zoomFactor = eicview::clampZoomFactor(factor);
    if (_selectedGroup) {
        setPeakGroup(_selectedGroup);
        replot(_selectedGroup);
    }
}

// Goes back to the full range of the first EIC, or of the visible samples while nothing has been
// pulled. The selection is kept, since replot(nullptr) does not clear it.
void EicWidget::resetZoom()
{
    const bool hasSamples = mainwindow && !mainwindow->samples.empty();
    applyRtWindow(eicview::resetWindow(eics, hasSamples, visibleSamplesBounds()));
    std::cerr << "EicWidget::resetZoom() " << _slice.rtmin << " " << _slice.rtmax << std::endl;
    replot(nullptr);
}

void EicWidget::keyPressEvent(QKeyEvent* event)
{
    QGraphicsView::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Plus:
        // A smaller factor means less padding, so plus brings the group closer: a factor of 1 pads
        // 2 minutes on each side, and 0.9 pads 1.8. zoom() applies the limits.
        zoom(_zoomFactor * 0.9f);
        break;
    case Qt::Key_Minus:
        zoom(_zoomFactor * 1.1f);
        break;
    case Qt::Key_0:
        resetZoom();
        break;
    case Qt::Key_B:
        markGroupBad();
        break;
    case Qt::Key_C:
        copyToClipboard();
        break;
    case Qt::Key_G:
        markGroupGood();
        break;
    case Qt::Key_Up:
        if (mainwindow)
            emit mainwindow->previousCompoundWanted();
        break;
    case Qt::Key_Down:
        if (mainwindow)
            emit mainwindow->nextCompoundWanted();
        break;
    case Qt::Key_F5:
        replotForced();
        break;
    case Qt::Key_Left:
        if (mainwindow && mainwindow->spectraWidget)
            mainwindow->spectraWidget->showLastScan();
        break;
    case Qt::Key_Right:
        if (mainwindow && mainwindow->spectraWidget)
            mainwindow->spectraWidget->showNextScan();
        break;
    default:
        break;
    }
    event->accept();
}

void EicWidget::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    // Redrawn from the event loop, once per burst of resizes: a resize can
    // arrive inside a handler of this view's own items (a dock that grows
    // while a note marker is being selected), and a redraw there would free
    // the item whose handler is running
    if (_resizeReplotQueued)
        return;
    _resizeReplotQueued = true;
    QTimer::singleShot(0, this, [this] {
        // The flag is cleared before the redraw, so a resize that arrives during it can queue
        // another one. With `this` as the timer's context, the call is dropped if the view is
        // deleted first.
        _resizeReplotQueued = false;
        replot(nullptr);
    });
}

void EicWidget::contextMenuEvent(QContextMenuEvent* event)
{
    event->ignore();
    QMenu menu;
    QAction* options = menu.addAction(tr("Peak Grouping Options"));
    connect(options, &QAction::triggered, this, [this] {
        if (mainwindow)
            emit mainwindow->peakDetectionOptionsWanted();
    });
    connect(menu.addAction(tr("Add a Note")), &QAction::triggered, this, qOverload<>(&EicWidget::addNote));
    connect(menu.addAction(tr("Recalculate EICs")), &QAction::triggered, this, &EicWidget::replotForced);
    connect(menu.addAction(tr("Copy EIC(s) to Clipboard")), &QAction::triggered, this, &EicWidget::eicToClipboard);

    QMenu* sub = menu.addMenu(tr("Options"));
    // Each entry pairs its text with the present state and the setter of one flag; a further
    // switch needs only one more row here.
    const struct {
        const char* text;
        bool on;
        void (EicWidget::*slot)(bool);
    } toggles[] = {
        {"Show Peaks", _showPeaks, &EicWidget::showPeaks},
        {"Show Spline", _showSpline, &EicWidget::showSpline},
        {"Show Baseline", _showBaseline, &EicWidget::showBaseLine},
        {"Show TIC", _showTicLine, &EicWidget::showTicLine},
        {"Show Bar Plot", _showBarPlot, &EicWidget::showBarPlot},
        {"Show Isotope Plot", _showIsotopePlot, &EicWidget::showIsotopePlot},
        {"Show Box Plot", _showBoxPlot, &EicWidget::showBoxPlot},
    };
    for (const auto& toggle : toggles) {
        QAction* action = sub->addAction(tr(toggle.text));
        action->setCheckable(true);
        action->setChecked(toggle.on);
        const auto slot = toggle.slot;
        // Connected after setChecked, so that setting the initial state does not run the setter
        // and a redraw. The setters only store their flag, hence the replot here.
        connect(action, &QAction::toggled, this, [this, slot](bool on) {
            (this->*slot)(on);
            replot();
        });
    }
    menu.exec(event->globalPos());
    scene()->update();
}

void EicWidget::freezeView(bool freeze)
{
    if (freeze) {
        _frozen = true;
        // 100 ticks of 50 ms freeze the selection for about 5 seconds. Freezing again stops the
        // running timer and starts the count from the beginning.
        _freezeTime = 100;
        if (_timerId)
            killTimer(_timerId);
        _timerId = startTimer(50);
        return;
    }
    _frozen = false;
    _freezeTime = 0;
    if (_timerId)
        killTimer(_timerId);
    _timerId = 0;
}

void EicWidget::timerEvent(QTimerEvent* event)
{
    // Timers other than the freeze timer go to the base class, which may have its own.
    if (event->timerId() != _timerId) {
        QGraphicsView::timerEvent(event);
        return;
    }
    --_freezeTime;
    if (_freezeTime <= 0) {
        killTimer(_timerId);
        _frozen = false;
        _freezeTime = 0;
        _timerId = 0;
    }
}

// Integrates an rt range in each EIC into `_integratedGroup`, outlines the resulting areas, and
// makes the group the selection, copies it and bookmarks it. The group is reused, so each
// integration replaces the one before.
void EicWidget::integrateRegion(float rtmin, float rtmax)
{
    qDebug() << "Integrating area from " << rtmin << " to " << rtmax;
    ::integrateRegion(eics, rtmin, rtmax, _slice, _integratedGroup);
    // The peaks follow the EICs' order; an EIC without points in the range has none
    auto peak = _integratedGroup.peaks.begin();
    for (std::size_t i = 0; i < eics.size(); ++i) {
        qDebug() << "EIC.." << i;
        // The iterator waits on its peak until the matching EIC comes up. With EICs A, B and C and
        // peaks for A and C only, it stays on C's peak while B is passed over.
        if (peak == _integratedGroup.peaks.end() || peak->eic != eics[i])
            continue;
        qDebug() << "details" << peak->pos << peak->minpos << peak->maxpos;
        qDebug() << "show" << i;
        showPeakArea(&*peak);
        ++peak;
    }
    // The selection comes before the copy, because copyToClipboard works on the selected group.
    setSelectedGroup(&_integratedGroup);
    scene()->update();
    // A range that gave no peak integrated nothing: there is nothing to copy
    // or keep (a Shift-click between two scans, a range past the traces)
    if (_integratedGroup.peaks.empty())
        return;
    copyToClipboard();
    if (mainwindow)
        mainwindow->bookmarkPeakGroup();
}

void EicWidget::eicToClipboard()
{
    if (eics.empty())
        return;
    // Only the points inside the shown rt window are copied, so what is exported follows the zoom.
    QApplication::clipboard()->setText(eicview::eicsText(eics, _slice.rtmin, _slice.rtmax));
}

void EicWidget::print(QPaintDevice* printer)
{
    QPainter painter;
    // begin() fails when the device cannot be opened; nothing is drawn then, and only a warning is
    // logged.
    if (!printer || !painter.begin(printer)) {
        qWarning() << "failed to open file, is it writable?";
        return;
    }
    render(&painter, QRectF(), QRect(), Qt::KeepAspectRatio);
    painter.end();
}

void EicWidget::addNote()
{
    // The note goes to the last press in the view, and the empty text makes the overload below ask
    // for it.
    addNote(xToRt(float(_lastClickPos.x())), yToIntensity(float(_lastClickPos.y())), QString());
}

void EicWidget::addNote(Peak* p)
{
    if (p)
        addNote(p->rt, p->peakIntensity, QString());
}

void EicWidget::addNote(float x, float y, QString text)
{
    if (text.isEmpty()) {
        bool ok = false;
        text = QInputDialog::getText(this, tr("Add Note"), tr("Note:"), QLineEdit::Normal,
                                     QStringLiteral("Your note"), &ok);
        // Cancelling the dialog ends here. Confirming an empty text goes on, but nothing is sent
        // to the server.
        if (!ok)
            return;
    }
    const QString server = mainwindow && mainwindow->settings
                               ? mainwindow->settings->value(QStringLiteral("notes_server_url")).toString()
                               : QString();
    if (!text.isEmpty() && !server.isEmpty()) {
        const QLocale c = QLocale::c();
        QUrl url(server);
        // The query starts from the one already in the configured address, so parameters set there
        // are kept when setQuery replaces it.
        QUrlQuery query(url);
        query.addQueryItem(QStringLiteral("action"), QStringLiteral("addnote"));
        if (const Compound* compound = _slice.compound) {
            if (!compound->name.empty())
                query.addQueryItem(QStringLiteral("compound_name"), QString::fromStdString(compound->name));
            if (!compound->id.empty())
                query.addQueryItem(QStringLiteral("compound_id"), QString::fromStdString(compound->id));
        }
        if (!_slice.srmId.empty())
            query.addQueryItem(QStringLiteral("srm_id"), QString::fromStdString(_slice.srmId));
        // Numbers are written in the C locale, so the server receives a decimal point whatever the
        // language of the desktop. The mass sent is the middle of the slice's range.
        query.addQueryItem(QStringLiteral("mz"),
                           c.toString(_slice.mzmin + (_slice.mzmax - _slice.mzmin) * 0.5f, 'f', 6));
        query.addQueryItem(QStringLiteral("mzmin"), c.toString(_slice.mzmin, 'f', 6));
        query.addQueryItem(QStringLiteral("mzmax"), c.toString(_slice.mzmax, 'f', 6));
        query.addQueryItem(QStringLiteral("rt"), c.toString(x, 'f', 6));
        query.addQueryItem(QStringLiteral("intensity"), c.toString(y, 'f', 2));
        query.addQueryItem(QStringLiteral("title"), text);
        url.setQuery(query);
        openWebLink(url.toString(QUrl::FullyEncoded));
    }
    drawNotes(_slice.mzmin, _slice.mzmax);
}

void EicWidget::updateNote(Note*) {}

void EicWidget::selectionChangedAction()
{
    const QList<QGraphicsItem*> selected = scene()->selectedItems();
    if (selected.isEmpty())
        return;
    QGraphicsItem* first = selected.first();
    // A note of the notes service carries its id; its icon may be what was picked
    if (first->type() != QGraphicsPixmapItem::Type && first->type() != Note::Type)
        return;
    if (mainwindow)
        emit mainwindow->noteChosen(first->data(0).toInt());
}

// The spectrum is shown from 5 m/z below the slice to 5 above it.
void EicWidget::showScan(Scan* scan)
{
    if (scan && mainwindow && mainwindow->spectraWidget)
        mainwindow->spectraWidget->setScan(scan, _slice.mzmin - 5, _slice.mzmax + 5);
}

// ---------------------------------------------------------------- flags and group actions

void EicWidget::showSpline(bool on) { _showSpline = on; }
// These setters only store a flag that the next redraw reads; the caller has to start that redraw,
// as the context menu does.
void EicWidget::showPeaks(bool on) { _showPeaks = on; }
void EicWidget::showTicLine(bool on) { _showTicLine = on; }
void EicWidget::showBaseLine(bool on) { _showBaseline = on; }
void EicWidget::showNotes(bool on) { _showNotes = on; }
void EicWidget::showIsotopePlot(bool on) { _showIsotopePlot = on; }
void EicWidget::showBarPlot(bool on) { _showBarPlot = on; }
void EicWidget::showBoxPlot(bool on) { _showBoxPlot = on; }
// The flag decides whether setPeakGroup moves the rt window to the group, and it is also passed on
// to the compound's window in setCompound.
void EicWidget::autoZoom(bool on) { _autoZoom = on; }

void EicWidget::markGroupGood()
{
    if (mainwindow && _selectedGroup)
        mainwindow->markGroup(_selectedGroup, 'g');
}

void EicWidget::markGroupBad()
{
    if (mainwindow && _selectedGroup)
        mainwindow->markGroup(_selectedGroup, 'b');
}

void EicWidget::copyToClipboard()
{
    // A group without peaks is not copied, so the clipboard keeps what it held.
    if (mainwindow && _selectedGroup && !_selectedGroup->peaks.empty())
        mainwindow->setClipboardToGroup(_selectedGroup);
}
