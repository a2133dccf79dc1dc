#pragma once

// The workbench's main window: the hub that builds every view, dock and
// dialog and that they all reach back through (as a WindowHub, whose members
// and slots are theirs to read and call). Every member is public. It owns the
// samples (freed with it), the classifier and, through Qt parents, every
// widget it built.

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <Eigen/Core>

#include <set>
#include <vector>

#include "History.h"
#include "SampleColors.h"
#include "WindowHub.h"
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

class MainWindow : public WindowHub {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    QDoubleSpinBox* ppmWindowBox = nullptr;
    QLineEdit* searchText = nullptr;
    QComboBox* quantType = nullptr;
    QLabel* statusLabel = nullptr;
    PathwayWidget* pathwayWidget = nullptr;
    massCalcGui* massCalcWidget = nullptr;
    AdductWidget* adductWidget = nullptr;
    LigandWidget* ligandWidget = nullptr;
    IsotopeWidget* isotopeWidget = nullptr;
    TreeDockWidget* covariantsPanel = nullptr;
    TreeDockWidget* fragmentationPanel = nullptr;
    TreeDockWidget* pathwayPanel = nullptr;
    TreeDockWidget* srmDockWidget = nullptr;
    QDockWidget* pathwayDockWidget = nullptr;
    NotesWidget* notesWidget = nullptr;
    SpectraMatching* spectraMatchingForm = nullptr;
    SuggestPopup* suggestPopup = nullptr;
    SettingsForm* settingsForm = nullptr;
    QProgressBar* progressBar = nullptr;
    History history;
    QToolBar* sideBar = nullptr;
    QToolBar* mainToolBar = nullptr;
    QToolBar* eicToolBar = nullptr;
    QToolBar* pathwayToolBar = nullptr;
    orbel::AssignedColors sampleColorsGiven;  // the colours setupSampleColors gave

    // Samples whose isSelected flag is set, in the order of `samples`
    std::vector<mzSample*> getVisibleSamples() override;
    // Quantity chosen in the toolbar's quantity box (PeakGroup::QType values)
    int getUserQuantType() override;
    // One row per visible sample (by sampleOrder), one column per isotope child
    Eigen::MatrixXf getIsotopicMatrix(PeakGroup* group) override;
    QList<UserNote*> shownNotes(float mzmin, float mzmax) override;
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
    void showPeakInfo(Peak* peak) override;
    void setProgressBar(QString text, int step, int totalSteps) override;
    void setStatusText(QString text) override;
    void setStatusText();
    // Names in the status bar the files that could not be opened, with why
    void reportOpenFailures(QStringList failures) override;
    void setMzValue();
    void setMzValue(float mz) override;
    void loadModel();
    void loadCompoundsFile() override;
    void loadCompoundsFile(QString filename);
    bool addSample(mzSample* sample) override;
    void computeKnowsPeaks();
    void setUrl(QString url, QString link);
    void setUrl(QString url) override;
    void setUrl(Compound* compound) override;
    void setUrl(Reaction* reaction) override;
    void setFormulaFocus(QString formula) override;
    void Align();
    void UndoAlignment();
    void setCompoundFocus(Compound* compound) override;
    void setPathwayFocus(Pathway* pathway);
    void showFragmentationScans(float pmz);
    QString groupTextExport(PeakGroup* group);
    void bookmarkPeakGroup(PeakGroup* group) override;
    void bookmarkPeakGroup() override;
    void setClipboardToGroup(PeakGroup* group) override;
    // Puts the group's isotope table, by sample, on the clipboard
    void copyIsotopeTable(PeakGroup* group) override;
    // Compounds of the database whose formula mass at the charge lies within ppm of mz
    std::set<Compound*> findMatchingCompounds(float mz, float ppm, float charge) override;
    void reorderSamples(PeakGroup* group) override;
    void reportBugs();
    void updateEicSmoothingWindow(int value);
    std::vector<mzSlice*> getSrmSlices() override;
    void open();
    void print();
    void exportPDF();
    void exportSVG();
    void setPeakGroup(PeakGroup* group) override;
    void hideDockWidgets();
    // Opens chosen files by kind: a project alone, else peaks tables and samples
    void openFiles(QStringList files);
    // Writes the chromatogram view into a one-page PDF; false, with a status
    // message, when the file cannot be written
    bool writePdf(QString fileName);
    // A checkable side-bar button that shows and hides a dock and follows it
    QToolButton* addDockWidgetButton(QToolBar* bar, QDockWidget* dock, QIcon icon, QString description);
    void doSearch(QString text);
    void setupSampleColors() override;
    void showMassSlices();
    void showSRMList() override;
    void addToHistory(mzSlice slice) override;
    void historyNext();
    void historyLast();
    void getLinks(Peak* peak) override;
    void markGroup(PeakGroup* group, char label) override;
    void setIonizationMode(int mode);
    int getIonizationMode() override;
    void setUserPPM(double ppm);
    double getUserPPM() override;
    TableDockWidget* addPeaksTable(QString title);
    BackgroundPeakUpdate* newWorkerThread(QString job);
    QWidget* eicWidgetController();
    QWidget* pathwayWidgetController();

private:
    // Connects the parts' requests (the hub's signals) to the docks that answer them
    void connectPartRequests();

private slots:
    void createMenus();
    void createToolBars();
    void readSettings();
    void writeSettings();
};
