#pragma once

// The small dialog of classifier training: the Train and Save Model buttons
// and the counts of the last test (false/true negatives and positives) with
// the accuracy.

#include <QDialog>

class QLabel;
class QPushButton;

class TrainDialog : public QDialog {
    Q_OBJECT

public:
    explicit TrainDialog(QWidget* parent);
    ~TrainDialog() override = default;

    QPushButton* trainButton = nullptr;
    QPushButton* saveButton = nullptr;
    QLabel* FN = nullptr;
    QLabel* FP = nullptr;
    QLabel* TN = nullptr;
    QLabel* TP = nullptr;
    QLabel* accuracy = nullptr;
};
