#pragma once

// The spectra matcher: lists the scans of the visible samples that hold the
// given fragment m/z values (within 100 ppm), best first, and shows a picked
// scan with the fragments drawn over it.

#include <QDialog>
#include <QList>

class WindowHub;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class Scan;

class SpectraMatching : public QDialog {
    Q_OBJECT

public:
    explicit SpectraMatching(WindowHub* mw);

    QGridLayout* gridLayout = nullptr;
    QPlainTextEdit* fragmentsText = nullptr;
    QLabel* label = nullptr;
    QPushButton* findButton = nullptr;
    QLabel* label_2 = nullptr;
    QLineEdit* precursorMz = nullptr;
    QLabel* label_3 = nullptr;
    QComboBox* scanTypeComboBox = nullptr;
    QTreeWidget* resultTable = nullptr;

    int getMsLevel() const { return msLevel; }
    double getPrecursorMz() const { return precursorMzValue; }
    // The query read by getFormValues; both lists always have one entry per fragment
    const QList<double>& getMzList() const { return mzList; }
    const QList<double>& getIntensityList() const { return intensityList; }

public slots:
    void getFormValues();
    void findMatches();
    void showScan();
    void doSearch();
    double scoreScan(Scan* scan);

private:
    WindowHub* mainwindow = nullptr;
    int msLevel = 0;
    double precursorMzValue = 0;
    QList<double> mzList;
    QList<double> intensityList;
};
