/*
 * Builds the titled dialog window and stores which kind of feature detection was last chosen for
 * it.
 */
#include "PeakDetectionDialog.h"

#include "MainWindow.h"

PeakDetectionDialog::PeakDetectionDialog(MainWindow* mw) : QDialog(mw)
{
    setObjectName(QStringLiteral("PeakDetectionDialog"));
    setWindowTitle(tr("Peak Detection"));
}

void PeakDetectionDialog::setFeatureDetection(FeatureDetectionType type)
{
    featureDetectionType_ = type;
}

void PeakDetectionDialog::show()
{
    QDialog::show();
}
