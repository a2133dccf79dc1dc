#include "MzDataStream.h"

#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <iostream>
#include <vector>

#include "base64.h"

namespace {

// Retention time and polarity of the current scan from one cvParam.
void applyCvParam(const QXmlStreamAttributes& attributes, Scan& scan) {
    const QString name = attributes.value(QLatin1String("name")).toString();
    const QString value = attributes.value(QLatin1String("value")).toString();
    bool ok = false;
    if (name.contains(QLatin1String("TimeInMinutes"), Qt::CaseInsensitive)) {
        const float rt = value.toFloat(&ok);
        scan.rt = ok ? rt : 0;
    } else if (name.contains(QLatin1String("time in seconds"), Qt::CaseInsensitive) ||
               name.contains(QLatin1String("TimeInSeconds"), Qt::CaseInsensitive)) {
        const float seconds = value.toFloat(&ok);
        scan.rt = ok ? seconds / 60 : 0;
    } else if (name.contains(QLatin1String("Polarity"), Qt::CaseInsensitive)) {
        scan.polarity = value.startsWith(QLatin1Char('p'), Qt::CaseInsensitive) ? 1 : -1;
    }
}

// Decodes the text of a data element (the reader stands on its start tag and
// is left on its end tag) into values; false, with a message, when the array
// is skipped because its precision is absent or not 32 or 64 bits.
bool readArray(QXmlStreamReader& xml, const QString& name, int spectrum, std::vector<float>& values) {
    const QXmlStreamAttributes attributes = xml.attributes();
    bool ok = false;
    const int precision = attributes.value(QLatin1String("precision")).toInt(&ok);
    const bool bigEndian = attributes.value(QLatin1String("endian")).compare(QLatin1String("big"), Qt::CaseInsensitive) == 0;
    const QString text = xml.readElementText();
    if (!ok || (precision != 32 && precision != 64)) {
        std::cerr << "loadMzData: " << name.toStdString() << ": spectrum " << spectrum << ": array skipped, "
                  << (ok ? "precision " + std::to_string(precision) + " is not 32 or 64 bits"
                         : std::string("no precision given"))
                  << std::endl;
        values.clear();
        return false;
    }
    values = decodeBase64(text.toLatin1().toStdString(), precision / 8, bigEndian);
    return true;
}

// Makes the arrays of a finished scan usable: equal lengths, m/z ascending.
void finishScan(Scan& scan, const QString& name, int spectrum) {
    if (scan.mz.size() != scan.intensity.size()) {
        const std::size_t n = std::min(scan.mz.size(), scan.intensity.size());
        std::cerr << "loadMzData: " << name.toStdString() << ": spectrum " << spectrum << " has "
                  << scan.mz.size() << " m/z and " << scan.intensity.size() << " intensity values; keeping "
                  << n << std::endl;
        scan.mz.resize(n);
        scan.intensity.resize(n);
    }
    // Extraction searches each scan's m/z by bisection
    if (!std::is_sorted(scan.mz.begin(), scan.mz.end()) && scan.sortByMz())
        std::cerr << "loadMzData: " << name.toStdString() << ": spectrum " << spectrum
                  << " m/z values not ascending; sorted" << std::endl;
}

}  // namespace

std::unique_ptr<mzSample> loadMzData(QIODevice& device, const QString& name, QString* error,
                                     const MzDataProgress& progress) {
    auto fail = [&](const QString& reason) {
        const QString message = name + QLatin1String(": ") + reason;
        std::cerr << "loadMzData: " << message.toStdString() << std::endl;
        if (error) *error = message;
        return nullptr;
    };

    std::unique_ptr<mzSample> sample;
    std::unique_ptr<Scan> scan;  // the spectrum being read, handed to the sample at its end tag
    int spectra = 0;
    QStringList elements;        // names of the open elements, innermost last

    QXmlStreamReader xml(&device);
    xml.setNamespaceProcessing(false);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QString element = xml.qualifiedName().toString();
            elements.append(element);
            if (element == QLatin1String("spectrum")) {
                if (!sample) sample = std::make_unique<mzSample>();
                ++spectra;
                scan = std::make_unique<Scan>(sample.get(), spectra, 1, 0.0f, 0.0f, 0);
            } else if (!scan) {
                // instrument description and the like before or between spectra
            } else if (element == QLatin1String("cvParam")) {
                applyCvParam(xml.attributes(), *scan);
            } else if (element == QLatin1String("spectrumInstrument")) {
                const int level = xml.attributes().value(QLatin1String("msLevel")).toInt();
                scan->mslevel = std::max(level, 1);
            } else if (element == QLatin1String("data") && elements.size() > 1) {
                const QString& parent = elements.at(elements.size() - 2);
                if (parent == QLatin1String("mzArrayBinary"))
                    readArray(xml, name, spectra, scan->mz);
                else if (parent == QLatin1String("intenArrayBinary"))
                    readArray(xml, name, spectra, scan->intensity);
                // reading the text consumed the end tag
                if (xml.isEndElement()) elements.removeLast();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (!elements.isEmpty()) elements.removeLast();
            if (scan && xml.qualifiedName() == QLatin1String("spectrum")) {
                finishScan(*scan, name, spectra);
                sample->addScan(scan.release());
                if (progress) progress(spectra % 100, 110);
            }
        }
    }
    if (xml.hasError())
        return fail(QStringLiteral("%1 at line %2, column %3")
                        .arg(xml.errorString())
                        .arg(xml.lineNumber())
                        .arg(xml.columnNumber()));
    if (!sample) return fail(QStringLiteral("no spectrum"));
    sample->fileName = QFile::encodeName(name).toStdString();
    // Some converters write every MS1 scan first: rt searches need the scans in order.
    sample->sortScansByRt();
    return sample;
}

std::unique_ptr<mzSample> loadMzData(const QString& filename, QString* error, const MzDataProgress& progress) {
    std::cerr << "Loading mzData sample: " << QFile::encodeName(filename).toStdString() << std::endl;
    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly)) {
        const QString message = filename + QLatin1String(": ") + file.errorString();
        std::cerr << "loadMzData: " << message.toStdString() << std::endl;
        if (error) *error = message;
        return nullptr;
    }
    return loadMzData(file, filename, error, progress);
}
