#pragma once

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QString>

#include <string>

#include "ForceLayout.h"

class Edge;
class Node;
class QTreeWidget;
class QTreeWidgetItem;

// The scene of every network view: a release with Ctrl held turns the drag
// into a zoom rectangle.
class MyScene : public QGraphicsScene {
    Q_OBJECT
public:
    explicit MyScene(QObject* parent = nullptr) : QGraphicsScene(parent) {}

    QPointF pressPos;    // scene position of the last left-button press
    QPointF releasePos;  // scene position of the last release

signals:
    void zoomArea(QRectF area);
    void mousePressed();
    void mouseReleased();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
};

// The general network view: nodes hashed by id, directed edges reachable
// through the nodes, size factors, zoom and the layouts (tree, radial, fan,
// force-directed).
class GraphWidget : public QGraphicsView {
    Q_OBJECT
public:
    enum LayoutAlgorithm { TreeLayout = 1, RadialLayout = 2, FanLayout = 3, ForceDirectedLayout = 4 };
    enum sizeNormalization {
        FixedSize = 1,
        AbsoluteIntensitySize = 2,
        RelativeIntensitySize = 3,
        PairwiseDifferenceSize = 4
    };

    // Empty view with its own scene, centred on the origin
    GraphWidget();
    ~GraphWidget() override;

    QHash<QString, Node*> nodes;  // every node under its id
    MyScene* myScene = nullptr;   // child object of the view
    sizeNormalization nodeSizeNormalization = AbsoluteIntensitySize;
    LayoutAlgorithm layoutAlgorithm = TreeLayout;
    QTreeWidget* layoutTree = nullptr;             // spanning forest of the tree layouts, hidden
    QHash<Node*, QTreeWidgetItem*> treeItems;      // each node's item in layoutTree
    float nodeSizeFactor = 1.0f;
    float labelSizeFactor = 1.0f;
    float edgeSizeFactor = 1.0f;
    float avgEdgeLength = 50.0f;
    QString backgroundImageFilename;
    QPixmap backgroundImage;

    // The node of that id, null when none
    Node* locateNode(const QString& id) const;
    // Find-or-create a plain node; an existing node keeps its data
    Node* addNode(const std::string& id, void* data);
    // New hidden edge joined to both nodes; null when either is null
    Edge* addEdge(Node* source, Node* dest, const std::string& note, void* data);
    // First edge joining a and b in either direction, null when none
    Edge* findEdge(Node* a, Node* b) const;
    // Every node, ordered by id. The layouts walk the nodes in this order:
    // the hash's own order changes from run to run (its seed is random), and
    // the same network must get the same layout every time.
    QList<Node*> orderedNodes() const;
    // Nodes of one node type, ordered by id
    QList<Node*> getNodes(int nodeType) const;
    // Removes a node and its edges and deletes them
    void deleteNode(Node* node);
    // Empties the view for a new network
    void clear();
    // Zoom by factor unless the unit square would map below 0.07 or above 100 wide
    void scaleView(qreal factor);

    // Spanning tree grown from n (layout tree)
    void growSpanningTree(Node* n, int depth);
    // Places the children of item around its node, then the levels below
    void placeTreeChildren(QTreeWidgetItem* item);

signals:
    void titleChanged(QString title);

public slots:
    void resetZoom();
    void zoomIn();
    void zoomOut();
    void zoomArea(QRectF sceneArea);
    void increaseLabelSize();
    void decreaseLabelSize();
    void increaseNodeSize();
    void decreaseNodeSize();
    void increaseEdgeSize();
    void decreaseEdgeSize();
    void computeAvgEdgeLength();
    float getAvgEdgeLength() const { return avgEdgeLength; }
    void setLayoutAlgorithm(LayoutAlgorithm x) { layoutAlgorithm = x; }
    void setNodeSizeNormalization(sizeNormalization x) { nodeSizeNormalization = x; }
    void dump();
    void layoutOGDF();
    void updateLayout();
    void newLayout();
    void showEdges(bool show);
    void showNodes(bool show);
    void showLabels(bool show);
    void hideLongEdges();
    void adjustLayout();
    void adjustLayout(Node* n);
    void adjustEnzymePositions();
    void clearLayout();
    void removeSelectedNodes();
    void addToTree(Node* a, Node* b);
    void setBackgroundImage(QString filename);
    QString getBackgroundImageFilename() const { return backgroundImageFilename; }

    // The box a node takes on the map around its position: its disc and its
    // label, shown or about to be
    static NodeBox mapBox(const Node* node);
    // The normalising zoom (resetZoom) with or without pushing overlapping
    // nodes apart; a stored layout is shown without, as it was kept
    void normaliseZoom(bool separate);
    // Pushes the given nodes apart wherever their boxes overlap; returns the
    // rectangle they take afterwards (null for fewer than two nodes)
    QRectF separateOverlaps(const QList<Node*>& shown);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;

private:
    bool inLayoutTree(Node* n) const { return treeItems.contains(n); }
};
