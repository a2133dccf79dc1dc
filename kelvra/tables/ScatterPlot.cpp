/*
 * Draws a table's peak groups as a scatter plot of two sample sets and sends picked groups to the
 * gallery. A finished comparison arrives in comparisonDone, which notes its dialog and replots;
 * draw takes sets and thresholds from that dialog, filters the table's groups and passes their
 * means to drawScatter. That method fills shown_ with copies of the groups and shownSource_ with
 * the table's pointers, both indexed like the input lists. Each point carries the address of its
 * copy and its index, so the points have to leave the scene before shown_ changes.
 */
#include "ScatterPlot.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QMenu>
#include <QMouseEvent>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>

#include "CompareSamplesDialog.h"
#include "GalleryWidget.h"
#include "WindowHub.h"
#include "PeakGroup.h"
#include "TableDockWidget.h"
#include "WorkbenchSettings.h"
#include "mzSample.h"
#include "mzUtils.h"

// Lets a PeakGroup pointer travel in a QVariant: drawScatter stores one in each point and
// showSelectedGroups reads it back.
Q_DECLARE_METATYPE(PeakGroup*)

namespace {

// Fills the gallery with one slice per group, then frees the slices
void showInGallery(WindowHub* mw, const std::vector<mzSlice>& windows)
{
    if (!mw || !mw->galleryWidget || windows.empty())
        return;
    // The gallery copies the windows it is given
    std::vector<mzSlice> copies = windows;
    // These pointers lead into copies, which no longer grows here, so they hold until the function
    // returns.
    std::vector<mzSlice*> slices;
    for (mzSlice& w : copies)
        slices.push_back(&w);
    mw->galleryWidget->clear();
    mw->galleryWidget->addEicPlots(slices);
}

}  // namespace

ScatterPointStyle scatterPointStyle(float x, float y, float pValue, float foldRatio)
{
    // A p-value that is not a number counts as 1, one of 0 or less as 0.001 and one above 1 as 1,
    // so the power below gets a number in (0, 1].
    float p = std::isnan(pValue) ? 1.0f : pValue;
    if (p <= 0)
        p = 0.001f;
    if (p > 1)
        p = 1;
    // The fifth root spreads out the small p-values: p = 1 gives 0, a fully transparent fill, p =
    // 0.03 about 0.5 and p = 0.001 about 0.75.
    const float shade = 1.0f - std::pow(p, 0.2f);
    ScatterPointStyle style;
    style.color = x > y ? QColor::fromRgbF(shade, 0, 0, shade) : QColor::fromRgbF(0, 0, shade, shade);
    // The diameter grows with the fold change but flattens out: a ratio of 2 gives 7.5, and 10 or
    // more gives 13.5. A ratio under about 1.07 would come out below 1 and gets 10 instead.
    const float r = std::isnan(foldRatio) ? 1.0f : std::clamp(foldRatio, 1.0f, 10.0f);
    style.size = 15.0 * (1.0 - 1.0 / r);
    if (style.size < 1)
        style.size = 10;
    return style;
}

ScatterRange scatterRange(const std::vector<float>& values)
{
    // Values that are not finite are passed over. For 100 and 1000 the range is 80 to 1100; for 0
    // and 1000 the lower end becomes 1100 / 1000 = 1.1. With no finite value, or none above 0, the
    // default of 1 to 10 is returned.
    ScatterRange range;
    bool any = false;
    float low = 0, high = 0;
    for (float v : values) {
        if (!std::isfinite(v))
            continue;
        if (!any)
            low = high = v;
        low = std::min(low, v);
        high = std::max(high, v);
        any = true;
    }
    if (!any)
        return range;
    range.low = 0.8f * low;
    range.high = 1.1f * high;
    // The logarithmic scale needs a positive lower end and some width
    if (range.high <= 0)
        return ScatterRange{};
    if (range.low <= 0)
        range.low = range.high / 1000;
    if (range.high <= range.low)
        range.high = range.low * 10;
    return range;
}

