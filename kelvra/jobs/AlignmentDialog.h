#pragma once

// Options of the retention-time alignment; the main window connects its two
// buttons and reads the fields when it starts an alignment. It also keeps
// track of the running jobs: while one runs, alignment and its undo are
// refused (both would move retention times under the job).

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QThread>

class MainWindow;
class QDoubleSpinBox;
class QGroupBox;
class QPushButton;
class QSpinBox;
class QToolButton;

class AlignmentDialog : public QDialog {
    Q_OBJECT

public:
    explicit AlignmentDialog(MainWindow* mw);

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

    // Counts the job as running from now until its thread has finished
    void watchJob(QThread* job);
    // A watched job has not finished yet
    bool jobRunning() const;

private:
    QList<QPointer<QThread>> jobs_;
};
