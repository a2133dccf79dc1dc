#pragma once

// The dock of the loaded samples and of the project they belong to.

#include <QDockWidget>
#include <QString>

class MainWindow;
class QTreeWidget;

class ProjectDockWidget : public QDockWidget {
    Q_OBJECT

public:
    explicit ProjectDockWidget(MainWindow* mw);

    QTreeWidget* sampleTree() const { return treeWidget_; }

public slots:
    // Reads a project file and its samples on the calling thread
    void loadProject(QString fileName);
    // Asks for a project file name and writes the project
    void saveProject();
    // Rebuilds the sample tree from the main window's samples, by sampleOrder
    void updateSampleList();

private:
    MainWindow* mainwindow_ = nullptr;
    QTreeWidget* treeWidget_ = nullptr;
};
