#pragma once

// A dock holding one tree of information items: covariants, fragmentation
// scans, pathways, SRM transitions.

#include <QDockWidget>
#include <QString>

#include <deque>
#include <vector>

#include "mzLink.h"

class MainWindow;
class Pathway;
class QTreeWidget;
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
};
