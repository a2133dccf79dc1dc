#include "ScatterPlot.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QGraphicsEllipseItem>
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
#include "MainWindow.h"
#include "PeakGroup.h"
#include "TableDockWidget.h"
#include "WorkbenchSettings.h"
#include "mzSample.h"
#include "mzUtils.h"

Q_DECLARE_METATYPE(PeakGroup*)

namespace {

constexpr double kPlotWidth = 600;
constexpr double kPlotHeight = 400;

// Fills the gallery with one slice per group, then frees the slices
void showInGallery(MainWindow* mw, const std::vector<mzSlice>& windows)
{
    if (!mw || !mw->galleryWidget || windows.empty())
        return;
    std::vector<mzSlice*> slices;
    for (const mzSlice& w : windows)
        slices.push_back(new mzSlice(w));
    mw->galleryWidget->clear();
    mw->galleryWidget->addEicPlots(slices);
    for (mzSlice* s : slices)
        delete s;
}

}  // namespace

ScatterPointStyle scatterPointStyle(float x, float y, float pValue, float foldRatio)
{
    float p = std::isnan(pValue) ? 1.0f : pValue;
    if (p <= 0)
        p = 0.001f;
    if (p > 1)
        p = 1;
    const float shade = 1.0f - std::pow(p, 0.2f);
    ScatterPointStyle style;
    style.color = x > y ? QColor::fromRgbF(shade, 0, 0, shade) : QColor::fromRgbF(0, 0, shade, shade);
    const float r = std::isnan(foldRatio) ? 1.0f : std::clamp(foldRatio, 1.0f, 10.0f);
    style.size = 15.0 * (1.0 - 1.0 / r);
    if (style.size < 1)
        style.size = 10;
    return style;
}

