#include "IsotopeWidget.h"

#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "BackgroundPeakUpdate.h"
#include "Compound.h"
#include "MainWindow.h"
#include "Peak.h"
#include "PeakGroup.h"
#include "ScanSearch.h"
#include "mzSample.h"

IsotopeWidget::IsotopeWidget(MainWindow* mw) : QDockWidget(mw), mainwindow_(mw)
{
    setObjectName(QStringLiteral("isotopesWidget"));
    setWindowTitle(tr("Isotopes"));
    auto* contents = new QWidget(this);
    auto* layout = new QVBoxLayout(contents);
    formula = new QLineEdit(contents);
    treeWidget = new QTreeWidget(contents);
    treeWidget->setHeaderLabels({tr("Isotope"), tr("m/z"), tr("Intensity")});
    layout->addWidget(formula);
    layout->addWidget(treeWidget);
    setWidget(contents);
    workerThread_ = new BackgroundPeakUpdate(this);
    workerThread_->mainwindow = mw;
    workerThread_->setRunFunction(QStringLiteral("pullIsotopes"));
}

IsotopeWidget::~IsotopeWidget()
{
    delete workerThread_;
}

void IsotopeWidget::setCompound(Compound* c)
{
    if (!c)
        return;
    setWindowTitle(tr("Isotopes:") + QString::fromStdString(c->name));
    formula_ = QString::fromStdString(c->formula);
}

void IsotopeWidget::setFormula(QString text)
{
    formula_ = text;
    formula->setText(text);
    computeIsotopes();
}

void IsotopeWidget::setPeak(Peak* peak)
{
    Scan* scan = orbel::apexScan(peak);
    if (!scan)
        return;
    scan_ = scan;
    if (!formula_.isEmpty())
        computeIsotopes();
}

void IsotopeWidget::setPeakGroup(PeakGroup* group)
{
    if (!group)
        return;
    group_ = group;
    if (group->type == 5 || workerThread_->isRunning())
        return;
    workerThread_->group = group;
    if (mainwindow_)
        workerThread_->setSamples(mainwindow_->getVisibleSamples());
    workerThread_->start();
}

void IsotopeWidget::setCharge(double charge)
{
    charge_ = charge;
}

void IsotopeWidget::setIonizationMode(int mode)
{
    ionizationMode_ = mode;
}

void IsotopeWidget::setClipboard(PeakGroup*) {}

void IsotopeWidget::computeIsotopes()
{
    treeWidget->clear();
}
