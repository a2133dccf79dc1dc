// The pathway map's model file and its atom tracing through reactant pairs.

#include "PathwayWidget.h"

#include <QDebug>
#include <QDir>
#include <QErrorMessage>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>

#include <set>

#include "Compound.h"
#include "Database.h"
#include "Edge.h"
#include "EnzymeNode.h"
#include "MetaboliteNode.h"
#include "PathwayModelFile.h"
#include "Reaction.h"

namespace {

void showError(QWidget* parent, const QString& message)
{
    // One dialog per parent, found again by its object name. QErrorMessage remembers in the object
    // itself which texts the user no longer wants to see, and a new object for each failure would
    // forget that.
    auto* dialog = parent->findChild<QErrorMessage*>(QStringLiteral("pathwayFileError"), Qt::FindDirectChildrenOnly);
    if (!dialog) {
        dialog = new QErrorMessage(parent);
        dialog->setObjectName(QStringLiteral("pathwayFileError"));
    }
    dialog->showMessage(message);
}

}  // namespace

void PathwayWidget::saveModelFile()
{
    const QString file = QFileDialog::getSaveFileName(this, tr("Save Pathway to a File"));
    if (!file.isEmpty())
        saveModelFile(file);
}

// Copies the map into plain records for pathwaymodel::write(). Species are recorded before
// reactions, because loading can only resolve a participant whose species it has already read.
bool PathwayWidget::saveModelFile(QString fileName)
{
    if (fileName.isEmpty())
        return false;
    pathwaymodel::Model model;
    QList<Node*> reactions;
    for (Node* n : orderedNodes()) {
        if (n->nodeType == 1) {
            reactions << n;
            continue;
        }
        // Nodes of other types, such as cofactor copies (type 3), get no species record, though
        // their ids can still appear in the participant lists below.
        if (n->nodeType != 2)
            continue;
        pathwaymodel::SpeciesOut s;
        s.id = n->id;
        s.name = n->label;
        s.visible = n->isVisible();
        s.x = n->x();
        s.y = n->y();
        // data is an untyped pointer, and nodeType alone tells its real type: a Compound here, a
        // Reaction for the nodes put aside above.
        if (const auto* c = static_cast<const Compound*>(n->data)) {
            s.hasCompound = true;
            s.formula = QString::fromStdString(c->formula);
            s.expectedRt = c->expectedRt;
        }
        s.concentrations = n->concentrations;
        s.labeledConcentrations = n->labeledConcentrations;
        model.species.push_back(std::move(s));
    }
    for (Node* n : std::as_const(reactions)) {
        pathwaymodel::ReactionOut r;
        r.id = n->id;
        r.name = n->label;
        r.visible = n->isVisible();
        r.x = n->x();
        r.y = n->y();
        if (const auto* reaction = static_cast<const Reaction*>(n->data)) {
            for (const Compound* c : reaction->reactants)
                if (c)
                    r.reactants.push_back(QString::fromStdString(c->id));
            for (const Compound* c : reaction->products)
                if (c)
                    r.products.push_back(QString::fromStdString(c->id));
        }
        model.reactions.push_back(std::move(r));
    }
    model.backgroundImage = getBackgroundImageFilename();

    // QSaveFile writes to a temporary file and puts it in place only in commit(), so an earlier
    // file of that name survives a failure. A failed write() needs no check of its own, because
    // commit() then returns false.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        showError(this, QStringLiteral("File open: ") + fileName + QStringLiteral(" failed"));
        return false;
    }
    file.write(pathwaymodel::write(model));
    if (!file.commit()) {
        showError(this, QStringLiteral("File write: ") + fileName + QStringLiteral(" failed: ") + file.errorString());
        return false;
    }
    return true;
}

void PathwayWidget::loadModelFile()
{
    const QStringList files = QFileDialog::getOpenFileNames(this, tr("Select Pathway File To Load"),
                                                            QStringLiteral("."), tr("All Files(*.xml)"));
    if (!files.isEmpty() && !files.first().isEmpty())
        loadModelFile(files.first());
}

