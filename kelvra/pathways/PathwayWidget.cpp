/*
 * Builds and shows the map of reactions and compounds, and keeps its layout, title and measured
 * amounts in step. setPathway() and setCompound() turn an id or a compound into reaction ids;
 * setupNetwork() then clears the scene, builds nodes and edges, restores a stored layout or makes
 * a new one, and starts the peak search. That search runs in workerThread, whose finished signal
 * leads to updateCompoundConcentrations(). nodes holds one node per id, while cofactors are copied
 * per use, so their older copies are in the scene but no longer in nodes.
 */
#include "PathwayWidget.h"

#include <QDebug>
#include <QSettings>
#include <QStandardPaths>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <iostream>

#include "BackgroundPeakUpdate.h"
#include "AnimationControl.h"
#include "Compound.h"
#include "Database.h"
#include "Edge.h"
#include "EnzymeNode.h"
#include "MetaboliteNode.h"
#include "TinyPlot.h"
#include "WindowHub.h"
#include "MetaboliteNode.h"
#include "MovieRecorder.h"
#include "Peak.h"
#include "Pathway.h"
#include "Reaction.h"
#include "WorkbenchSettings.h"
#include "mzSample.h"

namespace {

// One statement of a layout save: prepares, binds every value and runs it;
// false with the driver's text on the debug output when it fails.
bool runBound(QSqlQuery& query, const QString& sql, const QVariantList& values)
{
    if (!query.prepare(sql)) {
        qDebug().noquote() << "saveLayout():" << query.lastError().text();
        return false;
    }
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        qDebug().noquote() << "saveLayout():" << query.lastError().text();
        return false;
    }
    return true;
}

}  // namespace

PathwayWidget::PathwayWidget(WindowHub* mw) : mainwindow(mw), recorder_(std::make_unique<MovieRecorder>())
{
    setParent(mw);
    setObjectName(QStringLiteral("PathwayWidget"));
    setAcceptDrops(true);
    nodeSizeNormalization = FixedSize;
    for (const char* id : {"C00001", "C00002", "C00003", "C00004", "C00005", "C00006", "C00007",
                           "C00008", "C00009", "C00010", "C00011", "C00013", "C00014", "C00015",
                           "C00020", "C00024", "C00027", "C00028", "C00030", "C00080"})
        cofactors.insert(QString::fromLatin1(id));

    workerThread = std::make_unique<BackgroundPeakUpdate>(mw);
    workerThread->mainwindow = mw;
    // finished is emitted from the worker thread; the connection queues the slot into the widget's
    // own thread, where nodes may be touched.
    connect(workerThread.get(), &QThread::finished, this, &PathwayWidget::updateCompoundConcentrations);
    if (mw)
        connect(workerThread.get(), &BackgroundPeakUpdate::updateProgressBar, mw, &WindowHub::setProgressBar);

    tinyPlot = std::make_unique<TinyPlot>(nullptr, nullptr);
    tinyPlot->setZValue(1000);
    tinyPlot->width = 300;
    tinyPlot->height = 300;
    tinyPlot->setFlag(QGraphicsItem::ItemIsMovable);
    tinyPlot->setFlag(QGraphicsItem::ItemIsSelectable);
    tinyPlot->setFlag(QGraphicsItem::ItemIsFocusable);
    tinyPlot->hide();

    // Comes last, because opening the stored pathway reaches checkCompoundExistance(), which uses
    // workerThread without a null test.
    if (mw && mw->settings)
        setPathway(orbel::settingString(*mw->settings, QStringLiteral("pathwayId")));
}

void PathwayWidget::showTinyPlot(Node* node)
{
    if (!tinyPlot)
        return;
    // Plotted only when at least one amount is above zero; a null node or all zeros hides the plot
    // left from the node before.
    const bool hasAmounts =
        node && std::any_of(node->concentrations.begin(), node->concentrations.end(), [](float v) { return v > 0; });
    if (!hasAmounts) {
        tinyPlot->hide();
        return;
    }
    tinyPlot->data.clear();
    tinyPlot->colors.clear();
    tinyPlot->points.clear();
    tinyPlot->title = node->label;
    tinyPlot->addData(node->concentrations);
    tinyPlot->addColor(QColor(Qt::blue));
    // A third of the view's shorter side, in the view's top left corner
    const QRectF shown = mapToScene(viewport()->rect()).boundingRect();
    // In scene units: a visible area of 900 by 600 gives 200, while 120 by 90 gives 30, raised to
    // 60.
    const int side = std::max(60, int(std::min(shown.width(), shown.height()) / 3));
    tinyPlot->width = side;
    tinyPlot->height = side;
    // addItem() gives the scene ownership although tinyPlot keeps it too, so clear() and the
    // destructor take the plot out before the scene's items are deleted.
    if (tinyPlot->scene() != myScene)
        myScene->addItem(tinyPlot.get());
    tinyPlot->setPos(shown.topLeft() + QPointF(0.02 * shown.width(), 0.02 * shown.height()));
    tinyPlot->show();
    tinyPlot->update();
}

