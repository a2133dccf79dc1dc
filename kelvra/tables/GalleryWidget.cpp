/*
 * Builds a grid of small chromatogram tiles and fills each one when it scrolls into view. The
 * addEicPlots overloads turn their input into pending tiles, and replot() places them through
 * drawMap(), which ends by calling loadVisibleTiles(); scrolling calls that again. A pool job
 * extracts the chromatograms, reduces them to plain points and posts these to the GUI thread,
 * where deliver() finds the tile by id. The tiles, their states and generation_ are touched on the
 * GUI thread alone, so they need no lock.
 */
#include "GalleryWidget.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSettings>
#include <QWheelEvent>

#include <algorithm>
#include <iostream>
#include <memory>

#include "EicPull.h"
#include "Compound.h"
#include "EIC.h"
#include "EicWidget.h"
#include "WindowHub.h"
#include "PeakGroup.h"
#include "WorkbenchSettings.h"
#include "mzMassCalculator.h"
#include "mzSample.h"

// Lets compounds and slices travel in a QVariant: a tile's data(0) holds one of them as the target
// of a click.
Q_DECLARE_METATYPE(Compound*)
Q_DECLARE_METATYPE(mzSlice)

// What an extraction hands back to the GUI thread: the traces of one tile,
// strongest first, with their colours and the title of the last one
struct GalleryWidget::Traces {
    // Parallel to colors: the trace at an index is painted in the colour at the same index.
    std::vector<std::vector<QPointF>> series;
    std::vector<QColor> colors;
    QString title;
};

namespace {

// Hands the drawable traces of the chromatograms to the sink: those with a
// maximum above 0, strongest first; the chromatograms are left to the caller
template <typename Sink>
void collectTraces(std::vector<EIC*> eics, Sink&& sink)
{
    // Sorts the by-value copy, so the caller's order stays. A null counts as 0 and ends up behind
    // the drawable traces, and equals keep their order.
    std::stable_sort(eics.begin(), eics.end(), [](const EIC* a, const EIC* b) {
        return (a ? a->maxIntensity : 0) > (b ? b->maxIntensity : 0);
    });
    for (const EIC* eic : eics) {
        if (!eic || eic->maxIntensity == 0)
            continue;
        std::vector<QPointF> points;
        // The two arrays may differ in length; the shorter one bounds the index into both.
        const std::size_t n = std::min(eic->rt.size(), eic->intensity.size());
        points.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            points.emplace_back(eic->rt[i], eic->intensity[i]);
        QColor color = Qt::black;
        if (eic->sample)
            color = QColor::fromRgbF(eic->sample->color[0], eic->sample->color[1], eic->sample->color[2], 1.0f);
        // Each trace passes its own title, and a sink that overwrites the last one ends up with
        // that of the weakest trace.
        const QString title = QObject::tr("mz: %1-%2").arg(double(eic->mzmin), 0, 'g', 6).arg(double(eic->mzmax), 0, 'g', 6);
        sink(std::move(points), color, title);
    }
}

}  // namespace

// Local coordinates from the tile's top left corner. The scene indexes items by this rectangle, so
// width and height change through setSize(), which announces it first.
QRectF GalleryTile::boundingRect() const
{
    return QRectF(0, 0, width, height);
}

