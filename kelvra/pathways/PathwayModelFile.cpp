/*
 * Converts between the pathway map's XML text and plain records, without touching nodes or the
 * database. read() pulls tokens one by one, turns start tags into a flat list of elements in file
 * order, and gathers amounts as raw text under the id of the latest species or reaction;
 * parseValues() turns such a text into numbers. write() goes the other way, building the whole
 * text in memory from a Model. Both directions use the C locale for numbers, so a file doesn't
 * depend on the user's regional settings.
 */
#include "PathwayModelFile.h"

#include <QIODevice>
#include <QLocale>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <limits>

namespace pathwaymodel {

namespace {

// Locale-independent; a missing attribute or a text that is no number is 0
double number(const QXmlStreamAttributes& attributes, const char* name, bool* present = nullptr)
{
    const QString key = QString::fromLatin1(name);
    // Tells a missing attribute from a stated 0; a text that is no number still counts as present.
    if (present)
        *present = attributes.hasAttribute(key);
    bool ok = false;
    const double value = QLocale::c().toDouble(attributes.value(key).trimmed(), &ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

// Truncated toward zero; values beyond int's range are clamped
int whole(double value)
{
    // The limits are tested before the cast, since converting an out-of-range double to int is
    // undefined in C++. 1e12 gives 2147483647, and -2.7 gives -2.
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

QString g6(double value)
{
    // Six significant digits: 1234.5678 is written as 1234.57 and 1234567 as 1.23457e+06, which
    // number() can read back.
    return QLocale::c().toString(value, 'g', 6);
}

QString joined(const std::vector<float>& values)
{
    QStringList pieces;
    // The comma separates values, so the numbers themselves must hold none: the C locale uses a
    // decimal point and no group separators. 1234.5 becomes 1234.50000.
    for (float v : values)
        pieces << QLocale::c().toString(double(v), 'f', 5);
    return pieces.join(QLatin1Char(','));
}

}  // namespace

std::vector<float> parseValues(const QString& text)
{
    std::vector<float> values;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        bool ok = false;
        const float v = QLocale::c().toFloat(piece.trimmed(), &ok);
        // A bad piece keeps its place as 0, because dropping it would shift the amounts of the
        // samples after it: 1.5,,x,2 gives 1.5, 0, 0, 2.
        values.push_back(ok && std::isfinite(v) ? v : 0.0f);
    }
    return values;
}

Document read(QIODevice& input)
{
    Document doc;
    QXmlStreamReader xml(&input);
    QString elementName;
    QString currentId;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QXmlStreamAttributes a = xml.attributes();
            // Lower-cased on each element, so participants match their species whatever the case
            // in the file.
            const QString id = a.value(QLatin1String("id")).toString().toLower();
            elementName = xml.name().toString();
            Element e;
            e.id = id;
            if (elementName == QLatin1String("species") || elementName == QLatin1String("reaction")) {
                const bool species = elementName == QLatin1String("species");
                e.kind = species ? Element::Species : Element::Reaction;
                e.name = a.value(QLatin1String("name")).toString();
                if (e.name.isEmpty())
                    e.name = id;
                e.x = number(a, "xcoord");
                e.y = number(a, "ycoord");
                e.visible = whole(number(a, "visible"));
                if (species) {
                    e.formula = a.value(QLatin1String("formula")).toString();
                    e.charge = whole(number(a, "charge", &e.hasCharge));
                    e.expectedRt = static_cast<float>(number(a, "expectedRt", &e.hasExpectedRt));
                } else {
                    e.reversable = whole(number(a, "reversable"));
                }
                // Set by species and reactions only, so amounts that follow a reactant still go to
                // the enclosing reaction.
                currentId = id;
                doc.elements.push_back(e);
            } else if (elementName == QLatin1String("reactant") || elementName == QLatin1String("product")) {
                e.kind = elementName == QLatin1String("reactant") ? Element::Reactant : Element::Product;
                e.stoch = whole(number(a, "stoch"));
                doc.elements.push_back(e);
            } else if (elementName == QLatin1String("backgroundImage")) {
                e.kind = Element::BackgroundImage;
                e.filename = a.value(QLatin1String("filename")).toString();
                doc.elements.push_back(e);
            }
        } else if (token == QXmlStreamReader::Characters && !xml.isWhitespace()) {
            // Text before the first species or reaction, or under one without an id, has no owner
            // and is dropped.
            if (currentId.isEmpty())
                continue;
            std::map<QString, QString>* table = nullptr;
            if (elementName == QLatin1String("concentration"))
                table = &doc.concentration;
            else if (elementName == QLatin1String("concentrationsLabeled"))
                table = &doc.labeled;
            else if (elementName == QLatin1String("fluxes"))
                table = &doc.fluxes;
            // Appended, because the reader may deliver one text in several pieces.
            if (table)
                (*table)[currentId] += xml.text().toString();
        }
    }
    if (xml.hasError()) {
        doc.error = true;
        doc.errorLine = xml.lineNumber();
        doc.errorText = xml.errorString();
    }
    return doc;
}

QByteArray write(const Model& model)
{
    QByteArray text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.writeStartElement(QStringLiteral("model"));
    const auto position = [&xml](double x, double y) {
        // Both coordinates are left out at the origin, which loading takes as no position; with x
        // 0 and y 25 both are written.
        if (x == 0 && y == 0)
            return;
        xml.writeAttribute(QStringLiteral("xcoord"), g6(x));
        xml.writeAttribute(QStringLiteral("ycoord"), g6(y));
    };
    for (const SpeciesOut& s : model.species) {
        xml.writeStartElement(QStringLiteral("species"));
        xml.writeAttribute(QStringLiteral("id"), s.id);
        xml.writeAttribute(QStringLiteral("name"), s.name);
        xml.writeAttribute(QStringLiteral("type"), QStringLiteral("metabolite"));
        xml.writeAttribute(QStringLiteral("visible"), s.visible ? QStringLiteral("1") : QStringLiteral("0"));
        position(s.x, s.y);
        // Left out without a compound, so that loading does not overwrite a known expectedRt with
        // 0. Attributes must precede the child elements below, as the stream writer can't add them
        // later.
        if (s.hasCompound) {
            xml.writeAttribute(QStringLiteral("formula"), s.formula);
            xml.writeAttribute(QStringLiteral("expectedRt"), g6(double(s.expectedRt)));
        }
        if (!s.concentrations.empty())
            xml.writeTextElement(QStringLiteral("concentration"), joined(s.concentrations));
        if (!s.labeledConcentrations.empty())
            xml.writeTextElement(QStringLiteral("concentrationsLabeled"), joined(s.labeledConcentrations));
        xml.writeEndElement();
    }
    for (const ReactionOut& r : model.reactions) {
        xml.writeStartElement(QStringLiteral("reaction"));
        xml.writeAttribute(QStringLiteral("id"), r.id);
        xml.writeAttribute(QStringLiteral("name"), r.name);
        xml.writeAttribute(QStringLiteral("visible"), r.visible ? QStringLiteral("1") : QStringLiteral("0"));
        position(r.x, r.y);
        // Participants are nested inside their reaction, since loading assigns them to the latest
        // reaction read.
        for (const QString& id : r.reactants) {
            xml.writeStartElement(QStringLiteral("reactant"));
            xml.writeAttribute(QStringLiteral("id"), id);
            xml.writeEndElement();
        }
        for (const QString& id : r.products) {
            xml.writeStartElement(QStringLiteral("product"));
            xml.writeAttribute(QStringLiteral("id"), id);
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeStartElement(QStringLiteral("backgroundImage"));
    xml.writeAttribute(QStringLiteral("filename"), model.backgroundImage);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return text;
}

}  // namespace pathwaymodel