void PathwayWidget::showBarPlots(bool flag)
{
    showBarPlotsFlag = flag;
    for (Node* n : getNodes(2))
        if (auto* metabolite = qobject_cast<MetaboliteNode*>(n)) {
            metabolite->showBarPlot(flag);
            metabolite->update();
        }
}

bool PathwayWidget::movieEncoderAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("mencoder")).isEmpty();
}

PathwayWidget::~PathwayWidget()
{
    // The worker has to end before anything it uses or signals is taken down.
    stopWorker();
    workerThread.reset();
    // The small plot is ours, not the scene's
    if (tinyPlot && tinyPlot->scene())
        tinyPlot->scene()->removeItem(tinyPlot.get());
    // The nodes point at the records of model files: they go first.
    GraphWidget::clear();
    tinyPlot.reset();
}

void PathwayWidget::stopWorker()
{
    if (!workerThread)
        return;
    // stopped is a request that the worker has to notice; wait() has no time limit, so the call
    // blocks until the thread has ended.
    workerThread->stopped = true;
    workerThread->wait();
}

bool PathwayWidget::isCofactor(const QString& id) const
{
    return cofactors.contains(id.toUpper());
}

QStringList PathwayWidget::getCompoundReactionIds(const Compound* c)
{
    QStringList ids;
    if (!c)
        return ids;
    for (const Reaction* r : c->reactions) {
        if (ids.size() >= kMaxReactionsPerCompound)
            break;
        if (r)
            ids << QString::fromStdString(r->id);
    }
    return ids;
}

QStringList PathwayWidget::expandPathwayReactionIds(const QString& pathwayId)
{
    QStringList ids;
    for (const std::string& id : DB.getPathwayReactionIds(pathwayId.toStdString()))
        ids << QString::fromStdString(id);
    if (ids.isEmpty())
        return ids;
    // Remembers ids already opened, so that pathways naming each other come to an end. P1 holding
    // RXN1 and P2, with P2 holding RXN2 and P1, gives RXN1, P2, RXN2, P1. Pathway ids stay in the
    // list; buildNetwork() passes over those that are no known reaction.
    QSet<QString> expanded{pathwayId};
    // Entries appended during the walk are walked too.
    for (int i = 0; i < ids.size(); ++i) {
        // A copy, not a reference: the appends below can move the list's storage.
        const QString entry = ids.at(i);
        if (entry.contains(QLatin1String("RXN")) || expanded.contains(entry))
            continue;
        expanded.insert(entry);
        for (const std::string& id : DB.getPathwayReactionIds(entry.toStdString()))
            ids << QString::fromStdString(id);
    }
    return ids;
}

bool PathwayWidget::setPathway(QString pathwayId)
{
    if (pathwayId.isEmpty())
        return false;
    // The same pathway again counts as success without a rebuild, so nodes moved by hand stay
    // where they are.
    if (pathwayId == pathwayId_)
        return true;
    clear();
    const QStringList ids = expandPathwayReactionIds(pathwayId);
    if (ids.isEmpty())
        return false;
    pathwayId_ = pathwayId;
    // Forgets the compound view, so that setCompound() accepts the same compound again afterwards.
    focusedCompound = nullptr;
    if (mainwindow && mainwindow->settings)
        mainwindow->settings->setValue(QStringLiteral("pathwayId"), pathwayId);
    setupNetwork(ids);
    showLabels(true);
    const auto known = DB.pathwayIdMap.find(pathwayId.toStdString());
    if (known != DB.pathwayIdMap.end() && known->second)
        setTitle(QString::fromStdString(known->second->name).toHtmlEscaped());
    return true;
}

