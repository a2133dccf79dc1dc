/*
 * Completes the text of a line edit by scoring past searches, compounds and pathways against it
 * and listing the best in a popup. Each edit restarts a timer; when it fires, the text becomes one
 * regular expression, and the searches run in turn, adding to a shared map of scores from which
 * the rows are built. Compounds are narrowed down by a trigram index that is rebuilt on demand.
 * While the popup is open it gets the keys and passes typing back to the editor; Enter or a click
 * fills the editor, announces the choice and raises its history count, which later scores include.
 */
#include "SuggestPopup.h"

#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <utility>

#include "Compound.h"
#include "Database.h"
#include "NumericTreeWidgetItem.h"
#include "Pathway.h"
#include "TreeItemType.h"

namespace {

// Packs three 16-bit characters into one number, so different pieces never share a key: "abc"
// gives 0x006100620063. The caller must make sure that at + 2 is still inside the text.
std::uint64_t trigramKey(const QString& text, qsizetype at)
{
    return (std::uint64_t(text.at(at).unicode()) << 32) | (std::uint64_t(text.at(at + 1).unicode()) << 16) |
           std::uint64_t(text.at(at + 2).unicode());
}

// The longest piece of the pattern that every match must hold as plain text
// (in any case), or an empty text when the pattern uses more of the
// expression syntax than the blanks turned into ".*"
QString requiredText(const QString& pattern)
{
    // For "glucose.*6" the result is "glucose"; of two pieces equally long the first is kept. Any
    // other special character gives an empty text, because in a pattern such as "ab|cd" no single
    // piece is required, and searchCompounds then tries every entry.
    static const QString special = QStringLiteral("\\^$.|?*+()[]{}");
    QString longest;
    for (const QString& part : pattern.split(QStringLiteral(".*"))) {
        for (QChar ch : part)
            if (special.contains(ch))
                return QString();
        if (part.size() > longest.size())
            longest = part;
    }
    return longest.toLower();
}

}  // namespace

SuggestPopup::SuggestPopup(QLineEdit* parent) : QObject(parent), editor(parent)
{
    popupList = std::make_unique<QTreeWidget>();
    popupList->setObjectName(QStringLiteral("suggestPopup"));
    popupList->setWindowFlags(Qt::Popup);
    // The list takes no focus itself and points to the editor as its proxy, so the cursor stays in
    // the editor. As a popup window it still receives the keys first, which is why eventFilter has
    // to hand typing back.
    popupList->setFocusPolicy(Qt::NoFocus);
    popupList->setFocusProxy(editor);
    popupList->setMouseTracking(true);
    popupList->setColumnCount(2);
    popupList->setUniformRowHeights(true);
    popupList->setRootIsDecorated(false);
    popupList->setEditTriggers(QTreeWidget::NoEditTriggers);
    popupList->setSelectionBehavior(QTreeWidget::SelectRows);
    popupList->setFrameStyle(QFrame::Box | QFrame::Plain);
    popupList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    popupList->header()->hide();
    popupList->installEventFilter(this);

    timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(500);

    // textEdited fires for the user's edits but not for setText, so filling the editor in
    // doneCompletion starts no new search. Each edit restarts the interval.
    if (editor)
        connect(editor, &QLineEdit::textEdited, timer, qOverload<>(&QTimer::start));
    connect(timer, &QTimer::timeout, this, &SuggestPopup::searchTypedText);
    connect(popupList.get(), &QTreeWidget::itemClicked, this, &SuggestPopup::doneCompletion);
}

SuggestPopup::~SuggestPopup()
{
    // The popup goes while the members its events are filtered with still live
    popupList.reset();
}

// Only marks the index as outdated; the rebuild waits for the next compound search. Setting the
// same name again also forces one.
void SuggestPopup::setDatabase(QString db)
{
    databaseName = db;
    indexBuilt = false;  // a list may have been loaded into it
}