ScatterRange scatterRange(const std::vector<float>& values)
{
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

ScatterPlot::ScatterPlot(MainWindow* mw) : QDockWidget(mw), mainwindow_(mw)
{
    setAllowedAreas(Qt::AllDockWidgetAreas);
    auto* box = new QWidget(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* toolBar = new QToolBar(box);
    toolBar->setObjectName(QStringLiteral("scatterToolBar"));
    auto* contrast = new QToolButton(toolBar);
    contrast->setObjectName(QStringLiteral("contrastButton"));
    contrast->setIcon(QIcon(QStringLiteral(":/images") + QStringLiteral("/contrast.png")));
    contrast->setToolTip(tr("Contrast Groups"));
    connect(contrast, &QToolButton::clicked, this, &ScatterPlot::contrastGroups);
    toolBar->addWidget(contrast);
    toolBar->hide();
    layout->addWidget(toolBar);
    scene = new QGraphicsScene(this);
    scene->setObjectName(QStringLiteral("scatterScene"));
    view = new QGraphicsView(scene, box);
    view->setObjectName(QStringLiteral("scatterView"));
    view->setRenderHint(QPainter::Antialiasing);
    view->viewport()->installEventFilter(this);
    layout->addWidget(view);
    setWidget(box);
    connect(scene, &QGraphicsScene::selectionChanged, this, &ScatterPlot::selectionChanged);

    compareSamplesDialog = new CompareSamplesDialog(this);
    compareSamplesDialog->setObjectName(QStringLiteral("compareSamplesDialog"));
    compareSamplesDialog->minPValue->setValue(1);
    compareSamplesDialog->minIntensity->setValue(0);
    compareSamplesDialog->missingValue->setValue(100);
    compareSamplesDialog->minGoodSamples->setValue(0);
    compareSamplesDialog->hide();
    if (mw)
        connect(compareSamplesDialog, &CompareSamplesDialog::setProgressBar, mw, &MainWindow::setProgressBar);
    connect(compareSamplesDialog, &CompareSamplesDialog::compared, this, &ScatterPlot::comparisonDone);

    contextMenu = new QMenu(this);
    contextMenu->setObjectName(QStringLiteral("scatterMenu"));
    showSimilarAction = contextMenu->addAction(tr("Show Similar Groups"));
    showSimilarAction->setObjectName(QStringLiteral("showSimilarAction"));
    showSimilarAction->setCheckable(true);
    connect(showSimilarAction, &QAction::toggled, this, &ScatterPlot::replot);

    setObjectName(QStringLiteral("Scatter Plot"));
    setWindowTitle(tr("Scatter Plot"));
    setTable(nullptr);
}

ScatterPlot::~ScatterPlot()
{
    // Points leaving with the scene are no pick of the user's
    disconnect(scene, nullptr, this, nullptr);
    delete compareSamplesDialog;
    compareSamplesDialog = nullptr;
}

TableDockWidget* ScatterPlot::table() const
{
    return table_.data();
}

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
    if (auto* dialog = qobject_cast<CompareSamplesDialog*>(sender()))
        comparison_ = dialog;
    replot();
}

void ScatterPlot::replot()
{
    {
        // Points removed with their selection are no pick of the user's
        const QSignalBlocker quiet(scene);
        scene->clear();
    }
    draw();
}

QPointF ScatterPlot::toSceneCoordinates(double x, double y) const
{
    auto frac = [](double v, const ScatterRange& r) {
        if (!(v > r.low))
            return 0.0;
        return (std::log10(v) - std::log10(r.low)) / (std::log10(r.high) - std::log10(r.low));
    };
    return QPointF(frac(x, xDim) * kPlotWidth, kPlotHeight - frac(y, yDim) * kPlotHeight);
}

void ScatterPlot::draw()
{
    if (!table_)
        return;
    const std::vector<PeakGroup*> groups = table_->getGroups();
    if (groups.empty())
        return;
    CompareSamplesDialog* dialog = comparison_ ? comparison_.data() : compareSamplesDialog;
    if (!dialog)
        return;
    const float minIntensity = float(dialog->minIntensity->value());
    const float maxPvalue = float(dialog->minPValue->value());
    const float minRatio = float(dialog->minFoldDiff->value());
    const int minGoodSamples = dialog->minGoodSamples->value();
    std::cerr << "Groups=" << groups.size() << "\n minIntensity=" << minIntensity << "\n minRatio=" << minRatio
              << "\n maxPvalue=" << maxPvalue << std::endl;
    const std::vector<mzSample*> set1 = dialog->getSampleSet1();
    const std::vector<mzSample*> set2 = dialog->getSampleSet2();
    if (set1.empty() || set2.empty())
        return;
    StatisticsVector<float> x, y;
    std::vector<PeakGroup*> kept;
    auto setMean = [](const PeakGroup* g, const std::vector<mzSample*>& set) {
        StatisticsVector<float> values;
        for (const mzSample* s : set)
            for (const Peak& p : g->peaks)
                if (p.sample == s)
                    values.push_back(p.peakAreaTop);
        return values.empty() ? 0.0f : float(values.mean());
    };
    for (PeakGroup* g : groups) {
        if (!g || g->changePValue > maxPvalue || g->maxIntensity < minIntensity || g->changeFoldRatio < minRatio ||
            g->goodPeakCount < minGoodSamples)
            continue;
        x.push_back(setMean(g, set1));
        y.push_back(setMean(g, set2));
        kept.push_back(g);
    }
    drawScatter(x, y, kept);
}

void ScatterPlot::addAxes()
{
    QPen pen(Qt::black);
    pen.setCosmetic(true);
    scene->addLine(0, kPlotHeight, kPlotWidth, kPlotHeight, pen);
    scene->addLine(0, 0, 0, kPlotHeight, pen);
    double widestTick = 0;
    for (int i = 0; i <= 4; ++i) {
        const double f = i / 4.0;
        const double xv = std::pow(10.0, std::log10(xDim.low) + f * (std::log10(xDim.high) - std::log10(xDim.low)));
        const double yv = std::pow(10.0, std::log10(yDim.low) + f * (std::log10(yDim.high) - std::log10(yDim.low)));
        auto* xt = scene->addSimpleText(QString::number(xv, 'g', 3));
        xt->setPos(f * kPlotWidth - xt->boundingRect().width() / 2, kPlotHeight + 4);
        auto* yt = scene->addSimpleText(QString::number(yv, 'g', 3));
        yt->setPos(-yt->boundingRect().width() - 6, kPlotHeight - f * kPlotHeight - yt->boundingRect().height() / 2);
        widestTick = std::max(widestTick, yt->boundingRect().width());
        scene->addLine(f * kPlotWidth, kPlotHeight, f * kPlotWidth, kPlotHeight + 3, pen);
        scene->addLine(-3, kPlotHeight - f * kPlotHeight, 0, kPlotHeight - f * kPlotHeight, pen);
    }
    auto* xl = scene->addSimpleText(tr("Sample Set 1"));
    xl->setPos(kPlotWidth / 2 - xl->boundingRect().width() / 2, kPlotHeight + 24);
    auto* yl = scene->addSimpleText(tr("Sample Set 2"));
    yl->setRotation(-90);
    yl->setPos(-widestTick - 12 - yl->boundingRect().height(), kPlotHeight / 2 + yl->boundingRect().width() / 2);
}

void ScatterPlot::drawScatter(StatisticsVector<float>& x, StatisticsVector<float>& y, std::vector<PeakGroup*> groups)
{
    if (x.empty() || y.empty() || x.size() != y.size() || groups.size() != x.size())
        return;
    xDim = scatterRange(x);
    yDim = scatterRange(y);
    addAxes();
    QPen outline(Qt::black);
    outline.setCosmetic(true);
    for (std::size_t i = 0; i < x.size(); ++i) {
        PeakGroup* g = groups[i];
        if (!g || !std::isfinite(x[i]) || !std::isfinite(y[i]))
            continue;
        const ScatterPointStyle style = scatterPointStyle(x[i], y[i], g->changePValue, g->changeFoldRatio);
        const QPointF at = toSceneCoordinates(x[i], y[i]);
        auto* point = scene->addEllipse(at.x() - style.size / 2, at.y() - style.size / 2, style.size, style.size,
                                        outline, QBrush(style.color, Qt::SolidPattern));
        point->setFlag(QGraphicsItem::ItemIsSelectable);
        point->setData(0, QVariant::fromValue(g));
        point->setToolTip(QStringLiteral("m/z:%1 rt:%2 pvalue:%3")
                              .arg(double(g->meanMz), 0, 'g', 6)
                              .arg(double(g->meanRt), 0, 'g', 6)
                              .arg(double(g->changePValue), 0, 'g', 6));
    }
    scene->setSceneRect(scene->itemsBoundingRect().adjusted(-10, -10, 10, 10));
    view->fitInView(scene->sceneRect(), Qt::KeepAspectRatio);
}

void ScatterPlot::selectionChanged()
{
    const QList<QGraphicsItem*> items = scene->selectedItems();
    if (items.size() != 1 || !table_)
        return;
    // A point outlives its group when the table deletes groups: only a group
    // the table still holds is handed on
    auto* g = items.front()->data(0).value<PeakGroup*>();
    const std::vector<PeakGroup*> held = table_->getGroups();
    if (g && std::find(held.begin(), held.end(), g) != held.end())
        emit groupSelected(g);
}

void ScatterPlot::showSimilar(PeakGroup* g)
{
    if (!g || !showSimilarAction->isChecked() || !table_)
        return;
    std::vector<mzSample*> samples;
    mzSample* reference = nullptr;
    for (const Peak& p : g->peaks) {
        samples.push_back(p.sample);
        if (p.peakIntensity > 0)
            reference = p.sample;
    }
    if (samples.empty() || !reference)
        return;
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
        if (similar.count(point->data(0).value<PeakGroup*>())) {
            point->setPen(highlight);
            point->setZValue(100);
        } else {
            point->setPen(QPen(Qt::black, 0));
        }
    }
    std::vector<mzSlice> windows;
    for (PeakGroup* h : order)
        windows.emplace_back(h->minMz, h->maxMz, g->minRt, g->maxRt);
    showInGallery(mainwindow_, windows);
}