void PathwayWidget::setCompound(Compound* c)
{
    if (!c || c == focusedCompound)
        return;
    // saveLayout() stores a compound's map as a pathway with this prefix. If reactions are found
    // under the id, that map is used instead of a fresh radial layout.
    const QString customId = QStringLiteral("CUSTOM_") + QString::fromStdString(c->name);
    if (setPathway(customId)) {
        pathwayId_ = customId;
        return;
    }
    for (Node* n : std::as_const(nodes))
        if (n->nodeType == 2 && n->isVisible() && n->data == c)
            return;
    // The id is cut at the bar to find the KEGG record: C00031|2 gives C00031, and without a bar
    // find() returns npos and the whole id is used. If no record matches, c stays as it is.
    if (c->db == "KNOWNS") {
        const std::string key = c->id.substr(0, c->id.find('|'));
        for (Compound* candidate : DB.compoundsSnapshot()) {
            if (candidate && candidate->db == "KEGG" && candidate->id == key) {
                c = candidate;
                break;
            }
        }
    }
    if (c == focusedCompound)
        return;
    focusedCompound = c;
    // Must be set before setupNetwork(), which looks for a stored layout under it.
    pathwayId_ = customId;
    clear();
    setTitle(QString::fromStdString(c->name + " " + c->formula).toHtmlEscaped());
    layoutAlgorithm = RadialLayout;
    setupNetwork(getCompoundReactionIds(c));
    showLabels(true);
}

void PathwayWidget::setupNetwork(const QStringList& reactionIds)
{
    clear();
    buildNetwork(reactionIds);
    // The nodes have to exist by now, since loadLayout() only moves those on the map. Without
    // stored rows it returns false and a new layout is made.
    if (pathwayId_.isEmpty() || !loadLayout(pathwayId_))
        newLayout();
    checkCompoundExistance();
    updateCompoundConcentrations();
    // Comes last, as cofactors are placed by the reaction nodes, whose positions have to be
    // settled.
    layoutCofactors();
}

void PathwayWidget::buildNetwork(const QStringList& reactionIds)
{
    for (const QString& id : reactionIds) {
        // expandOnCompound() calls this on an existing map, so known reactions are not added
        // twice, only shown again.
        if (!nodes.contains(id)) {
            const auto known = DB.reactionIdMap.find(id.toStdString());
            if (known != DB.reactionIdMap.end())
                addReactionToNetwork(known->second);
        }
        Node* n = locateNode(id);
        if (!n)
            continue;
        // Reaction, edges and both ends are shown together, which brings back parts hidden by
        // hideEmpty() or loadLayout().
        for (Edge* e : std::as_const(n->edges)) {
            e->show();
            e->sourceNode()->show();
            e->destNode()->show();
        }
        n->show();
    }
    // The loop has shown cofactors as well, so the user's setting is applied once more.
    showCofactors(showCofactorsFlag);
}

Node* PathwayWidget::addReactionToNetwork(Reaction* r)
{
    // A reaction with an empty side is left off the map, and the caller gets a null node.
    if (!r || r->reactants.empty() || r->products.empty())
        return nullptr;
    const QString rid = QString::fromStdString(r->id);
    if (Node* existing = locateNode(rid))
        return existing;
    Node* n = addReaction(rid, r);
    // Reactants point into the reaction node, products out of it.
    const auto join = [&](const std::deque<Compound*>& side, bool consumed) {
        for (Compound* c : side) {
            if (!c)
                continue;
            MetaboliteNode* m = addCompound(QString::fromStdString(c->id), c);
            if (!m)
                continue;
            if (Edge* e = consumed ? addEdge(m, n, r->id, r) : addEdge(n, m, r->id, r))
                e->setReversible(r->reversible);
        }
    };
    join(r->reactants, true);
    join(r->products, false);
    return n;
}

Node* PathwayWidget::addReaction(const QString& id, Reaction* r)
{
    // A second call with a known id returns the first node and ignores r.
    if (Node* existing = locateNode(id))
        return existing;
    auto* n = new EnzymeNode(nullptr, myScene);
    if (r)
        n->setDataObject(r);
    n->setId(id);
    n->setLabel(id);
    n->setGraphWidget(this);
    nodes.insert(id, n);
    connect(n, &EnzymeNode::enzymeFocused, this, qOverload<Reaction*>(&PathwayWidget::setTitle));
    if (mainwindow)
        connect(n, &EnzymeNode::enzymeFocused, mainwindow, qOverload<Reaction*>(&WindowHub::setUrl));
    return n;
}

