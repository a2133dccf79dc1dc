#pragma once

// Writes the notes service's list reply: an RSS document with one "item"
// element per note, its children named after the note's fields.

#include <string>
#include <utility>
#include <vector>

// One note as (field name, text) pairs, written in the given order
using NoteFields = std::vector<std::pair<std::string, std::string>>;

// The reply document; field texts are escaped, the channel carries a title
std::string notesReplyXml(const std::vector<NoteFields>& notes, const std::string& channelTitle = "Notes");
// The reply written to path; false with a message on failure
bool writeNotesReply(const std::vector<NoteFields>& notes, const std::string& path);
