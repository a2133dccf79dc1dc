#pragma once

// The dialog that compares two sets of samples over the groups of a
// peak-group table: the user picks set names for set 1 and set 2, and each
// group gets its fold change and permutation p-value (changeFoldRatio,
// changePValue), which the table then shows.

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <random>
#include <vector>

#include "mzSample.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QPushButton;
class QShowEvent;
class QSpinBox;
class TableDockWidget;

class CompareSamplesDialog : public QDialog {
    Q_OBJECT

public:
    explicit CompareSamplesDialog(QWidget* parent);
    ~CompareSamplesDialog() override = default;

    // The table whose groups are compared; a null table is ignored
    void setTable(TableDockWidget* table);
    TableDockWidget* table() const;
    // The samples with a peak in the table's groups
    const std::vector<mzSample*>& samples() const { return samples_; }
    // The seed of the permutations: every comparison starts from it, so the
    // same sets give the same p-values on every run
    void setRandomSeed(std::uint32_t seed) { seed_ = seed; }

    QListWidget* filelist1 = nullptr;
    QListWidget* filelist2 = nullptr;
    QLabel* fileCount1 = nullptr;
    QLabel* fileCount2 = nullptr;
    QPushButton* compareButton = nullptr;
    QPushButton* resetButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QDoubleSpinBox* minFoldDiff = nullptr;
    QDoubleSpinBox* minIntensity = nullptr;
    QDoubleSpinBox* minPValue = nullptr;
    QDoubleSpinBox* missingValue = nullptr;
    QSpinBox* minGoodSamples = nullptr;
    QComboBox* correctionBox = nullptr;

signals:
    void setProgressBar(QString text, int step, int totalSteps);
    // A comparison run has written its results into the table's groups
    void compared();

public slots:
    void compareSamples();
    void resetSamples();
    void compareSets();
    void cancel();
    void updateSampleList();
    // Fills both lists with the set names the samples offer
    void fillSetLists();
    std::vector<mzSample*> getSampleSet1();
    std::vector<mzSample*> getSampleSet2();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::vector<mzSample*> getSelectedSamples(QListWidget* list) const;

    // A dialog of another widget may outlive the table: it then has none
    QPointer<TableDockWidget> table_;
    std::vector<mzSample*> samples_;
    std::uint32_t seed_ = 20110617;
    std::mt19937 random_;
};
