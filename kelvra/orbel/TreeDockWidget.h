#pragma once

// A dock holding one tree of information items: covariants, fragmentation
// scans, pathways, SRM transitions. Selecting an item sends the object it
// carries to the main window (the dock's parent) and the view that shows it.

#include <QDockWidget>
#include <QString>

#include <deque>
#include <vector>

#include "mzLink.h"

class Compound;
class MainWindow;
class Pathway;
class PeakGroup;
class QKeyEvent;
class QTreeWidget;
class QTreeWidgetItem;
class Scan;
class mzSlice;

class TreeDockWidget : public QDockWidget {
    Q_OBJECT

public:
    // The title becomes the window title, the object name and the tree's name
    TreeDockWidget(MainWindow* mw, QString title, int numColumns);

    QTreeWidget* treeWidget = nullptr;

public slots:
    void showInfo();
    void setInfo(std::vector<mzLink>& links);
    void setInfo(std::vector<mzSlice*>& slices);
    void setInfo(std::deque<Pathway*>& pathways);
    void addScanItem(Scan* scan);
    void clearTree();
    void filterTree(QString needle);

protected slots:
    // Delete on a group or compound item unlinks its group
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    QTreeWidgetItem* addPeakGroup(PeakGroup* group, QTreeWidgetItem* parent);
    QTreeWidgetItem* addCompound(Compound* c, QTreeWidgetItem* parent);
    QTreeWidgetItem* addLink(mzLink* s, QTreeWidgetItem* parent);
    void unlinkGroup();

private:
    MainWindow* mainWindow() const;
};
