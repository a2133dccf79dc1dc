/*
 * Builds the form for the alignment options: number fields with their ranges and starting values,
 * then one labelled row for each, with the undo and align buttons sharing the last row. The dialog
 * is the parent of these widgets and deletes them with itself. Nothing is connected or computed
 * here; the values live in the widgets until they are read.
 */
#include "AlignmentDialog.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include "MainWindow.h"

namespace {

QSpinBox* spinBox(QWidget* parent, const char* name, int min, int max, int value)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    // The range must come before the value: a new QSpinBox allows 0 to 99 and clamps, so a start
    // value of 1000 would become 99.
    box->setRange(min, max);
    box->setValue(value);
    return box;
}

}  // namespace

AlignmentDialog::AlignmentDialog(MainWindow* mw) : QDialog(mw)
{
    setObjectName(QStringLiteral("AlignmentDialog"));
    setWindowTitle(tr("Alignment Options"));
    auto* form = new QFormLayout(this);
    minGoodPeakCount = spinBox(this, "minGoodPeakCount", 1, 100000, 1);
    limitGroupCount = spinBox(this, "limitGroupCount", 1, 100000000, 1000);
    groupingWindow = spinBox(this, "groupingWindow", 1, 1000, 20);
    minGroupIntensity = new QDoubleSpinBox(this);
    minGroupIntensity->setObjectName(QStringLiteral("minGroupIntensity"));
    // Set before the value for the same reason: the default upper bound of 99.99 would cut 5000
    // down.
    minGroupIntensity->setRange(0, 1e12);
    minGroupIntensity->setValue(5000);
    minSN = spinBox(this, "minSN", 0, 100000, 5);
    minPeakWidth = spinBox(this, "minPeakWidth", 1, 1000, 5);
    alignButton = new QPushButton(tr("Align"), this);
    alignButton->setObjectName(QStringLiteral("alignButton"));
    UndoAlignment = new QToolButton(this);
    UndoAlignment->setObjectName(QStringLiteral("UndoAlignment"));
    UndoAlignment->setText(tr("Undo Aligment"));
    form->addRow(tr("Min. good peaks per group"), minGoodPeakCount);
    form->addRow(tr("Limit number of groups"), limitGroupCount);
    form->addRow(tr("Grouping window (scans)"), groupingWindow);
    form->addRow(tr("Min. group intensity"), minGroupIntensity);
    form->addRow(tr("Min. signal/noise"), minSN);
    form->addRow(tr("Min. peak width (scans)"), minPeakWidth);
    form->addRow(UndoAlignment, alignButton);
}