void PathwayWidget::loadModelFile(QString fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        showError(this, QStringLiteral("File open ") + fileName + QStringLiteral(" failed"));
        return;
    }
    // The file is opened before clear(), so one that can't be opened leaves the present map as it
    // was. One that breaks off with an XML error still replaces it, with the elements read up to
    // that point.
    const pathwaymodel::Document doc = pathwaymodel::read(file);
    file.close();
    clear();

    // State carried between elements: species resolves the ids of later participants, and reaction
    // with reactionNode is the latest reaction, to which the following reactants and products
    // belong.
    std::map<QString, Compound*> species;
    Reaction* reaction = nullptr;
    Node* reactionNode = nullptr;
    bool noPosition = true;
    // A visible of 0 hides the node, and a missing attribute reads as 0 too. Coordinates (0, 0)
    // stand for no position: (0, 25) moves the node, (0, 0) leaves it where it was created.
    const auto place = [&noPosition](Node* n, const pathwaymodel::Element& e) {
        n->show();
        if (e.x != 0 || e.y != 0) {
            n->setPos(e.x, e.y);
            noPosition = false;
        }
        if (e.visible == 0)
            n->hide();
    };
    for (const pathwaymodel::Element& e : doc.elements) {
        switch (e.kind) {
        case pathwaymodel::Element::Species: {
            // The database's compound is preferred. An unknown id gets a record owned by
            // modelCompounds_, which has to outlive the nodes and reactions, as they keep bare
            // pointers to it.
            Compound* c = DB.findSpeciesById(e.id.toStdString());
            if (!c) {
                modelCompounds_.push_back(std::make_unique<Compound>(e.id.toStdString(), e.name.toStdString(),
                                                                     e.formula.toStdString(), e.charge));
                c = modelCompounds_.back().get();
            }
            // Only what the file states: a file without charges keeps the
            // database's charges.
            if (e.hasCharge)
                c->charge = e.charge;
            if (e.hasExpectedRt)
                c->expectedRt = e.expectedRt;
            species[e.id] = c;
            if (MetaboliteNode* n = addCompound(e.id, c))
                place(n, e);
            break;
        }
        case pathwaymodel::Element::Reaction: {
            modelReactions_.push_back(std::make_unique<Reaction>());
            reaction = modelReactions_.back().get();
            reaction->db = "_blank_";
            reaction->id = e.id.toStdString();
            reaction->name = e.name.toStdString();
            reaction->reversible = e.reversable != 0;
            reactionNode = addReaction(e.id, reaction);
            if (reactionNode)
                place(reactionNode, e);
            break;
        }
        case pathwaymodel::Element::Reactant:
        case pathwaymodel::Element::Product: {
            const bool product = e.kind == pathwaymodel::Element::Product;
            const auto known = species.find(e.id);
            // Finds only species elements read earlier in the file. An id not found adds nothing
            // to the reaction's record.
            Compound* c = known != species.end() ? known->second : nullptr;
            if (c && reaction) {
                (product ? reaction->products : reaction->reactants).push_back(c);
                reaction->stoichiometry[c] = e.stoch;
            }
            // A cofactor gets a node of its own for each mention. Other participants must already
            // be on the map, or no edge is drawn.
            Node* participant = isCofactor(e.id) ? addCompound(e.id, c) : locateNode(e.id);
            if (participant && reactionNode) {
                void* data = reactionNode->data;
                Edge* edge = product ? addEdge(reactionNode, participant, std::string(), data)
                                     : addEdge(participant, reactionNode, std::string(), data);
                if (edge && reactionNode->isVisible())
                    edge->show();
            }
            break;
        }
        case pathwaymodel::Element::BackgroundImage: {
            QString image = e.filename;
            if (!image.isEmpty()) {
                // A relative name is read beside the model file, and only an
                // image file is taken.
                image = QFileInfo(fileName).dir().filePath(image);
                const QFileInfo info(image);
                if (!info.isFile() || !QImageReader(image).canRead()) {
                    qDebug().noquote() << "loadModelFile: no image" << image;
                    image.clear();
                }
            }
            setBackgroundImage(image);
            break;
        }
        }
    }
    if (doc.error)
        qDebug() << "XML ERROR:" << doc.errorLine << ":" << doc.errorText;

    // Runs after the element loop, when the nodes exist; an id without a node is passed over.
    const auto apply = [this](const std::map<QString, QString>& table, auto assign) {
        for (const auto& [id, text] : table) {
            const std::vector<float> values = pathwaymodel::parseValues(text);
            if (Node* n = locateNode(id); n && !values.empty())
                assign(n, values);
        }
    };
    apply(doc.concentration, [](Node* n, const std::vector<float>& v) { n->concentrations = v; });
    apply(doc.labeled, [](Node* n, const std::vector<float>& v) { n->labeledConcentrations = v; });
    apply(doc.fluxes, [](Node* n, const std::vector<float>& v) {
        if (auto* enzyme = qobject_cast<EnzymeNode*>(n))
            enzyme->fluxes = v;
    });

    myScene->setSceneRect(myScene->itemsBoundingRect());
    setupAnimationMatrix();
    // The positions of the file, scaled to the view (a new layout below separates)
    normaliseZoom(false);
    // One node with coordinates is enough to keep the file's positions; a new layout is made only
    // when no node had them.
    if (noPosition)
        newLayout();
    showLabels(true);
    myScene->update();
}