MetaboliteNode* PathwayWidget::addCompound(const QString& id, Compound* c)
{
    // Other compounds are shared between reactions, one node per id, but a cofactor gets a new
    // node each time so that it doesn't tie unrelated reactions together.
    const bool cofactor = isCofactor(id);
    if (!cofactor)
        if (auto* existing = qobject_cast<MetaboliteNode*>(locateNode(id)))
            return existing;
    auto* n = new MetaboliteNode(nullptr, myScene);
    n->setId(id);
    n->setLabel(c ? QString::fromStdString(c->name) : id);
    n->setDataObject(c);
    // Type 3 is what showCofactors(), layoutCofactors() and the peak search tell cofactors by.
    if (cofactor)
        n->setNodeType(3);
    n->setGraphWidget(this);
    n->showBarPlot(showBarPlotsFlag && !cofactor);
    // A cofactor's newest copy takes the key; the older copies stay in the scene.
    nodes.insert(id, n);
    if (showAtoms) {
        Molecule2D* molecule = DB.getMolecularCoordinates(id);
        if (molecule && !molecule->coord.empty()) {
            n->showCoordinates(true);
            n->setMolecularCoordinates(molecule);
        }
    } else {
        n->showCoordinates(false);
    }
    if (mainwindow)
        connect(n, &MetaboliteNode::compoundFocused, mainwindow, qOverload<Compound*>(&WindowHub::setUrl));
    // Expanding, tracing and plotting are wired only when a compound record stands behind the
    // node.
    if (!c)
        return n;
    connect(n, qOverload<Compound*>(&MetaboliteNode::expandOnCompound), this, &PathwayWidget::expandOnCompound);
    connect(n, &MetaboliteNode::atomSelected, this, &PathwayWidget::startAtomTransformationAnimation);
    connect(n, &MetaboliteNode::compoundFocused, this, &PathwayWidget::setCompoundFocus);
    connect(n, &Node::nodePressed, this, &PathwayWidget::showTinyPlot);
    connect(n, &Node::nodeMoved, this, &GraphWidget::adjustEnzymePositions);
    return n;
}

void PathwayWidget::expandOnCompound(Compound* c)
{
    if (!c)
        return;
    // Adds to the present map instead of clearing it; reactions already there are kept.
    buildNetwork(getCompoundReactionIds(c));
    Node* n = locateNode(QString::fromStdString(c->id));
    if (n)
        centerOn(n);
    checkCompoundExistance();
    if (n)
        growSpanningTree(n, 0);
    showLabels(true);
    updateLayout();
    resetZoom();
}

void PathwayWidget::checkCompoundExistance()
{
    // Waits 10 ms at most so that the window does not freeze. If the worker is still running, this
    // request is dropped, because the fields set below must not change under a running thread.
    if (workerThread->isRunning()) {
        workerThread->stopped = true;
        workerThread->wait(10);
        if (workerThread->isRunning())
            return;
    }
    if (!mainwindow)
        return;
    samples = mainwindow->getVisibleSamples();
    std::sort(samples.begin(), samples.end(),
              [](const mzSample* a, const mzSample* b) { return a->sampleOrder < b->sampleOrder; });
    if (samples.empty())
        return;
    if (animationControl)
        animationControl->setVisible(samples.size() >= 2);
    std::vector<Compound*> queued;
    for (Node* n : orderedNodes()) {
        if (n->nodeType != 2 || !n->isVisible() || !n->data)
            continue;
        auto* c = static_cast<Compound*>(n->data);
        // Compounds with hasGroup set are skipped even when a recalculation is forced. For the
        // others a meanMz of 0 means that no group has been found yet, and a normal call queues
        // just those.
        if (c->hasGroup)
            continue;
        if (forceRecalculation) {
            c->group.clear();
            queued.push_back(c);
        } else if (c->group.meanMz == 0) {
            queued.push_back(c);
        }
    }
    if (queued.empty())
        return;
    workerThread->setSamples(samples);
    workerThread->compounds = queued;
    workerThread->settings.compoundPPMWindow = static_cast<float>(mainwindow->getUserPPM());
    workerThread->setRunFunction(QStringLiteral("computePeaks"));
    workerThread->settings.minGoodGroupCount = 1;
    workerThread->settings.minSignalBlankRatio = 2.0f;
    workerThread->settings.minSignalBaseLineRatio = 2.0f;
    workerThread->settings.minNoNoiseObs = 2;
    workerThread->settings.minGroupIntensity = 0;
    workerThread->writeCSVFlag = false;
    workerThread->settings.matchRtFlag = true;
    workerThread->showProgressFlag = true;
    workerThread->pullIsotopesFlag = true;
    workerThread->keepFoundGroups = true;
    // Cleared just before the start, since an earlier stop request leaves it true.
    workerThread->stopped = false;
    workerThread->start(QThread::InheritPriority);
}

