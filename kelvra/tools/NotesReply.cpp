/*
 * Turns the reply body into UserNote objects in one forward pass over the XML tokens.
 * parseNotesReply() keeps two pieces of state: the note being built in `open` and the lower-case
 * name of the latest started element in `field`. Text goes through storeField(), which picks the
 * note's member by that name and ignores names it does not know. A note joins the result only at
 * its closing tag.
 */
#include "NotesReply.h"

#include <QLocale>
#include <QXmlStreamReader>

namespace {

float readNumber(const QString& text)
{
    bool ok = false;
    // The C locale fixes the decimal point whatever the user's settings; text that is no number,
    // such as "n/a", gives 0.
    const float v = QLocale::c().toFloat(text.trimmed(), &ok);
    return ok ? v : 0.0f;
}

// Stores one piece of an item child's text: numbers replace, texts append
void storeField(UserNote& note, const QString& field, const QString& text)
{
    if (field == QLatin1String("noteid")) {
        bool ok = false;
        const int id = text.trimmed().toInt(&ok);
        note.noteid = ok ? id : 0;
    } else if (field == QLatin1String("mz")) {
        note.mz = readNumber(text);
    } else if (field == QLatin1String("mzmin")) {
        note.mzmin = readNumber(text);
    } else if (field == QLatin1String("mzmax")) {
        note.mzmax = readNumber(text);
    } else if (field == QLatin1String("rt")) {
        note.rt = readNumber(text);
    } else if (field == QLatin1String("intensity")) {
        note.intensity = readNumber(text);
    } else if (field == QLatin1String("compound_name")) {
        // Appended because the reader may deliver one element's text in several pieces, for
        // example around a CDATA section.
        note.compound_name += text;
    } else if (field == QLatin1String("compound_id")) {
        note.compound_id += text;
    } else if (field == QLatin1String("srm_id")) {
        note.srm_id += text;
    } else if (field == QLatin1String("title")) {
        note.title += text;
    } else if (field == QLatin1String("description")) {
        note.description += text;
    } else if (field == QLatin1String("author")) {
        note.author += text;
    } else if (field == QLatin1String("pubdate")) {
        note.pubDate += text;
    } else if (field == QLatin1String("guid")) {
        note.guid += text;
    } else if (field == QLatin1String("link")) {
        note.link += text;
    }
}

}  // namespace

NotesReply parseNotesReply(const QByteArray& body)
{
    NotesReply reply;
    QXmlStreamReader xml(body);
    std::unique_ptr<UserNote> open;
    QString field;
    // atEnd() is also true after an error, so the loop stops at the fault and the unfinished note
    // in `open` is destroyed on return.
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (xml.name() == QLatin1String("item"))
                open = std::make_unique<UserNote>();
            field = xml.name().toString().toLower();
            break;
        case QXmlStreamReader::EndElement:
            if (xml.name() == QLatin1String("item") && open)
                reply.notes.push_back(std::move(open));
            // Until the next opening tag no field is set, so storeField() drops text between child
            // elements.
            field.clear();
            break;
        case QXmlStreamReader::Characters:
            // Text outside an item (a channel title, say) is not a note's
            if (open && !xml.isWhitespace())
                storeField(*open, field, xml.text().toString());
            break;
        default:
            break;
        }
    }
    if (xml.hasError())
        reply.error = QStringLiteral("XML ERROR: %1: \"%2\"").arg(xml.lineNumber()).arg(xml.errorString());
    return reply;
}
