#pragma once

// The isotope dock: the labelled isotope forms of a formula and what the
// current scan or peak group holds of them.

#include <QDockWidget>
#include <QString>

class BackgroundPeakUpdate;
class Compound;
class MainWindow;
class Peak;
class PeakGroup;
class QLineEdit;
class QTreeWidget;
class Scan;

class IsotopeWidget : public QDockWidget {
    Q_OBJECT

public:
    explicit IsotopeWidget(MainWindow* mw);
    ~IsotopeWidget() override;

    QLineEdit* formula = nullptr;       // the formula field
    QTreeWidget* treeWidget = nullptr;  // the isotope table

    QString currentFormula() const { return formula_; }
    Scan* currentScan() const { return scan_; }
    PeakGroup* currentGroup() const { return group_; }
    double charge() const { return charge_; }
    int ionizationMode() const { return ionizationMode_; }

public slots:
    void setCompound(Compound* c);
    void setFormula(QString formula);
    void setPeak(Peak* peak);
    void setPeakGroup(PeakGroup* group);
    void setCharge(double charge);
    void setIonizationMode(int mode);
    // A tab-separated table of the group's isotopes by sample on the clipboard
    void setClipboard(PeakGroup* group);

private:
    void computeIsotopes();

    MainWindow* mainwindow_ = nullptr;
    BackgroundPeakUpdate* workerThread_ = nullptr;  // owned
    QString formula_;
    Scan* scan_ = nullptr;
    PeakGroup* group_ = nullptr;
    double charge_ = 0;
    int ionizationMode_ = 0;
};