// Frame and title are drawn in every state; the traces and marks follow only when the points give
// a usable scale.
void GalleryTile::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (width <= 0 || height <= 0)
        return;
    painter->setPen(QPen(QColor(200, 200, 200)));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(boundingRect());
    const QFontMetricsF metrics(painter->font());
    const double titleHeight = metrics.height();
    painter->setPen(Qt::black);
    painter->drawText(QRectF(2, 0, width - 4, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      state == Ready ? title : title + QObject::tr(" (loading)"));
    // What the title leaves, less a margin of 2: a 300 x 200 tile with a title 15 high gets a plot
    // of 296 x 183.
    const QRectF plot(2, titleHeight, width - 4, height - titleHeight - 2);
    if (plot.width() <= 0 || plot.height() <= 0)
        return;

    // One scale for every trace of the tile
    double rtMin = 0, rtMax = 0, top = 0;
    // The rt range has to start from a real point, since starting at 0 would stretch the axis back
    // to 0. The intensity axis does start at 0, the baseline.
    bool first = true;
    for (const auto& points : series)
        for (const QPointF& p : points) {
            if (first) {
                rtMin = rtMax = p.x();
                first = false;
            }
            rtMin = std::min(rtMin, p.x());
            rtMax = std::max(rtMax, p.x());
            top = std::max(top, p.y());
        }
    // Guards the divisions in toTile: no points, a single rt or no positive intensity gives no
    // scale.
    if (first || rtMax <= rtMin || top <= 0)
        return;
    // Flips y so that intensity grows upwards. In an rt range of 4 to 8, a point at rt 5 with half
    // the top intensity lands a quarter of the way across at mid height. The cap at top matters
    // for marks, which take no part in the scale and may be higher than the traces.
    auto toTile = [&](QPointF p) {
        return QPointF(plot.left() + (p.x() - rtMin) / (rtMax - rtMin) * plot.width(),
                       plot.bottom() - std::min(p.y(), top) / top * plot.height());
    };
    for (std::size_t s = 0; s < series.size(); ++s) {
        if (series[s].empty())
            continue;
        // The outline starts and ends on the baseline, so the fill reaches down to it instead of
        // cutting straight from the first point to the last.
        QPainterPath path(QPointF(toTile(series[s].front()).x(), plot.bottom()));
        for (const QPointF& p : series[s])
            path.lineTo(toTile(p));
        path.lineTo(QPointF(toTile(series[s].back()).x(), plot.bottom()));
        path.closeSubpath();
        QColor fill = s < colors.size() ? colors[s] : QColor(Qt::black);
        QColor line = fill;
        fill.setAlphaF(0.5);
        // A pen of width 0 is cosmetic: it stays one pixel wide however the view is scaled.
        painter->setPen(QPen(line, 0));
        painter->setBrush(fill);
        painter->drawPath(path);
    }
    painter->setPen(QPen(Qt::black, 0));
    painter->setBrush(Qt::red);
    for (const QPointF& mark : marks)
        painter->drawEllipse(toTile(mark), 2.5, 2.5);
}

// The cast picks the base constructor that takes a parent; a bare nullptr would fit the one taking
// a scene as well.
GalleryWidget::GalleryWidget(WindowHub* mw) : QGraphicsView(static_cast<QWidget*>(nullptr)), mainwindow_(mw)
{
    setObjectName(QStringLiteral("Gallery"));
    setScene(new QGraphicsScene(this));
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Two tiles at a time: each extraction already spreads over the samples
    loader_.setMaxThreadCount(2);
}

// The jobs hold this and post to it, so the pool has to run dry before any member goes.
GalleryWidget::~GalleryWidget()
{
    stopLoading();
}

void GalleryWidget::stopLoading()
{
    // Raised before the wait, so that a result posted by a job that is still finishing is already
    // stale when it arrives.
    ++generation_;
    loader_.clear();
    loader_.waitForDone();
    // Their results are dropped: the tiles wait to be extracted again
    for (QGraphicsItem* item : plotItems) {
        auto* tile = static_cast<GalleryTile*>(item);
        // Without this step the tile would stay Loading for good, as loadVisibleTiles() picks up
        // Pending ones only.
        if (tile->state == GalleryTile::Loading)
            tile->state = GalleryTile::Pending;
    }
}

