/*
 * Draws a peak group's isotope distribution and lets single isotopes be removed from it. Choosing
 * a group collects the visible samples and the isotope children, then builds one child bar for
 * each pair of them that has a matrix cell, in rows whose total is not zero. Each bar carries its
 * tool tip under data key 0 and its group pointer under key 1, and its event handlers work from
 * these alone. Removing an isotope changes the parent group, signals that change and queues a
 * rebuild of the bars. The rebuild reads the sample and isotope lists kept by the plot, so these
 * must be filled first.
 */
#include "IsotopePlot.h"

#include <QBrush>
#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneHoverEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaObject>
#include <QPointer>
#include <QVariant>

#include <algorithm>

#include "WindowHub.h"
#include "PeakGroup.h"
#include "mzSample.h"

// ---------------------------------------------------------------- IsotopeBar

IsotopeBar::IsotopeBar(QGraphicsItem* parent, QGraphicsScene* scene) : QGraphicsRectItem(parent)
{
    // An item with a parent joins the parent's scene by itself, so only a bar without a parent is
    // added here.
    if (scene && !parent)
        scene->addItem(this);
    setFlag(ItemIsSelectable);
    // Key events reach only an item that can take focus; without this flag the delete keys would
    // do nothing.
    setFlag(ItemIsFocusable);
    setAcceptHoverEvents(true);
}

void IsotopeBar::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    QGraphicsRectItem::paint(painter, option, widget);
}

void IsotopeBar::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    const QString text = data(0).toString();
    if (text.isEmpty())
        return;
    setToolTip(text);
    const QPointF p = mapToScene(event->pos());
    emit showInfo(text, int(p.x()), int(p.y() + 5));
}

void IsotopeBar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Delete && event->key() != Qt::Key_Backspace)
        return;
    auto* g = data(1).value<PeakGroup*>();
    if (g && g->parent && g->parent != g) {
        // The parent is read before the deletion, so the signal afterwards does not have to go
        // through g.
        PeakGroup* parent = g->parent;
        parent->deleteChild(g);
        emit groupUpdated(parent);
    }
    if (auto* plot = dynamic_cast<IsotopePlot*>(parentItem()))
        plot->showBarsLater();
}

// ---------------------------------------------------------------- IsotopePlot

IsotopePlot::IsotopePlot(QGraphicsItem* parent, QGraphicsScene* scene) : QGraphicsItem(parent)
{
    if (scene) {
        // Provisional size until showBars sets the real one: a scene 1000 wide gives 250 here and
        // 200 there.
        width = float(0.25 * scene->sceneRect().width());
        height = 10.0f;
        if (!parent)
            scene->addItem(this);
    }
}

void IsotopePlot::setMainWindow(WindowHub* mw)
{
    mainwindow = mw;
}

void IsotopePlot::clear()
{
    // The loop runs over its own copy of the child list, because removing and deleting a child
    // changes the plot's list. After removeItem the child belongs to the caller, hence the delete.
    const QList<QGraphicsItem*> children = childItems();
    for (QGraphicsItem* child : children) {
        if (child->scene())
            child->scene()->removeItem(child);
        delete child;
    }
}

void IsotopePlot::setPeakGroup(PeakGroup* g)
{
    if (!g || !mainwindow)
        return;
    // Choosing a single isotope shows the plot of the whole parent group. Type 5 is also what
    // selects the children that become segments below.
    if (g->type == 5 && g->parent) {
        setPeakGroup(g->parent);
        return;
    }
    // The same group is rebuilt only while the plot is hidden; code that needs fresh bars for a
    // visible plot has to call showBars.
    if (isVisible() && g == group)
        return;
    group = g;
    samples = mainwindow->getVisibleSamples();
    std::stable_sort(samples.begin(), samples.end(), mzSample::compSampleOrder);
    isotopes.clear();
    for (PeakGroup& child : g->children)
        if (child.type == 5)
            isotopes.push_back(&child);
    // This order decides which matrix column belongs to which isotope: showBars pairs column j
    // with isotopes[j] and row i with samples[i].
    std::stable_sort(isotopes.begin(), isotopes.end(), PeakGroup::compIsotopeIndexPtr);
    showBars();
}

