#pragma once

// The compound library dock: the compounds of one database of the loaded
// compound lists, with a selector of the database and a text filter.

#include <QDockWidget>
#include <QSet>
#include <QString>

class Compound;
class MainWindow;
class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;

class LigandWidget : public QDockWidget {
    Q_OBJECT

public:
    explicit LigandWidget(MainWindow* mw);

    QTreeWidget* treeWidget = nullptr;
    QComboBox* databaseSelect = nullptr;

    // The database currently shown
    QString getDatabaseName() const;
    // Marks a database as changed since it was loaded or saved
    Q_INVOKABLE void setDatabaseAltered(QString database, bool altered);
    bool isDatabaseAltered(const QString& database) const { return altered_.contains(database); }

signals:
    void databaseChanged(QString database);

public slots:
    void setCompoundFocus(Compound* c);
    // Refills the selector with the distinct database names of the compounds
    void updateDatabaseList();
    // Selects that database, remembers it and shows its compounds
    void setDatabase(QString database);
    // Hides the compounds that do not match the text; the count goes to the title
    void setFilterString(QString text);
    void showTable();
    void selectPreviousItem();
    void selectNextItem();

private:
    MainWindow* mainwindow_ = nullptr;
    QString filterString_;
    QSet<QString> altered_;
};
