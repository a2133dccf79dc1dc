/*
 * Provides a dockable plot with axes, zooming by mouse, selection of peak groups and PDF export.
 * The scene holds the full data range and the zoomed range, converts between data and scene
 * coordinates, and turns drags into signals; the dock answers a zoom signal by changing the zoomed
 * range and redrawing. A redraw empties the scene, derives the plot rectangle from the view's size
 * and then draws, so the axes always read a current rectangle. A few helper items outlast redraws
 * because the scene object owns them separately, and they are taken out before each clear.
 */
#include "PlotDockWidget.h"

#include <QContextMenuEvent>
#include <QDebug>
#include <QFileDialog>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QLocale>
#include <QMenu>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>
#include <QToolBar>
#include <QVBoxLayout>
#include <QVariant>

#include <cmath>
#include <iostream>

#include "Axes.h"
#include "Note.h"
#include "PeakGroup.h"

namespace {

QPen dottedPen(const QColor& color)
{
    return QPen(QBrush(color), 1, Qt::DotLine, Qt::RoundCap, Qt::RoundJoin);
}

// A range end on the shown scale: log10 for a positive value, else the fallback
float scaledEnd(float value, bool log, float fallback)
{
    if (!log)
        return value;
    // On a log scale a range end of 1000 becomes 3; zero and negative values have no logarithm and
    // give the fallback.
    return value > 0 ? std::log10(value) : fallback;
}

}  // namespace

// ---------------------------------------------------------------- PlotScene

PlotScene::PlotScene(QObject* parent) : QGraphicsScene(parent)
{
    // The helper items are created outside the scene and join it only when needed, for example the
    // selection rectangle on the first drag after a redraw.
    selectionRect = std::make_unique<QGraphicsRectItem>();
    selectionRect->setPen(dottedPen(Qt::gray));
    selectionRect->hide();
    vLine = std::make_unique<QGraphicsLineItem>();
    vLine->setPen(dottedPen(Qt::gray));
    vLine->hide();
    hLine = std::make_unique<QGraphicsLineItem>();
    hLine->setPen(dottedPen(Qt::gray));
    hLine->hide();
    const QFont font(QStringLiteral("Helvetica"), 10);
    yLabel = std::make_unique<QGraphicsTextItem>();
    yLabel->setFont(font);
    yLabel->setRotation(-90);
    yLabel->hide();
    xLabel = std::make_unique<QGraphicsTextItem>();
    xLabel->setFont(font);
    xLabel->hide();
    // The note is a child of its line: it moves in and out of the scene with the line and is
    // deleted with it, so the plain pointer owns nothing.
    hLineNote = new Note(QString(), hLine.get(), nullptr);
    // The flag makes the note show its whole text as soon as one is set, without the pointer
    // resting on it.
    hLineNote->expanded = true;
    hLineNote->hide();
    vLineNote = new Note(QString(), vLine.get(), nullptr);
    vLineNote->expanded = true;
    vLineNote->hide();
}

PlotScene::~PlotScene()
{
    // The kept items leave the scene, which then deletes only its own; the
    // members free the kept ones
    clearPlot();
}

void PlotScene::takeOut(QGraphicsItem* item)
{
    // The scene check lets clearPlot run any number of times, also for helpers that were never
    // added.
    if (item && item->scene() == this)
        removeItem(item);
}

// Empties the scene but keeps the helper items. They must leave first, because clear deletes
// everything still in the scene and their owners would later free them again. Pointers to other
// items of the scene are invalid afterwards, and labels have to be set again after each call.
void PlotScene::clearPlot()
{
    takeOut(vLine.get());
    takeOut(hLine.get());
    takeOut(yLabel.get());
    takeOut(xLabel.get());
    // A note that still hangs on its line has already left with it; taking it out by itself would
    // also cut it from its parent.
    if (hLineNote && !hLineNote->parentItem())
        takeOut(hLineNote);
    if (vLineNote && !vLineNote->parentItem())
        takeOut(vLineNote);
    takeOut(selectionRect.get());
    clear();
}

