#include "NotesWidget.h"

#include <QTextBrowser>

#include "MainWindow.h"

NotesWidget::NotesWidget(MainWindow* mw) : QDockWidget(mw), mainwindow_(mw)
{
    setObjectName(QStringLiteral("NotesWidget"));
    setWindowTitle(tr("Notes"));
    browser_ = new QTextBrowser(this);
    browser_->setOpenExternalLinks(false);
    setWidget(browser_);
}

NotesWidget::~NotesWidget() = default;

QList<UserNote*> NotesWidget::getNotes(float mzmin, float mzmax)
{
    QList<UserNote*> found;
    for (const auto& note : notes_)
        if (note->mz >= mzmin && note->mz <= mzmax)
            found.append(note.get());
    return found;
}

void NotesWidget::addNote(std::unique_ptr<UserNote> note)
{
    if (note)
        notes_.push_back(std::move(note));
}

void NotesWidget::showNote(int noteid)
{
    for (const auto& note : notes_) {
        if (note->noteid == noteid) {
            browser_->setPlainText(note->title + QLatin1Char('\n') + note->description);
            return;
        }
    }
}
