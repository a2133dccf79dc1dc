#pragma once

#include "Node.h"

#include <vector>

class Reaction;

// The node of a pathway map that stands for one reaction: a small dot that
// grows into a gray disc with a label box while selected or hovered. Pressing
// it announces the reaction, releasing it fans its cofactors out around it and
// a double click turns the reaction's direction around.
class EnzymeNode : public Node {
    Q_OBJECT
public:
    // Reaction node (type 1) without a label, above the metabolites
    EnzymeNode(QGraphicsItem* parent, QGraphicsScene* scene);

    float freeAmount = 0;     // enzyme not bound in a complex
    std::vector<float> fluxes;  // per-sample fluxes read from a model file
    float complexAmount = 0;  // enzyme bound in a complex

    Reaction* reaction() const { return static_cast<Reaction*>(data); }
    // Reactant names " + " joined, the arrow, the product names " + " joined;
    // names escaped for rich text; empty for a null reaction
    static QString equation(const Reaction* r);
    // Moves the cofactor nodes joined to this node onto a small circle beside it
    void placeCofactors();

    float getFreeAmount() const { return freeAmount; }
    // Total amount; all of it free
    void setInitialAmount(float amount);
    float computeComplexFormation();
    void printAmounts() const;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

signals:
    void enzymeFocused(Reaction* reaction);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;

private:
    // Sets or clears hovered on the node, its edges and their ends
    void setNeighbourhoodHovered(bool on);
};