// Maps a data point into plotDim using the zoomed range, where x() of a range is its lower end and
// y() its upper end. With plotDim at (10, 10) sized 800 by 400, and ranges 0 to 100 and 0 to 50,
// the point (25, 10) has fractions 0.25 and 0.2 and lands at (210, 330). Scene y grows downwards,
// so the y fraction is subtracted from the bottom edge.
QPointF PlotScene::toSceneCoordinates(float x, float y) const
{
    const QPointF corner(plotDim.x(), plotDim.y() + plotDim.height());
    // Until both full ranges are set there is nothing to scale by, and each point maps to the
    // bottom left corner.
    if (xDim == QPointF(0, 0) || yDim == QPointF(0, 0))
        return corner;
    const float xmin = scaledEnd(float(zoomXDim.x()), logX, 1), xmax = scaledEnd(float(zoomXDim.y()), logX, 1);
    const float ymin = scaledEnd(float(zoomYDim.x()), logY, 1), ymax = scaledEnd(float(zoomYDim.y()), logY, 1);
    if (logX)
        x = x > 0 ? std::log10(x) : 0;
    if (logY)
        y = y > 0 ? std::log10(y) : 0;
    // A range of zero length puts its points on the left or bottom edge instead of dividing by
    // zero.
    const float fx = xmax == xmin ? 0 : (x - xmin) / (xmax - xmin);
    const float fy = ymax == ymin ? 0 : (y - ymin) / (ymax - ymin);
    return QPointF(plotDim.x() + double(fx) * int(plotDim.width()),
                   plotDim.y() + plotDim.height() - double(fy) * int(plotDim.height()));
}

// The reverse of toSceneCoordinates: with the ranges of the example there, (210, 330) gives back
// (25, 10).
QPointF PlotScene::toPlotCoordinates(float x, float y) const
{
    const QPointF corner(plotDim.x(), plotDim.y() + plotDim.height());
    if (xDim == QPointF(0, 0) || yDim == QPointF(0, 0))
        return corner;
    const double xmin = scaledEnd(float(zoomXDim.x()), logX, 1), xmax = scaledEnd(float(zoomXDim.y()), logX, 1);
    const double ymin = scaledEnd(float(zoomYDim.x()), logY, 1), ymax = scaledEnd(float(zoomYDim.y()), logY, 1);
    const int w = int(plotDim.width()), h = int(plotDim.height());
    double px = w == 0 ? xmin : (x - plotDim.x()) / w * (xmax - xmin) + xmin;
    double py = h == 0 ? ymin : ymin - (y - (plotDim.y() + plotDim.height())) / h * (ymax - ymin);
    // The interpolation ran on logarithms, so the result is raised back to data units: 2 becomes
    // 100. The zoomed ranges therefore hold plain data values on log scales too.
    if (logX)
        px = std::pow(10.0, px);
    if (logY)
        py = std::pow(10.0, py);
    return QPointF(px, py);
}

void PlotScene::setXLabel(QString html)
{
    if (!xLabel)
        return;
    // clearPlot takes the label out of the scene, so it has to be added again after a redraw.
    if (xLabel->scene() != this)
        addItem(xLabel.get());
    xLabel->setHtml(html);
    xLabel->show();
    // The text is set before this line because centring needs its width: a label 100 wide under a
    // plot 800 wide starts at 350.
    xLabel->setPos(0.5 * plotDim.width() - 0.5 * xLabel->boundingRect().width(), sceneRect().height() - 10);
}

void PlotScene::setYLabel(QString html)
{
    if (!yLabel)
        return;
    if (yLabel->scene() != this)
        addItem(yLabel.get());
    yLabel->setHtml(html);
    yLabel->show();
    yLabel->setPos(-20, 0.5 * plotDim.height());
}

void PlotScene::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    pressPos = event->buttonDownScenePos(Qt::LeftButton);
    releasePos = pressPos;
    mousePressed = true;
    mouseReleased = false;
    selectionRect->hide();
    QGraphicsScene::mousePressEvent(event);
}

void PlotScene::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    const QPointF p = event->scenePos();
    // The cross hair runs from the pointer down past the plot and left to the scene's edge. The
    // lines are moved even while they are hidden or out of the scene.
    vLine->setLine(p.x(), p.y(), p.x(), 1.05 * plotDim.height());
    hLine->setLine(0, p.y(), p.x(), p.y());
    QGraphicsScene::mouseMoveEvent(event);
    if (mousePressed && !mouseReleased) {
        if (selectionRect->scene() != this)
            addItem(selectionRect.get());
        const int dx = int(p.x() - pressPos.x()), dy = int(p.y() - pressPos.y());
        // The corner is the smaller coordinate on each axis, so the size never turns negative. A
        // drag from (300, 200) to (250, 260) gives a rectangle at (250, 200), 50 wide and 60 high.
        const double left = dx < 0 ? p.x() : pressPos.x();
        const double top = dy < 0 ? p.y() : pressPos.y();
        selectionRect->setRect(left, top, std::fabs(p.x() - pressPos.x()), std::fabs(p.y() - pressPos.y()));
        selectionRect->show();
    }
}