// Blocks the calling GUI thread. It loops because delivering an empty result removes a tile, and
// the new layout may bring further pending tiles into view.
void GalleryWidget::waitForTiles()
{
    while (pendingTiles() > 0) {
        loadVisibleTiles();
        loader_.waitForDone();
        // Results arrive as queued calls, which would otherwise wait for the event loop. Only this
        // view's calls are run here, not its input or paint events.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        // Tiles out of view wait for a scroll: nothing more comes by itself
        bool loading = false;
        for (QGraphicsItem* item : plotItems)
            loading = loading || static_cast<GalleryTile*>(item)->state == GalleryTile::Loading;
        // Without this exit, pending tiles out of view would keep the loop running forever.
        if (!loading)
            break;
    }
}

int GalleryWidget::pendingTiles() const
{
    int count = 0;
    for (QGraphicsItem* item : plotItems)
        count += static_cast<GalleryTile*>(item)->state != GalleryTile::Ready;
    return count;
}

// Makes and registers a tile without placing it; the caller runs replot() after its last one. The
// scene owns the tile, plotItems only points to it.
GalleryTile* GalleryWidget::tileOfSlice(const mzSlice& slice, const QString& title)
{
    if (!mainwindow_ || mainwindow_->getVisibleSamples().empty())
        return nullptr;
    auto* tile = new GalleryTile;
    tile->width = float(plotWidth);
    tile->height = float(plotHeight);
    tile->slice = slice;
    tile->title = title;
    tile->state = GalleryTile::Pending;
    // Ids start at 1, so a tile built from ready chromatograms, which keeps id 0, can't be taken
    // for the target of a job.
    tile->id = ++nextId_;
    tile->setData(0, QVariant::fromValue(slice));
    scene()->addItem(tile);
    plotItems.append(tile);
    return tile;
}

GalleryTile* GalleryWidget::addEicPlot(mzSlice* slice)
{
    if (!slice)
        return nullptr;
    return tileOfSlice(*slice, tr("%1-%2").arg(double(slice->mzmin), 0, 'g', 6).arg(double(slice->mzmax), 0, 'g', 6));
}

// The points are copied, so the chromatograms stay with the caller. The tile keeps its initial
// Ready state and is therefore never queued for extraction.
GalleryTile* GalleryWidget::addEicPlot(std::vector<EIC*>& eics)
{
    if (eics.empty())
        return nullptr;
    // Held by a smart pointer until a drawable trace is certain; the early return then frees the
    // tile.
    auto tile = std::make_unique<GalleryTile>();
    tile->width = float(plotWidth);
    tile->height = float(plotHeight);
    collectTraces(eics, [&](std::vector<QPointF> points, QColor color, const QString& title) {
        tile->addData(points);
        tile->addColor(color);
        tile->title = title;
    });
    if (tile->series.empty())
        return nullptr;
    GalleryTile* made = tile.release();
    scene()->addItem(made);
    plotItems.append(made);
    return made;
}

// Can be called as often as the view moves: tiles already Loading or Ready are passed over.
void GalleryWidget::loadVisibleTiles()
{
    if (!mainwindow_)
        return;
    const QRectF shown = mapToScene(viewport()->rect()).boundingRect();
    std::vector<mzSample*> samples;
    double smoothing = 0, amuQ1 = 0, amuQ3 = 0;
    bool read = false;
    for (QGraphicsItem* item : plotItems) {
        auto* tile = static_cast<GalleryTile*>(item);
        if (tile->state != GalleryTile::Pending || !tile->sceneBoundingRect().intersects(shown))
            continue;
        // Samples and settings are read once per call, here on the GUI thread, and only when a
        // tile needs them. The jobs get copies and never read the settings themselves.
        if (!read) {
            samples = mainwindow_->getVisibleSamples();
            if (mainwindow_->settings) {
                amuQ1 = orbel::settingDouble(*mainwindow_->settings, QStringLiteral("amuQ1"));
                amuQ3 = orbel::settingDouble(*mainwindow_->settings, QStringLiteral("amuQ3"));
                smoothing = orbel::settingDouble(*mainwindow_->settings, QStringLiteral("eic_smoothingWindow"));
            }
            read = true;
        }
        // Set before the job starts, so that the next scroll doesn't queue the same tile again.
        tile->state = GalleryTile::Loading;
        // The job takes copies and an id, not the tile, which may be deleted while the job runs.
        const mzSlice slice = tile->slice;
        const quint64 id = tile->id;
        const quint64 generation = generation_;
        loader_.start([this, slice, samples, id, generation, smoothing, amuQ1, amuQ3]() mutable {
            std::vector<EIC*> eics = pullEICs(&slice, samples, 0, int(smoothing), float(amuQ1), float(amuQ3));
            Traces traces;
            collectTraces(eics, [&](std::vector<QPointF> points, QColor color, const QString& title) {
                traces.series.push_back(std::move(points));
                traces.colors.push_back(color);
                traces.title = title;
            });
            // The points are copied out by now, and the job owns the chromatograms.
            for (EIC* eic : eics)
                delete eic;
            // Queued to the GUI thread, because scene items must not be touched from a pool
            // thread.
            QMetaObject::invokeMethod(
                this, [this, id, generation, traces]() { deliver(id, generation, traces); }, Qt::QueuedConnection);
        });
    }
}

