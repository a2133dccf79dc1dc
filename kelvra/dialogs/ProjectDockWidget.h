#pragma once

// The "Samples" dock: one row per loaded sample, where the user shows or
// hides samples and edits their set, scaling and colour and their order, with
// the project description below; it also saves and opens project files.

#include <QDockWidget>
#include <QString>

#include <vector>

#include "ProjectFile.h"

class WindowHub;
class QErrorMessage;
class QSplitter;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;
class Scan;
class mzSample;

class ProjectDockWidget : public QDockWidget {
    Q_OBJECT

public:
    // Item type of a sample row
    enum { SampleType = 4999 };

    explicit ProjectDockWidget(WindowHub* mw);

    QTreeWidget* sampleTree() const { return treeWidget_; }
    QTextEdit* descriptionEditor() const { return description_; }
    // Writes the bookmarked groups into saved projects
    void setGroupWriter(ProjectGroupWriter writer) { groupWriter_ = std::move(writer); }
    // The message of the last failed save or open; empty when none failed
    QString lastError() const { return lastError_; }

public slots:
    void showInfo();
    QString getProjectDescription();
    void setProjectDescription(QString text);
    void setInfo(std::vector<mzSample*>& samples);
    void changeSampleOrder();
    // Rebuilds the sample tree from the main window's samples, by sampleOrder
    void updateSampleList();
    // Asks for a project file and reads it
    void loadProject();
    // Writes to the project last opened and saved, or asks for a file name
    void saveProject();
    // Reads a project file and its samples on the calling thread
    void loadProject(QString fileName);
    // Writes the project file; false when it could not be written
    bool saveProject(QString fileName);

signals:
    // The samples shown changed: the EIC view extracts again
    void samplesChanged();
    // Colours or order changed: the EIC view redraws
    void sampleViewChanged();
    // A scan for the spectrum view
    void scanChosen(Scan* scan);
    // A sample for the spectrum view, at the scan number it shows now
    void sampleChosen(mzSample* sample);
    // A project file was read: its bookmarked groups go to the bookmarks table
    void projectGroupsFound(QString projectFile);

private slots:
    void showSample(QTreeWidgetItem* item, int column);
    void showSampleInfo(QTreeWidgetItem* item, int column);
    void changeSampleColor(QTreeWidgetItem* item, int column);
    void changeNormalizationConstant(QTreeWidgetItem* item, int column);
    void changeSampleSet(QTreeWidgetItem* item, int column);
    void selectSample(QTreeWidgetItem* item, int column);

protected:
    void dropEvent(QDropEvent* event) override;

private:
    void connectItemChanged(bool on);
    void showError(const QString& message);

    WindowHub* mainwindow_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QTreeWidget* treeWidget_ = nullptr;
    QTextEdit* description_ = nullptr;
    QErrorMessage* errorDialog_ = nullptr;
    ProjectGroupWriter groupWriter_;
    QString lastError_;
    bool treeWired_ = false;
};

// The sample of a sample row, or null for any other item
mzSample* sampleOfItem(const QTreeWidgetItem* item);