void PlotScene::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    releasePos = event->scenePos();
    mousePressed = false;
    mouseReleased = true;
    // The comparison is exact: Shift together with another modifier counts as a zoom drag and not
    // as a selection.
    if (event->modifiers() == Qt::ShiftModifier) {
        const QRectF area(pressPos, QSizeF(releasePos.x() - pressPos.x(), releasePos.y() - pressPos.y()));
        QPainterPath path;
        // A drag up or to the left gives a negative width or height, which normalized turns into a
        // proper rectangle.
        path.addRect(area.normalized());
        setSelectionArea(path, Qt::ReplaceSelection, Qt::IntersectsItemShape);
        qDebug() << "selectArea " << area << " " << selectedItems().size();
        emit selectArea(pressPos, releasePos);
    } else {
        const int dx = int(releasePos.x() - pressPos.x());
        const int dy = int(releasePos.y() - pressPos.y());
        // A plain click or a small slip must not zoom: the drag needs more than 10 units sideways
        // and some vertical movement. Press and release are passed on in that order, because the
        // receiver reads the direction from them.
        if (dy != 0 && std::abs(dx) > 10) {
            std::cerr << "mouseReleaseEvent() zoomArea : " << std::endl;
            emit zoomArea(pressPos, releasePos);
        }
    }
    QGraphicsScene::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------- PlotAxes

PlotAxes::PlotAxes(int axisType, int ticks, QGraphicsItem* parent) : QGraphicsItem(parent), type(axisType), nticks(ticks)
{
}

float PlotAxes::tickInterval(float range, int ticks)
{
    // The chromatogram's axes step the same way
    return Axes::tickStep(range, ticks);
}

QRectF PlotAxes::boundingRect() const
{
    // The extent depends on the scene's rectangle, so an axis outside a scene has none.
    if (!scene())
        return QRectF();
    const QRectF r = scene()->sceneRect();
    if (type == 0)
        return QRectF(0, r.height() - 50, r.width(), r.height() - 50);
    return QRectF(0, 0, 50, r.height() + 50);
}

