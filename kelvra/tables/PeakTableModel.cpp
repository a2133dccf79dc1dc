/*
 * Keeps a tree of nodes over the groups it owns and answers a view's questions from that tree. A
 * rebuild makes the nodes from the group list, a refresh updates what each node caches, and texts
 * are formatted only on request. Model indexes carry the raw address of their node, so nodes may
 * be freed only between the matching begin and end signals of the model. Groups added to the store
 * get no row until the next rebuild, while removal updates tree and store together. The proxy at
 * the end holds no order rule or filter rule of its own and asks the model for both.
 */
#include "PeakTableModel.h"

#include <QBrush>
#include <QColor>

#include <algorithm>
#include <map>

#include "Classifier.h"
#include "Compound.h"
#include "PeakGroup.h"

// Lets a QVariant carry the pointer, which data() hands out under GroupRole and groupOf() reads
// back.
Q_DECLARE_METATYPE(PeakGroup*)

// One row: a group row (group set) or a meta-group row (group null)
struct PeakTableModel::Node {
    // Not owned: points to a stored group or into the children list of its parent group, so that
    // list must not move its elements while rows exist.
    PeakGroup* group = nullptr;
    Node* parent = nullptr;
    // Must equal the index in parent->children, because model indexes and row removal are built
    // from it without a search.
    int row = 0;  // position among the parent's children
    // Held by pointer so that a node keeps its address when the list grows; rows_ and the model
    // indexes refer to nodes by address.
    std::vector<std::unique_ptr<Node>> children;
    int metaGroupId = 0;  // meta-group rows
    float metaRt = 0;     // meta-group rows: the rt of the first member met
    bool hidden = false;  // hidden by the filter
    char icon = 0;        // the label whose icon the row shows ('g', 'b' or none)
    // Sort keys of the cells, each made when a sort first needs it (a bit per column)
    mutable unsigned keysMade = 0;
    // Valid for a column only while its bit in keysMade is set. A text that is no number leaves
    // key 0 and numeric false.
    mutable float keys[kColumns] = {};
    mutable bool numeric[kColumns] = {};

    Node* add(std::unique_ptr<Node> child)
    {
        child->parent = this;
        // Taken before the push, when the size is still the index the child is about to get.
        child->row = int(children.size());
        children.push_back(std::move(child));
        return children.back().get();
    }
    // Needed after an erase: with row 1 of four gone, the nodes numbered 2 and 3 become 1 and 2.
    void renumber()
    {
        for (std::size_t i = 0; i < children.size(); ++i)
            children[i]->row = int(i);
    }
};

PeakTableModel::PeakTableModel(QObject* parent)
    : QAbstractItemModel(parent),
      root_(std::make_unique<Node>()),
      goodIcon_(QStringLiteral(":/images/good.png")),
      badIcon_(QStringLiteral(":/images/bad.png"))
{
    qRegisterMetaType<PeakGroup*>("PeakGroup*");
}

// Defined here because destroying root_ needs the complete Node, which the header only declares.
PeakTableModel::~PeakTableModel() = default;

// ---- the store

std::vector<PeakGroup*> PeakTableModel::groupPointers() const
{
    // Top-level groups only; child groups are reached through their parents.
    std::vector<PeakGroup*> out;
    out.reserve(groups_.size());
    for (const auto& group : groups_)
        out.push_back(group.get());
    return out;
}

PeakGroup* PeakTableModel::addGroup(const PeakGroup& group)
{
    // The copy lives on the heap on its own, so pointers to it survive growth of the list and
    // removal of other groups.
    groups_.push_back(std::make_unique<PeakGroup>(group));
    PeakGroup* copy = groups_.back().get();
    // The chromatograms belong to whoever made the group (the view frees its
    // own at the next recompute): the table's copy keeps none of them
    copy->detachEICs();
    // Counted after the append, so the first group gets id 1.
    copy->groupId = int(groups_.size());
    return copy;
}

