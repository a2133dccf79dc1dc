#include "massCalcGui.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QTreeWidget>

#include <cmath>

#include "Compound.h"
#include "Database.h"
#include "MainWindow.h"
#include "mzUtils.h"

massCalcGui::massCalcGui(MainWindow* mw) : QDockWidget(mw), mainwindow_(mw)
{
    setObjectName(QStringLiteral("MassCalcWidget"));
    setWindowTitle(tr("Compound Search"));
    auto* contents = new QWidget(this);
    auto* form = new QFormLayout(contents);
    lineEdit = new QDoubleSpinBox(contents);
    lineEdit->setDecimals(5);
    lineEdit->setRange(0, 1e7);
    ionization = new QDoubleSpinBox(contents);
    ionization->setDecimals(0);
    ionization->setRange(-10, 10);
    maxppmdiff = new QDoubleSpinBox(contents);
    maxppmdiff->setRange(0, 1e6);
    maxppmdiff->setValue(10);
    treeWidget = new QTreeWidget(contents);
    treeWidget->setHeaderLabels({tr("Compound"), tr("m/z"), tr("ppm")});
    form->addRow(tr("m/z"), lineEdit);
    form->addRow(tr("Charge"), ionization);
    form->addRow(tr("ppm"), maxppmdiff);
    form->addRow(treeWidget);
    setWidget(contents);
}

std::set<Compound*> massCalcGui::findMathchingCompounds(float mz, float ppm, float charge)
{
    std::set<Compound*> matches;
    for (Compound* c : DB.compoundsDB) {
        if (!c)
            continue;
        const float compoundMz = c->adjustedMass(int(charge));
        if (compoundMz > 0 && std::abs(mzUtils::ppmDist(compoundMz, mz)) <= ppm)
            matches.insert(c);
    }
    return matches;
}

void massCalcGui::setMass(float mz)
{
    lineEdit->setValue(mz);
    showMatches();
}

void massCalcGui::setCharge(float charge)
{
    ionization->setValue(charge);
}

void massCalcGui::showMatches()
{
    treeWidget->clear();
    const float mz = float(lineEdit->value());
    for (Compound* c : findMathchingCompounds(mz, float(maxppmdiff->value()), float(ionization->value()))) {
        auto* item = new QTreeWidgetItem(treeWidget);
        const float compoundMz = c->adjustedMass(int(ionization->value()));
        item->setText(0, QString::fromStdString(c->name));
        item->setText(1, QString::number(compoundMz, 'f', 5));
        item->setText(2, QString::number(mzUtils::ppmDist(compoundMz, mz), 'f', 2));
    }
}
