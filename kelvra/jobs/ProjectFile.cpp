/*
 * Saves a project as XML and reads it back: the samples with their display attributes, plus a free
 * description. Both directions have a layer that works on an open stream or device and a file
 * layer on top that opens the file and reports failure. Reading yields plain records and loads no
 * sample data; a recorded path that no longer exists can then be looked up by file name in other
 * folders.
 */
#include "ProjectFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "mzSample.h"

namespace {

// Two decimals with a point whatever the locale, so numberOr0 can parse it again: 0.456 becomes
// "0.46".
QString fixed2(float value)
{
    return QString::number(double(value), 'f', 2);
}

// A missing attribute reads as empty text, fails to parse and so gives 0 just like a malformed
// one.
float numberOr0(const QXmlStreamAttributes& attributes, const char* name)
{
    bool ok = false;
    const float value = attributes.value(QLatin1String(name)).toFloat(&ok);
    return ok ? value : 0.0f;
}

}  // namespace

void writeProjectXML(QXmlStreamWriter& xml, const std::vector<mzSample*>& samples, const QString& description,
                     const ProjectGroupWriter& writeGroups)
{
    xml.writeStartElement(QStringLiteral("project"));
    for (const mzSample* sample : samples) {
        if (!sample)
            continue;
        xml.writeStartElement(QStringLiteral("sample"));
        xml.writeAttribute(QStringLiteral("name"), QString::fromStdString(sample->sampleName));
        // The sample keeps its path as bytes in the local file name encoding; decodeName turns
        // them back into text for the XML.
        xml.writeAttribute(QStringLiteral("filename"), QFile::decodeName(sample->fileName.c_str()));
        xml.writeAttribute(QStringLiteral("sampleOrder"), QString::number(sample->sampleOrder));
        xml.writeAttribute(QStringLiteral("setName"), QString::fromStdString(sample->setName));
        xml.writeAttribute(QStringLiteral("isSelected"), sample->isSelected ? QStringLiteral("1") : QStringLiteral("0"));
        // The attribute names of the green and blue values are swapped in
        // every project file; the reader swaps them back
        xml.writeStartElement(QStringLiteral("color"));
        xml.writeAttribute(QStringLiteral("red"), fixed2(sample->color[0]));
        xml.writeAttribute(QStringLiteral("blue"), fixed2(sample->color[1]));
        xml.writeAttribute(QStringLiteral("green"), fixed2(sample->color[2]));
        xml.writeAttribute(QStringLiteral("alpha"), fixed2(sample->color[3]));
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeStartElement(QStringLiteral("projectDescription"));
    xml.writeCharacters(description);
    xml.writeEndElement();
    // The callback writes inside the still open project element. It must close each element it
    // opens, because the writeEndElement below closes whichever is innermost.
    if (writeGroups)
        writeGroups(xml);
    xml.writeEndElement();
}

bool writeProjectFile(const QString& fileName, const std::vector<mzSample*>& samples, const QString& description,
                      const ProjectGroupWriter& writeGroups, QString* error)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves an earlier project file intact.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("File open ") + fileName + QStringLiteral(" failed");
        return false;
    }
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(4);
    writeProjectXML(xml, samples, description, writeGroups);
    // The order matters: commit runs only when neither the XML writer nor the file has reported an
    // error.
    if (xml.hasError() || file.error() != QFileDevice::NoError || !file.commit()) {
        if (error)
            *error = QStringLiteral("Writing ") + fileName + QStringLiteral(" failed: ") + file.errorString();
        return false;
    }
    return true;
}

ProjectContents readProjectXML(QIODevice& device)
{
    ProjectContents contents;
    contents.opened = true;
    QXmlStreamReader xml(&device);
    ProjectSample* current = nullptr;
    int descriptionDepth = 0;  // > 0 inside projectDescription
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // Markup inside the description is only counted, so a nested "sample" adds no sample.
            // With one nested element the depth goes 1, 2, 1, 0, and its text still joins the
            // description.
            if (descriptionDepth > 0) {
                ++descriptionDepth;
                continue;
            }
            const QStringView name = xml.name();
            const QXmlStreamAttributes attributes = xml.attributes();
            if (name == QLatin1String("sample")) {
                ProjectSample sample;
                sample.fileName = attributes.value(QLatin1String("filename")).toString();
                sample.name = attributes.value(QLatin1String("name")).toString();
                sample.setName = attributes.value(QLatin1String("setName")).toString();
                sample.sampleOrder = attributes.value(QLatin1String("sampleOrder")).toString();
                sample.isSelected = attributes.value(QLatin1String("isSelected")).toString();
                contents.samples.push_back(sample);
                // push_back may move the earlier samples, so the pointer is taken afresh after
                // each one.
                current = &contents.samples.back();
            } else if (name == QLatin1String("color") && current) {
                current->hasColor = true;
                // Index 1 comes from "blue" and index 2 from "green", mirroring the writer: a
                // colour of 0.1, 0.2, 0.3 is stored as red 0.10, blue 0.20, green 0.30 and returns
                // in its original order.
                current->color[0] = numberOr0(attributes, "red");
                current->color[1] = numberOr0(attributes, "blue");
                current->color[2] = numberOr0(attributes, "green");
                current->color[3] = numberOr0(attributes, "alpha");
            } else if (name == QLatin1String("projectDescription")) {
                descriptionDepth = 1;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (descriptionDepth > 0)
                --descriptionDepth;
        } else if (token == QXmlStreamReader::Characters && descriptionDepth > 0) {
            // The reader may deliver one text in several pieces, so they are appended.
            contents.description += xml.text();
        }
    }
    // Malformed or truncated XML ends the loop with an error; the samples read up to that point
    // stay in the result, so callers need this flag to tell a partial project from a whole one.
    contents.complete = !xml.hasError();
    if (xml.hasError())
        contents.message = QStringLiteral("line %1, column %2: %3")
                               .arg(xml.lineNumber())
                               .arg(xml.columnNumber())
                               .arg(xml.errorString());
    return contents;
}

ProjectContents readProjectFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ProjectContents contents;
        contents.message = QStringLiteral("File open: ") + fileName + QStringLiteral(" failed");
        return contents;
    }
    return readProjectXML(file);
}

// Tries the recorded path first, then its bare file name in each folder in turn; the first
// existing file wins. For "/old/s1.mzXML" and the folders "/p" and "/q", it checks "/p/s1.mzXML"
// before "/q/s1.mzXML".
QString findProjectSampleFile(const QString& recorded, const QStringList& searchFolders)
{
    if (recorded.isEmpty() || QFileInfo::exists(recorded))
        return recorded;
    const QString name = QFileInfo(recorded).fileName();
    QString candidate = recorded;
    for (const QString& folder : searchFolders) {
        candidate = QDir(folder).filePath(name);
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    // Nothing was found: this is the path in the last folder, or the recorded one when no folders
    // were given. The result may therefore name a file that does not exist.
    return candidate;
}
