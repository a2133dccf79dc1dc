#pragma once

#include <QBrush>
#include <QGraphicsItem>
#include <QList>
#include <QObject>
#include <QPainterPath>
#include <QRect>
#include <QString>

#include <vector>

class Edge;
class GraphWidget;
class QGraphicsRectItem;
class QGraphicsTextItem;

// A vertex of a network view: a disc sized by a concentration and the view's
// size settings, an optional label, the edges that touch it. It snaps to a
// coarse grid of the scene and steps aside when the grid point is taken.
class Node : public QObject, public QGraphicsItem {
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)
public:
    enum { Type = UserType + 10 };

    // Hidden node at (0, 0); added to the scene when one is given
    Node(QGraphicsItem* parent, QGraphicsScene* scene);
    ~Node() override;

    std::vector<float> concentrations;         // per-sample series of the node's compound
    std::vector<float> labeledConcentrations;  // per-sample series of the labeled part
    GraphWidget* graphWidget = nullptr;        // the view that owns the node
    QPainterPath path;                         // outline as last drawn
    QList<Edge*> edges;                        // edges whose source or destination this is; not owned
    QString label;
    QString id;                                // key in the view's node hash
    int nodeType = 0;                          // 0 plain, 1 reaction, 2 metabolite, 3 cofactor metabolite
    void* data = nullptr;                      // object the node stands for; not owned
    QGraphicsTextItem* labelItem = nullptr;    // owned child
    QGraphicsRectItem* labelFrame = nullptr;   // owned child
    bool labelVisible = true;
    QBrush brush = QBrush(Qt::white, Qt::SolidPattern);
    bool hovered = false;
    float scalingFactor = 1.0f;
    float initialConcentration = 0;
    float concentration = 0;
    float labeledConcentration = 0;
    float previousConcentration = 0;
    bool pinned = false;
    int layoutMark = -1;
    float nodeSize = 5.0f;

    int type() const override { return Type; }
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void setGraphWidget(GraphWidget* view) { graphWidget = view; }
    GraphWidget* getGraphWidget() const { return graphWidget; }
    void setId(const QString& text) { id = text; }
    QString getId() const { return id; }
    void setLabel(const QString& text) { label = text; }
    QString getLabel() const { return label; }
    void setDataObject(void* object) { data = object; }
    void* getDataObject() const { return data; }
    void setNodeType(int t) { nodeType = t; }
    int getNodeType() const { return nodeType; }
    void setPinned(bool pin) { pinned = pin; }
    bool isPinned() const { return pinned; }
    void setLabelVisible(bool visible) { labelVisible = visible; }
    void setBrush(const QBrush& b) { brush = b; }
    // previousConcentration takes the old value, concentration the new one
    void setConcentration(float value);

    // Appends the edge and adjusts it
    void addEdge(Edge* edge);
    // Removes every occurrence of the edge
    void removeEdge(Edge* edge);
    // Edges joining this node and other, in list order
    QList<Edge*> edgesWith(Node* other) const;
    // Edges whose source is this node
    QList<Edge*> outEdges() const;
    // Edges whose destination is this node
    QList<Edge*> inEdges() const;

    // Moves to the grid point near (x, y), stepping along a spiral to the
    // first free point when it is taken; false for a pinned node
    bool setNewPos(float x, float y);
    // Disc diameter for a concentration under the view's size mode; stored in nodeSize
    float computeNodeSize(float concentration);
    // Label font size; 0 means no label
    float getLabelSize() const;
    // Builds, places and shows or hides the label items
    void updateLabel();
    // Integer bounding rectangle of text in Helvetica (pointSize 0: the label size)
    QRect getTextRect(const QString& text, float pointSize) const;
    // Paints the label box under the node
    void drawLabel(QPainter* painter);
    // Position in scene coordinates
    QPointF centerPoint() const { return scenePos(); }

signals:
    void nodeMoved(Node* node);
    void nodePressed(Node* node);
    void nodeDoubleClicked(Node* node);

public slots:
    // Detaches the measured peak group from a metabolite node's compound
    bool unlinkGroup();

protected:
    // Called at the end of a paint that rebuilt path from before: tells the
    // scene about a changed outline, so that bounding rectangle and hit shape
    // follow the new one
    void keepOutline(const QPainterPath& before);
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    QRectF viewSceneRect() const;
    // Grid point near (x, y), then the spiral to the first free point
    void snapTo(float x, float y);
    // Edges of the list that pass the test, in list order
    template <typename Test>
    QList<Edge*> edgesWhere(Test test) const;
    bool occupiedByOther(const QPointF& point) const;
};
