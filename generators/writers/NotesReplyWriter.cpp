/*
 * Builds the whole RSS text in memory by string concatenation, then hands it to the shared
 * text-file writer, which does the file handling and error reporting.
 */
#include "NotesReplyWriter.h"

#include "WriterFiles.h"

namespace {

// Works through the input one character at a time, so the ampersand of an inserted entity is not
// escaped again.
std::string escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string notesReplyXml(const std::vector<NoteFields>& notes, const std::string& channelTitle)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\">\n<channel>\n<title>" +
                      escaped(channelTitle) + "</title>\n";
    for (const NoteFields& note : notes) {
        xml += "<item>\n";
        // Only the text is escaped; names must already be valid element names.
        for (const auto& [name, text] : note)
            xml += "  <" + name + ">" + escaped(text) + "</" + name + ">\n";
        xml += "</item>\n";
    }
    xml += "</channel>\n</rss>\n";
    return xml;
}

bool writeNotesReply(const std::vector<NoteFields>& notes, const std::string& path)
{
    return writeTextFileSafely(notesReplyXml(notes), path, "writeNotesReply");
}
