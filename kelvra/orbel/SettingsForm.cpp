#include "SettingsForm.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "MainWindow.h"

SettingsForm::SettingsForm(QSettings* settings, MainWindow* mw)
    : QDialog(mw), settings(settings), mainwindow(mw)
{
    setObjectName(QStringLiteral("SettingsForm"));
    setWindowTitle(tr("Options"));
    auto* layout = new QVBoxLayout(this);
    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    for (const QString& page : {tr("Instrumentation"), tr("File Import"), tr("Peak Detection"),
                                tr("Isotope Detection"), tr("Miscellaneous")})
        tabWidget->addTab(new QWidget(tabWidget), page);
    layout->addWidget(tabWidget);
}

void SettingsForm::showPeakDetectionTab()
{
    tabWidget->setCurrentIndex(2);
    show();
}

void SettingsForm::setIsotopeDetectionTab()
{
    tabWidget->setCurrentIndex(3);
}