bool PeakTableModel::removeGroup(PeakGroup* group)
{
    if (!group)
        return false;
    // Stays at the end for a child group, which later tells the two ways of removal apart.
    auto stored = groups_.end();
    if (!group->parent) {
        stored = std::find_if(groups_.begin(), groups_.end(),
                              [group](const std::unique_ptr<PeakGroup>& g) { return g.get() == group; });
        if (stored == groups_.end())
            return false;
    } else {
        const auto& siblings = group->parent->children;
        // Compares addresses, not contents: a copy of a child does not count as the child.
        if (std::none_of(siblings.begin(), siblings.end(), [group](const PeakGroup& g) { return &g == group; }))
            return false;
    }
    scores_.forget(group);
    // Its row (and its children's rows) leave first: they point into the group
    const QModelIndex row = indexOf(group);
    // A group that was given no row, such as one without peaks, skips to the removal from the
    // store.
    if (row.isValid()) {
        Node* node = nodeOf(row);
        Node* parent = node->parent;
        beginRemoveRows(row.parent(), node->row, node->row);
        // Collects the whole subtree, since the rows of child groups have entries in rows_ too and
        // these would otherwise point to freed nodes.
        std::vector<Node*> gone{node};
        while (!gone.empty()) {
            Node* n = gone.back();
            gone.pop_back();
            rows_.erase(n->group);
            for (const auto& child : n->children)
                gone.push_back(child.get());
        }
        // Frees the node and everything beneath it, so node must not be used from here on. A
        // meta-group row that loses its last group stays, without children.
        parent->children.erase(parent->children.begin() + node->row);
        parent->renumber();
        endRemoveRows();
    }
    if (stored != groups_.end()) {
        groups_.erase(stored);
        return true;
    }
    // A child is emptied in place: its slot in the parent's list stays
    return group->parent->deleteChild(group);
}

void PeakTableModel::clear()
{
    beginResetModel();
    // The nodes go before the groups they point to, and all of it happens inside the reset, while
    // views hold no valid index.
    root_ = std::make_unique<Node>();
    rows_.clear();
    groups_.clear();
    scores_.clear();
    endResetModel();
}

// ---- rows

PeakTableModel::Node* PeakTableModel::addRowNode(PeakGroup* group, Node* parent)
{
    // No row for a group without peaks or m/z (nor for its children)
    if (!group || group->peaks.empty() || group->meanMz <= 0)
        return nullptr;
    auto node = std::make_unique<Node>();
    node->group = group;
    // Ownership moves into the parent, hence the returned pointer is used from here on.
    Node* added = parent->add(std::move(node));
    rows_[group] = added;
    refreshNode(added);
    // By reference, because the row must point to the element in the list and not to a copy of it.
    for (PeakGroup& child : group->children)
        addRowNode(&child, added);
    return added;
}

void PeakTableModel::rebuild()
{
    beginResetModel();
    root_ = std::make_unique<Node>();
    rows_.clear();
    // Scores the stored groups in one batch, with a thread count chosen from their number, before
    // refreshNode() visits them one at a time.
    if (const Classifier* clsf = classifier())
        scores_.score(*clsf, groupPointers(), scoringThreads(groups_.size()));
    // Meta groups met in this rebuild. With ids 0, 7, 0, 7 in list order the top rows are the
    // first group, MetaGroup 7 and the third group; the second and fourth groups go beneath
    // MetaGroup 7.
    std::map<int, Node*> metaRows;
    for (const auto& stored : groups_) {
        PeakGroup* group = stored.get();
        // Repeats the test of addRowNode(), so that a group which gets no row does not leave an
        // empty meta-group row behind.
        if (group->metaGroupId != 0 && group->meanMz > 0 && !group->peaks.empty()) {
            // A reference to the map's slot: a new id starts as null, and the assignment below
            // fills the slot for later members.
            Node*& meta = metaRows[group->metaGroupId];
            if (!meta) {
                auto row = std::make_unique<Node>();
                row->metaGroupId = group->metaGroupId;
                row->metaRt = group->meanRt;
                meta = root_->add(std::move(row));
            }
            addRowNode(group, meta);
        } else {
            // Groups without peaks or m/z also come this way and are dropped by addRowNode().
            addRowNode(group, root_.get());
        }
    }
    endResetModel();
}