void GalleryWidget::deliver(quint64 id, quint64 generation, const Traces& traces)
{
    // A job started at generation 3 is dropped here once clear() or stopLoading() has moved the
    // count to 4.
    if (generation != generation_)
        return;
    for (int i = 0; i < plotItems.size(); ++i) {
        auto* tile = static_cast<GalleryTile*>(plotItems[i]);
        if (tile->id != id)
            continue;
        if (traces.series.empty()) {
            // Nothing to draw for this entry: its tile goes and the rest close up
            plotItems.removeAt(i);
            // The tile has left plotItems before it is deleted, as replot() walks that list; its
            // destructor takes it off the scene. Closing the gap may also bring a pending tile
            // into view and start its job.
            delete tile;
            replot();
            return;
        }
        tile->series = traces.series;
        tile->colors = traces.colors;
        tile->state = GalleryTile::Ready;
        tile->update();
        return;
    }
}

// Adds to the tiles already there, as the compound overload does; those for slices and links clear
// the gallery first.
void GalleryWidget::addEicPlots(std::vector<PeakGroup*>& groups)
{
    for (PeakGroup* group : groups) {
        if (!group)
            continue;
        mzSlice slice(group->minMz, group->maxMz, group->minRt, group->maxRt);
        slice.ionCount = 0;
        slice.compound = group->compound;
        if (group->compound && !group->compound->srmId.empty())
            slice.srmId = group->compound->srmId;
        GalleryTile* tile = tileOfSlice(slice, QString::fromStdString(group->getName()));
        if (!tile)
            continue;
        // Marks are known at once and wait on the tile; deliver() replaces the traces and colours
        // only.
        for (const Peak& peak : group->peaks)
            tile->addMark(QPointF(peak.rt, peak.peakIntensity));
    }
    if (!groups.empty())
        replot();
}

// The tiles carry the compound instead of the slice, so a click focuses the compound.
void GalleryWidget::addEicPlots(std::vector<Compound*>& compounds)
{
    if (!mainwindow_ || mainwindow_->getVisibleSamples().empty())
        return;
    const double ppm = mainwindow_->getUserPPM();
    for (Compound* compound : compounds) {
        if (!compound)
            continue;
        mzSlice slice;
        if (!compound->formula.empty()) {
            // The ppm tolerance goes to both sides: a mass of 200 at 10 ppm gives 199.998 to
            // 200.002. Without a formula the m/z bounds stay as mzSlice sets them.
            const double mass = MassCalculator::computeMass(compound->formula, mainwindow_->ionizationMode);
            slice.mzmin = float(mass - mass * ppm / 1e6);
            slice.mzmax = float(mass + mass * ppm / 1e6);
        }
        // A known rt opens a window of 2 on each side, so 5.5 gives 3.5 to 7.5; otherwise the
        // upper bound is so large that it sets no practical limit.
        if (compound->expectedRt > 0) {
            slice.rtmin = compound->expectedRt - 2;
            slice.rtmax = compound->expectedRt + 2;
        } else {
            slice.rtmin = 0;
            slice.rtmax = 1e9f;
        }
        slice.compound = compound;
        if (!compound->srmId.empty())
            slice.srmId = compound->srmId;
        GalleryTile* tile = tileOfSlice(slice, QString::fromStdString(compound->name));
        if (tile)
            tile->setData(0, QVariant::fromValue(compound));
    }
    if (!plotItems.isEmpty())
        replot();
}

