/*
 * Turns the text of a spectral library into compounds, one line at a time. Each name line closes
 * the record before it and opens a new one; the lines that follow fill in mass, formula and peaks,
 * and the end of the input closes the last record. The overload that takes a file name opens the
 * file, derives the database name from its path and passes both on.
 */
#include "NistLibrary.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <cmath>
#include <iostream>
#include <vector>

#include "Compound.h"
#include "Database.h"
#include "mzUtils.h"

namespace {

// One record of the library as far as its lines were read.
struct NistRecord {
    QString name;
    QString formula;
    float mw = 0;
    // Only tested against zero: once it is nonzero, lines without a known key are read as peaks.
    // It does not limit their number, so three valid pairs after "Num Peaks: 2" give three peaks.
    int peakCount = 0;
    std::vector<float> mzs;
    std::vector<float> intensities;
};

// The value of a "Key:" line: the text after the colon, simplified.
QString valueAfter(const QString& line, const QLatin1String& key) {
    return line.mid(key.size()).simplified();
}

}  // namespace

int loadNISTLibrary(QIODevice& device, const std::string& dbName, Database& db) {
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    // Digits are required after both C and H, and the match runs to the next white space:
    // "Formula=C6H12O6 Mods=0" yields "C6H12O6", while "CH4" yields nothing and leaves the formula
    // as it was.
    static const QRegularExpression formulaPattern(QStringLiteral("(C\\d+H\\d+\\S*)"));
    const QLatin1String nameKey("Name:"), mwKey("MW:"), precursorKey("PRECURSORMZ:"), commentKey("Comment:"),
        peaksKey("Num Peaks:");

    int count = 0;
    NistRecord record;
    auto finish = [&]() {
        auto* compound = new Compound(record.name.toStdString(), record.name.toStdString(),
                                      record.formula.toStdString(), 0);
        // Stays 0 when the record had no MW line or its value was not a number.
        compound->mass = record.mw;
        compound->precursorMz = record.mw;
        compound->db = dbName;
        compound->fragmentMzs = record.mzs;
        compound->fragmentIntensities = record.intensities;
        db.addCompound(compound);
        ++count;
    };

    QTextStream in(&device);
    QString line;
    while (in.readLineInto(&line)) {
        if (line.startsWith(nameKey, Qt::CaseInsensitive)) {
            // Every record starts afresh, so a nameless one hands nothing on
            if (!record.name.isEmpty()) finish();
            record = NistRecord();
            record.name = valueAfter(line, nameKey);
        } else if (line.startsWith(mwKey, Qt::CaseInsensitive)) {
            record.mw = valueAfter(line, mwKey).toFloat();
        } else if (line.startsWith(precursorKey, Qt::CaseInsensitive)) {
            // the compound's precursor m/z is its MW
        } else if (line.startsWith(commentKey, Qt::CaseInsensitive)) {
            const QRegularExpressionMatch match = formulaPattern.match(valueAfter(line, commentKey));
            if (match.hasMatch()) record.formula = match.captured(1);
        } else if (line.startsWith(peaksKey, Qt::CaseInsensitive)) {
            record.peakCount = valueAfter(line, peaksKey).toInt();
        } else if (record.peakCount != 0) {
            const QStringList parts = line.split(whiteSpace);
            if (parts.size() < 2) continue;
            bool mzOk = false, intensityOk = false;
            const float mz = parts[0].toFloat(&mzOk);
            const float intensity = parts[1].toFloat(&intensityOk);
            // toFloat also accepts "nan" and "inf", hence the finite test. The two values are
            // stored together or not at all, so both vectors keep equal length and matching
            // indices.
            if (mzOk && intensityOk && std::isfinite(mz) && std::isfinite(intensity) && mz >= 0 &&
                intensity >= 0) {
                record.mzs.push_back(mz);
                record.intensities.push_back(intensity);
            }
        }
    }
    // No name line follows the last record, so it is handed over here.
    if (!record.name.isEmpty()) finish();
    return count;
}

int loadNISTLibrary(const QString& fileName, Database& db) {
    const std::string path = QFile::encodeName(fileName).toStdString();
    std::cerr << "Loading Nist Libary: \"" << path << "\"" << std::endl;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::cerr << "Can't open \"" << path << "\": " << file.errorString().toStdString() << std::endl;
        return 0;
    }
    return loadNISTLibrary(file, mzUtils::cleanFilename(path), db);
}
