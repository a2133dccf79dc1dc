#pragma once

// The rows of a peak-group table as an item model over the table's groups.
//
// The model owns the table's groups (value copies that keep their addresses
// while they are stored) and shows one row per group in 11 columns: group
// rows at the top, under a meta-group row when clustering gave the group a
// meta group, and each group's child groups beneath it. It keeps what a row
// shows besides the group's own fields: the label icon, the filter's hidden
// flag and the scores of the classifier's present model (a group is scored
// again only after the model changed). Texts are made when a view asks for
// them, so a view paints only the rows it shows.
//
// PeakTableProxy sorts and hides the rows for a view: numeric columns compare
// as numbers (9 before 10), names as text, and hidden rows are left out.

#include <QAbstractItemModel>
#include <QIcon>
#include <QSortFilterProxyModel>
#include <QString>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "GroupScores.h"
#include "PeaksFile.h"

class Classifier;
class PeakGroup;

class PeakTableModel : public QAbstractItemModel {
    Q_OBJECT

public:
    static constexpr int kColumns = 11;
    // The group a row stands for, as a "PeakGroup*" variant (none for meta-group rows)
    static constexpr int GroupRole = Qt::UserRole;

    explicit PeakTableModel(QObject* parent = nullptr);
    ~PeakTableModel() override;

    // The classifier that scores the rows (may give null: rows keep the scores they have)
    void setClassifier(std::function<const Classifier*()> classifier) { classifier_ = std::move(classifier); }

    // ---- the store
    // The groups in insertion order; a reader may append to it, then rebuild()
    PeakGroupList& groups() { return groups_; }
    const PeakGroupList& groups() const { return groups_; }
    std::vector<PeakGroup*> groupPointers() const;
    // Appends a copy (groupId = the new count, no chromatograms); no row until rebuild()
    PeakGroup* addGroup(const PeakGroup& group);
    // Takes a group's row away and destroys it: a stored group leaves the list,
    // a child group is emptied in its parent's list. False when the group is
    // neither stored nor a child of a stored group.
    bool removeGroup(PeakGroup* group);
    // Every group and row gone
    void clear();

    // ---- rows
    // Rows anew from the groups (meta-group rows first met in list order);
    // every group is scored first when a classifier is set
    void rebuild();
    // Every group row: scores brought up to date, label icons, and the filter
    // applied while it is active
    void refreshRows();
    // The same for one group row
    void refreshGroup(PeakGroup* group);
    void refreshRow(const QModelIndex& row);
    // The filter: while active, refreshing hides the rows whose goodPeakCount
    // lies outside [low, high]; inactive, rows keep their hidden state
    void setGoodPeakFilter(bool active, float low, float high);
    bool filterActive() const { return filterActive_; }
    // Applies the filter (when active) to every group row, without scoring
    void applyFilter();
    bool isHidden(const PeakGroup* group) const;
    bool isHidden(const QModelIndex& index) const;

    // ---- the scores
    // Every score of this table out of date (another classifier took over)
    void forgetScores() { scores_.clear(); }
    // The group's scores out of date (another model scored it)
    void forgetScores(const PeakGroup* group) { scores_.forget(group); }
    std::uint64_t classifyCount() const { return scores_.classifyCount(); }

    // Groups labelled good and bad
    void labelCounts(int* good, int* bad) const;

    // ---- rows and groups
    static PeakGroup* groupOf(const QModelIndex& index);
    // The row of a group; invalid when it has none
    QModelIndex indexOf(const PeakGroup* group) const;
    // Meta-group rows, in row order
    std::vector<QModelIndex> metaGroupRows() const;

    // Text of column 0: compound name or tag, " | " tag, " | " SRM id; else the id
    static QString groupTagString(const PeakGroup* group);
    // The text a group row shows in a column
    static QString cellText(const PeakGroup& group, int column);
    // Sort key of a cell text: the number it reads as; false when it is no number
    static bool sortKey(const QString& text, float* key);
    // Whether row a sorts before row b in the column (ascending): group rows
    // by number when their text is one (a text that is not counts as 0 on the
    // other side), otherwise, and for meta-group rows, by text
    bool lessThan(const QModelIndex& a, const QModelIndex& b, int column) const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Node;
    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOfNode(const Node* node, int column = 0) const;
    Node* addRowNode(PeakGroup* group, Node* parent);
    void refreshNode(Node* node);
    void forEachGroupRow(const std::function<void(Node*)>& visit) const;
    const Classifier* classifier() const { return classifier_ ? classifier_() : nullptr; }
    float nodeKey(const Node* node, int column, bool* numeric) const;
    QString nodeText(const Node* node, int column) const;

    PeakGroupList groups_;
    std::unique_ptr<Node> root_;
    std::unordered_map<const PeakGroup*, Node*> rows_;  // the row of each group that has one
    std::function<const Classifier*()> classifier_;
    GroupScores scores_;
    bool filterActive_ = false;
    float filterLow_ = 0, filterHigh_ = 0;
    QIcon goodIcon_, badIcon_;
};

class PeakTableProxy : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit PeakTableProxy(PeakTableModel* source, QObject* parent = nullptr);
    PeakTableModel* table() const { return source_; }

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    PeakTableModel* source_;
};
