#pragma once

// What the views, docks, dialogs and jobs see of the workbench's main window:
// the hub they are all built with and reach back through. It holds the
// window's members those parts read (the samples, the settings store, the
// classifier, the ppm window, the ionization mode, and the views and docks
// they hand work to) and declares the slots they call. The window of the
// program (MainWindow, in orbel) builds everything and implements the slots;
// the tests of a part can build a small window of their own.
//
// A part never names a dock of a library above its own: it emits one of the
// signals below, and the window connects each to the dock that answers it
// when it assembles itself.

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <Eigen/Core>

#include <memory>
#include <set>
#include <vector>

#include "UserNote.h"
#include "mzSlice.h"

class AlignmentDialog;
class Classifier;
class Compound;
class EicWidget;
class GalleryWidget;
class HeatMap;
class Peak;
class PeakDetectionDialog;
class PeakGroup;
class ProjectDockWidget;
class Reaction;
class ScatterPlot;
class SpectraWidget;
class TableDockWidget;
class mzSample;

class QDockWidget;
class QSettings;
class QThread;

class WindowHub : public QMainWindow {
    Q_OBJECT

public:
    explicit WindowHub(QWidget* parent = nullptr);
    ~WindowHub() override;

    std::vector<mzSample*> samples;  // every loaded sample, in load order (the window frees them)
    QSettings* settings = nullptr;   // the one settings store (a child of the window)
    std::unique_ptr<Classifier> clsf;  // peak-quality classifier
    double userPPM = 5.0;
    int ionizationMode = 0;  // -1, 0 or +1
    QList<QPointer<TableDockWidget>> groupTables;
    QList<QPointer<QThread>> jobs;  // background threads still alive (each frees itself when finished)

    // The views and docks the parts hand work to (children of the window; null until built)
    EicWidget* eicWidget = nullptr;
    SpectraWidget* spectraWidget = nullptr;
    QDockWidget* spectraDockWidget = nullptr;
    GalleryWidget* galleryWidget = nullptr;
    QDockWidget* galleryDockWidget = nullptr;
    HeatMap* heatmap = nullptr;
    QDockWidget* heatMapDockWidget = nullptr;
    ScatterPlot* scatterplot = nullptr;
    ProjectDockWidget* projectDockWidget = nullptr;
    TableDockWidget* bookmarkedPeaks = nullptr;
    PeakDetectionDialog* peakDetectionDialog = nullptr;
    AlignmentDialog* alignmentDialog = nullptr;

    // Samples whose isSelected flag is set, in the order of `samples`
    virtual std::vector<mzSample*> getVisibleSamples() = 0;
    // Quantity chosen in the toolbar's quantity box (PeakGroup::QType values)
    virtual int getUserQuantType() = 0;
    // One row per visible sample (by sampleOrder), one column per isotope child
    virtual Eigen::MatrixXf getIsotopicMatrix(PeakGroup* group) = 0;
    // The notes of the notes dock between two m/z values; none while it is hidden
    virtual QList<UserNote*> shownNotes(float mzmin, float mzmax) = 0;

public slots:
    virtual void showPeakInfo(Peak* peak) = 0;
    virtual void setProgressBar(QString text, int step, int totalSteps) = 0;
    virtual void setStatusText(QString text) = 0;
    // Names in the status bar the files that could not be opened, with why
    virtual void reportOpenFailures(QStringList failures) = 0;
    virtual void setMzValue(float mz) = 0;
    virtual void loadCompoundsFile() = 0;
    // Appends a sample a loader read (from the loader's thread, queued); false when refused
    virtual bool addSample(mzSample* sample) = 0;
    virtual void setUrl(QString url) = 0;
    virtual void setUrl(Compound* compound) = 0;
    virtual void setUrl(Reaction* reaction) = 0;
    virtual void setFormulaFocus(QString formula) = 0;
    virtual void setCompoundFocus(Compound* compound) = 0;
    virtual void bookmarkPeakGroup(PeakGroup* group) = 0;
    virtual void bookmarkPeakGroup() = 0;
    virtual void setClipboardToGroup(PeakGroup* group) = 0;
    // Puts the group's isotope table, by sample, on the clipboard
    virtual void copyIsotopeTable(PeakGroup* group) = 0;
    // Compounds of the database whose formula mass at the charge lies within ppm of mz
    virtual std::set<Compound*> findMatchingCompounds(float mz, float ppm, float charge) = 0;
    virtual void reorderSamples(PeakGroup* group) = 0;
    virtual std::vector<mzSlice*> getSrmSlices() = 0;
    virtual void setPeakGroup(PeakGroup* group) = 0;
    virtual void setupSampleColors() = 0;
    virtual void showSRMList() = 0;
    virtual void addToHistory(mzSlice slice) = 0;
    virtual void getLinks(Peak* peak) = 0;
    virtual void markGroup(PeakGroup* group, char label) = 0;
    virtual int getIonizationMode() = 0;
    virtual double getUserPPM() = 0;

signals:
    // A group whose isotopes the isotope dock should compute
    void groupIsotopesWanted(PeakGroup* group);
    // A compound got a new group and retention time: its library was changed
    // and the pathway map's concentrations follow
    void compoundLinked(Compound* compound);
    // The picked group's isotope amounts changed: the pathway map follows
    void groupConcentrationsChanged();
    // A peak picked in the chromatogram (the adduct dock follows while shown)
    void peakPicked(Peak* peak);
    // Steps in the compound library, from the chromatogram's arrow keys
    void previousCompoundWanted();
    void nextCompoundWanted();
    // The options dialog, opened on its peak or isotope detection page
    void peakDetectionOptionsWanted();
    void isotopeDetectionOptionsWanted();
    // A note marker of the chromatogram chosen, by the note's id
    void noteChosen(int noteId);
    // An m/z picked in the spectrum at a charge: the mass calculator takes both
    void massChosen(float mz, float charge);
    // An m/z under the pointer in the spectrum (the mass calculator follows while shown)
    void massHovered(float mz);
};
