#pragma once

#include "Node.h"

#include <QPointF>

#include <vector>

class BarPlot;
class Compound;
class Molecule2D;

// The node of a pathway map that stands for one compound: a shaded disc sized
// by the compound's concentration (blue with a linked peak group, gray
// without, a red slice for the labeled share), or its 2-D structure with
// coloured atoms that a double click can pick. Cofactor copies (type 3) are
// drawn small, as a label box or a small structure.
class MetaboliteNode : public Node {
    Q_OBJECT
public:
    // Metabolite node (type 2)
    MetaboliteNode(QGraphicsItem* parent, QGraphicsScene* scene);

    bool linked = false;
    bool barPlotVisible = false;
    BarPlot* barPlot = nullptr;           // child item, made on first need
    bool coordinatesVisible = false;      // draw the structure instead of the disc
    float atomPickSize = 20.0f;           // side of the square a double click must hit
    Molecule2D* molecule = nullptr;       // not owned
    std::vector<QPointF> atomPositions;   // node-local atom centres of the last paint
    int selectedAtom = -1;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // True when the compound has a linked peak group (mean m/z other than 0)
    bool hasLinkedGroup() const;
    // Index of the atom whose pick square holds p and that lies nearest to it; -1 for none
    int atomAt(const QPointF& p) const;

signals:
    void compoundFocused(Compound* compound);
    void expandOnCompound(Compound* compound);
    void compoundHover(Compound* compound);
    void atomSelected(Compound* compound, int atom);

public slots:
    void setCompound(Compound* compound) { data = compound; }
    Compound* getCompound() const { return static_cast<Compound*>(data); }
    bool isLinked() const { return linked; }
    void setLinked(bool flag) { linked = flag; }
    float getTextWidth() const { return 1.0f; }
    int getSelectedAtom() const { return selectedAtom; }
    void setSelectedAtom(int atom) { selectedAtom = atom; }
    void showCoordinates(bool flag) { coordinatesVisible = flag; }
    void setMolecularCoordinates(Molecule2D* m) { molecule = m; }
    bool showBarPlot(bool flag)
    {
        barPlotVisible = flag;
        return false;
    }
    // The bar chart of the compound's peak group across the samples, under the node
    void addBarPlot();

private slots:
    void editGroup() {}
    void expandOnCompound();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void drawCircle(QPainter* painter);
    void drawMolecule(QPainter* painter);
    void drawCofactor(QPainter* painter);
};
