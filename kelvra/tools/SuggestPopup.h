#pragma once

// The completer of the toolbar's search box: suggestions from the search
// history, the compounds of the chosen database and the pathways; owner of
// the search history. The search runs once the user pauses typing.

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class Compound;
class Pathway;
class QEvent;
class QLineEdit;
class QRegularExpression;
class QTimer;
class QTreeWidget;

class SuggestPopup : public QObject {
    Q_OBJECT

public:
    explicit SuggestPopup(QLineEdit* parent);
    ~SuggestPopup() override;

    // A copy of the search history: text -> use count, in text order
    QMap<QString, int> getHistory() const { return history; }
    void setHistoryCount(QString text, int count);
    QString database() const { return databaseName; }
    QTreeWidget* popup() const { return popupList.get(); }
    // Waits for a pause in typing before searching (single shot, 500 ms)
    QTimer* typingTimer() const { return timer; }
    // Candidates of the last search: text -> score
    QHash<QString, float> getScores() const { return scores; }

    bool eventFilter(QObject* object, QEvent* event) override;

signals:
    void compoundSelected(Compound* c);
    void pathwaySelected(Pathway* p);

public slots:
    void doSearch(QString needle);
    void doneCompletion();
    void preventSuggest();
    void addToHistory();
    void addToHistory(QString text);
    void setDatabase(QString db);

private slots:
    void searchTypedText();

private:
    // The searches of doSearch(): the typed pattern and the expression it
    // compiled from it once (valid)
    void searchHistory(const QString& pattern, const QRegularExpression& expression);
    void searchCompounds(const QString& pattern, const QRegularExpression& expression);
    void searchPathways(const QRegularExpression& expression);
    void updateIndex();

    QLineEdit* editor = nullptr;
    std::unique_ptr<QTreeWidget> popupList;  // a top-level popup: no widget parent
    QTimer* timer = nullptr;
    QString databaseName;
    QMap<QString, int> history;
    QHash<QString, float> scores;
    QHash<QString, Compound*> compoundMatches;
    QHash<QString, Pathway*> pathwayMatches;

    // Index of the chosen database's compounds: their names and ids in lower
    // case, and for every three-character piece of those texts the entries
    // that hold it, so that a search looks only at the compounds that can
    // match instead of every compound of every database.
    struct IndexEntry {
        Compound* compound;
        QString name;
        QString id;
        QString lowerName;
        QString lowerId;
    };
    std::vector<IndexEntry> indexEntries;
    std::unordered_map<std::uint64_t, std::vector<int>> trigrams;
    QString indexedDatabase;
    size_t indexedCount = 0;
    bool indexBuilt = false;
};