// Brings what the node caches in line with its group. Whoever changes a field that is shown must
// get here afterwards, or the row goes on sorting by its old keys.
void PeakTableModel::refreshNode(Node* node)
{
    PeakGroup* group = node->group;
    if (!group)
        return;
    // Comes first, so that the label and goodPeakCount read below are those left after scoring.
    if (const Classifier* clsf = classifier())
        scores_.scoreOne(*clsf, group);
    // 'i' and no label keep the icon the row had
    if (group->label == 'g' || group->label == 'b')
        node->icon = group->label;
    // Both bounds are inclusive: with 2 and 5, counts 2 and 5 stay visible while 1 and 6 are
    // hidden.
    if (filterActive_)
        node->hidden = group->goodPeakCount < filterLow_ || group->goodPeakCount > filterHigh_;
    node->keysMade = 0;
}

// Walks the tree with its own stack, parents before children. The root and meta-group rows are
// passed through without a visit. A visitor must not add or remove nodes, as the stack holds raw
// pointers.
void PeakTableModel::forEachGroupRow(const std::function<void(Node*)>& visit) const
{
    std::vector<Node*> stack{root_.get()};
    while (!stack.empty()) {
        Node* node = stack.back();
        stack.pop_back();
        if (node->group)
            visit(node);
        // Pushed in reverse so that the topmost child is popped first and rows are visited from
        // top to bottom.
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back(it->get());
    }
}

void PeakTableModel::refreshRows()
{
    if (const Classifier* clsf = classifier())
        scores_.score(*clsf, groupPointers(), scoringThreads(groups_.size()));
    // Every row may change its place and whether it shows: the proxy sorts
    // and filters once rather than row by row
    emit layoutAboutToBeChanged();
    forEachGroupRow([this](Node* node) { refreshNode(node); });
    emit layoutChanged();
}

void PeakTableModel::refreshGroup(PeakGroup* group)
{
    refreshRow(indexOf(group));
}

void PeakTableModel::refreshRow(const QModelIndex& row)
{
    // An index of another model, the proxy's included, gives null and the call does nothing; map
    // it to this model first.
    Node* node = nodeOf(row);
    if (!node || !node->group)
        return;
    refreshNode(node);
    const QModelIndex first = indexOfNode(node, 0);
    // Covers the full row, since the icon, the texts and the hidden state may all have changed;
    // the proxy then places and filters the row again.
    emit dataChanged(first, first.siblingAtColumn(kColumns - 1));
}

// Only stores the settings. Rows change at the next applyFilter(), refresh or rebuild.
void PeakTableModel::setGoodPeakFilter(bool active, float low, float high)
{
    filterActive_ = active;
    filterLow_ = low;
    filterHigh_ = high;
}

void PeakTableModel::applyFilter()
{
    if (!filterActive_)
        return;
    // The layout signals make the proxy filter again. Sort keys are kept, as no cell text changes
    // here.
    emit layoutAboutToBeChanged();
    forEachGroupRow([this](Node* node) {
        node->hidden = node->group->goodPeakCount < filterLow_ || node->group->goodPeakCount > filterHigh_;
    });
    emit layoutChanged();
}

bool PeakTableModel::isHidden(const QModelIndex& index) const
{
    const Node* node = nodeOf(index);
    // Meta-group rows are never hidden, because the filter visits group rows only. An index
    // without a node counts as visible.
    return node && node->hidden;
}

bool PeakTableModel::isHidden(const PeakGroup* group) const
{
    return isHidden(indexOf(group));
}

void PeakTableModel::labelCounts(int* good, int* bad) const
{
    *good = *bad = 0;
    // Counts top-level groups, with or without a row; labels of child groups are left out.
    for (const auto& group : groups_) {
        if (group->label == 'g')
            ++*good;
        else if (group->label == 'b')
            ++*bad;
    }
}

// ---- rows and groups

PeakGroup* PeakTableModel::groupOf(const QModelIndex& index)
{
    if (!index.isValid())
        return nullptr;
    // Asks through the role and not the node, so a proxy index works as well. It must be in column
    // 0, the only column that answers this role.
    const QVariant v = index.data(GroupRole);
    if (!v.canConvert<PeakGroup*>())
        return nullptr;
    return v.value<PeakGroup*>();
}

PeakTableModel::Node* PeakTableModel::nodeOf(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<Node*>(index.internalPointer());
}

QModelIndex PeakTableModel::indexOfNode(const Node* node, int column) const
{
    // The root has no index of its own: Qt stands for the top level with an invalid one.
    if (!node || node == root_.get())
        return QModelIndex();
    return createIndex(node->row, column, const_cast<Node*>(node));
}

