#pragma once

// The options dialog: ionization mode, scan filters applied while samples
// load, EIC smoothing and grouping, baseline, isotope criteria, group
// clustering and the web addresses. Each editing widget's object name is the
// settings key it stands for; the store is the record, the widgets show it.

#include <QDialog>

class MainWindow;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QSettings;
class QSpinBox;
class QTabWidget;

class SettingsForm : public QDialog {
    Q_OBJECT

public:
    SettingsForm(QSettings* settings, MainWindow* mw);

    QSettings* settings = nullptr;  // not owned
    MainWindow* mainwindow = nullptr;
    QTabWidget* tabWidget = nullptr;

    QComboBox* ionizationMode = nullptr;
    QComboBox* instrumentType = nullptr;
    QDoubleSpinBox* amuQ1 = nullptr;
    QDoubleSpinBox* amuQ3 = nullptr;
    QCheckBox* centroid_scan_flag = nullptr;
    QSpinBox* scan_filter_min_quantile = nullptr;
    QSpinBox* scan_filter_min_intensity = nullptr;
    QSpinBox* eic_smoothingWindow = nullptr;
    QDoubleSpinBox* grouping_maxRtWindow = nullptr;
    QSpinBox* baseline_quantile = nullptr;
    QSpinBox* baseline_smoothing = nullptr;
    QPushButton* recomputeEICButton = nullptr;
    QCheckBox* D2Labeled = nullptr;
    QCheckBox* C13Labeled = nullptr;
    QCheckBox* N15Labeled = nullptr;
    QCheckBox* S34Labeled = nullptr;
    QDoubleSpinBox* minIsotopicCorrelation = nullptr;
    QSpinBox* maxIsotopeScanDiff = nullptr;
    QDoubleSpinBox* maxNaturalAbundanceErr = nullptr;
    QCheckBox* isotopeC13Correction = nullptr;
    QDoubleSpinBox* minRtCorrelation = nullptr;
    QDoubleSpinBox* minSampleCorrelation = nullptr;
    QDoubleSpinBox* maxRtDiff = nullptr;
    QLineEdit* notes_server_url = nullptr;
    QLineEdit* search_server_url = nullptr;
    QLineEdit* pathway_server_url = nullptr;

public slots:
    // Store -> widgets: every key the form writes, when the store holds it
    void setFormValues();
    // Widgets -> store, then the ionization mode and the readers' scan filters
    void getFormValues();
    void recomputeEIC();
    void recomputeIsotopes();
    // Makes the peak-detection tab current (callers show the dialog)
    void showPeakDetectionTab();
    // Makes the isotope-detection tab current
    void setIsotopeDetectionTab();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildForm();
    void connectForm();
    // Selects the ionization list's item of a mode without telling anyone
    void showIonizationMode(int mode);
};
