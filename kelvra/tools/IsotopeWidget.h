#pragma once

// The isotope dock: the labelled and natural isotope forms of a formula with
// what the scans around the current peak hold of them, and the isotope pull
// of a peak group on the dock's own worker, whose table goes to the clipboard.

#include <QDockWidget>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "BackgroundPeakUpdate.h"
#include "mzLink.h"
#include "mzMassCalculator.h"

class Compound;
class WindowHub;
class Peak;
class PeakGroup;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QTreeWidget;
class Scan;
class mzSample;

class IsotopeWidget : public QDockWidget {
    Q_OBJECT

public:
    explicit IsotopeWidget(WindowHub* mw);
    ~IsotopeWidget() override;

    QWidget* dockWidgetContents = nullptr;
    QGridLayout* gridLayout_2 = nullptr;
    QLineEdit* formula = nullptr;          // the formula field
    QDoubleSpinBox* ionization = nullptr;  // the charge
    QLabel* label_2 = nullptr;
    QLabel* label = nullptr;
    QTreeWidget* treeWidget = nullptr;     // the isotope table

    QString currentFormula() const { return QString::fromStdString(formula_); }
    Scan* currentScan() const { return scan_; }
    PeakGroup* currentGroup() const { return group_; }
    Compound* currentCompound() const { return compound_; }
    double charge() const { return charge_; }
    int ionizationMode() const { return int(charge_); }
    const std::vector<mzLink>& isotopeLinks() const { return links_; }
    BackgroundPeakUpdate* worker() const { return workerThread_.get(); }
    // The group waiting for the worker to become free, if any
    PeakGroup* queuedGroup() const { return queued_; }

    // The clipboard text for a group (header line, then one line per isotope
    // child or the summary line)
    QString isotopeClipboardText(PeakGroup* group);
    // The first peak of the group from the sample; null when none
    static Peak* getSamplePeak(PeakGroup* group, mzSample* sample);

public slots:
    void setCharge(double charge);
    void setFormula(QString f);
    void userChangedFormula(QString f);
    void computeIsotopes(std::string f);
    void setPeakGroup(PeakGroup* group);
    void setCompound(Compound* c);
    void setIonizationMode(int mode);
    void setPeak(Peak* peak);
    // The worker has finished
    void setClipboard();
    // A tab-separated table of the group's isotopes by sample on the clipboard
    void setClipboard(PeakGroup* group);
    void pullIsotopes(PeakGroup* group);

private slots:
    void showInfo();
    void showTable();
    QString groupTextEport(PeakGroup* group);
    float getIsotopeIntensity(float mz);
    void takePulledIsotopes(PeakGroup* source, SharedPeakGroup pulled);

private:
    std::vector<mzSample*> orderedVisibleSamples() const;
    bool groupStillExists(PeakGroup* group) const;
    void startPull(PeakGroup* group);

    WindowHub* mainWindow = nullptr;
    std::string formula_;
    float charge_ = -1;
    std::vector<mzLink> links_;
    Scan* scan_ = nullptr;
    PeakGroup* group_ = nullptr;
    Compound* compound_ = nullptr;
    std::unique_ptr<BackgroundPeakUpdate> workerThread_;
    MassCalculator massCalc;
    std::unique_ptr<Compound> placeholderCompound_;
    PeakGroup* running_ = nullptr;  // the group the worker pulls now
    PeakGroup* queued_ = nullptr;   // the latest group asked for while it ran
};