QModelIndex PeakTableModel::indexOf(const PeakGroup* group) const
{
    const auto found = rows_.find(group);
    return found == rows_.end() ? QModelIndex() : indexOfNode(found->second);
}

std::vector<QModelIndex> PeakTableModel::metaGroupRows() const
{
    std::vector<QModelIndex> rows;
    for (const auto& row : root_->children)
        if (!row->group)
            rows.push_back(indexOfNode(row.get()));
    return rows;
}

// ---- texts and order

QString PeakTableModel::groupTagString(const PeakGroup* group)
{
    if (!group)
        return QString();
    // Compound "Glucose", tag "t1" and SRM id "q3" give "Glucose | t1 | q3".
    const QString tag = QString::fromStdString(group->tagString);
    QString text = group->compound ? QString::fromStdString(group->compound->name) : tag;
    if (!tag.isEmpty())
        text += QStringLiteral(" | ") + tag;
    if (!group->srmId.empty())
        text += QStringLiteral(" | ") + QString::fromStdString(group->srmId);
    if (text.isEmpty())
        text = QString::number(group->groupId);
    return text;
}

QString PeakTableModel::cellText(const PeakGroup& group, int column)
{
    // These texts also supply the sort keys, so the precision chosen here limits the order: m/z
    // 100.00001 and 100.00004 both read 100.0000 and tie.
    switch (column) {
    case 0:
        return groupTagString(&group);
    case 1:
        return QString::number(group.meanMz, 'f', 4);
    case 2:
        return QString::number(group.meanRt, 'f', 2);
    case 3:
        return QString::number(group.sampleCount);
    case 4:
        return QString::number(group.goodPeakCount);
    case 5:
        return QString::number(group.maxNoNoiseObs);
    case 6:
        // Two significant digits: 123456 is shown as 1.2e+05 and sorts as 120000.
        return QString::number(group.maxIntensity, 'g', 2);
    case 7:
        return QString::number(group.maxSignalBaselineRatio, 'f', 0);
    case 8:
        return QString::number(group.maxQuality, 'f', 2);
    case 9:
        return group.changeFoldRatio >= 0 ? QString::number(group.changeFoldRatio, 'f', 3)
                                          : QString::number(group.changeFoldRatio, 'f', 2);
    case 10:
        // The sign of the ratio, not the size of the P-value, picks the notation.
        return group.changeFoldRatio >= 0 ? QString::number(group.changePValue, 'f', 6)
                                          : QString::number(group.changePValue, 'e', 4);
    default:
        return QString();
    }
}

bool PeakTableModel::sortKey(const QString& text, float* key)
{
    bool numeric = false;
    *key = text.toFloat(&numeric);  // locale-independent
    if (!numeric)
        *key = 0;
    return numeric;
}

QString PeakTableModel::nodeText(const Node* node, int column) const
{
    if (node->group)
        return cellText(*node->group, column);
    if (column == 0)
        return QStringLiteral("MetaGroup ") + QString::number(node->metaGroupId);
    if (column == 3)
        return QString::number(node->metaRt, 'f', 2);
    return QString();
}

float PeakTableModel::nodeKey(const Node* node, int column, bool* numeric) const
{
    // One bit per column, column 3 using mask 8. The column must lie within 0 to 10, which
    // lessThan() checks before calling.
    const unsigned bit = 1u << column;
    if (!(node->keysMade & bit)) {
        node->numeric[column] = sortKey(nodeText(node, column), &node->keys[column]);
        node->keysMade |= bit;
    }
    *numeric = node->numeric[column];
    return node->keys[column];
}

bool PeakTableModel::lessThan(const QModelIndex& a, const QModelIndex& b, int column) const
{
    const Node* left = nodeOf(a);
    const Node* right = nodeOf(b);
    // Also guards the shift and the key arrays in nodeKey() against a column of -1, which Qt uses
    // for no sorting.
    if (!left || !right || column < 0 || column >= kColumns)
        return false;
    if (!left->group) {
        // A meta-group row compares its texts; an empty cell sorts nowhere
        const QString mine = nodeText(left, column);
        if (mine.isEmpty())
            return false;
        return mine < nodeText(right, column);
    }
    bool numeric = false;
    const float key = nodeKey(left, column, &numeric);
    // Compares by character code, so capitals come before small letters.
    if (!numeric)
        return nodeText(left, column) < nodeText(right, column);
    // The other side counts as 0 when it is not a number
    bool otherNumeric = false;
    const float other = nodeKey(right, column, &otherNumeric);
    // 9 sorts before 10 here, whereas as text "10" would come first.
    return key < other;
}

