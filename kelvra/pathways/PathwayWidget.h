#pragma once

// The pathway map: the network view of one pathway of the compound database,
// or of the reactions around one compound, with the per-sample values of its
// metabolites. Layouts are kept in the database's pathways_layout table.

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

#include "GraphWidget.h"

class AnimationControl;
class BackgroundPeakUpdate;
class Compound;
class MainWindow;
class MetaboliteNode;
class Reaction;
class mzSample;

class PathwayWidget : public GraphWidget {
    Q_OBJECT

public:
    // A compound contributes at most this many reactions to a map
    static constexpr int kMaxReactionsPerCompound = 20;

    explicit PathwayWidget(MainWindow* mw);
    // Stops the detection job and waits for it before anything is torn down
    ~PathwayWidget() override;

    AnimationControl* animationControl = nullptr;  // made by the main window, not owned
    BackgroundPeakUpdate* workerThread = nullptr;  // owned
    MainWindow* mainwindow = nullptr;              // not owned
    std::vector<mzSample*> samples;                // visible samples by sample order; not owned
    bool showAtoms = false;
    QSet<QString> cofactors;
    Compound* focusedCompound = nullptr;  // not owned
    bool showCofactorsFlag = false;
    bool showEnzymesFlag = false;
    bool encodeVideo = false;
    bool forceRecalculation = false;
    int timerId = 0;
    int timerMaxSteps = 0;
    int timerSpeed = 50;
    double timerStep = 0.0;

    QString currentPathwayId() const { return pathwayId_; }

    // Rebuilds the map from the reactions and lays it out
    void setupNetwork(const QStringList& reactionIds);
    // Adds the listed reactions without clearing
    void buildNetwork(const QStringList& reactionIds);
    // One reaction with its participants; null for a reaction with an empty side
    Node* addReactionToNetwork(Reaction* r);
    // Find or create the node of a reaction
    Node* addReaction(const QString& id, Reaction* r);
    // Find or create a metabolite node; a cofactor gets a new copy every time
    MetaboliteNode* addCompound(const QString& id, Compound* c);
    // The cofactor test, case-insensitive
    bool isCofactor(const QString& id) const;
    // Ids of the compound's first reactions (at most kMaxReactionsPerCompound)
    static QStringList getCompoundReactionIds(const Compound* c);
    // The pathway's reaction ids followed by those of its sub-pathways (entries
    // without "RXN"), each pathway expanded once, so a cycle ends
    static QStringList expandPathwayReactionIds(const QString& pathwayId);

    // Moves the nodes to their stored positions; true when a row was read
    bool loadLayout(const QString& pathwayId);
    // Identity of a node in a stored layout: its key in the node hash
    static QString layoutKey(const Node* n);

public slots:
    void setCompound(Compound* c);
    void expandOnCompound(Compound* c);
    // False for an empty id; true when that pathway is (now) shown
    bool setPathway(QString pathwayId);
    void clear();
    void hideEmpty();
    void checkCompoundExistance();
    void setAnimationControl(AnimationControl* control) { animationControl = control; }
    void setTimerSpeed(int ms) { timerSpeed = ms; }
    void setTimerMaxSteps(int steps) { timerMaxSteps = steps; }
    void setTimerStep(float step) { timerStep = step; }
    void setEncodeVideo(bool flag) { encodeVideo = flag; }
    void showAtomCoordinates(bool flag) { showAtoms = flag; }
    void showCofactors(bool flag);
    void showEnzymes(bool flag);
    void setTitle(QString title);
    void setTitle(Reaction* r);

    void recalculateConcentrations();
    void updateCompoundConcentrations();
    // Stores the layout (and a custom pathway's reactions) in one transaction;
    // false with nothing changed when any statement fails
    bool saveLayout();
    void loadModelFile();
    void showSample(int sample);

private:
    // Shows every cofactor copy and fans them out around their reactions
    void layoutCofactors();
    // Asks the detection job to stop and waits until it has ended
    void stopWorker();

    QString pathwayId_;
};
