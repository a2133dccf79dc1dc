#pragma once

// The pathway map: the network view of one pathway of the compound database,
// with the per-sample values of its metabolites.

#include <QString>

#include "GraphWidget.h"

class AnimationControl;
class MainWindow;

class PathwayWidget : public GraphWidget {
    Q_OBJECT

public:
    explicit PathwayWidget(MainWindow* mw);

    AnimationControl* animationControl = nullptr;  // made by the main window, not owned

    QString currentPathwayId() const { return pathwayId_; }

public slots:
    // False for an empty id; true when that pathway is (now) shown
    bool setPathway(QString pathwayId);
    void recalculateConcentrations();
    void updateCompoundConcentrations();
    bool saveLayout();
    void loadModelFile();
    void showSample(int sample);

private:
    MainWindow* mainwindow_ = nullptr;
    QString pathwayId_;
};
