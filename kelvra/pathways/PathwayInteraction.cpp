// How the user works with the pathway map: its context menu, drops of
// compound rows from item views, keys, the wheel and the focus slots.

#include "PathwayWidget.h"

#include <QContextMenuEvent>
#include <QDataStream>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMap>
#include <QMenu>
#include <QMimeData>
#include <QWheelEvent>

#include <cmath>

#include "BackgroundPeakUpdate.h"
#include "Compound.h"
#include "Database.h"
#include "EicWidget.h"
#include "WindowHub.h"
#include "MetaboliteNode.h"

namespace {

// The format under which Qt's item views offer dragged rows: a stream of records with row, column
// and a map from role to value, as dropEvent reads them.
const QString kItemListFormat = QStringLiteral("application/x-qabstractitemmodeldatalist");

}  // namespace

// Builds the menu anew at each request, so the check marks follow the current flags. The menu
// lives on the stack, which works because exec returns only after it has closed.
void PathwayWidget::contextMenuEvent(QContextMenuEvent* event)
{
    GraphWidget::contextMenuEvent(event);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("pathwayMenu"));
    QMenu* sizes = menu.addMenu(tr("Node Sizes"));
    QMenu* layout = menu.addMenu(tr("Layout"));
    QMenu* options = menu.addMenu(tr("Options"));
    QMenu* animation = menu.addMenu(tr("Animation"));
    const std::pair<const char*, int> sizeModes[] = {{"Fixed Node Size", FixedSize},
                                                     {"Absolute Intensity  Size", AbsoluteIntensitySize},
                                                     {"Relative Intensity  Size", RelativeIntensitySize},
                                                     {"Pairwise Difference  Size", PairwiseDifferenceSize}};
    for (const auto& [text, mode] : sizeModes) {
        // A plain copy is needed because C++17 does not let a lambda capture a structured binding.
        const int x = mode;
        connect(sizes->addAction(tr(text)), &QAction::triggered, this, [this, x] { normalizeNodeSizes(x); });
    }
    connect(layout->addAction(tr("Save Layout")), &QAction::triggered, this, &PathwayWidget::saveLayout);
    // The method has overloads, and qOverload<> picks the one without arguments; the bool that
    // triggered sends is dropped.
    connect(layout->addAction(tr("Load Model from File")), &QAction::triggered, this,
            qOverload<>(&PathwayWidget::loadModelFile));
    connect(layout->addAction(tr("Save Model to File")), &QAction::triggered, this,
            qOverload<>(&PathwayWidget::saveModelFile));
    connect(layout->addAction(tr("Load Background Image")), &QAction::triggered, this,
            &PathwayWidget::loadBackgroundImage);
    const auto checkable = [options, this](const QString& text, bool checked, auto slot) {
        QAction* action = options->addAction(text);
        action->setCheckable(true);
        // Set before the connection is made: setChecked emits toggled when the state changes, and
        // opening the menu would otherwise run the slot.
        action->setChecked(checked);
        connect(action, &QAction::toggled, this, slot);
    };
    checkable(tr("Show Cofactors"), showCofactorsFlag, &PathwayWidget::showCofactors);
    checkable(tr("Show Enzymes"), showEnzymesFlag, &PathwayWidget::showEnzymes);
    // Without a worker thread the entry shows as unchecked, and calculateIsotopes ignores a
    // toggle.
    checkable(tr("Show Isotopes"), workerThread && workerThread->pullIsotopesFlag, &PathwayWidget::calculateIsotopes);
    checkable(tr("Show Atoms"), showAtoms, &PathwayWidget::showAtomCoordinates);
    checkable(tr("Show Nodes"), true, &GraphWidget::showNodes);
    checkable(tr("Show Edges"), true, &GraphWidget::showEdges);
    checkable(tr("Show Labels"), true, &GraphWidget::showLabels);
    checkable(tr("Show Bar Plots"), showBarPlotsFlag, &PathwayWidget::showBarPlots);
    connect(animation->addAction(tr("Animation Start")), &QAction::triggered, this, &PathwayWidget::startSimulation);
    connect(animation->addAction(tr("Animation Stop")), &QAction::triggered, this, &PathwayWidget::stopSimulation);
    // Recording needs the movie encoder on the path; without it the switch says so
    QAction* record = animation->addAction(movieEncoderAvailable() ? tr("Record Movie")
                                                                   : tr("Record Movie (needs mencoder on the path)"));
    record->setObjectName(QStringLiteral("recordMovieAction"));
    record->setCheckable(true);
    // encodeMovie clears encodeVideo after success, so the entry appears unchecked once a movie
    // has been written.
    record->setChecked(encodeVideo);
    record->setEnabled(movieEncoderAvailable());
    connect(record, &QAction::toggled, this, &PathwayWidget::setEncodeVideo);
    connect(menu.addAction(tr("Update")), &QAction::triggered, this, &PathwayWidget::updateConcentrations);
    // The second call has to come last, since it reads the peak groups into the nodes' series and
    // rebuilds the animation matrices.
    connect(menu.addAction(tr("Recalculate")), &QAction::triggered, this, [this] {
        recalculateConcentrations();
        updateCompoundConcentrations();
    });
    connect(menu.addAction(tr("Remove Selected Nodes")), &QAction::triggered, this, &GraphWidget::removeSelectedNodes);
    connect(menu.addAction(tr("Save To PDF File")), &QAction::triggered, this, qOverload<>(&PathwayWidget::exportPDF));
    menu.exec(event->globalPos());
}