void IsotopePlot::showBarsLater()
{
    QMetaObject::invokeMethod(this, [this] { showBars(); }, Qt::QueuedConnection);
}

void IsotopePlot::showBars()
{
    // Clearing comes before the checks, so a group without isotopes leaves an empty plot and not
    // the bars of the previous one.
    clear();
    if (isotopes.empty() || samples.empty() || !mainwindow || !group)
        return;
    std::stable_sort(samples.begin(), samples.end(), mzSample::compSampleOrder);
    Eigen::MatrixXf matrix = mainwindow->getIsotopicMatrix(group);
    if (scene()) {
        const QRectF r = scene()->sceneRect();
        // boundingRect returns width and height, so the scene has to be told before they change.
        prepareGeometryChange();
        width = float(0.2 * r.width());
        // Rows share three quarters of the scene height but stay between 3 and 15 units high. In a
        // scene 600 high, 10 samples would give 45 and get 15, while 300 samples would give 1.5
        // and get 3.
        barheight = std::clamp(float(0.75 * r.height() / double(samples.size())), 3.0f, 15.0f);
        height = barheight * float(samples.size());
    }
    // The smaller of the two sizes limits each index, so a matrix that does not match the lists is
    // never read past its end, nor are the lists.
    const Eigen::Index rows = std::min<Eigen::Index>(matrix.rows(), Eigen::Index(samples.size()));
    const Eigen::Index cols = std::min<Eigen::Index>(matrix.cols(), Eigen::Index(isotopes.size()));
    for (Eigen::Index i = 0; i < rows; ++i) {
        const float sum = matrix.row(i).sum();
        // A sample without signal would mean a division by zero. Its row stays blank, and later
        // rows keep their place because y comes from i.
        if (sum == 0)
            continue;
        // Dividing by the sum turns signals into fractions. With a width of 200, a row of 60, 30
        // and 10 becomes segments 120, 60 and 20 wide, starting at 0, 120 and 180.
        matrix.row(i) /= sum;
        float x = 0;
        const float y = float(i) * barheight;
        for (Eigen::Index j = 0; j < cols; ++j) {
            const float fraction = matrix(i, j);
            // A negative fraction gets zero width, so x never moves backwards.
            const float w = std::max(0.0f, fraction * width);
            auto* bar = new IsotopeBar(this, scene());
            bar->setRect(x, y, w, barheight);
            // The hue advances by a twentieth per isotope and repeats from the 21st on.
            bar->setBrush(QBrush(QColor::fromHsvF(float(j % 20) / 20.0f, 1, 1, 1)));
            // Names come from files: escaped before they go into the rich tool tip
            const QString text = tr("%1 <br> %2 <b>%3%</b>")
                                     .arg(QString::fromStdString(samples[std::size_t(i)]->sampleName).toHtmlEscaped(),
                                          QString::fromStdString(isotopes[std::size_t(j)]->tagString).toHtmlEscaped(),
                                          QString::number(100.0 * double(fraction), 'g', 6));
            bar->setData(0, text);
            bar->setData(1, QVariant::fromValue(isotopes[std::size_t(j)]));
            if (mainwindow) {
                connect(bar, &IsotopeBar::groupSelected, mainwindow, &WindowHub::setPeakGroup);
                connect(bar, &IsotopeBar::groupUpdated, mainwindow, &WindowHub::groupConcentrationsChanged);
            }
            x += w;
        }
    }
}

QRectF IsotopePlot::boundingRect() const
{
    return QRectF(0, 0, width, height);
}

void IsotopePlot::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) {}

void IsotopePlot::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    QMenu menu;
    QAction* options = menu.addAction(tr("Isotope Detection Options"));
    WindowHub* mw = mainwindow;
    // The handler captures the hub pointer and not the plot, so it needs nothing from this item
    // while the menu runs its own event loop.
    QObject::connect(options, &QAction::triggered, &menu, [mw] {
        if (mw)
            emit mw->isotopeDetectionOptionsWanted();
    });
    menu.exec(event->screenPos());
}