ScatterPlot::ScatterPlot(WindowHub* mw) : PlotDockWidget(mw), mainwindow_(mw)
{
    compareSamplesDialog = new CompareSamplesDialog(this);
    compareSamplesDialog->setObjectName(QStringLiteral("compareSamplesDialog"));
    // draw reads minPValue as the highest p-value it lets through, so 1 holds back no group on
    // that account, just as the two zeros below switch off their limits.
    compareSamplesDialog->minPValue->setValue(1);
    compareSamplesDialog->minIntensity->setValue(0);
    compareSamplesDialog->missingValue->setValue(100);
    compareSamplesDialog->minGoodSamples->setValue(0);
    compareSamplesDialog->hide();
    if (mw)
        connect(compareSamplesDialog, &CompareSamplesDialog::setProgressBar, mw, &WindowHub::setProgressBar);
    // comparisonDone also serves the dialogs that the tables open themselves, and tells them apart
    // by the sender.
    connect(compareSamplesDialog, &CompareSamplesDialog::compared, this, &ScatterPlot::comparisonDone);

    auto* contrast = new QToolButton(toolBar);
    contrast->setObjectName(QStringLiteral("contrastButton"));
    contrast->setIcon(QIcon(QStringLiteral(":/images") + QStringLiteral("/contrast.png")));
    contrast->setToolTip(tr("Contrast Groups"));
    connect(contrast, &QToolButton::clicked, this, &ScatterPlot::contrastGroups);
    toolBar->addWidget(contrast);

    showSimilarAction = contextMenu->addAction(tr("Show Similar Groups"));
    showSimilarAction->setObjectName(QStringLiteral("showSimilarAction"));
    showSimilarAction->setCheckable(true);
    // The redraw builds new points with plain outlines, which drops the marks showSimilar left.
    connect(showSimilarAction, &QAction::toggled, this, &ScatterPlot::replot);
    // Zooming in is a drag, zooming out a drag from right to left; this goes
    // straight back to the whole data
    resetZoomAction = contextMenu->addAction(tr("Reset Zoom"));
    resetZoomAction->setObjectName(QStringLiteral("resetZoomAction"));
    connect(resetZoomAction, &QAction::triggered, this, &ScatterPlot::resetZoom);
    connect(scene, &PlotScene::selectArea, this, &ScatterPlot::showSelectedGroups);

    view->setRenderHint(QPainter::Antialiasing);
    view->setObjectName(QStringLiteral("scatterView"));
    scene->setObjectName(QStringLiteral("scatterScene"));
    setObjectName(QStringLiteral("Scatter Plot"));
    setWindowTitle(tr("Scatter Plot"));
    setTable(nullptr);
}

ScatterPlot::~ScatterPlot()
{
    // Points leaving with the scene are no pick of the user's
    disconnect(scene, nullptr, this, nullptr);
    // Deleted here, while the plot is still whole, rather than later with the other child objects.
    // If comparison_ pointed at this dialog, it turns null by itself.
    delete compareSamplesDialog;
    compareSamplesDialog = nullptr;
}

TableDockWidget* ScatterPlot::table() const
{
    return table_.data();
}

// Hands the table to the plot's own dialog as well. Nothing is redrawn here, and comparison_ keeps
// the dialog that finished last.
void ScatterPlot::setTable(TableDockWidget* table)
{
    table_ = table;
    if (compareSamplesDialog)
        compareSamplesDialog->setTable(table);
}

void ScatterPlot::contrastGroups()
{
    if (!table_ || !compareSamplesDialog)
        return;
    if (!isVisible())
        show();
    compareSamplesDialog->setTable(table_.data());
    compareSamplesDialog->show();
}

void ScatterPlot::comparisonDone()
{
    // Called directly rather than by a signal, there is no sender, and the dialog noted earlier
    // stays in use.
    if (auto* dialog = qobject_cast<CompareSamplesDialog*>(sender()))
        comparison_ = dialog;
    // A new comparison is a new picture: its whole range on show
    zoomHistory.clear();
    scene->xDim = scene->yDim = QPointF(0, 0);
    replot();
}

void ScatterPlot::draw()
{
    {
        // Points removed with their selection are no pick of the user's
        const QSignalBlocker quiet(scene);
        scene->clearPlot();
    }
    if (!table_)
        return;
    const std::vector<PeakGroup*> groups = table_->getGroups();
    if (groups.empty())
        return;
    // The dialog that finished last decides. Once it is gone, or before a first comparison, the
    // plot's own dialog is used.
    CompareSamplesDialog* dialog = comparison_ ? comparison_.data() : compareSamplesDialog;
    if (!dialog)
        return;
    const float minIntensity = float(dialog->minIntensity->value());
    const float maxPvalue = float(dialog->minPValue->value());
    const float minRatio = float(dialog->minFoldDiff->value());
    const int minGoodSamples = dialog->minGoodSamples->value();
    const std::vector<mzSample*> set1 = dialog->getSampleSet1();
    const std::vector<mzSample*> set2 = dialog->getSampleSet2();
    if (set1.empty() || set2.empty())
        return;
    StatisticsVector<float> x, y;
    std::vector<PeakGroup*> kept;
    // Averages the peaks found, so a sample without a peak does not pull the mean down: peaks of
    // 200 and 400 in a set of three samples give 300. A group with no peak in the set gets 0,
    // which lies below the axis range and so gets no point.
    auto setMean = [](const PeakGroup* g, const std::vector<mzSample*>& set) {
        StatisticsVector<float> values;
        for (const mzSample* s : set)
            for (const Peak& p : g->peaks)
                if (p.sample == s)
                    values.push_back(p.peakAreaTop);
        return values.empty() ? 0.0f : float(values.mean());
    };
    for (PeakGroup* g : groups) {
        // The tests are written to reject, so a p-value or ratio that is not a number fails no
        // comparison and the group stays in.
        if (!g || g->changePValue > maxPvalue || g->maxIntensity < minIntensity || g->changeFoldRatio < minRatio ||
            g->goodPeakCount < minGoodSamples)
            continue;
        x.push_back(setMean(g, set1));
        y.push_back(setMean(g, set2));
        kept.push_back(g);
    }
    drawScatter(x, y, kept);
}

