#pragma once

// The compound library dock: the compounds of one database of the loaded
// compound lists, with a selector of the database and a text filter, a button
// that sends the shown compounds to the gallery and one that writes the shown
// database back to a compound list.

#include <QDockWidget>
#include <QHash>
#include <QString>

class Compound;
class WindowHub;
class QComboBox;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class LigandWidget : public QDockWidget {
    Q_OBJECT

public:
    explicit LigandWidget(WindowHub* mw);

    QTreeWidget* treeWidget = nullptr;
    QComboBox* databaseSelect = nullptr;
    QToolButton* galleryButton = nullptr;
    QToolButton* saveButton = nullptr;
    QToolButton* loadButton = nullptr;

    // The database currently shown
    QString getDatabaseName() const;
    // Marks a database as changed since it was loaded or saved; the Save
    // button follows the flag of the shown database
    Q_INVOKABLE void setDatabaseAltered(QString database, bool altered);
    bool isDatabaseAltered(const QString& database) const { return alteredDatabase.value(database, false); }
    // The row made for a compound so far, or null
    QTreeWidgetItem* itemOf(Compound* c) const { return compoundItem.value(c, nullptr); }
    // Writes the compounds of a database as a compound list that the
    // compound-list loader reads back; false (with the reason in `error`)
    // when the file could not be written, which leaves any old file as it was
    static bool writeCompoundList(const QString& database, const QString& fileName, QString& error);

signals:
    void urlChanged(QString url);
    void compoundFocused(Compound* c);
    void databaseChanged(QString database);

public slots:
    void setCompoundFocus(Compound* c);
    // Selects that database, remembers it and shows its compounds
    void setDatabase(QString database);
    // Shows only the compounds whose name, id or formula match the pattern
    void setFilterString(QString text);
    void showGallery();
    // Asks for a file name and writes the shown database to it
    void saveCompoundList();
    void updateTable();
    // Refills the selector with the distinct database names of the compounds
    void updateDatabaseList();
    void showTable();
    void selectPreviousItem();
    void selectNextItem();

private slots:
    void showLigand();
    // (named apart from the signal, so that the signal can be connected by address)
    void databaseIndexChanged(int index);

private:
    void addCategoryItems();
    QTreeWidgetItem* makeCompoundItem(Compound* c, QTreeWidgetItem* parent);

    QHash<Compound*, QTreeWidgetItem*> compoundItem;
    QHash<QTreeWidgetItem*, Compound*> itemCompound;
    QHash<QString, QTreeWidgetItem*> categoryItem;
    QHash<QString, bool> alteredDatabase;
    WindowHub* mainWindow = nullptr;
    QString filterString;
};
