/*
 * Keeps the fetched notes in notes_ and shows them as rows, in the editors and as a slice in the
 * chromatogram view. updateAllNotes() empties the dock and starts a request; the client's
 * notesFetched signal later brings the notes to takeNotes(), which stores them and rebuilds the
 * rows. Selecting a row runs showSelectedNote(), which makes its note the current one, and
 * editNote() works on that note. The rows, currentNote_ and the results of getNotes() are plain
 * pointers to notes that notes_ owns, so they must not be used after it is cleared.
 */
#include "NotesWidget.h"

#include <QDebug>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QTextBrowser>
#include <QTreeWidget>

#include "EicWidget.h"
#include "ExternalLinks.h"
#include "WindowHub.h"
#include "NotesClient.h"
#include "mzSlice.h"

Q_DECLARE_METATYPE(UserNote*)

namespace {

const QString kServerKey = QStringLiteral("notes_server_url");

QString number(float v)
{
    return QString::number(double(v), 'g', 6);
}

}  // namespace

NotesWidget::NotesWidget(WindowHub* mw) : QDockWidget(mw), mainWindow(mw)
{
    setObjectName(QStringLiteral("NotesWidget"));
    resize(440, 586);
    setWindowTitle(tr("Notes"));
    dockWidgetContents = new QWidget();
    dockWidgetContents->setObjectName(QStringLiteral("dockWidgetContents"));
    gridLayout = new QGridLayout(dockWidgetContents);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    noteEdit = new QTextBrowser(dockWidgetContents);
    noteEdit->setObjectName(QStringLiteral("noteEdit"));
    // A QTextBrowser starts read-only, so editing has to be turned on. With link opening off, a
    // click cannot replace the note's text with a linked page.
    noteEdit->setReadOnly(false);
    noteEdit->setOpenLinks(false);
    noteEdit->setAcceptRichText(false);
    gridLayout->addWidget(noteEdit, 4, 0, 1, 2);
    buttonFrame = new QFrame(dockWidgetContents);
    buttonFrame->setObjectName(QStringLiteral("buttonFrame"));
    buttonFrame->setFrameShape(QFrame::NoFrame);
    buttonFrame->setFrameShadow(QFrame::Plain);
    gridLayout_2 = new QGridLayout(buttonFrame);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout_2->setSpacing(0);
    const QMargins m = gridLayout_2->contentsMargins();
    gridLayout_2->setContentsMargins(0, 0, m.right(), 0);
    editButton = new QPushButton(tr("Edit Note"), buttonFrame);
    editButton->setObjectName(QStringLiteral("editButton"));
    gridLayout_2->addWidget(editButton, 1, 1);
    gridLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
    // The frame keeps its room while hidden: showing the edit button must not
    // resize the dock (and the views beside it) in the middle of a selection
    QSizePolicy framePolicy = buttonFrame->sizePolicy();
    framePolicy.setRetainSizeWhenHidden(true);
    buttonFrame->setSizePolicy(framePolicy);
    gridLayout->addWidget(buttonFrame, 5, 0, 1, 2);
    titleEdit = new QLineEdit(dockWidgetContents);
    titleEdit->setObjectName(QStringLiteral("titleEdit"));
    gridLayout->addWidget(titleEdit, 3, 0, 1, 2);
    titleLabel = new QLabel(tr("Note Title:"), dockWidgetContents);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setTextFormat(Qt::PlainText);  // the summary holds the service's text
    gridLayout->addWidget(titleLabel, 2, 0, 1, 2);
    fetchButton = new QPushButton(tr("Fetch Notes"), dockWidgetContents);
    fetchButton->setObjectName(QStringLiteral("fetchButton"));
    gridLayout->addWidget(fetchButton, 0, 0, 1, 1);
    treeWidget = new QTreeWidget(dockWidgetContents);
    treeWidget->setObjectName(QStringLiteral("treeWidget"));
    treeWidget->setLineWidth(1);
    treeWidget->setItemsExpandable(true);
    treeWidget->setSortingEnabled(true);
    treeWidget->setWordWrap(true);
    treeWidget->setColumnCount(3);
    treeWidget->header()->setStretchLastSection(true);
    treeWidget->setHeaderLabels({tr("m/z"), tr("rt"), tr("Title")});
    gridLayout->addWidget(treeWidget, 1, 0, 1, 1);
    setWidget(dockWidgetContents);
    connect(noteEdit, &QTextEdit::textChanged, buttonFrame, &QWidget::show);
    connect(titleEdit, &QLineEdit::textChanged, buttonFrame, &QWidget::show);

    notesClient_ = new NotesClient(this);
    notesClient_->setObjectName(QStringLiteral("notesClient"));
    buttonFrame->hide();

    connect(treeWidget, &QTreeWidget::itemSelectionChanged, this, &NotesWidget::showSelectedNote);
    connect(editButton, &QPushButton::clicked, this, &NotesWidget::editNote);
    // Slots run in the order they were connected, so the notes are cleared before showNotes()
    // draws the list; the fetched ones appear later through takeNotes().
    connect(fetchButton, &QPushButton::clicked, this, &NotesWidget::updateAllNotes);
    connect(fetchButton, &QPushButton::clicked, this, &NotesWidget::showNotes);
    // The error text is ignored here since the client has already logged it; the notes read before
    // the fault are still taken over.
    connect(notesClient_, &NotesClient::notesFetched, this,
            [this](std::shared_ptr<std::vector<std::unique_ptr<UserNote>>> fetched, QString) {
                if (fetched)
                    takeNotes(*fetched);
            });
    connect(notesClient_, &NotesClient::fetchFailed, this,
            [](const QString& why) { qDebug() << "fetchRemoteNotes():" << why; });

    updateAllNotes();
    showNotes();
}

