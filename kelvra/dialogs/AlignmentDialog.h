#pragma once

// Options of the retention-time alignment; the main window connects its two
// buttons and reads the fields when it starts an alignment, which, like its
// undo, waits while a job runs (both move retention times under the job).

#include <QDialog>

class WindowHub;
class QDoubleSpinBox;
class QGroupBox;
class QPushButton;
class QSpinBox;
class QToolButton;

class AlignmentDialog : public QDialog {
    Q_OBJECT

public:
    explicit AlignmentDialog(WindowHub* mw);

    QSpinBox* minGoodPeakCount = nullptr;
    QSpinBox* limitGroupCount = nullptr;
    QSpinBox* groupingWindow = nullptr;
    QDoubleSpinBox* minGroupIntensity = nullptr;
    QSpinBox* minSN = nullptr;
    QSpinBox* minPeakWidth = nullptr;
    QSpinBox* maxItterations = nullptr;
    QSpinBox* polynomialDegree = nullptr;
    QPushButton* alignButton = nullptr;
    QToolButton* UndoAlignment = nullptr;

    // One of the main window's jobs or the peak-detection run is still running
    bool jobRunning() const;

private:
    WindowHub* mainwindow_ = nullptr;
};