void SuggestPopup::addToHistory()
{
    if (editor && !editor->text().isEmpty())
        addToHistory(editor->text());
}

void SuggestPopup::addToHistory(QString text)
{
    history[text] = history.value(text, 0) + 1;
}

void SuggestPopup::setHistoryCount(QString text, int count)
{
    history[text] = count;
}

// Cancels a search that is still waiting for the typing pause; a popup already open stays open.
void SuggestPopup::preventSuggest()
{
    timer->stop();
}

void SuggestPopup::searchTypedText()
{
    if (editor)
        doSearch(editor->text());
}

void SuggestPopup::updateIndex()
{
    // The index holds plain compound pointers and must follow the database. A new name or a new
    // list length is noticed here; other changes need setDatabase to clear the flag.
    if (indexBuilt && indexedDatabase == databaseName && indexedCount == DB.compoundsDB.size())
        return;
    indexEntries.clear();
    trigrams.clear();
    const std::string db = databaseName.toStdString();
    auto add = [this](const QString& text, int entry) {
        for (qsizetype i = 0; i + 3 <= text.size(); ++i) {
            std::vector<int>& posting = trigrams[trigramKey(text, i)];
            // Entries are added in rising order, so looking at the last number is enough to keep
            // duplicates out: "banana" holds "ana" twice but is listed once. The rising order also
            // keeps candidates in list order.
            if (posting.empty() || posting.back() != entry)
                posting.push_back(entry);
        }
    };
    const auto lock = DB.readLock();
    for (Compound* c : DB.compoundsDB) {
        if (!c || c->db != db || c->name.empty())
            continue;
        IndexEntry entry{c, QString::fromStdString(c->name), QString::fromStdString(c->id), QString(), QString()};
        entry.lowerName = entry.name.toLower();
        entry.lowerId = entry.id.toLower();
        const int position = int(indexEntries.size());
        add(entry.lowerName, position);
        add(entry.lowerId, position);
        indexEntries.push_back(std::move(entry));
    }
    indexedDatabase = databaseName;
    // Counts the whole list, skipped compounds included, because the check at the top compares
    // with that same size.
    indexedCount = DB.compoundsDB.size();
    indexBuilt = true;
}