void ScatterPlot::showSelectedGroups(QPointF from, QPointF to)
{
    QPainterPath area;
    area.addRect(QRectF(from, QSizeF(to.x() - from.x(), to.y() - from.y())).normalized());
    scene->setSelectionArea(area);
    std::cerr << "selectArea " << scene->selectedItems().size() << std::endl;
    std::vector<PeakGroup*> order;
    std::set<PeakGroup*> seen;
    // Points of groups the table no longer holds are passed over
    const std::vector<PeakGroup*> heldList = table_ ? table_->getGroups() : std::vector<PeakGroup*>();
    const std::set<PeakGroup*> held(heldList.begin(), heldList.end());
    for (QGraphicsItem* item : scene->selectedItems())
        if (auto* g = item->data(0).value<PeakGroup*>())
            if (held.count(g) && seen.insert(g).second)
                order.push_back(g);
    std::vector<mzSlice> windows;
    for (PeakGroup* g : order)
        windows.emplace_back(g->minMz, g->maxMz, g->minRt - 2, g->maxRt + 2);
    showInGallery(mainwindow_, windows);
}

bool ScatterPlot::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != view->viewport())
        return QDockWidget::eventFilter(watched, event);
    if (event->type() == QEvent::ContextMenu) {
        contextMenu->exec(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    auto* mouse = dynamic_cast<QMouseEvent*>(event);
    if (!mouse)
        return false;
    // Shift-drag selects the points of an area for the gallery
    if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton &&
        (mouse->modifiers() & Qt::ShiftModifier)) {
        dragFrom_ = view->mapToScene(mouse->position().toPoint());
        dragging_ = true;
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease && dragging_) {
        dragging_ = false;
        showSelectedGroups(dragFrom_, view->mapToScene(mouse->position().toPoint()));
        return true;
    }
    return false;
}
