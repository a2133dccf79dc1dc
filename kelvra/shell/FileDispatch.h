#pragma once

#include <QString>
#include <QStringList>

#include <string>

// Which part of the workbench takes a file: decided by the ending of the
// file's own name (letter case ignored), never by the folders above it, so
// a project inside a folder called "mzData" is still a project.
namespace orbel {

enum class FileKind {
    Other,    // ignored
    Sample,   // .mzXML, .mzData, .mzData.xml, .mzCSV, .cdf, .netCDF, .nc
    Project,  // .kelvra
    Peaks,    // .mzPeaks
};

// Kind of a file by its name's ending
FileKind fileKind(const QString& path);

// Files named on the workbench's command line
struct CommandLineFiles {
    QStringList projects;  // opened at once, in order
    QStringList samples;   // loaded in the background, in order
};

// Sorts the program's arguments (the first is the program itself) into
// projects and samples; peaks files and everything else are ignored
CommandLineFiles dispatchCommandLine(const QStringList& arguments);

// Files chosen in the open dialog
struct OpenedFiles {
    QStringList samples;
    QStringList projects;
    QStringList peaks;
    QStringList skipped;  // files dropped, each "name: reason"
};

// Sorts the chosen files by kind, in the given order; files that do not
// exist and files of no known kind are dropped, and named in `skipped`
OpenedFiles sortOpenedFiles(const QStringList& files);

// A path as the core's readers take it: encoded for the file system
// (UTF-8 names stay intact)
std::string corePath(const QString& path);

}  // namespace orbel
