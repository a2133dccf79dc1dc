#pragma once

// The heat map of a table's peak groups against the visible samples.

#include <QGraphicsView>

class MainWindow;
class TableDockWidget;

class HeatMap : public QGraphicsView {
    Q_OBJECT

public:
    explicit HeatMap(MainWindow* mw);

    void setTable(TableDockWidget* table) { table_ = table; }
    TableDockWidget* table() const { return table_; }

public slots:
    void replot();

private:
    MainWindow* mainwindow_ = nullptr;
    TableDockWidget* table_ = nullptr;
};
