#pragma once

// The pathway map: the network view of one pathway of the compound database,
// or of the reactions around one compound, with the per-sample values of its
// metabolites. Layouts are kept in the database's pathways_layout table.

#include <QImage>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "GraphWidget.h"

class AnimationControl;
class BackgroundPeakUpdate;
class Compound;
class WindowHub;
class MetaboliteNode;
class MovieRecorder;
class QProg;
class TinyPlot;
class Reaction;
class mzSample;

// One reactant pair of a reaction: the first four columns of reactions_rpairs
struct ReactionPair {
    QString reactionId;
    QString rpairId;
    QString firstCompoundId;
    QString secondCompoundId;
};

class PathwayWidget : public GraphWidget {
    Q_OBJECT

public:
    // A compound contributes at most this many reactions to a map
    static constexpr int kMaxReactionsPerCompound = 20;

    explicit PathwayWidget(WindowHub* mw);
    // Stops the detection job and waits for it before anything is torn down
    ~PathwayWidget() override;

    AnimationControl* animationControl = nullptr;  // made by the main window, not owned
    std::unique_ptr<BackgroundPeakUpdate> workerThread;
    WindowHub* mainwindow = nullptr;              // not owned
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
    QList<Node*> animationNodes;                        // row i of the matrices
    std::vector<std::vector<float>> animationMatrix;    // total per node and sample; -1 none
    std::vector<std::vector<float>> labeledAnimationMatrix;
    QProg* animationGauge = nullptr;                    // scene item, hidden while idle
    std::unique_ptr<TinyPlot> tinyPlot;                 // the pressed metabolite's amounts per sample, out of the scene's ownership
    bool showBarPlotsFlag = false;                      // every metabolite with a group shows its bar chart
    std::vector<ReactionPair> reactionPairs;
    std::map<Compound*, int> selectedAtoms;             // front of the atom trace
    // At most this many ids go into one IN-list (SQLite's parameter limit is 999)
    static constexpr int kMaxBoundIds = 500;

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

    // Rebuilds animationNodes and both matrices from the nodes' series
    void setupAnimationMatrix();
    // Rewrites both matrices as ratios of the second sample to the first
    void setupPairWiseComparisonMatrix();
    // Reveals the hidden neighbourhood of a node, up to depth 10
    void revealNeighbourhood(Node* n, int depth);
    // The movie frames of the current recording
    MovieRecorder& movieRecorder() { return *recorder_; }
    // Deletes the recorded frames while recording is on
    void clearVideoFrames();
    // Asks for the movie file, then encodes
    void encodeMovie();
    // Encodes the frames into movieFile; false with a message when it fails
    bool encodeMovie(const QString& movieFile);
    // Renders the visible area to a PDF page; false when the file cannot be written
    bool exportPDF(const QString& fileName);
    // Reads every line of a comma-separated file; the number of lines, -1 when it cannot be opened
    int loadSpreadsheet(QString filename);
    // Reloads the reactant pairs of the reactions on the map
    void getReactionPairs();
    // Zero-based atom pairs of one reactant pair
    QList<QPair<int, int>> getAtomPair(const QString& rpairId);
    // Carries one compound's atom one reaction further
    void showAtomTrasformations(Compound* c, int atomNumber);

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
    void loadModelFile(QString fileName);
    void saveModelFile();
    // False with a message when the file cannot be written
    bool saveModelFile(QString fileName);
    void showSample(int sample);
    void updateConcentrations();
    void normalizeNodeSizes(int x);
    void resetSimulation();
    void startSimulation();
    void stopSimulation();
    void showAnimationStep(float fraction);
    void exportPDF();
    void loadBackgroundImage();
    void startAtomTransformationAnimation(Compound* c, int atomNumber);
    void showAtomTrasformations();
    void clearSelectedAtoms();
    void setCompoundFocus(Compound* c);
    void setCompoundSelected(Compound* c);
    void changeLayoutAlgorithm(int x);
    void calculateIsotopes(bool flag);
    // The small plot shows the amounts of the pressed node across the samples
    // (nothing, and hidden, for a node without amounts)
    void showTinyPlot(Node* node);
    // Bar charts of their peak groups on every metabolite node
    void showBarPlots(bool flag);
    // Whether an encoder for movies is on the path
    static bool movieEncoderAvailable();

protected:
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Shows every cofactor copy and fans them out around their reactions
    void layoutCofactors();
    // Asks the detection job to stop and waits until it has ended
    void stopWorker();

    // Where a frame of this step goes while recording
    void saveVideoFrame(float fraction);
    // The scene, enlarged by 50 units on every side, on white
    QImage renderFrame() const;
    // The message in the status bar, or on the error stream without a window
    void report(const QString& message) const;

    QString pathwayId_;
    std::unique_ptr<MovieRecorder> recorder_;
    // Records made by model-file loads; they outlive every node that points at them
    std::vector<std::unique_ptr<Compound>> modelCompounds_;
    std::vector<std::unique_ptr<Reaction>> modelReactions_;
};
