#pragma once

// The two-set comparison plot of a table's groups.

#include <QDockWidget>

class MainWindow;
class PeakGroup;
class TableDockWidget;

class ScatterPlot : public QDockWidget {
    Q_OBJECT

public:
    explicit ScatterPlot(MainWindow* mw);

    void setTable(TableDockWidget* table) { table_ = table; }
    TableDockWidget* table() const { return table_; }

signals:
    void groupSelected(PeakGroup* group);

public slots:
    // Marks the groups of the table close to the given one
    void showSimilar(PeakGroup* group);

private:
    MainWindow* mainwindow_ = nullptr;
    TableDockWidget* table_ = nullptr;
};
