/*
 * Draws the round marker of one peak and turns mouse and hover events on it into signals and calls
 * to the hub and the chromatogram view. Hovering focuses the peak's group, which the view takes as
 * its selection; a press then announces the peak and group, and a right press opens the menu
 * instead. The marker owns neither its peak nor its group, so both must outlive it, and a redraw
 * of the view deletes the marker itself.
 */
#include "EicPoint.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPointer>

#include "Compound.h"
#include "EicWidget.h"
#include "WindowHub.h"
#include "Peak.h"
#include "PeakGroup.h"
#include "mzSample.h"

namespace {

// The isotope view computes the group's isotopes (and, from the menu, puts them on the clipboard)
void showIsotopes(WindowHub* mw, PeakGroup* group)
{
    emit mw->groupIsotopesWanted(group);
}

// Keeps the compound's new group and rt: its library is marked changed and the pathway redrawn
void compoundLinked(WindowHub* mw, Compound* compound)
{
    // The view works on its own selected group and last click here, not on the compound passed in.
    // When that group carries the same compound, the rt of the click replaces the expectedRt set
    // just before.
    if (mw->eicWidget)
        mw->eicWidget->saveRetentionTime();
    emit mw->compoundLinked(compound);
}

}  // namespace

EicPoint::EicPoint(float px, float py, Peak* p, WindowHub* mw) : x(px), y(py), peak(p), mainwindow(mw)
{
    setFlag(QGraphicsItem::ItemIsFocusable, true);
    setFlag(QGraphicsItem::ItemIsSelectable, true);
    setAcceptHoverEvents(true);
    // Without a hub the marker still draws itself but is connected to nothing, so the handlers
    // below test `mainwindow` again.
    if (!mainwindow)
        return;
    connect(this, &EicPoint::peakSelected, mainwindow, &WindowHub::showPeakInfo);
    if (EicWidget* view = mainwindow->eicWidget) {
        connect(this, &EicPoint::peakSelected, view, &EicWidget::showPeakArea);
        connect(this, &EicPoint::peakGroupFocus, view, &EicWidget::setSelectedGroup);
        // The scene is the context object of the lambda: the connection ends with the scene, and
        // the captured pointer is not used after that.
        if (view->scene())
            connect(this, &EicPoint::peakGroupFocus, view->scene(), [scene = view->scene()] { scene->update(); });
    }
}

EicPoint::~EicPoint() = default;

QRectF EicPoint::boundingRect() const
{
    const float quality = peak ? peak->quality : 0.0f;
    // The box is 4 larger than the largest circle that circleSize gives, which leaves 2 on each
    // side for the pen. A quality of 0.5 gives a box of 25 around a circle of at most 21.
    const float s = 30.0f * quality + 10.0f;
    return QRectF(x - s / 2, y - s / 2, s, s);
}

namespace {

// The circle's size before truncation: a base of 5 to 30 by the scene's height, grown by quality
double circleSize(qreal sceneHeight, float quality)
{
    // A scene 400 high gives a base of 20, so a quality of 0.5 makes a circle of 16. Below a
    // height of 100 the base stays at 5, which also serves a marker that is in no scene yet.
    int base = int(sceneHeight * 0.05);
    if (base > 30)
        base = 30;
    else if (base <= 4)
        base = 5;
    return double(base) * double(quality) + 6.0;
}

}  // namespace

int EicPoint::circleDiameter(qreal sceneHeight, float quality)
{
    return int(circleSize(sceneHeight, quality));
}

bool EicPoint::isSelectedGroup() const
{
    return group && mainwindow && mainwindow->eicWidget && mainwindow->eicWidget->getSelectedGroup() == group;
}

void EicPoint::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // Pen and brush are copied, so the thicker, darker look of a selected group does not build up
    // from one paint to the next.
    QPen p = pen;
    QBrush b = brush;
    const qreal height = scene() ? scene()->sceneRect().height() : 0;
    if (isSelectedGroup()) {
        b.setStyle(Qt::SolidPattern);
        p.setColor(color.darker(200));
        p.setWidthF(pen.widthF() + 1);
    } else {
        b.setStyle(Qt::NoBrush);
    }
    painter->setPen(p);
    painter->setBrush(b);
    const double g = circleSize(height, peak ? peak->quality : 0.0f);
    painter->drawEllipse(QRect(int(x - g / 2), int(y - g / 2), int(g), int(g)));
}

QString EicPoint::tooltipText(const Peak& peak)
{
    const QLocale c = QLocale::c();
    const QString sampleName =
        peak.sample ? QString::fromStdString(peak.sample->sampleName).toHtmlEscaped() : QString();
    return QStringLiteral("<b>  Sample: </b>") + sampleName + QStringLiteral("<br> <b>intensity: </b>") +
           c.toString(peak.peakIntensity, 'g', 6) + QStringLiteral("<br> <b>area: </b>") +
           c.toString(peak.peakAreaCorrected, 'g', 6) + QStringLiteral("<br> <b>rt: </b>") +
           c.toString(peak.rt, 'f', 2) + QStringLiteral("<br> <b>scan#: </b>") + QString::number(peak.scan) +
           QStringLiteral("<br> <b>m/z: </b>") + c.toString(peak.peakMz, 'f', 6);
}

// The filled look depends on the group and not on the single marker, so each marker of the group
// has to be repainted. This walks all items of the scene, and group pointers are only compared,
// not followed.
void EicPoint::repaintGroupMarkers()
{
    if (!scene())
        return;
    for (QGraphicsItem* item : scene()->items()) {
        auto* marker = qgraphicsitem_cast<EicPoint*>(item);
        if (marker && marker->group == group)
            marker->update();
    }
}

