#pragma once

#include <QString>
#include <QStringList>

namespace folvan {

// Replaces %1 by first and %2 by second in one left-to-right pass, so that a
// "%2" inside the first value is never substituted again; any other "%" stays.
QString fillMarkers(const QString& text, const QString& first, const QString& second);

// Splits the converter template into program and arguments (blanks separate,
// double quotes group) and only then fills the markers inside each argument, so
// a path with blanks, quotes or shell characters stays exactly one argument.
// The first element is the program; empty when the template has no words.
QStringList buildConverterArguments(const QString& commandTemplate, const QString& first,
                                    const QString& second);

// One line for the log: the arguments joined by blanks, those that contain a
// blank or a quote shown in double quotes.
QString displayCommand(const QStringList& arguments);

// The paths of one conversion, derived from the source file.
struct ConversionPaths {
    QString sourcePath;   // absolute path of the source file
    QString sourceDir;    // its folder
    QString sourceName;   // its file name with the ending
    QString destPath;     // the source path moved from the source to the destination folder
    QString destDir;      // folder of destPath
    QString copyPath;     // destDir, "/" and sourceName
    QString outputPath;   // destPath with the raw ending swapped for the output format
    bool insideSource = false;  // false when the file lies outside the source folder
};

// Files below sourceFolder keep their relative place below destFolder; a file
// outside sourceFolder stays in its own folder. Only the trailing ending of the
// file name is swapped (ignoring case, as the folder scan matches it), never a
// folder name that happens to contain the same letters.
ConversionPaths deriveConversionPaths(const QString& source, const QString& sourceFolder,
                                      const QString& destFolder, const QString& extention,
                                      const QString& format);

}  // namespace folvan