void PathwayWidget::showEnzymes(bool flag)
{
    showEnzymesFlag = flag;
    for (QGraphicsItem* item : myScene->items())
        if (Node* n = qgraphicsitem_cast<Node*>(item); n && n->nodeType == 1)
            n->labelVisible = flag;
    myScene->update();
}

void PathwayWidget::showCofactors(bool flag)
{
    showCofactorsFlag = flag;
    // The scene is walked so that older copies, no longer in nodes, are reached too.
    for (QGraphicsItem* item : myScene->items())
        if (Node* n = qgraphicsitem_cast<Node*>(item); n && n->nodeType == 3)
            n->setVisible(flag);
    myScene->update();
}

void PathwayWidget::layoutCofactors()
{
    if (!showCofactorsFlag)
        return;
    const QList<QGraphicsItem*> items = myScene->items();
    for (QGraphicsItem* item : items)
        if (Node* n = qgraphicsitem_cast<Node*>(item); n && n->nodeType == 3)
            n->show();
    for (QGraphicsItem* item : items)
        if (Node* n = qgraphicsitem_cast<Node*>(item); n && n->nodeType == 1)
            static_cast<EnzymeNode*>(n)->placeCofactors();
}

void PathwayWidget::hideEmpty()
{
    for (Node* n : orderedNodes()) {
        if (n->nodeType != 1 || !n->isVisible())
            continue;
        // Compounds without a found group disappear together with the edge to this reaction; the
        // reaction node stays, and cofactors are left alone.
        for (Edge* e : std::as_const(n->edges)) {
            Node* other = e->sourceNode() == n ? e->destNode() : e->sourceNode();
            if (other && other->nodeType == 2 && other->data &&
                static_cast<Compound*>(other->data)->group.meanMz == 0) {
                other->hide();
                e->hide();
            }
        }
    }
}

void PathwayWidget::clear()
{
    // A running animation would step a map that is gone
    if (timerId != 0) {
        killTimer(timerId);
        timerId = 0;
    }
    if (nodes.isEmpty())
        return;
    timerStep = 0;
    timerMaxSteps = 0;
    setBackgroundImage(QString());
    // Emptied before GraphWidget::clear() removes the nodes, so no animation state refers to a
    // node that is gone.
    animationNodes.clear();
    animationMatrix.clear();
    labeledAnimationMatrix.clear();
    animationGauge = nullptr;  // a scene item, deleted with the scene's items
    if (tinyPlot) {
        // Kept across maps; shown again when a node is pressed
        if (tinyPlot->scene())
            tinyPlot->scene()->removeItem(tinyPlot.get());
        tinyPlot->hide();
    }
    GraphWidget::clear();
}

void PathwayWidget::setTitle(QString title)
{
    emit titleChanged(title);
}

void PathwayWidget::setTitle(Reaction* r)
{
    if (!r)
        return;
    // The id is escaped because the title is HTML. The two-argument arg() fills both marks at
    // once, so a percent sign in the id can't be taken for a mark.
    setTitle(tr("<B>%1</B>: %2").arg(QString::fromStdString(r->id).toHtmlEscaped(), EnzymeNode::equation(r)));
}

QString PathwayWidget::layoutKey(const Node* n)
{
    // saveLayout() stores a node under this key, and loadLayout() finds it again through
    // locateNode().
    return n->id;
}