// ---- QAbstractItemModel

QModelIndex PeakTableModel::index(int row, int column, const QModelIndex& parent) const
{
    // An invalid parent means the top level; a parent from another model gives null and so an
    // invalid index.
    const Node* node = parent.isValid() ? nodeOf(parent) : root_.get();
    if (!node || row < 0 || row >= int(node->children.size()) || column < 0 || column >= kColumns)
        return QModelIndex();
    // Stores the child's own node in the index; parent() and data() get back to it from there.
    return createIndex(row, column, node->children[std::size_t(row)].get());
}

QModelIndex PeakTableModel::parent(const QModelIndex& child) const
{
    const Node* node = nodeOf(child);
    if (!node)
        return QModelIndex();
    // For a top-level row the parent is the root, which indexOfNode() turns into the invalid index
    // Qt expects.
    return indexOfNode(node->parent);
}

int PeakTableModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only cells of column 0 have children.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const Node* node = parent.isValid() ? nodeOf(parent) : root_.get();
    return node ? int(node->children.size()) : 0;
}

int PeakTableModel::columnCount(const QModelIndex&) const
{
    return kColumns;
}

QVariant PeakTableModel::data(const QModelIndex& index, int role) const
{
    const Node* node = nodeOf(index);
    if (!node)
        return QVariant();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole: {
        const QString text = nodeText(node, column);
        // An empty cell of a meta-group row gives no data at all, while a group row gives its text
        // even when that is empty.
        return text.isEmpty() && !node->group ? QVariant() : QVariant(text);
    }
    case GroupRole:
        if (column == 0 && node->group)
            return QVariant::fromValue(node->group);
        return QVariant();
    case Qt::DecorationRole:
        if (column == 0 && node->icon == 'g')
            return goodIcon_;
        if (column == 0 && node->icon == 'b')
            return badIcon_;
        return QVariant();
    case Qt::BackgroundRole: {
        // How strongly the classifier disagrees with the user's label
        const PeakGroup* group = node->group;
        // The test for peaks also keeps the divisions below from dividing by zero.
        if (column != 0 || !group || group->peaks.empty())
            return QVariant();
        int good = 0;
        // A quality of exactly 0.5 counts as bad.
        for (const Peak& peak : group->peaks)
            if (peak.quality > 0.5f)
                ++good;
        const int peaks = int(group->peaks.size());
        const int bad = peaks - good;
        // The share of contradicting peaks becomes the opacity of the red: with 3 good peaks of 4,
        // a group labelled bad gets 0.75 and one labelled good gets 0.25.
        if (group->label == 'b' && good > 0)
            return QBrush(QColor::fromRgbF(0.8f, 0, 0, float(good) / float(peaks)));
        if (group->label == 'g' && bad > 0)
            return QBrush(QColor::fromRgbF(0.8f, 0, 0, float(bad) / float(peaks)));
        return QVariant();
    }
    default:
        return QVariant();
    }
}

QVariant PeakTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns)
        return QVariant();
    // The order must match the column cases of cellText().
    static const char* const headers[kColumns] = {"ID",       "m/z",          "rt",          "#peaks",
                                                  "#good",    "Max Width",    "Max Intensity", "Max S/N",
                                                  "Max Quality", "Ratio Change", "P-value"};
    return tr(headers[section]);
}

// ---- the proxy

PeakTableProxy::PeakTableProxy(PeakTableModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source)
{
    // The source is kept as a plain pointer and must outlive the proxy's use of it.
    setSourceModel(source);
    // Sorts and filters again whenever the source reports a change, which the refresh methods of
    // the model rely on.
    setDynamicSortFilter(true);
}

bool PeakTableProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // The proxy leaves the columns in place, so its sort column is valid in the source too. Qt
    // handles descending order itself.
    return source_->lessThan(left, right, sortColumn());
}

bool PeakTableProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    // Under Qt's default filtering a rejected row takes its subtree along, so the children of a
    // hidden group disappear with it.
    return !source_->isHidden(source_->index(sourceRow, 0, sourceParent));
}
