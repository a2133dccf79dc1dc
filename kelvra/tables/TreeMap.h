#pragma once

// The squarified tree map of a table's peak groups: one grey rectangle per
// group, its area following log2 of the group's total peak area, laid out in
// rows whose rectangles stay as close to squares as the sizes allow.

#include <QColor>
#include <QGraphicsView>
#include <QRectF>

#include <functional>
#include <memory>
#include <vector>

class WindowHub;
class PeakGroup;
class TableDockWidget;

// One rectangle of the map; owns its children
struct TreeMapItem {
    std::vector<std::unique_ptr<TreeMapItem>> children;
    double size = 0;
    QColor color = Qt::gray;
    QRectF rect{-1, -1, -1, -1};  // (-1, -1, -1, -1): left without room
    PeakGroup* group = nullptr;

    double TmiGetSize() const { return size; }
    int TmiGetChildrenCount() const { return int(children.size()); }
};

// Lays the item out in the rectangle: a leaf keeps it, an item with children
// divides it among them (squarified rows across the shorter side). The leaves
// are handed to drawLeaf in layout order. Nothing is laid out when the
// rectangle has no area or the item no size.
void layoutTreeMap(TreeMapItem& item, const QRectF& rect, const std::function<void(TreeMapItem&)>& drawLeaf);

class TreeMap : public QGraphicsView {
    Q_OBJECT

public:
    explicit TreeMap(WindowHub* mw);
    ~TreeMap() override;

    TableDockWidget* table() const;
    // The tree of the last replot (null when nothing was drawn)
    const TreeMapItem* rootItem() const { return root_.get(); }

    void layoutItem(TreeMapItem& item, const QRectF& rect);
    void squarify(TreeMapItem& item);
    void drawLeaf(TreeMapItem& item);

public slots:
    // Stores the table whose groups the next replot draws
    void setTable(TableDockWidget* table);
    void replot();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    WindowHub* mainwindow_ = nullptr;
    TableDockWidget* table_ = nullptr;
    std::unique_ptr<TreeMapItem> root_;
};