void SuggestPopup::doSearch(QString needle)
{
    if (needle.size() <= 2)
        return;
    QString pattern = needle.simplified();
    // Blanks become gaps: "glucose 6" turns into "glucose.*6" and also finds
    // "glucose-6-phosphate".
    pattern.replace(QLatin1Char(' '), QStringLiteral(".*"));
    const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    // A half-typed expression such as "abc(" is not valid; returning before anything is cleared
    // leaves the previous suggestions in place. The same holds for text that starts with a digit.
    if (!pattern.isEmpty() && !expression.isValid())
        return;
    static const QRegularExpression leadingDigit(QStringLiteral("^\\d"));
    if (leadingDigit.match(pattern).hasMatch())
        return;

    popupList->setUpdatesEnabled(false);
    popupList->clear();
    scores.clear();
    compoundMatches.clear();
    pathwayMatches.clear();

    // The order matters, since each search runs only if the earlier ones left few texts: ten
    // history hits skip the compounds, twenty texts in all skip the pathways.
    searchHistory(pattern, expression);
    if (scores.size() < 10)
        searchCompounds(pattern, expression);
    if (scores.size() <= 19)
        searchPathways(expression);

    std::vector<std::pair<float, QString>> ranked;
    ranked.reserve(size_t(scores.size()));
    // Storing the inverse makes a plain ascending sort put the highest score first, with equal
    // scores in text order: 34 becomes about 0.029 and comes before 11, which becomes about 0.091.
    for (auto it = scores.cbegin(); it != scores.cend(); ++it)
        ranked.emplace_back(1.0f / it.value(), it.key());
    std::sort(ranked.begin(), ranked.end());

    int compounds = 0, pathways = 0, texts = 0;
    for (const auto& [inverse, text] : ranked) {
        const QString score = QString::number(1.0f / inverse, 'f', 1);
        NumericTreeWidgetItem* item = nullptr;
        // A text found both as a compound and as a pathway is shown as a compound. Each of the
        // three kinds stops at 10 rows, so the list holds 30 at the most.
        if (Compound* c = compoundMatches.value(text, nullptr); compoundMatches.contains(text)) {
            if (compounds++ >= 10)
                continue;
            item = new NumericTreeWidgetItem(popupList.get(), CompoundType);
            item->setIcon(0, QIcon(QStringLiteral(":/images/molecule.png")));
            item->setData(0, Qt::UserRole, QVariant::fromValue(c));
        } else if (pathwayMatches.contains(text)) {
            if (pathways++ >= 10)
                continue;
            item = new NumericTreeWidgetItem(popupList.get(), PathwayType);
            item->setIcon(0, QIcon(QStringLiteral(":/images/pathway.png")));
            item->setData(0, Qt::UserRole, QVariant::fromValue(pathwayMatches.value(text)));
        } else {
            if (texts++ >= 10)
                continue;
            item = new NumericTreeWidgetItem(popupList.get(), 0);
            item->setIcon(0, QIcon(QStringLiteral(":/images/featuredetect.png")));
        }
        item->setText(0, score);
        item->setForeground(0, Qt::gray);
        item->setText(1, text);
    }

    popupList->setUpdatesEnabled(true);
    popupList->setSortingEnabled(true);
    popupList->sortByColumn(0, Qt::DescendingOrder);
    popupList->resizeColumnToContents(0);
    popupList->resizeColumnToContents(1);
    popupList->adjustSize();
    if (popupList->topLevelItemCount() > 0) {
        popupList->show();
        // Has to follow the sort: the top row becomes the current one, so that Enter at once takes
        // the best suggestion.
        popupList->setCurrentItem(popupList->itemAt(0, 0));
        popupList->update();
        popupList->setFocus(Qt::OtherFocusReason);
    }
    if (editor)
        popupList->move(editor->mapToGlobal(QPoint(0, editor->height())));
}

void SuggestPopup::searchHistory(const QString& pattern, const QRegularExpression& expression)
{
    for (auto it = history.cbegin(); it != history.cend(); ++it) {
        const QString& text = it.key();
        if (text.isEmpty() || scores.contains(text))
            continue;
        // The plain comparison finds texts whose own characters are special in an expression:
        // "C(6)" as an expression matches "C6" but not the text "C(6)". The length term favours
        // shorter texts among equal counts: "ATP" used twice scores 2 + 1 + 1/3, about 3.33.
        if (text.contains(pattern) || expression.match(text).hasMatch())
            scores[text] = float(it.value()) + 1.0f + 1.0f / float(text.size());
    }
}

void SuggestPopup::searchCompounds(const QString& pattern, const QRegularExpression& expression)
{
    updateIndex();

    // the entries that can match, in list order
    std::vector<int> candidates;
    const QString required = requiredText(pattern);
    if (required.size() >= 3) {
        const std::vector<int>* shortest = nullptr;
        for (qsizetype i = 0; i + 3 <= required.size(); ++i) {
            auto found = trigrams.find(trigramKey(required, i));
            if (found == trigrams.end())
                return;  // a piece that no name or id holds: nothing can match
            if (!shortest || found->second.size() < shortest->size())
                shortest = &found->second;
        }
        // An entry that can match is in the list of every piece, so scanning the shortest list
        // misses none. Holding one piece doesn't prove that the whole text is there, hence the
        // second check.
        for (int entry : *shortest) {
            const IndexEntry& e = indexEntries[size_t(entry)];
            if (e.lowerName.contains(required) || e.lowerId.contains(required))
                candidates.push_back(entry);
        }
    } else {
        candidates.resize(indexEntries.size());
        for (size_t i = 0; i < candidates.size(); ++i)
            candidates[i] = int(i);
    }

    const std::string formulaPattern = pattern.toStdString();
    for (int entry : candidates) {
        const IndexEntry& e = indexEntries[size_t(entry)];
        QRegularExpressionMatch match = expression.match(e.name);
        if (!match.hasMatch()) {
            match = expression.match(e.id);
            if (!match.hasMatch())
                continue;
        }
        Compound* c = e.compound;
        const float count = float(history.value(e.name, 0));
        // With no history, "glu" found at the start of "Glucose" scores 10 + 20 + 1 + 3 = 34, and
        // a known retention time makes it 35; found further inside, it scores 14. The formula must
        // equal the whole pattern, case included.
        float score = count + 10.0f;
        if (match.capturedStart() == 0)
            score += 20.0f;
        if (c->formula == formulaPattern)
            score += 100.0f;
        score += 1.0f + float(match.capturedLength());
        if (c->expectedRt > 0)
            score += 1.0f;
        // Compounds that share a name share one row: the higher score wins, and on a tie the
        // earlier one in the list stays.
        if (!scores.contains(e.name) || score > scores.value(e.name)) {
            scores[e.name] = score;
            compoundMatches[e.name] = c;
        }
    }
}

