#pragma once

// A dock table of peak groups: the bookmarks and the results of detection
// runs. The table owns value copies of its groups.

#include <QDockWidget>
#include <QString>

#include <memory>
#include <vector>

#include "PeaksFile.h"

class MainWindow;
class PeakGroup;
class QTreeWidget;

class TableDockWidget : public QDockWidget {
    Q_OBJECT

public:
    // The title becomes the window title and the object name; the last
    // argument is not used.
    TableDockWidget(MainWindow* mw, QString title, int unused);
    ~TableDockWidget() override;

    // The same group, or one whose mean m/z and mean rt are both within 1e-5
    bool hasPeakGroup(PeakGroup* group);
    // Appends a copy of the group (groupId = the new count); returns the copy
    PeakGroup* addPeakGroup(PeakGroup* group);
    // The stored groups, in table order (owned by the table)
    std::vector<PeakGroup*> getGroups();
    int groupCount() const { return int(allgroups.size()); }
    // The stored groups as the peaks-file writer takes them
    const PeakGroupList& groupList() const { return allgroups; }
    QTreeWidget* treeWidget() const { return treeWidget_; }

public slots:
    // Reads a .mzPeaks file into the table
    void loadPeakTable(QString fileName);
    // Rebuilds the tree from the groups
    void showAllGroups();
    // Refreshes the texts of every row
    void updateTable();
    // Trains the classifier on the groups labelled good or bad
    void Train();

private:
    MainWindow* mainwindow_ = nullptr;
    PeakGroupList allgroups;
    QTreeWidget* treeWidget_ = nullptr;
};
