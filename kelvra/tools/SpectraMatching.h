#pragma once

// The spectra matcher: searches the samples' scans for a given spectrum.

#include <QDialog>

class MainWindow;

class SpectraMatching : public QDialog {
    Q_OBJECT

public:
    explicit SpectraMatching(MainWindow* mw);

private:
    MainWindow* mainwindow_ = nullptr;
};
