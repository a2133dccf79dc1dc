/*
 * Sorts file paths into samples, projects and peaks tables by the ending of the file name. The
 * command line and the open dialog share one classifier, so both agree on what a file is. The
 * command line is judged by names alone, while the dialog's files are first looked up on disk and
 * each one dropped is recorded with its reason.
 */
#include "FileDispatch.h"

#include <QFile>
#include <QFileInfo>

namespace orbel {

FileKind fileKind(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // The endings are matched at the end of the name, so "a.mzData.xml" needs its own entry: it
    // does not end in ".mzdata", and a plain ".xml" is no sample.
    static const char* const sampleEndings[] = {".mzxml", ".mzdata", ".mzdata.xml", ".mzcsv",
                                                ".cdf",   ".netcdf", ".nc"};
    for (const char* ending : sampleEndings) {
        if (name.endsWith(QLatin1String(ending), Qt::CaseInsensitive))
            return FileKind::Sample;
    }
    if (name.endsWith(QLatin1String(".kelvra"), Qt::CaseInsensitive))
        return FileKind::Project;
    if (name.endsWith(QLatin1String(".mzpeaks"), Qt::CaseInsensitive))
        return FileKind::Peaks;
    return FileKind::Other;
}

CommandLineFiles dispatchCommandLine(const QStringList& arguments)
{
    CommandLineFiles files;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        switch (fileKind(argument)) {
        case FileKind::Project:
            files.projects << argument;
            break;
        case FileKind::Sample:
            files.samples << argument;
            break;
        case FileKind::Peaks:
        case FileKind::Other:
            break;
        }
    }
    return files;
}

OpenedFiles sortOpenedFiles(const QStringList& files)
{
    OpenedFiles sorted;
    for (const QString& file : files) {
        const QFileInfo info(file);
        // A folder fails this test as a missing path does, and exists() tells the two apart.
        // Testing before the ending keeps a folder named "run.mzXML" out of the samples.
        if (!info.isFile()) {
            sorted.skipped << info.fileName() + QStringLiteral(": ") +
                                  (info.exists() ? QStringLiteral("not a file") : QStringLiteral("no such file"));
            continue;
        }
        switch (fileKind(file)) {
        case FileKind::Sample:
            sorted.samples << file;
            break;
        case FileKind::Project:
            sorted.projects << file;
            break;
        case FileKind::Peaks:
            sorted.peaks << file;
            break;
        case FileKind::Other:
            sorted.skipped << info.fileName() + QStringLiteral(": not a sample, project or peaks file");
            break;
        }
    }
    return sorted;
}

std::string corePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

}  // namespace orbel