void ScatterPlot::drawScatter(StatisticsVector<float>& x, StatisticsVector<float>& y, std::vector<PeakGroup*> groups)
{
    {
        const QSignalBlocker quiet(scene);
        scene->clearPlot();
    }
    // Only after the points are gone: each of them holds an address inside shown_.
    shown_.clear();
    shownSource_.clear();
    if (x.empty() || y.empty() || x.size() != y.size() || groups.size() != x.size())
        return;
    xDim = scatterRange(x);
    yDim = scatterRange(y);
    const QPointF xRange(xDim.low, xDim.high), yRange(yDim.low, yDim.high);
    // A zoom of the same data stays; new data is shown whole
    if (zoomHistory.empty() || scene->xDim != xRange || scene->yDim != yRange) {
        // Without a history no zoom is in force. A changed range, say 80 to 2200 after 80 to 1100,
        // drops the zoom too, since its window was chosen on other axes.
        zoomHistory.clear();
        scene->zoomXDim = xRange;
        scene->zoomYDim = yRange;
    }
    // Ranges and scale are set before the axes and points, which are placed by them.
    scene->xDim = xRange;
    scene->yDim = yRange;
    scene->logX = scene->logY = true;

    addAxes();
    for (QGraphicsLineItem* line : {scene->vLine.get(), scene->hLine.get()}) {
        if (!line)
            continue;
        // clearPlot may or may not have taken the guide lines out, so each is added only if the
        // scene does not hold it.
        if (line->scene() != scene)
            scene->addItem(line);
        line->show();
    }
    scene->setXLabel(tr("Sample Set 1"));
    scene->setYLabel(tr("Sample Set 2"));

    // The copies first, all of them: the points take their addresses
    shown_.reserve(groups.size());
    for (PeakGroup* g : groups) {
        // A null group still takes a slot, so that index i means the same group in x, y, shown_
        // and shownSource_. It gets no point below.
        shown_.push_back(g ? *g : PeakGroup());
        shownSource_.push_back(g);
    }
    QPen outline(Qt::black);
    // A cosmetic pen keeps its width on screen however the view is scaled.
    outline.setCosmetic(true);
    const auto inside = [](float v, const QPointF& range) { return v >= range.x() && v <= range.y(); };
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!groups[i] || !std::isfinite(x[i]) || !std::isfinite(y[i]))
            continue;
        if (!inside(x[i], scene->zoomXDim) || !inside(y[i], scene->zoomYDim))
            continue;
        PeakGroup* g = &shown_[i];
        const ScatterPointStyle style = scatterPointStyle(x[i], y[i], g->changePValue, g->changeFoldRatio);
        const QPointF at = scene->toSceneCoordinates(x[i], y[i]);
        auto* point = scene->addEllipse(at.x() - style.size / 2, at.y() - style.size / 2, style.size, style.size,
                                        outline, QBrush(style.color, Qt::SolidPattern));
        point->setFlag(QGraphicsItem::ItemIsSelectable);
        // Slot 0 holds the copy, for showSelectedGroups; slot 1 holds the index, by which
        // showSimilar finds the table's own group.
        point->setData(0, QVariant::fromValue(g));
        point->setData(1, QVariant::fromValue(qulonglong(i)));
        point->setZValue(10);
        point->setToolTip(QStringLiteral("m/z:%1 rt:%2 pvalue:%3")
                              .arg(double(g->meanMz), 0, 'g', 6)
                              .arg(double(g->meanRt), 0, 'g', 6)
                              .arg(double(g->changePValue), 0, 'g', 6));
    }
}

