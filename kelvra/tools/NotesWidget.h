#pragma once

// The notes dock: the notes the notes service knows about the features.

#include <QDockWidget>
#include <QList>

#include <memory>
#include <vector>

#include "UserNote.h"

class MainWindow;
class QTextBrowser;

class NotesWidget : public QDockWidget {
    Q_OBJECT

public:
    explicit NotesWidget(MainWindow* mw);
    ~NotesWidget() override;

    // The known notes whose m/z lies in [mzmin, mzmax] (owned by the dock)
    Q_INVOKABLE QList<UserNote*> getNotes(float mzmin, float mzmax);
    // Takes over a note that the service sent
    void addNote(std::unique_ptr<UserNote> note);
    int noteCount() const { return int(notes_.size()); }

public slots:
    // Shows the known note with that id; nothing when there is none
    void showNote(int noteid);

private:
    MainWindow* mainwindow_ = nullptr;
    QTextBrowser* browser_ = nullptr;
    std::vector<std::unique_ptr<UserNote>> notes_;
};
