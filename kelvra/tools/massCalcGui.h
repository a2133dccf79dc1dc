#pragma once

// The mass calculator dock: the compounds of the database that match an m/z
// at a charge within a ppm window.

#include <QDockWidget>

#include <set>

class Compound;
class MainWindow;
class QDoubleSpinBox;
class QTreeWidget;

class massCalcGui : public QDockWidget {
    Q_OBJECT

public:
    explicit massCalcGui(MainWindow* mw);

    QDoubleSpinBox* lineEdit = nullptr;      // the m/z field
    QDoubleSpinBox* ionization = nullptr;    // the charge field
    QDoubleSpinBox* maxppmdiff = nullptr;    // the ppm window
    QTreeWidget* treeWidget = nullptr;       // the matches

    // Compounds whose m/z at the charge lies within ppm of mz
    std::set<Compound*> findMathchingCompounds(float mz, float ppm, float charge);

public slots:
    // Puts the m/z into the m/z field and lists the matching compounds
    void setMass(float mz);
    void setCharge(float charge);

private:
    void showMatches();

    MainWindow* mainwindow_ = nullptr;
};