NotesWidget::~NotesWidget() = default;

QUrl NotesWidget::serviceUrl() const
{
    if (!mainWindow || !mainWindow->settings)
        return {};
    QUrl url;
    QString why;
    if (!NotesClient::serviceUrl(mainWindow->settings->value(kServerKey).toString(), &url, &why)) {
        // An unset or blank address stays silent; only one that was entered and refused is logged.
        if (mainWindow->settings->contains(kServerKey) &&
            !mainWindow->settings->value(kServerKey).toString().trimmed().isEmpty())
            qWarning() << "notes service:" << why;
        return {};
    }
    return url;
}

void NotesWidget::addNote(std::unique_ptr<UserNote> note)
{
    // Null pointers are dropped here, so the loops over notes_ can use each entry unchecked.
    if (note)
        notes_.push_back(std::move(note));
}

void NotesWidget::takeNotes(std::vector<std::unique_ptr<UserNote>>& fetched)
{
    for (auto& note : fetched)
        addNote(std::move(note));
    fetched.clear();
    showNotes();
}

void NotesWidget::showNotes()
{
    treeWidget->clear();
    for (const auto& note : notes_) {
        auto* item = new QTreeWidgetItem(treeWidget);
        item->setText(0, number(note->mz));
        item->setText(1, number(note->rt));
        item->setText(2, note->title);
        // The row only borrows the pointer. It stays good while notes_ grows, since the vector
        // then moves its unique_ptrs and not the notes themselves.
        item->setData(0, Qt::UserRole, QVariant::fromValue(note.get()));
    }
    treeWidget->update();
}

void NotesWidget::showSelectedNote()
{
    UserNote* note = selectedNote();
    if (!note)
        return;
    showNote(note);
    // The window reaches 2 to each side of the note's rt, so rt 5 gives 3 to 7. The slice's m/z is
    // the middle of the note's range, not the note's own mz: 100 to 100.5 gives 100.25.
    mzSlice slice(note->mzmin, note->mzmax, note->rt - 2.0f, note->rt + 2.0f);
    slice.mz = (note->mzmin + note->mzmax) / 2;
    slice.rt = note->rt;
    slice.ionCount = 0;
    if (mainWindow && mainWindow->eicWidget)
        mainWindow->eicWidget->setMzSlice(slice);
}

