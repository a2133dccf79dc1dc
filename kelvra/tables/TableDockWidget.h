#pragma once

// A dock table of peak groups: the bookmarks and the results of detection
// runs. Its item model (PeakTableModel) owns value copies of the groups and
// makes the rows (under meta-group rows after clustering, children under
// their parent); the dock shows them in a tree view and forwards the user's
// actions: labels, the filter, clustering, training (TableTraining), the
// comma-separated reports and the PDF report (TablePdfReport).

#include <QDockWidget>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <random>
#include <vector>

#include "PeakGroup.h"
#include "PeaksFile.h"
#include "TableTraining.h"

class Classifier;
class CompareSamplesDialog;
class WindowHub;
class QContextMenuEvent;
class QDialog;
class QKeyEvent;
class QMenu;
class QSpinBox;
class QHistogramSlider;
class QModelIndex;
class QTreeView;
class QXmlStreamWriter;
class PeakTableModel;
class PeakTableProxy;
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
    int groupCount() const;
    // The rows: the view, the model of the groups, and the sorted and
    // filtered rows the view shows
    QTreeView* treeView() const { return view_; }
    PeakTableModel* model() const { return model_; }
    PeakTableProxy* rows() const { return proxy_; }
    // A row the view shows (under a row of the view, or at the top); invalid past the end
    QModelIndex rowIndex(int row, const QModelIndex& parent) const;
    QModelIndex rowIndex(int row) const;
    // Top-level rows the view shows (rows the filter hides are not among them)
    int rowCount() const;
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
    // The group a row (of the view or of the model) stands for; null for meta-group rows
    static PeakGroup* groupOf(const QModelIndex& index);

    // The generator of the training shuffle (seeded from the system by default)
    void setRandomSeed(std::uint32_t seed) { random_.seed(seed); }
    // Training refuses to run with fewer groups than this of either label
    static constexpr int kMinTrainingGroups = ::kMinTrainingGroups;
    // Asks whether a newly trained model replaces the one in use (the text
    // says how well it did); a question box unless set
    void setModelQuestion(std::function<bool(const QString&)> ask) { askReplaceModel_ = std::move(ask); }
    // How many times the classifier has scored a group of this table
    std::uint64_t classifyCount() const;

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
    void updateItem(const QModelIndex& row);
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
    // The window's classifier was replaced by another: the scores of every
    // table of the window are stale, and this table's are scored anew at once
    // (a model loaded into the classifier needs no call: its version says so)
    void classifierChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Delete, T, G and B; true when the key was one of them
    bool handleKey(int key);
    void setupFiltersDialog();
    // The model's filter follows the dialog: active while it is shown
    void syncFilter();
    // The group of the view's current row
    QModelIndex currentSourceRow() const;
    std::vector<mzSample*> allSamples() const;
    // Asks for a file and writes the peak report (or the group report) to it
    void askAndExport(bool peaks);
    QString askSaveFile(const QString& caption, const QString& filter, const QString& suffix);

    WindowHub* mainwindow_ = nullptr;
    PeakTableModel* model_ = nullptr;
    PeakTableProxy* proxy_ = nullptr;
    QTreeView* view_ = nullptr;
    TrainDialog* traindialog_ = nullptr;
    QDialog* filtersDialog_ = nullptr;
    std::map<QString, QHistogramSlider*> sliders_;  // the filter dialog's sliders by name
    bool refillingFilter_ = false;                    // the sliders are being refilled
    CompareSamplesDialog* compareDialog_ = nullptr;
    std::mt19937 random_;
    std::function<bool(const QString&)> askReplaceModel_;
};