void ScatterPlot::showSimilar(PeakGroup* g)
{
    if (!g || !showSimilarAction->isChecked() || !table_)
        return;
    std::vector<mzSample*> samples;
    mzSample* reference = nullptr;
    for (const Peak& p : g->peaks) {
        samples.push_back(p.sample);
        // The last peak with a positive intensity names the sample whose data the retention-time
        // correlation below is taken from.
        if (p.peakIntensity > 0)
            reference = p.sample;
    }
    if (samples.empty() || !reference)
        return;
    // Without settings maxRtDiff stays 0, and since no difference is below 0, only groups of the
    // same meta group can match.
    double maxRtDiff = 0, minSampleCorrelation = 0, minRtCorrelation = 0;
    if (mainwindow_ && mainwindow_->settings) {
        maxRtDiff = orbel::settingDouble(*mainwindow_->settings, QStringLiteral("maxRtDiff"));
        minSampleCorrelation = orbel::settingDouble(*mainwindow_->settings, QStringLiteral("minSampleCorrelation"));
        minRtCorrelation = orbel::settingDouble(*mainwindow_->settings, QStringLiteral("minRtCorrelation"));
    }
    const float ppm = mainwindow_ ? float(mainwindow_->getUserPPM()) : 5.0f;
    const std::vector<float> refValues = g->getOrderedIntensityVector(samples, PeakGroup::AreaTop);
    std::set<PeakGroup*> similar;
    std::vector<PeakGroup*> order;
    for (PeakGroup* h : table_->getGroups()) {
        if (!h)
            continue;
        bool close = false;
        // In a clustered table the cluster alone decides. Otherwise a group must pass three strict
        // limits: retention time, the pattern over the samples, and the correlation within the
        // reference sample.
        if (g->metaGroupId != 0) {
            close = h->metaGroupId == g->metaGroupId;
        } else {
            close = std::fabs(h->meanRt - g->meanRt) < maxRtDiff &&
                    mzUtils::correlation(refValues, h->getOrderedIntensityVector(samples, PeakGroup::AreaTop)) >
                        minSampleCorrelation &&
                    reference->correlation(g->meanMz, h->meanMz, ppm, g->minRt, g->maxRt) > minRtCorrelation;
        }
        if (close && similar.insert(h).second)
            order.push_back(h);
    }
    similar.insert(g);
    QPen highlight(Qt::yellow, 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    for (QGraphicsItem* item : scene->items()) {
        auto* point = qgraphicsitem_cast<QGraphicsEllipseItem*>(item);
        if (!point)
            continue;
        // The copies' addresses match nothing in the similar set, so the way back to the table's
        // group goes through the index.
        const std::size_t index = std::size_t(point->data(1).toULongLong());
        const void* source = index < shownSource_.size() ? shownSource_[index] : nullptr;
        if (similar.count(static_cast<PeakGroup*>(const_cast<void*>(source)))) {
            point->setPen(highlight);
            point->setZValue(100);
        } else {
            point->setPen(QPen(Qt::black, 0));
        }
    }
    // Each window has the m/z span of its own group but the retention-time span of g, so the
    // gallery shows them over the same stretch of time.
    std::vector<mzSlice> windows;
    for (PeakGroup* h : order)
        windows.emplace_back(h->minMz, h->maxMz, g->minRt, g->maxRt);
    showInGallery(mainwindow_, windows);
}

void ScatterPlot::showSelectedGroups(QPointF from, QPointF to)
{
    QPainterPath area;
    // A drag to the left or upwards gives a negative width or height, and normalized turns it
    // round: from (50, 80) to (10, 20) becomes a 40 by 60 rectangle at (10, 20).
    area.addRect(QRectF(from, QSizeF(to.x() - from.x(), to.y() - from.y())).normalized());
    scene->setSelectionArea(area);
    qDebug() << "selectArea " << area.boundingRect() << scene->selectedItems().size();
    std::vector<PeakGroup*> order;
    std::set<PeakGroup*> seen;
    // Items that carry no group, such as axes, give a null pointer here and are passed over.
    for (QGraphicsItem* item : scene->selectedItems())
        if (auto* g = item->data(0).value<PeakGroup*>())
            if (seen.insert(g).second)
                order.push_back(g);
    std::vector<mzSlice> windows;
    // The window reaches 2 beyond the group on both sides in retention time.
    for (PeakGroup* g : order)
        windows.emplace_back(g->minMz, g->maxMz, g->minRt - 2, g->maxRt + 2);
    showInGallery(mainwindow_, windows);
}
