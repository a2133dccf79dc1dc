#pragma once

// The gallery: a grid of small chromatogram tiles, one per compound, group
// or m/z link.

#include <QGraphicsView>

#include <vector>

#include "mzLink.h"

class Compound;
class MainWindow;
class PeakGroup;

class GalleryWidget : public QGraphicsView {
    Q_OBJECT

public:
    explicit GalleryWidget(MainWindow* mw);

    int tileCount() const { return tileCount_; }

public slots:
    void addEicPlots(std::vector<mzLink>& links);
    void addEicPlots(std::vector<Compound*>& compounds);
    void addEicPlots(std::vector<PeakGroup*>& groups);
    void clear();

private:
    MainWindow* mainwindow_ = nullptr;
    int tileCount_ = 0;
};
