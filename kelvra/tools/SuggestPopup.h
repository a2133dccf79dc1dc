#pragma once

// The completer of the toolbar's search box: suggestions from the search
// history, the compounds of the chosen database and the pathways; owner of
// the search history.

#include <QMap>
#include <QObject>
#include <QString>

class Compound;
class Pathway;
class QLineEdit;
class QTreeWidget;

class SuggestPopup : public QObject {
    Q_OBJECT

public:
    // Follows the line edit's typing by itself
    explicit SuggestPopup(QLineEdit* parent);
    ~SuggestPopup() override;

    // A copy of the search history: text -> use count, in text order
    QMap<QString, int> getHistory() const { return searchHistory_; }
    QString database() const { return database_; }
    QTreeWidget* popup() const { return popup_; }

signals:
    void compoundSelected(Compound* c);
    void pathwaySelected(Pathway* p);

public slots:
    void setDatabase(QString database);
    // One more use of the text (a new text starts at 1)
    void addToHistory(QString text);
    void setHistoryCount(QString text, int count);
    void doSearch(QString text);

private:
    QLineEdit* editor_ = nullptr;
    QTreeWidget* popup_ = nullptr;  // top-level popup, owned
    QString database_;
    QMap<QString, int> searchHistory_;
};