void PathwayWidget::dragEnterEvent(QDragEnterEvent* event)
{
    // Drags without item view rows are left unaccepted. Qt sends move events only after an
    // accepted enter, so dragMoveEvent need not test the format again.
    if (event->mimeData()->hasFormat(kItemListFormat))
        event->acceptProposedAction();
}

void PathwayWidget::dragMoveEvent(QDragMoveEvent* event)
{
    event->accept();
}

void PathwayWidget::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
}

// Reads the dropped records until one names a known compound, then places a node for it at the
// pointer. One drop adds one node at most, however many rows were dragged.
void PathwayWidget::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    qDebug() << "dragEnterEvent:" << mime->text();
    if (auto* source = qobject_cast<QWidget*>(event->source()))
        qDebug() << "source: " << source->window()->windowTitle();
    qDebug() << "type" << int(event->type());
    const QStringList formats = mime->formats();
    if (!formats.isEmpty()) {
        const QByteArray encoded = mime->data(formats.first());
        qDebug() << "format" << formats.first();
        qDebug() << "encodedData" << encoded.left(256);
        QDataStream stream(encoded);
        while (!stream.atEnd()) {
            int row = 0;
            int column = 0;
            QMap<int, QVariant> roles;
            // The order of the three reads is fixed by the format; a wrong order would misread
            // every later record.
            stream >> row >> column >> roles;
            // Cut or foreign data ends the loop here, before half-read values are used.
            if (stream.status() != QDataStream::Ok)
                break;
            // QMap keeps its keys sorted, so the values come in ascending role order: the lowest
            // role has to hold the compound name and the next one the database name.
            const QList<QVariant> values = roles.values();
            // Records with more or fewer than two roles are logged and skipped, and the search
            // goes on with the next one.
            if (values.size() != 2) {
                QStringList texts;
                for (const QVariant& v : values)
                    texts << v.toString();
                qDebug().noquote() << "Can't find compound: " << texts.join(' ');
                continue;
            }
            const QString name = values.at(0).toString();
            const QString db = values.at(1).toString();
            const std::vector<Compound*> found = DB.findSpeciesByName(name.toStdString(), db.toStdString());
            if (found.empty())
                continue;
            // Several compounds may match the name; the first one is taken.
            if (MetaboliteNode* n = addCompound(name, found.front())) {
                n->show();
                n->labelVisible = true;
                n->update();
                // The drop position is in viewport coordinates and has to be mapped to the scene.
                // setPos leaves the node exactly there, without the grid snapping of setNewPos.
                n->setPos(mapToScene(event->position().toPoint()));
                showLabels(true);
            }
            break;
        }
    }
    event->acceptProposedAction();
}

void PathwayWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_C)
        clear();
    else if (event->key() == Qt::Key_H)
        hideEmpty();
    // The base class receives the key as well, including the two handled above.
    GraphWidget::keyPressEvent(event);
    myScene->update();
}

void PathwayWidget::wheelEvent(QWheelEvent* event)
{
    // With a selection the wheel goes past GraphWidget to QGraphicsView, which hands it to the
    // item under the pointer; this is how Node::wheelEvent gets to resize a node. Without a
    // selection the wheel zooms the map.
    if (!myScene->selectedItems().isEmpty()) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    // A usual notch of 120 gives 2^-0.5, about 0.71, and -120 gives about 1.41. The exponent makes
    // opposite turns cancel, whatever their number.
    scaleView(std::pow(2.0, -event->angleDelta().y() / 240.0));
    event->accept();
}

void PathwayWidget::setCompoundFocus(Compound* c)
{
    // Repeating the current focus does nothing, so title and main window are not set again for the
    // same compound.
    if (!c || c == focusedCompound)
        return;
    focusedCompound = c;
    setTitle(QString::fromStdString(c->name + ": " + c->formula).toHtmlEscaped());
    if (!mainwindow)
        return;
    // A meanMz of 0 marks a compound without a peak group. It is then passed to the chromatogram
    // widget, but only if that is visible; otherwise the main window gets a pointer to the group
    // stored inside the compound, which must outlive that use.
    if (c->group.meanMz == 0) {
        if (mainwindow->eicWidget && mainwindow->eicWidget->isVisible())
            mainwindow->eicWidget->setCompound(c);
    } else {
        mainwindow->setPeakGroup(&c->group);
    }
}

void PathwayWidget::setCompoundSelected(Compound* c)
{
    if (!c)
        return;
    // Looks the node up by compound id and leaves the view where it is when the map has none. The
    // focused compound does not change.
    if (Node* n = locateNode(QString::fromStdString(c->id)))
        centerOn(n);
}

void PathwayWidget::changeLayoutAlgorithm(int x)
{
    // x has to be the number of a LayoutAlgorithm value, as the cast takes it unchanged. It is
    // stored before newLayout starts.
    layoutAlgorithm = static_cast<LayoutAlgorithm>(x);
    newLayout();
    myScene->update();
}

// Only records the choice for the worker thread and starts no calculation itself; the context menu
// reads the same flag back for its check mark.
void PathwayWidget::calculateIsotopes(bool flag)
{
    if (workerThread)
        workerThread->pullIsotopesFlag = flag;
}
