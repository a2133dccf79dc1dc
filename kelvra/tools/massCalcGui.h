#pragma once

// The mass calculator dock: for an m/z, a charge and a ppm window, the
// candidate formulas and the compounds of the database whose formula m/z lies
// within the window, in one table.

#include <QDockWidget>

#include <set>
#include <vector>

#include "mzMassCalculator.h"

class Compound;
class WindowHub;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
template <typename T>
class QFutureWatcher;

class massCalcGui : public QDockWidget {
    Q_OBJECT

public:
    explicit massCalcGui(WindowHub* mw);
    ~massCalcGui() override;

    QLineEdit* lineEdit = nullptr;         // the m/z to search
    QDoubleSpinBox* ionization = nullptr;  // the charge
    QDoubleSpinBox* maxppmdiff = nullptr;  // the ppm window
    QPushButton* computeButton = nullptr;
    QTableWidget* mTable = nullptr;        // formulas and compounds found

    // The rows of the table in the order they were found: formulas by ppm
    // distance, then the database compounds by ppm distance
    const std::vector<MassCalculator::Match>& getMatchList() const { return matches; }
    double searchedMz() const { return mz; }
    double searchedCharge() const { return charge; }
    double searchedPPM() const { return ppm; }
    // True while a large formula search runs on a worker thread
    bool isSearching() const;
    // Formula searches over a window wider than this many mass units run on a
    // worker thread, so that the window stays responsive
    static constexpr double kBackgroundWindow = 0.05;
    // A wide window gives hundreds of thousands of formulas: the table shows
    // the closest this many (the status text gives the whole count)
    static constexpr size_t kMaxFormulaRows = 2000;

public slots:
    // Shows an m/z and lists its database matches (no formula enumeration)
    void setMass(float mz);
    void setCharge(float charge);
    void setPPM(float ppm);
    // Full search: candidate formulas and database compounds
    void compute();
    // Compounds whose formula m/z at the charge lies strictly within ppm of mz
    std::set<Compound*> findMathchingCompounds(float mz, float ppm, float charge);

private slots:
    void showCellInfo(int row, int col, int lrow, int lcol);
    void getMatches();
    void showTable();

private:
    void clearMatches();
    void finishCompute(std::vector<MassCalculator::Match> formulas);

    WindowHub* mainWindow = nullptr;
    std::vector<MassCalculator::Match> matches;
    std::vector<Compound*> massSortedCompounds;
    double mz = 0;
    double charge = -1;
    double ppm = 5;
    // Formula searches still running on a worker thread; each search (and
    // setMass) makes the results of the ones before it stale
    std::vector<QFutureWatcher<std::vector<MassCalculator::Match>>*> pending;
    unsigned searchSerial = 0;
    bool tableFilled = false;
};
