#pragma once

// The notes service's list reply: an XML document whose "item" elements each
// describe one note. Needs Qt Core only.

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

#include "UserNote.h"

struct NotesReply {
    std::vector<std::unique_ptr<UserNote>> notes;  // complete items, in reply order
    QString error;                                 // empty when the document is well formed
};

// Reads a whole reply. Child elements of an item match the note's fields in
// any case; text outside items is skipped. On malformed XML the items
// completed before the fault are kept and `error` says where it lies.
NotesReply parseNotesReply(const QByteArray& body);