bool PathwayWidget::loadLayout(const QString& pathwayId)
{
    if (pathwayId.isEmpty())
        return false;
    QSqlQuery query(DB.ligandDB);
    query.prepare(QStringLiteral("select * from pathways_layout where pathway_id = ?"));
    query.addBindValue(pathwayId);
    query.exec();
    bool readRow = false;
    while (query.next()) {
        readRow = true;
        const QString speciesId = query.value(1).toString().simplified();
        const float x = static_cast<float>(query.value(2).toDouble());
        const float y = static_cast<float>(query.value(3).toDouble());
        if (Node* n = locateNode(speciesId)) {
            n->setPos(x, y);
            n->layoutMark = 1;
        } else {
            std::cerr << "Can't find node=" << speciesId.toStdString() << "'" << std::endl;
        }
    }
    if (!readRow)
        return false;
    const QPointF origin(0, 0);
    for (Node* n : orderedNodes()) {
        // A reaction without a stored position goes to the mean of its placed neighbours plus 1.
        // Neighbours at (100, 40) and (201, 61) sum to (301, 101), integer division gives (150,
        // 50), and the node lands at (151, 51). A neighbour with an x or y of 0 counts as not
        // placed.
        if (n->nodeType == 1 && n->pos() == origin) {
            // Sums truncated after every addition, as the stored layouts were made.
            int sumX = 0;
            int sumY = 0;
            int counted = 0;
            for (const Edge* e : std::as_const(n->edges)) {
                const Node* other = e->sourceNode() == n ? e->destNode() : e->sourceNode();
                if (!other || other->nodeType == 3 || other->x() == 0 || other->y() == 0)
                    continue;
                // With an x of 10.7 twice, the sum is 10 and then 20, not 21.
                sumX = static_cast<int>(sumX + other->x());
                sumY = static_cast<int>(sumY + other->y());
                ++counted;
            }
            if (counted > 0)
                n->setPos(sumX / counted + 1, sumY / counted + 1);
        }
        // Whatever is still at the origin has no position, and would pile up there if shown.
        if (n->pos() == origin)
            n->hide();
    }
    // The layout as it was kept, scaled to the view
    normaliseZoom(false);
    return true;
}

bool PathwayWidget::saveLayout()
{
    if (pathwayId_.isEmpty())
        return false;
    // A QSqlDatabase copy refers to the same connection, so the transaction covers the queries
    // made on db.
    QSqlDatabase db = DB.ligandDB;
    if (!db.isOpen() || !db.transaction()) {
        qDebug().noquote() << "saveLayout(): no transaction:" << db.lastError().text();
        return false;
    }
    // Everything or nothing: a failed statement must not leave the stored
    // layout half replaced.
    const auto fail = [&db]() {
        db.rollback();
        return false;
    };
    QSqlQuery query(db);
    // Old rows are deleted first, so nodes no longer on the map leave no stale positions.
    if (!runBound(query, QStringLiteral("delete from pathways_layout where pathway_id = ?"), {pathwayId_}))
        return fail();
    const QList<Node*> all = orderedNodes();
    for (const Node* n : all) {
        if (!runBound(query, QStringLiteral("insert into pathways_layout(pathway_id,species_id,x,y) values(?,?,?,?)"),
                      {pathwayId_, layoutKey(n), n->x(), n->y()}))
            return fail();
    }
    // Releases the statement, so that none is still open at the commit.
    query.clear();
    // A compound's own map is stored as a pathway too, with one row per reaction; setCompound()
    // asks for this same id before it builds a fresh map.
    if (pathwayId_.contains(QLatin1String("CUSTOM_"))) {
        if (!runBound(query, QStringLiteral("delete from pathways where pathway_id = ?"), {pathwayId_}))
            return fail();
        const QString name = QStringLiteral("Layout based on ") + pathwayId_;
        for (const Node* n : all) {
            if (n->nodeType != 1)
                continue;
            const auto* r = static_cast<const Reaction*>(n->data);
            const QString reactionId = r ? QString::fromStdString(r->id) : n->id;
            if (!runBound(query,
                          QStringLiteral("insert into pathways(pathway_id,pathway_name,reaction_id,database) "
                                         "values(?,?,?,?)"),
                          {pathwayId_, name, reactionId, QStringLiteral("CUSTOM")}))
                return fail();
        }
        query.clear();
    }
    if (!db.commit()) {
        qDebug().noquote() << "saveLayout(): commit:" << db.lastError().text();
        return fail();
    }
    return true;
}

void PathwayWidget::recalculateConcentrations()
{
    // The flag is up only for this call, so later checks again queue just the compounds without a
    // group.
    forceRecalculation = true;
    checkCompoundExistance();
    forceRecalculation = false;
}


