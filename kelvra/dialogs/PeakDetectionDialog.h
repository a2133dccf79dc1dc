#pragma once

// Options of a peak-detection run: untargeted over all mass slices, over the
// compounds of one database, or over SRM transitions. Copies them into a new
// worker, gives its groups to a new table and shows the job's progress.

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class BackgroundPeakUpdate;
class WindowHub;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSettings;
class QSpinBox;

class PeakDetectionDialog : public QDialog {
    Q_OBJECT

public:
    enum FeatureDetectionType { FullSpectrum = 0, CompoundDB = 1, QQQ = 2 };
    Q_ENUM(FeatureDetectionType)

    explicit PeakDetectionDialog(WindowHub* mw);
    ~PeakDetectionDialog() override;

    WindowHub* mainwindow = nullptr;
    QSettings* settings = nullptr;
    std::unique_ptr<BackgroundPeakUpdate> peakupdater;  // the worker of the last run

    FeatureDetectionType featureDetectionType() const { return featureDetectionType_; }
    // The database the compound library shows; show() selects it in the list
    void setLibraryDatabaseSource(std::function<QString()> source) { libraryDatabase_ = std::move(source); }
    // Makes the table that receives a run's groups: a new table with the
    // title, fed by the worker's newPeakGroup and refreshed when it finishes
    using TableMaker = std::function<void(BackgroundPeakUpdate* worker, const QString& title)>;
    void setTableMaker(TableMaker maker) { tableMaker_ = std::move(maker); }
    // The title of the table of a run in the given mode over the database
    static QString tableTitle(FeatureDetectionType type, const QString& database);
    // The job a run in the given mode performs
    static QString jobName(FeatureDetectionType type);

    QGroupBox* dbOptions = nullptr;
    QComboBox* compoundDatabase = nullptr;
    QCheckBox* matchRt = nullptr;
    QCheckBox* reportIsotopes = nullptr;
    QDoubleSpinBox* compoundPPMWindow = nullptr;
    QDoubleSpinBox* compoundRTWindow = nullptr;
    QGroupBox* featureOptions = nullptr;
    QDoubleSpinBox* rtStep = nullptr;
    QDoubleSpinBox* ppmStep = nullptr;
    QSpinBox* minGoodGroupCount = nullptr;
    QSpinBox* sigBaselineRatio = nullptr;
    QDoubleSpinBox* sigBlankRatio = nullptr;
    QDoubleSpinBox* minGroupIntensity = nullptr;
    QSpinBox* minNoNoiseObs = nullptr;
    QPushButton* loadModelButton = nullptr;
    QLineEdit* classificationModelFilename = nullptr;
    QLineEdit* outputDirName = nullptr;
    QPushButton* setOutputDirButton = nullptr;
    QPushButton* computeButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* statusText = nullptr;
    QGroupBox* eicOptions = nullptr;
    QDoubleSpinBox* grouping_maxRtDiff = nullptr;
    QSpinBox* eic_smoothingWindow = nullptr;
    QSpinBox* baseline_smoothing = nullptr;
    QSpinBox* baseline_quantile = nullptr;

public slots:
    void findPeaks();
    void loadModel();
    void setOutputDir();
    void setProgressBar(QString text, int progress, int totalSteps);
    void runBackgroupJob(QString func);
    void showInfo(QString text);
    void cancel();
    // Fills the form from the settings and the main window, then shows the dialog
    void show();
    void setFeatureDetection(FeatureDetectionType type);

private:
    FeatureDetectionType featureDetectionType_ = CompoundDB;
    std::function<QString()> libraryDatabase_;
    TableMaker tableMaker_;
};