// ---- atom tracing

void PathwayWidget::startAtomTransformationAnimation(Compound* c, int atomNumber)
{
    // clearSelectedAtoms() resets the marks on the nodes and reloads the reactant pairs; then the
    // trace is seeded with one compound and atom, or stays empty for a null compound. timerId is
    // kept so that clear() can stop the timer.
    stopSimulation();
    clearSelectedAtoms();
    selectedAtoms.clear();
    if (c)
        selectedAtoms[c] = atomNumber;
    timerId = startTimer(timerSpeed);
}

void PathwayWidget::clearSelectedAtoms()
{
    // Walks the scene instead of nodes, because older copies of a cofactor are in the scene but no
    // longer under their key. -1 means no atom, as atoms are counted from 0.
    for (QGraphicsItem* item : myScene->items())
        if (auto* n = qobject_cast<MetaboliteNode*>(qgraphicsitem_cast<Node*>(item)))
            n->selectedAtom = -1;
    getReactionPairs();
}

void PathwayWidget::getReactionPairs()
{
    qDebug() << "PathwayWidget::getReactionParis()";
    reactionPairs.clear();
    QStringList ids;
    for (Node* n : getNodes(1))
        if (const auto* r = static_cast<const Reaction*>(n->data))
            ids << QString::fromStdString(r->id);
    ids.removeDuplicates();
    QSqlQuery query(DB.ligandDB);
    // IN-lists in chunks under SQLite's limit on bound parameters
    for (int start = 0; start < ids.size(); start += kMaxBoundIds) {
        // mid() returns a shorter last chunk, and the number of question marks follows the chunk's
        // real size. With room for 4 ids, 10 ids give chunks of 4, 4 and 2.
        const QStringList chunk = ids.mid(start, kMaxBoundIds);
        QStringList marks;
        for (int i = 0; i < chunk.size(); ++i)
            marks << QStringLiteral("?");
        if (!query.prepare(QStringLiteral("select * from reactions_rpairs where reaction_id in (%1)")
                               .arg(marks.join(QLatin1Char(','))))) {
            qDebug().noquote() << "getReactionPairs():" << query.lastError().text();
            break;
        }
        for (const QString& id : chunk)
            query.addBindValue(id);
        if (!query.exec()) {
            qDebug().noquote() << "getReactionPairs():" << query.lastError().text();
            continue;
        }
        while (query.next()) {
            // Columns are taken by position from select *, so the table's first four columns must
            // stay in the order of ReactionPair's members.
            reactionPairs.push_back({query.value(0).toString(), query.value(1).toString(),
                                     query.value(2).toString(), query.value(3).toString()});
        }
    }
    qDebug() << "getReactionPairs()" << reactionPairs.size();
}

