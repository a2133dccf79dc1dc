#pragma once

// Options of the retention-time alignment; the main window connects its two
// buttons and reads the fields when it starts an alignment.

#include <QDialog>

class MainWindow;
class QDoubleSpinBox;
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
    QPushButton* alignButton = nullptr;
    QToolButton* UndoAlignment = nullptr;
};
