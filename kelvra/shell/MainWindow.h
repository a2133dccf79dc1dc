#pragma once

// The workbench's main window: the hub that builds every view, dock and
// dialog and that they all reach back through. Every member is public: the
// views and docks read the samples, the settings, the classifier, the ppm
// window and the ionization mode directly, and call the slots below.
// The definition is compiled in kelvra_orbel only.

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <Eigen/Core>

#include <set>
#include <vector>

#include "History.h"
#include "SampleColors.h"
#include "mzSlice.h"

class AdductWidget;
class AlignmentDialog;
class BackgroundPeakUpdate;
class Classifier;
class Compound;
class EicWidget;
class GalleryWidget;
class HeatMap;
class IsotopeWidget;
class LigandWidget;
class NotesWidget;
class PathwayWidget;
class Pathway;
class Peak;
class PeakDetectionDialog;
class PeakGroup;
class ProjectDockWidget;
class Reaction;
class ScatterPlot;
class SettingsForm;
class SpectraMatching;
class SpectraWidget;
class SuggestPopup;
class TableDockWidget;
class TreeDockWidget;
class massCalcGui;
class mzSample;

class QCloseEvent;
class QComboBox;
class QDockWidget;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QIcon;
class QSettings;
class QSplashScreen;
class QThread;
class QToolBar;
class QToolButton;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    std::vector<mzSample*> samples;  // every loaded sample, in load order (owned)
    QDoubleSpinBox* ppmWindowBox = nullptr;
    QLineEdit* searchText = nullptr;
    QComboBox* quantType = nullptr;
    QLabel* statusLabel = nullptr;
    PathwayWidget* pathwayWidget = nullptr;
    SpectraWidget* spectraWidget = nullptr;
    massCalcGui* massCalcWidget = nullptr;
    AdductWidget* adductWidget = nullptr;
    LigandWidget* ligandWidget = nullptr;
    IsotopeWidget* isotopeWidget = nullptr;
    TreeDockWidget* covariantsPanel = nullptr;
    TreeDockWidget* fragmentationPanel = nullptr;
    TreeDockWidget* pathwayPanel = nullptr;
    TreeDockWidget* srmDockWidget = nullptr;
    QDockWidget* spectraDockWidget = nullptr;
    QDockWidget* pathwayDockWidget = nullptr;
    QDockWidget* heatMapDockWidget = nullptr;
    ScatterPlot* scatterplot = nullptr;
    QDockWidget* galleryDockWidget = nullptr;
    NotesWidget* notesWidget = nullptr;
    ProjectDockWidget* projectDockWidget = nullptr;
    SpectraMatching* spectraMatchingForm = nullptr;
    TableDockWidget* bookmarkedPeaks = nullptr;
    SuggestPopup* suggestPopup = nullptr;
    HeatMap* heatmap = nullptr;
    GalleryWidget* galleryWidget = nullptr;
    SettingsForm* settingsForm = nullptr;
    PeakDetectionDialog* peakDetectionDialog = nullptr;
    AlignmentDialog* alignmentDialog = nullptr;
    QProgressBar* progressBar = nullptr;
    QSettings* settings = nullptr;  // the one settings store (a child of the window)
    Classifier* clsf = nullptr;     // peak-quality classifier (owned)
    QList<QPointer<TableDockWidget>> groupTables;
    EicWidget* eicWidget = nullptr;
    History history;
    int ionizationMode = 0;  // -1, 0 or +1
    double userPPM = 5.0;
    QToolBar* sideBar = nullptr;
    QToolBar* mainToolBar = nullptr;
    QToolBar* eicToolBar = nullptr;
    QToolBar* pathwayToolBar = nullptr;
    QList<QPointer<QThread>> jobs;  // background threads still alive (each frees itself when finished)
    orbel::AssignedColors sampleColorsGiven;  // the colours setupSampleColors gave

    // Samples whose isSelected flag is set, in the order of `samples`
    std::vector<mzSample*> getVisibleSamples();
    // Quantity chosen in the toolbar's quantity box (PeakGroup::QType values)
    int getUserQuantType();
    // One row per visible sample (by sampleOrder), one column per isotope child
    Eigen::MatrixXf getIsotopicMatrix(PeakGroup* group);
    // Opens the projects and sample files named on the command line (the
    // first argument is the program); announces each sample on the splash
    void openCommandLine(const QStringList& arguments, QSplashScreen* splash = nullptr);
    // Keeps track of a background thread: it frees itself when finished, and
    // closing the window stops it and waits for it
    void addJob(QThread* job);
    // Asks every running job to stop and waits until each has ended
    void stopJobs();
    // Charge of a compound or formula in focus: the ionization mode, else +1
    // when the first sample's first scan is positive, else 0 (neutral)
    int focusCharge();
    // Moves the visible views to an m/z without touching the search box
    void showMz(float mz);