QList<QPair<int, int>> PathwayWidget::getAtomPair(const QString& rpairId)
{
    QList<QPair<int, int>> pairs;
    QSqlQuery query(DB.ligandDB);
    if (!query.prepare(QStringLiteral("select atom1n, atom2n, atom1, atom2 from rpairs where rpair_id = ?"))) {
        qDebug().noquote() << "getAtomPair():" << query.lastError().text();
        return pairs;
    }
    query.addBindValue(rpairId);
    if (!query.exec()) {
        qDebug().noquote() << "getAtomPair():" << query.lastError().text();
        return pairs;
    }
    // The table counts atoms from 1 and the map from 0: a row with 4 and 7 becomes the pair (3,
    // 6).
    while (query.next())
        pairs << qMakePair(query.value(0).toInt() - 1, query.value(1).toInt() - 1);
    return pairs;
}

void PathwayWidget::showAtomTrasformations(Compound* c, int atomNumber)
{
    // One step of the trace: follows a single atom of c across the reactant pairs that name c, and
    // puts the partners it reaches into selectedAtoms for a later step.
    if (!c)
        return;
    const QString id = QString::fromStdString(c->id);
    qDebug() << "showAtomTrasformations()" << id << atomNumber << "RPAIRS=" << reactionPairs.size();
    if (!locateNode(id))
        return;
    for (const ReactionPair& pair : reactionPairs) {
        if (!locateNode(pair.reactionId))
            continue;
        // A pair is used in both directions. With the mapping (3, 6), atom 3 of the first compound
        // leads to 6 in the second, and atom 6 of the second leads back to 3.
        const bool second = id == pair.secondCompoundId;
        if (!second && id != pair.firstCompoundId)
            continue;
        const QString partnerId = second ? pair.firstCompoundId : pair.secondCompoundId;
        auto* partner = qobject_cast<MetaboliteNode*>(locateNode(partnerId));
        // Cofactors are MetaboliteNodes too, with type 3, so the cast alone would let the trace
        // spread through them.
        if (!partner || partner->nodeType != 2)
            continue;
        const QList<QPair<int, int>> mapping = getAtomPair(pair.rpairId);
        qDebug() << pair.rpairId << pair.firstCompoundId << pair.secondCompoundId;
        for (const QPair<int, int>& m : mapping) {
            const int from = second ? m.second : m.first;
            const int to = second ? m.first : m.second;
            // A partner that already shows this atom is not queued again, otherwise two compounds
            // could hand the trace back and forth without end.
            if (from != atomNumber || to == partner->selectedAtom)
                continue;
            partner->selectedAtom = to;
            if (auto* partnerCompound = static_cast<Compound*>(partner->data))
                selectedAtoms[partnerCompound] = to;
            partner->update();
        }
    }
}

void PathwayWidget::showAtomTrasformations()
{
    // The keys are copied first, since tracing inserts into selectedAtoms; compounds added now
    // wait for the next call.
    std::vector<Compound*> front;
    for (const auto& [c, atom] : selectedAtoms)
        front.push_back(c);
    for (Compound* c : front) {
        // Looked up at its turn, because tracing an earlier compound can have changed this one's
        // atom. Once traced, the compound leaves the set, so the front moves on.
        const auto at = selectedAtoms.find(c);
        const int atom = at != selectedAtoms.end() ? at->second : 0;
        showAtomTrasformations(c, atom);
        selectedAtoms.erase(c);
    }
}