void GalleryWidget::addEicPlots(std::vector<mzSlice*>& slices)
{
    // Comes before the sample check, so without visible samples the gallery ends up empty rather
    // than showing old tiles.
    clear();
    if (!mainwindow_ || mainwindow_->getVisibleSamples().empty())
        return;
    for (mzSlice* slice : slices)
        addEicPlot(slice);
    if (!plotItems.isEmpty())
        replot();
}

void GalleryWidget::addEicPlots(std::vector<mzLink>& links)
{
    clear();
    if (!mainwindow_ || mainwindow_->getVisibleSamples().empty())
        return;
    // Reorders the caller's own vector, highest correlation first; equal links keep their order.
    std::stable_sort(links.begin(), links.end(),
                     [](const mzLink& a, const mzLink& b) { return a.correlation > b.correlation; });
    const double ppm = mainwindow_->getUserPPM();
    // Every link shares the rt range now shown in the EIC view, so its tile can be compared with
    // that plot.
    mzSlice current;
    if (mainwindow_->eicWidget)
        current = mainwindow_->eicWidget->getMzSlice();
    for (const mzLink& link : links) {
        mzSlice slice;
        slice.mzmin = float(link.mz2 - link.mz2 * ppm / 1e6);
        slice.mzmax = float(link.mz2 + link.mz2 * ppm / 1e6);
        slice.rtmin = current.rtmin;
        slice.rtmax = current.rtmax;
        tileOfSlice(slice, QString::fromStdString(link.note));
    }
    if (!plotItems.isEmpty())
        replot();
}

void GalleryWidget::clear()
{
    // Results of the tiles that go are not waited for: they are dropped
    ++generation_;
    loader_.clear();
    // The list is emptied before the scene deletes the tiles, so it never holds dangling pointers.
    plotItems.clear();
    scene()->clear();
}

// A view 1000 wide with tiles of 300 and gaps of 10 holds 1000 / 310 = 3. The lower bound on step
// prevents a division by zero.
int GalleryWidget::tilesPerRow(int viewWidth, int plotWidth, int xSpacer)
{
    const int step = std::max(1, plotWidth + xSpacer);
    return std::max(1, viewWidth / step);
}

// Rounds up: 7 tiles at 3 per row give (7 + 2) / 3 = 3 rows.
int GalleryWidget::rowCount(int tiles, int perRow)
{
    perRow = std::max(1, perRow);
    return std::max(1, (tiles + perRow - 1) / perRow);
}

