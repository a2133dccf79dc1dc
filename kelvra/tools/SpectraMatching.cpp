#include "SpectraMatching.h"

#include "MainWindow.h"

SpectraMatching::SpectraMatching(MainWindow* mw) : QDialog(mw), mainwindow_(mw)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("SpectraMatchingForm"));
    resize(615, 359);
    setWindowTitle(tr("Spectra Matching"));
}
