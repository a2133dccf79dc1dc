#pragma once

// The options dialog: peak detection, isotopes, file import and the other
// workbench options, kept in the settings store.

#include <QDialog>

class MainWindow;
class QSettings;
class QTabWidget;

class SettingsForm : public QDialog {
    Q_OBJECT

public:
    SettingsForm(QSettings* settings, MainWindow* mw);

    QSettings* settings = nullptr;      // not owned
    MainWindow* mainwindow = nullptr;
    QTabWidget* tabWidget = nullptr;

public slots:
    void showPeakDetectionTab();
    void setIsotopeDetectionTab();
};