// The order matters: sizes are settled first, then positions, then the view's scale, and only then
// is it known which tiles are in view.
void GalleryWidget::drawMap()
{
    if (plotItems.isEmpty())
        return;
    if (plotWidth < 10)
        plotWidth = 10;
    if (plotHeight < 10) {
        plotHeight = 10;
        ySpacer = 2;
    } else {
        ySpacer = plotHeight / 5;
    }
    if (xSpacer < 1)
        xSpacer = 1;
    const int w = width();
    const int perRow = tilesPerRow(w, plotWidth, xSpacer);
    const int rows = rowCount(int(plotItems.size()), perRow);
    // A view narrower than the margin still gets a scene one tile wide
    const int sceneWidth = std::max(w - 30, plotWidth);
    // Leaves room below the last row: 2 rows of height 200 with gaps of 40 give 480 + 200 + 100 =
    // 780.
    scene()->setSceneRect(0, 0, sceneWidth, rows * (plotHeight + ySpacer) + plotHeight + 100);
    for (int i = 0; i < plotItems.size(); ++i) {
        auto* tile = static_cast<GalleryTile*>(plotItems[i]);
        tile->setSize(float(plotWidth), float(plotHeight));
        // Fills row by row: at 3 per row, index 7 goes to column 1 of row 2, which is (310, 480)
        // for 300 x 200 tiles with gaps of 10 and 40.
        tile->setPos((i % perRow) * (plotWidth + xSpacer), (i / perRow) * (plotHeight + ySpacer));
    }
    scene()->update();
    fitInView(QRectF(0, 0, sceneWidth, plotHeight + ySpacer + 50), Qt::KeepAspectRatio);
    loadVisibleTiles();
}

// The guard stops re-entry: laying out can show or hide a scroll bar, which resizes the viewport
// and calls resizeEvent() in the middle of drawMap().
void GalleryWidget::replot()
{
    if (recursionCheck)
        return;
    recursionCheck = true;
    drawMap();
    recursionCheck = false;
}

void GalleryWidget::resizeEvent(QResizeEvent*)
{
    replot();
}

void GalleryWidget::scrollContentsBy(int dx, int dy)
{
    // The base class moves the view first, so the visible area is mapped at the new offset.
    QGraphicsView::scrollContentsBy(dx, dy);
    loadVisibleTiles();
}

// Changes the tile size, not the view's scale. Shrinking stops before a side would fall to 50,
// growing before a tile would outgrow the widget. The steps are not inverse: a width of 300
// shrinks to 240 and grows back to 288.
void GalleryWidget::wheelEvent(QWheelEvent* event)
{
    bool changed = false;
    if (event->angleDelta().y() > 0) {
        if (0.8 * plotWidth > 50 && 0.8 * plotHeight > 50) {
            plotWidth = int(0.8 * plotWidth);
            plotHeight = int(0.8 * plotHeight);
            changed = true;
        }
    } else if (width() > 1.2 * plotWidth && height() > 1.2 * plotHeight) {
        plotWidth = int(1.2 * plotWidth);
        plotHeight = int(1.2 * plotHeight);
        changed = true;
    }
    if (changed)
        replot();
    event->accept();
}

void GalleryWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    QGraphicsItem* item = itemAt(event->position().toPoint());
    if (!item)
        return;
    // Tested for a compound first, then for a slice; a value of another type gives a null compound
    // pointer here.
    const QVariant value = item->data(0);
    auto* compound = value.value<Compound*>();
    if (compound) {
        if (mainwindow_)
            mainwindow_->setCompoundFocus(compound);
        return;
    }
    const mzSlice slice = value.canConvert<mzSlice>() ? value.value<mzSlice>() : mzSlice();
    if (mainwindow_ && mainwindow_->eicWidget)
        mainwindow_->eicWidget->setMzSlice(slice);
}

void GalleryWidget::keyPressEvent(QKeyEvent* event)
{
    // Left and Right are kept from the base class, which would scroll the view.
    if (event->key() != Qt::Key_Left && event->key() != Qt::Key_Right)
        QGraphicsView::keyPressEvent(event);
    scene()->update();
}

void GalleryWidget::fileGallery(QString dir)
{
    const QDir folder(dir);
    if (!folder.exists())
        return;
    // Leaving out the dot entries and symbolic links keeps the recursion moving downwards, so it
    // ends.
    const QFileInfoList entries = folder.entryInfoList(
        QDir::Files | QDir::Dirs | QDir::NoSymLinks | QDir::Readable | QDir::NoDotAndDotDot,
        QDir::DirsFirst | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries)
        if (entry.isDir())
            fileGallery(entry.absoluteFilePath());
}
