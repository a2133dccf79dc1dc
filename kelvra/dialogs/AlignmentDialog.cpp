/*
 * Builds the form for the alignment settings in code and answers whether a background job is
 * running. The widgets are public members with fixed object names, owned through their Qt parents,
 * so the dialog deletes none of them itself. Values are not copied into other fields: the spin
 * boxes themselves hold the current settings.
 */
#include "AlignmentDialog.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include "DialogFields.h"
#include "BackgroundPeakUpdate.h"
#include "WindowHub.h"
#include "PeakDetectionDialog.h"

namespace {

using jobsform::spinBox;

// Returns the box and hands its layout back through form; giving the box to the QFormLayout
// constructor installs the layout on it.
QGroupBox* groupBox(QWidget* parent, const char* name, const QString& title, QFormLayout** form,
                    const char* formName)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QLatin1String(name));
    *form = new QFormLayout(box);
    (*form)->setObjectName(QLatin1String(formName));
    return box;
}

// The label gets the field's parent, so the field must already have been created with its group
// box as parent.
void addRow(QFormLayout* form, int row, const char* labelName, const QString& text, QWidget* field)
{
    form->insertRow(row, jobsform::label(field->parentWidget(), labelName, text), field);
}

}  // namespace

AlignmentDialog::AlignmentDialog(WindowHub* mw) : QDialog(mw), mainwindow_(mw)
{
    setObjectName(QStringLiteral("AlignmentDialog"));
    setWindowTitle(tr("Alignment Options"));
    setModal(false);
    resize(495, 429);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));

    // Reused for the three groups: each groupBox call redirects it, so a group's rows must be
    // added before the next group is made.
    QFormLayout* form = nullptr;
    QGroupBox* selection =
        groupBox(this, "groupBox", tr("Group Selection Criteria for use in Alignment"), &form, "formLayout");
    minGoodPeakCount = spinBox(selection, "minGoodPeakCount", 0, 1000000000, 2, tr(" peaks"));
    limitGroupCount = spinBox(selection, "limitGroupCount", 0, 1000000000, 1000, tr(" groups"));
    groupingWindow = spinBox(selection, "groupingWindow", 1, 999999999, 20, tr(" scans"));
    addRow(form, 0, "label_2", tr("Group must contain at least  [X] good peaks"), minGoodPeakCount);
    addRow(form, 1, "label_3", tr("Limit total number of groups in alignment to"), limitGroupCount);
    addRow(form, 2, "label_4", tr("Peak Grouping Window"), groupingWindow);

    QGroupBox* peaks = groupBox(this, "groupBox_2", tr("Peak Selection"), &form, "formLayout_2");
    minGroupIntensity = new QDoubleSpinBox(peaks);
    minGroupIntensity->setObjectName(QStringLiteral("minGroupIntensity"));
    // The range comes before the value because the default maximum of 99.99 would clamp 5000.
    minGroupIntensity->setRange(0, 1e9);
    minGroupIntensity->setSingleStep(1000);
    minGroupIntensity->setValue(5000);
    minSN = spinBox(peaks, "minSN", 0, 999999999, 5);
    minPeakWidth = spinBox(peaks, "minPeakWidth", 0, 999999999, 5, tr(" scans"));
    addRow(form, 0, "label", tr("Minumum Peak Intensity"), minGroupIntensity);
    addRow(form, 1, "label_5", tr("Minimum Peak S/N Ratio"), minSN);
    addRow(form, 2, "label_6", tr("Minimum Peak Width"), minPeakWidth);

    QGroupBox* algorithm = groupBox(this, "groupBox_3", tr("Alignment Algorithm"), &form, "formLayout_3");
    maxItterations = spinBox(algorithm, "maxItterations", 1, 99, 10);
    polynomialDegree = spinBox(algorithm, "polynomialDegree", 1, 5, 5);
    addRow(form, 0, "label_7", tr("Maximum Number of Itterations"), maxItterations);
    addRow(form, 1, "label_8", tr("Polynomial Degree"), polynomialDegree);
    alignButton = new QPushButton(tr("Align"), algorithm);
    alignButton->setObjectName(QStringLiteral("alignButton"));
    // The empty label puts the button in the field column.
    form->addRow(QString(), alignButton);

    UndoAlignment = new QToolButton(this);
    UndoAlignment->setObjectName(QStringLiteral("UndoAlignment"));
    UndoAlignment->setText(tr("Undo Aligment"));

    grid->addWidget(selection, 0, 0);
    grid->addWidget(peaks, 1, 0);
    grid->addWidget(algorithm, 2, 0);
    grid->addWidget(UndoAlignment, 4, 0);
}

bool AlignmentDialog::jobRunning() const
{
    if (!mainwindow_)
        return false;
    // A QPointer turns null when its thread object is deleted, so a destroyed job is skipped
    // rather than dereferenced.
    for (const QPointer<QThread>& job : mainwindow_->jobs)
        if (job && job->isRunning())
            return true;
    // Peak detection is reached through its own dialog and checked separately; without the dialog
    // or its updater it counts as not running.
    const PeakDetectionDialog* detection = mainwindow_->peakDetectionDialog;
    return detection && detection->peakupdater && detection->peakupdater->isRunning();
}