void SuggestPopup::searchPathways(const QRegularExpression& expression)
{
    for (Pathway* p : DB.pathwaysDB) {
        if (!p || p->name.empty())
            continue;
        const QString name = QString::fromStdString(p->name);
        QRegularExpressionMatch match = expression.match(name);
        if (!match.hasMatch()) {
            match = expression.match(QString::fromStdString(p->id));
            if (!match.hasMatch())
                continue;
        }
        // "glyco" found in "Glycolysis" scores 1 + 5 + 5 = 11 without history. A match by id is
        // listed under the pathway's name too.
        const float score = float(history.value(name, 0)) + 1.0f + float(match.capturedLength()) + 5.0f;
        if (!scores.contains(name) || score > scores.value(name)) {
            scores[name] = score;
            pathwayMatches[name] = p;
        }
    }
}

void SuggestPopup::doneCompletion()
{
    // Stops a pending search from opening the popup again after the choice.
    timer->stop();
    popupList->hide();
    QTreeWidgetItem* item = popupList->currentItem();
    if (!item)
        return;
    const QString text = item->text(1);
    if (editor) {
        editor->setFocus(Qt::OtherFocusReason);
        editor->setText(text);
    }
    const QVariant data = item->data(0, Qt::UserRole);
    if (item->type() == CompoundType) {
        if (Compound* c = data.value<Compound*>())
            emit compoundSelected(c);
    } else if (item->type() == PathwayType) {
        if (Pathway* p = data.value<Pathway*>())
            emit pathwaySelected(p);
    } else if (editor) {
        // A plain text has no object to announce, so it acts as if Enter had been pressed in the
        // editor. The direct call runs the connected slots before the history count goes up.
        QMetaObject::invokeMethod(editor, "returnPressed", Qt::DirectConnection);
    }
    addToHistory(text);
}

bool SuggestPopup::eventFilter(QObject* object, QEvent* event)
{
    if (object != popupList.get())
        return false;
    // Rows are drawn on the tree's viewport, which this filter doesn't watch, so clicks on them
    // still reach itemClicked. A press that arrives at the popup itself, such as one outside it,
    // closes the list.
    if (event->type() == QEvent::MouseButtonPress) {
        popupList->hide();
        if (editor)
            editor->setFocus();
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Enter:
    case Qt::Key_Return:
        doneCompletion();
        if (editor)
            editor->setFocus();
        popupList->hide();
        return true;
    case Qt::Key_Escape:
        if (editor)
            editor->setFocus();
        popupList->hide();
        return true;
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return false;
    default:
        // Any other key is typing: the editor gets the event, and if that changes its text the
        // timer starts again and a new list follows after the pause.
        popupList->hide();
        if (editor) {
            editor->setFocus();
            editor->event(event);
        }
        return false;
    }
}