protected:
    void closeEvent(QCloseEvent* event) override;

public slots:
    QDockWidget* createDockWidget(QString title, QWidget* w);
    void showPeakInfo(Peak* peak);
    void setProgressBar(QString text, int step, int totalSteps);
    void setStatusText(QString text);
    void setStatusText();
    // Names in the status bar the files that could not be opened, with why
    void reportOpenFailures(QStringList failures);
    void setMzValue();
    void setMzValue(float mz);
    void loadModel();
    void loadCompoundsFile();
    void loadCompoundsFile(QString filename);
    bool addSample(mzSample* sample);
    void computeKnowsPeaks();
    void setUrl(QString url, QString link);
    void setUrl(QString url);
    void setUrl(Compound* compound);
    void setUrl(Reaction* reaction);
    void setFormulaFocus(QString formula);
    void Align();
    void UndoAlignment();
    void setCompoundFocus(Compound* compound);
    void setPathwayFocus(Pathway* pathway);
    void showFragmentationScans(float pmz);
    QString groupTextExport(PeakGroup* group);
    void bookmarkPeakGroup(PeakGroup* group);
    void bookmarkPeakGroup();
    void setClipboardToGroup(PeakGroup* group);
    // Puts the group's isotope table, by sample, on the clipboard
    void copyIsotopeTable(PeakGroup* group);
    // Compounds of the database whose formula mass at the charge lies within ppm of mz
    std::set<Compound*> findMatchingCompounds(float mz, float ppm, float charge);
    void reorderSamples(PeakGroup* group);
    void reportBugs();
    void updateEicSmoothingWindow(int value);
    std::vector<mzSlice*> getSrmSlices();
    void open();
    void print();
    void exportPDF();
    void exportSVG();
    void setPeakGroup(PeakGroup* group);
    void hideDockWidgets();
    // Opens chosen files by kind: a project alone, else peaks tables and samples
    void openFiles(QStringList files);
    // Writes the chromatogram view into a one-page PDF; false, with a status
    // message, when the file cannot be written
    bool writePdf(QString fileName);
    // A checkable side-bar button that shows and hides a dock and follows it
    QToolButton* addDockWidgetButton(QToolBar* bar, QDockWidget* dock, QIcon icon, QString description);
    void doSearch(QString text);
    void setupSampleColors();
    void showMassSlices();
    void showSRMList();
    void addToHistory(mzSlice slice);
    void historyNext();
    void historyLast();
    void getLinks(Peak* peak);
    void markGroup(PeakGroup* group, char label);
    void setIonizationMode(int mode);
    int getIonizationMode();
    void setUserPPM(double ppm);
    double getUserPPM();
    TableDockWidget* addPeaksTable(QString title);
    BackgroundPeakUpdate* newWorkerThread(QString job);
    QWidget* eicWidgetController();
    QWidget* pathwayWidgetController();

private slots:
    void createMenus();
    void createToolBars();
    void readSettings();
    void writeSettings();
};