void EicPoint::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    setFocus();
    // update() only schedules a paint. The markers are therefore drawn after peakGroupFocus below
    // has changed the view's selection, although they are asked to repaint before it.
    repaintGroupMarkers();
    if (peak)
        setToolTip(tooltipText(*peak));
    update();
    if (group)
        emit peakGroupFocus(group);
}

void EicPoint::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    clearFocus();
    repaintGroupMarkers();
    update();
}

void EicPoint::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // A right press ends here and emits none of the selection signals. contextMenu can return
    // after this marker was deleted, so nothing below may touch its members on this path.
    if (event->button() == Qt::RightButton) {
        contextMenu(event->screenPos());
        event->accept();
        return;
    }
    setZValue(10);
    if (group)
        emit peakGroupSelected(group);
    if (peak)
        emit peakSelected(peak);
    if (mainwindow) {
        if (group && group->type != 5)
            showIsotopes(mainwindow, group);
        if (peak) {
            // The window is looked up by its object name, and the links are computed only while it
            // is on screen.
            auto* covariants = mainwindow->findChild<QWidget*>(QStringLiteral("Covariants"));
            if (covariants && covariants->isVisible())
                mainwindow->getLinks(peak);
            emit mainwindow->peakPicked(peak);
        }
    }
    if (scene())
        scene()->update();
    event->accept();
}

void EicPoint::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    bookmark();
    event->accept();
}

void EicPoint::keyPressEvent(QKeyEvent* event)
{
    if (!group)
        return;
    update();
    event->accept();
}

void EicPoint::contextMenu(const QPoint& screenPos)
{
    // The menu runs an event loop of its own, in which the view may rebuild its
    // scene and delete this marker and the group it points to: everything the
    // chosen entry needs is copied first, and the marker is looked at only
    // through a guard afterwards.
    QPointer<EicPoint> self(this);
    WindowHub* mw = mainwindow;
    const bool hasGroup = group != nullptr;
    PeakGroup groupCopy;
    if (group)
        groupCopy = *group;
    // The copy's peaks still point to EICs that the view deletes when it rebuilds, so these
    // pointers are dropped before the menu opens.
    groupCopy.detachEICs();
    const float peakRt = peak ? peak->rt : 0.0f;
    Compound* compound = group ? group->compound : nullptr;

    QMenu menu;
    QAction* copyDetails =
        menu.addAction(QIcon(QStringLiteral(":/images/copyCSV.png")), tr("Copy Details to Clipboard"));
    QAction* copyIsotopes = nullptr;
    if (compound && groupCopy.type != 5 && !compound->formula.empty())
        copyIsotopes = menu.addAction(QIcon(QStringLiteral(":/images/copyCSV.png")),
                                      tr("Copy Isotope Information to Clipboard"));
    QAction* link = nullptr;
    if (compound)
        link = menu.addAction(QIcon(QStringLiteral(":/images/link.png")), tr("Link to Compound"));
    QAction* good = menu.addAction(QIcon(QStringLiteral(":/images/markgood.png")), tr("Mark Good"));
    QAction* bad = menu.addAction(QIcon(QStringLiteral(":/images/markbad.png")), tr("Mark Bad"));
    QAction* sort = nullptr;
    if (groupCopy.peaks.size() >= 2)
        sort = menu.addAction(tr("Sort Samples by Peak Intensity"));

    QAction* chosen = menu.exec(screenPos);
    // Past this check `chosen` is not null, so comparing it with an entry that was not added,
    // whose pointer stayed null, cannot match.
    if (!chosen || !mw)
        return;
    PeakGroup* subject = hasGroup ? &groupCopy : nullptr;
    if (chosen == copyDetails) {
        mw->setClipboardToGroup(subject);
    } else if (chosen == copyIsotopes) {
        // The isotope view keeps the group it is given: only a group that is
        // still shown (its marker alive) may go there
        if (self && self->group)
            showIsotopes(mw, self->group);
    } else if (chosen == link) {
        if (compound) {
            compound->group = groupCopy;
            compound->group.compound = compound;
            compound->expectedRt = peakRt;
            compoundLinked(mw, compound);
        }
    } else if (chosen == good) {
        // Marking acts on the view's selected group, which hovering over this marker normally made
        // its own, and not on `groupCopy`.
        if (mw->eicWidget)
            mw->eicWidget->markGroupGood();
    } else if (chosen == bad) {
        if (mw->eicWidget)
            mw->eicWidget->markGroupBad();
    } else if (chosen == sort) {
        if (subject)
            mw->reorderSamples(subject);
    }
    if (self)
        self->update();
}

void EicPoint::bookmark()
{
    if (mainwindow)
        mainwindow->bookmarkPeakGroup(group);
}

void EicPoint::linkCompound()
{
    if (!group || !group->compound || !mainwindow)
        return;
    Compound* compound = group->compound;
    compound->group = *group;
    compound->group.compound = compound;
    if (peak)
        compound->expectedRt = peak->rt;
    compoundLinked(mainwindow, compound);
}

void EicPoint::reorderSamples()
{
    if (mainwindow && group)
        mainwindow->reorderSamples(group);
}

void EicPoint::setClipboardToGroup()
{
    if (mainwindow)
        mainwindow->setClipboardToGroup(group);
}

void EicPoint::setClipboardToIsotopes()
{
    if (group && group->compound && !group->compound->formula.empty() && mainwindow)
        showIsotopes(mainwindow, group);
}
