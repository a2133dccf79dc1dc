#pragma once

// The small dialog of classifier training: the Train and Save Model buttons
// and the counts of the last test (false/true negatives and positives) with
// the accuracy.

#include <QDialog>

class QLabel;
class QPushButton;
struct AccuracyCounts;

class TrainDialog : public QDialog {
    Q_OBJECT

public:
    explicit TrainDialog(QWidget* parent);
    ~TrainDialog() override = default;

    // The counts of a test and its accuracy in per cent (2 decimals), shown
    void showCounts(const AccuracyCounts& counts);
    // No test: the counts blanked and the reason as the dialog's tool tip, shown
    void showTooFewLabels(const QString& why);

    QPushButton* trainButton = nullptr;
    QPushButton* saveButton = nullptr;
    QLabel* FN = nullptr;
    QLabel* FP = nullptr;
    QLabel* TN = nullptr;
    QLabel* TP = nullptr;
    QLabel* accuracy = nullptr;
};