UserNote* NotesWidget::selectedNote() const
{
    const QList<QTreeWidgetItem*> selected = treeWidget->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    return selected.first()->data(0, Qt::UserRole).value<UserNote*>();
}

// Ids that the reply parser could not read are 0, so several notes can share that id; the first in
// notes_ wins.
void NotesWidget::showNote(int noteid)
{
    for (const auto& note : notes_) {
        if (note->noteid == noteid) {
            showNote(note.get());
            return;
        }
    }
}

void NotesWidget::showNote(UserNote* note)
{
    if (!note)
        return;
    // The four-argument arg() fills the markers in one pass, so a "%2" inside the author's text is
    // left as it is.
    titleLabel->setText(tr("Notes  Author: %1  m/z: %2  rt: %3  intensity: %4")
                            .arg(note->author, number(note->mz), number(note->rt), number(note->intensity)));
    titleEdit->setText(note->title);
    noteEdit->setPlainText(note->description);
    noteEdit->show();
    // Must follow the two calls that fill the editors: each can emit textChanged, which shows the
    // frame, and the button would then offer an edit the user has not made.
    buttonFrame->hide();
    currentNote_ = note;
}

// Tests the note's own mz, not its mzmin and mzmax: for 100 to 101, a note at 99.9 whose range
// reaches 100.1 is left out.
QList<UserNote*> NotesWidget::getNotes(float mzmin, float mzmax)
{
    QList<UserNote*> found;
    for (const auto& note : notes_)
        if (note->mz >= mzmin && note->mz <= mzmax)
            found.append(note.get());
    return found;
}

void NotesWidget::updateAllNotes()
{
    // The chromatogram view draws from the notes it asked for: let it forget them
    treeWidget->clear();
    // The rows and currentNote_ refer to notes in notes_, so both are reset before those notes are
    // destroyed.
    currentNote_ = nullptr;
    notes_.clear();
    fetchRemoteNotes();
}

void NotesWidget::fetchRemoteNotes()
{
    const QUrl base = serviceUrl();
    if (!base.isValid())
        return;
    notesClient_->fetch(base);
}

void NotesWidget::editNote()
{
    if (!currentNote_)
        return;
    // Checked before the note is touched, so without a usable address the typed text does not
    // reach currentNote_.
    const QUrl base = serviceUrl();
    if (!base.isValid())
        return;
    // Only changed texts are sent, and the stored note takes them over at once. A new title "Peak
    // A" for note 7 yields title=Peak%20A&action=editnote&noteid=7.
    std::vector<std::pair<QString, QString>> items;
    if (titleEdit->text() != currentNote_->title) {
        currentNote_->title = titleEdit->text();
        items.emplace_back(QStringLiteral("title"), currentNote_->title);
    }
    if (noteEdit->toPlainText() != currentNote_->description) {
        currentNote_->description = noteEdit->toPlainText();
        items.emplace_back(QStringLiteral("description"), currentNote_->description);
    }
    if (items.empty() && !base.hasQuery())
        return;
    items.emplace_back(QStringLiteral("action"), QStringLiteral("editnote"));
    items.emplace_back(QStringLiteral("noteid"), QString::number(currentNote_->noteid));
    // The edit leaves through openExternalUrl() and not through notesClient_, so neither of the
    // client's signals reports on it.
    orbel::openExternalUrl(NotesClient::withQuery(base, items));
}

void NotesWidget::editRemoteNote()
{
    const QUrl base = serviceUrl();
    if (!base.isValid())
        return;
    UserNote* note = selectedNote();
    if (!note)
        return;
    note->title = titleEdit->text();
    note->description = noteEdit->toPlainText();
    orbel::openExternalUrl(
        NotesClient::withQuery(base, {{QStringLiteral("action"), QStringLiteral("editnote")},
                                      {QStringLiteral("noteid"), QString::number(note->noteid)}}));
}
