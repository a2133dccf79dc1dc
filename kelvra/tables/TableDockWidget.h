#pragma once

// A dock table of peak groups: the bookmarks and the results of detection
// runs. The table owns value copies of its groups, shows one row per group
// (under meta-group rows after clustering, children under their parent),
// lets the user label, filter, cluster and train on them, and writes them as
// comma-separated reports and a PDF report.

#include <QDockWidget>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <map>
#include <unordered_map>
#include <vector>

#include "PeakGroup.h"
#include "PeaksFile.h"

class Classifier;
class CompareSamplesDialog;
class WindowHub;
class QContextMenuEvent;
class QDialog;
class QKeyEvent;
class QMenu;
class QSpinBox;
class QHistogramSlider;
class QTreeWidget;
class QTreeWidgetItem;
class QXmlStreamWriter;
class TrainDialog;

class TableDockWidget : public QDockWidget {
    Q_OBJECT

public:
    // The title becomes the window title and the object name; the last
    // argument is not used.
    TableDockWidget(WindowHub* mw, QString title, int unused);
    ~TableDockWidget() override;

    // The same group, or one whose mean m/z and mean rt are both within 1e-5
    bool hasPeakGroup(PeakGroup* group);
    // The stored groups, in table order (owned by the table)
    std::vector<PeakGroup*> getGroups();
    int groupCount() const { return int(allgroups.size()); }
    QTreeWidget* treeWidget() const { return treeWidget_; }
    TrainDialog* trainDialog() const { return traindialog_; }
    QDialog* filtersDialog() const { return filtersDialog_; }
    // A slider of the filter dialog by name ("GoodPeakCount", "PeakQuality", ...);
    // null for an unknown name. The bounds of "GoodPeakCount" filter the rows
    // while the dialog is shown.
    QHistogramSlider* slider(const QString& name) const;
    // Adds the entries of the table's context menu
    void fillContextMenu(QMenu& menu);
    // The comparison of two sample sets; null until first shown
    CompareSamplesDialog* compareSamplesDialog() const { return compareDialog_; }

    // Text of column 0: compound name or tag, " | " tag, " | " SRM id; else the id
    static QString groupTagString(const PeakGroup* group);
    // The group a row stands for; null for meta-group rows
    static PeakGroup* groupOfItem(const QTreeWidgetItem* item);

    // The generator of the training shuffle (seeded from the system by default)
    void setRandomSeed(std::uint32_t seed) { random_.seed(seed); }
    // Training refuses to run with fewer groups than this of either label
    static constexpr int kMinTrainingGroups = 5;
    // Asks whether a newly trained model replaces the one in use (the text
    // says how well it did); a question box unless set
    void setModelQuestion(std::function<bool(const QString&)> ask) { askReplaceModel_ = std::move(ask); }
    // Every table's scores are stale: the shared classifier got a new model
    // (the window calls it after loading a model; training calls it itself)
    static void modelReplaced();
    // How many times the classifier has scored a group of this table
    std::uint64_t classifyCount() const { return classifyCount_; }

    // Writes the groups as the group report (or the peak report) over the
    // main window's samples; false with the reason in `error` when nothing
    // could be written
    bool exportGroupsToSpreadsheet(const QString& fileName, QString* error);
    bool exportPeaksToSpreadsheet(const QString& fileName, QString* error);
    // Writes one landscape page per group, each the EIC view showing that group
    bool printPdfReport(const QString& fileName, QString* error);
    // Saves the classifier's model and, beside it with ".csv" appended, the
    // features of the labelled groups
    bool saveModel(const QString& fileName, QString* error);

public slots:
    // Appends a copy of the group (groupId = the new count); returns the copy
    PeakGroup* addPeakGroup(PeakGroup* group);
    void setupPeakTable();
    PeakGroup* getSelectedGroup();
    // Asks for a .mzPeaks file and reads it into the table
    void loadPeakTable();
    // Reads a .mzPeaks file into the table
    void loadPeakTable(QString fileName);
    void savePeakTable();
    void savePeakTable(QString fileName);
    // The PeakGroups element of every group (a project file embeds it)
    void writePeakTableXML(QXmlStreamWriter& xml);
    void exportGroupsToSpreadsheet();
    void exportPeaksToSpreadsheet();
    void showSelectedGroup();
    void setGroupLabel(char label);
    void showPeakGroup(int x);
    void showLastGroup();
    void showNextGroup();
    // Trains the classifier on the groups labelled good or bad
    void Train();
    void saveModel();
    // Agreement of the peaks' quality with their group's label; shown in the
    // training dialog and the status bar
    float showAccuracy(std::vector<PeakGroup*>& groups);
    void printPdfReport();
    // Refreshes the texts of every row
    void updateTable();
    void updateItem(QTreeWidgetItem* item);
    void updateStatus();
    void markGroupBad();
    void markGroupGood();
    void markGroupIgnored();
    // Rebuilds the tree from the groups
    void showAllGroups();
    void showHeatMap();
    void showGallery();
    void showScatterPlot();
    void setClipboard();
    void align();
    // Tags every group with a compound of matching mass (appended to its tag)
    void findMatchingCompounds();
    void showFiltersDialog();
    void filterPeakTable();
    void showTreeMap() {}
    void deleteGroup();
    void deleteAll();
    void sortBy(int column);
    void clusterGroups();
    // Opens the comparison of two sample sets over the table's groups
    void showCompareSamples();
    // The classifier's model was replaced: every table's groups are stale,
    // and this table's are scored anew at once
    void classifierChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Delete, T, G and B; true when the key was one of them
    bool handleKey(int key);
    QTreeWidgetItem* makeRow(PeakGroup* group);
    void setupFiltersDialog();
    // The window's classifier; the scores of an earlier one are dropped
    const Classifier* scoringClassifier();
    void scoreGroup(PeakGroup* group);
    // Scores the groups and their children that the current model has not scored
    void scoreGroups(const std::vector<PeakGroup*>& groups);
    bool rowPassesFilter(const PeakGroup* group) const;
    std::vector<mzSample*> allSamples() const;
    // Asks for a file and writes the peak report (or the group report) to it
    void askAndExport(bool peaks);
    QString askSaveFile(const QString& caption, const QString& filter, const QString& suffix);
    void forgetScores(const PeakGroup* group);

    WindowHub* mainwindow_ = nullptr;
    PeakGroupList allgroups;
    QTreeWidget* treeWidget_ = nullptr;
    TrainDialog* traindialog_ = nullptr;
    QDialog* filtersDialog_ = nullptr;
    std::map<QString, QHistogramSlider*> sliders_;  // the filter dialog's sliders by name
    CompareSamplesDialog* compareDialog_ = nullptr;
    std::mt19937 random_;
    std::function<bool(const QString&)> askReplaceModel_;
    // Model generation each group was last scored with; a group is scored
    // again only after a model changed
    std::unordered_map<const PeakGroup*, std::uint64_t> scoredWith_;
    const void* scoredClassifier_ = nullptr;
    std::uint64_t classifyCount_ = 0;
};
