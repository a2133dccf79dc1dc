#pragma once

// The notes dock: lists the notes of the notes service, shows one in two
// editors, puts the chromatogram view on it and opens the service's edit page.

#include <QDockWidget>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

#include "UserNote.h"

class WindowHub;
class NotesClient;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;
class QTreeWidget;

class NotesWidget : public QDockWidget {
    Q_OBJECT

public:
    explicit NotesWidget(WindowHub* mw);
    ~NotesWidget() override;

    QWidget* dockWidgetContents = nullptr;
    QGridLayout* gridLayout = nullptr;
    QTextBrowser* noteEdit = nullptr;  // editable; shows the note's text as plain text
    QFrame* buttonFrame = nullptr;
    QGridLayout* gridLayout_2 = nullptr;
    QPushButton* editButton = nullptr;
    QLineEdit* titleEdit = nullptr;
    QLabel* titleLabel = nullptr;
    QPushButton* fetchButton = nullptr;
    QTreeWidget* treeWidget = nullptr;

    // Takes over a note that the service sent
    void addNote(std::unique_ptr<UserNote> note);
    int noteCount() const { return int(notes_.size()); }
    UserNote* currentNote() const { return currentNote_; }
    NotesClient* client() const { return notesClient_; }
    // The notes service's base URL from the settings; invalid when unset or refused
    QUrl serviceUrl() const;

public slots:
    // Rebuilds the list from the known notes
    void showNotes();
    // Shows the selected row's note and puts the chromatogram view on it
    void showSelectedNote();
    // Shows the first known note with that id; nothing when there is none
    void showNote(int noteid);
    // Shows a note in the editors
    void showNote(UserNote* note);
    // The known notes whose m/z lies in [mzmin, mzmax] (owned by the dock)
    QList<UserNote*> getNotes(float mzmin, float mzmax);
    // Forgets every note and asks the service for the list again
    void updateAllNotes();

private slots:
    void editNote();
    void editRemoteNote();
    void fetchRemoteNotes();

private:
    // The note of the first selected row, or null
    UserNote* selectedNote() const;
    void takeNotes(std::vector<std::unique_ptr<UserNote>>& fetched);

    WindowHub* mainWindow = nullptr;
    NotesClient* notesClient_ = nullptr;  // child
    std::vector<std::unique_ptr<UserNote>> notes_;
    UserNote* currentNote_ = nullptr;
};
