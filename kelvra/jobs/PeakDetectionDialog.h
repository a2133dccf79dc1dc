#pragma once

// Options of a peak-detection run, untargeted or over a compound database.

#include <QDialog>

class MainWindow;
class QSettings;

class PeakDetectionDialog : public QDialog {
    Q_OBJECT

public:
    enum FeatureDetectionType { FullSpectrum = 0, CompoundDB = 1, QQQ = 2 };
    Q_ENUM(FeatureDetectionType)

    explicit PeakDetectionDialog(MainWindow* mw);

    MainWindow* mainwindow = nullptr;
    QSettings* settings = nullptr;

    FeatureDetectionType featureDetectionType() const { return featureDetectionType_; }

public slots:
    void setFeatureDetection(FeatureDetectionType type);
    // Fills the form from the settings and the main window, then shows the dialog
    void show();

private:
    FeatureDetectionType featureDetectionType_ = CompoundDB;
};