void PlotAxes::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // Ranges and plot rectangle come from the PlotScene the axis is in; in any other scene it
    // draws nothing.
    auto* plot = qobject_cast<PlotScene*>(scene());
    if (!plot)
        return;
    painter->setPen(QPen(QBrush(Qt::black), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSize(8);
    painter->setFont(font);
    const int ticks = nticks == 0 ? 2 : nticks;

    float min = 0, max = 0;
    if (type == 0) {
        min = float(plot->zoomXDim.x());
        max = float(plot->zoomXDim.y());
    } else if (type == 1) {
        min = float(plot->zoomYDim.x());
        max = float(plot->zoomYDim.y());
    }
    if (logTransformed) {
        min = min > 0 ? std::floor(std::log10(min)) : 0;
        if (min < 0)
            min = 1;
        max = max > 0 ? std::ceil(std::log10(max)) : 0;
        if (max < 0)
            max = 1;
    }
    const float range = max - min;
    // An empty range or a zero step would leave no usable tick count for the divisions and loops
    // below.
    if (range == 0)
        return;
    const float t = tickInterval(range, ticks);
    if (t == 0)
        return;
    const float count = range / t;
    const QLocale c = QLocale::c();
    // On a log axis the tick positions are exponents, so a tick at 3 is labelled 1000.
    auto label = [&](float value, char format, int precision) {
        return logTransformed ? c.toString(std::pow(10.0, double(value)), 'f', 0) : c.toString(value, format, precision);
    };

    const QRectF& dim = plot->plotDim;
    const double left = dim.x(), right = dim.x() + dim.width();
    const int bottom = int(dim.y() + dim.height()), top = int(dim.y());
    if (type == 0) {
        painter->drawLine(int(left), bottom, int(right), bottom);
        // The count may be fractional, which keeps ticks on multiples of the step from the lower
        // end. A range of 90 with step 20 gives 4.5: five ticks, about 178 units apart on an axis
        // 800 long, the last one short of the end.
        const double dx = (right - left) / double(count);
        for (int i = 0; float(i) <= count; ++i) {
            const int x = int(left + i * dx);
            painter->drawLine(x, bottom - 5, x, bottom + 5);
            painter->drawText(QPointF(x, bottom + 10), label(min + float(i) * t, 'f', 2));
        }
    } else if (type == 1) {
        painter->drawLine(int(left), bottom, int(left), top);
        // The step is negative because top is the smaller scene coordinate, so the ticks climb
        // from the bottom.
        const double dy = double(top - bottom) / double(count);
        for (int i = 0; float(i) <= count; ++i) {
            const int y = int(bottom + i * dy);
            painter->drawLine(int(left - 5), y, int(left + 5), y);
            const float value = min + float(i) * t;
            // The upper end picks the format for the whole axis: below 10000 one decimal,
            // otherwise two significant digits, so 25000 shows as 2.5e+04.
            painter->drawText(QPointF(int(left + 2), y), max < 10000 ? label(value, 'f', 1) : label(value, 'g', 2));
        }
        if (showTicLines) {
            painter->setPen(QPen(QBrush(Qt::gray), 0.1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
            for (int i = 0; float(i) <= count; ++i) {
                const int y = int(bottom + i * dy);
                painter->drawLine(int(left - 5), y, int(right), y);
            }
        }
    }
}

// ---------------------------------------------------------------- PlotDockWidget

PlotDockWidget::PlotDockWidget(QWidget* parent, Qt::WindowFlags flags) : QDockWidget(parent, flags)
{
    container = new QWidget(this);
    view = new QGraphicsView(this);
    scene = new PlotScene(view);
    view->setScene(scene);
    view->setMouseTracking(true);
    // The scene draws its own selection rectangle, so the view's built-in dragging stays off.
    view->setDragMode(QGraphicsView::NoDrag);
    view->setRubberBandSelectionMode(Qt::ContainsItemShape);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scene->setItemIndexMethod(QGraphicsScene::BspTreeIndex);

    connect(scene, &QGraphicsScene::selectionChanged, this, &PlotDockWidget::selectionChanged);
    connect(scene, &PlotScene::zoomArea, this, &PlotDockWidget::zoomArea);

    setupToolBar();
    auto* layout = new QVBoxLayout(container);
    layout->addWidget(toolBar);
    layout->addWidget(view);
    setAllowedAreas(Qt::AllDockWidgetAreas);
    setFloating(false);
    hide();
    setWidget(view);

    contextMenu = new QMenu(this);
    connect(contextMenu->addAction(tr("Save To PDF File")), &QAction::triggered, this,
            qOverload<>(&PlotDockWidget::exportPDF));

    setWindowTitle(QStringLiteral("PlotDockWidget"));
    setObjectName(QStringLiteral("PlotDockWidget"));
}

PlotDockWidget::~PlotDockWidget()
{
    // The scene goes first: its kept items must not outlive the view it is shown in
    if (scene)
        scene->clearPlot();
    // A deleted scene leaves its parent's child list, so the view does not delete it again.
    delete scene;
    scene = nullptr;
}

void PlotDockWidget::setupToolBar()
{
    toolBar = new QToolBar(container);
    toolBar->setObjectName(QStringLiteral("PlotDockToolBar"));
    toolBar->setFloatable(true);
    toolBar->setMovable(true);
    toolBar->hide();
}

// Rebuilds the whole plot from the view's current size. A view of 1040 by 800 gives a scene of 988
// by 760 with margins of 15 and 19, and so a plotDim at (15, 15) sized 954 by 730. plotDim has to
// be set before draw, since the coordinate conversions and the axes depend on it.
void PlotDockWidget::replot()
{
    scene->clearPlot();
    const double W = 0.95 * view->width(), H = 0.95 * view->height();
    scene->setSceneRect(0, 0, W, H);
    const QRectF R = scene->sceneRect();
    const int a = int(0.02 * H), b = int(0.02 * W);
    scene->plotDim = QRectF(R.x() + a, R.y() + a, R.width() - a - b, R.height() - 2 * a);
    draw();
}

void PlotDockWidget::draw() { addAxes(); }

void PlotDockWidget::redrawAxes(QPointF, QPointF) { addAxes(); }

void PlotDockWidget::addAxes()
{
    auto* x = new PlotAxes(0, 5);
    x->logTransformed = scene->logX;
    // The scene takes ownership, and the next clearPlot deletes the axis, so each redraw makes new
    // ones.
    scene->addItem(x);
    x->setZValue(0);
    auto* y = new PlotAxes(1, 5);
    y->logTransformed = scene->logY;
    scene->addItem(y);
    y->setZValue(0);
}

void PlotDockWidget::resetZoom()
{
    scene->zoomXDim = scene->xDim;
    scene->zoomYDim = scene->yDim;
    zoomHistory.clear();
    replot();
}

// The drag direction chooses the action: towards the left goes back through the history, or to the
// full range when there is none; otherwise the dragged area becomes the new range.
void PlotDockWidget::zoomArea(QPointF from, QPointF to)
{
    if (to.x() < from.x()) {
        if (zoomHistory.empty()) {
            scene->zoomXDim = scene->xDim;
            scene->zoomYDim = scene->yDim;
        } else {
            scene->zoomXDim = zoomHistory.back().first;
            scene->zoomYDim = zoomHistory.back().second;
            zoomHistory.pop_back();
        }
    } else {
        // Both corners are converted before either range is assigned, because the conversion
        // itself reads the zoomed ranges.
        const QPointF a = scene->toPlotCoordinates(float(from.x()), float(from.y()));
        const QPointF b = scene->toPlotCoordinates(float(to.x()), float(to.y()));
        scene->zoomXDim = QPointF(float(std::min(a.x(), b.x())), float(std::max(a.x(), b.x())));
        // Scene y runs against data y, so a downward drag gives its larger value first; 40 and 10
        // must be stored as 10 and 40.
        scene->zoomYDim = QPointF(float(std::min(a.y(), b.y())), float(std::max(a.y(), b.y())));
        zoomHistory.emplace_back(scene->zoomXDim, scene->zoomYDim);
    }
    replot();
    qDebug() << "PlotDockWidget: zoomArea" << scene->zoomXDim << " " << scene->zoomYDim;
}

void PlotDockWidget::selectionChanged()
{
    std::cerr << "PlotDockWidget::selectionChanged() " << std::endl;
    const QList<QGraphicsItem*> selected = scene->selectedItems();
    for (QGraphicsItem* item : selected) {
        const QVariant data = item->data(0);
        // An item takes part in group selection only if its data key 0 holds a PeakGroup pointer;
        // others, and null pointers, are passed over.
        if (!data.canConvert<PeakGroup*>())
            continue;
        if (auto* group = data.value<PeakGroup*>())
            emit groupSelected(group);
    }
}

void PlotDockWidget::exportPDF()
{
    const QString fileName =
        QFileDialog::getSaveFileName(this, tr("Export File Name"), QString(), tr("PDF Documents (*.pdf)"));
    if (!fileName.isEmpty())
        exportPDF(fileName);
}

// Renders what the view shows onto a landscape page and returns true only once the file is in
// place. QSaveFile writes to a temporary file until commit, so each early return leaves an
// existing file of that name as it was.
bool PlotDockWidget::exportPDF(QString fileName)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    {
        QPdfWriter pdf(&file);
        pdf.setPageSize(QPageSize(QPageSize::Letter));
        pdf.setPageOrientation(QPageLayout::Landscape);
        pdf.setResolution(600);
        // Declared after the writer, the painter is destroyed before it, and both are gone at the
        // end of the block, so the document is complete when commit runs.
        QPainter painter;
        if (!painter.begin(&pdf))
            return false;
        painter.setRenderHint(QPainter::Antialiasing);
        QFont font(QStringLiteral("Helvetica"), 8);
        scene->setFont(font);
        painter.setFont(font);
        view->render(&painter, QRectF(), QRect(), Qt::KeepAspectRatio);
        if (!painter.end())
            return false;
    }
    return file.commit();
}

void PlotDockWidget::keyPressEvent(QKeyEvent*)
{
    scene->update();
}

void PlotDockWidget::resizeEvent(QResizeEvent* event)
{
    QDockWidget::resizeEvent(event);
    // The scene and plot rectangles are computed from the view's size in pixels, so a new size
    // needs a full rebuild and not just a repaint.
    replot();
}

void PlotDockWidget::contextMenuEvent(QContextMenuEvent* event)
{
    QDockWidget::contextMenuEvent(event);
    contextMenu->exec(event->globalPos());
}
