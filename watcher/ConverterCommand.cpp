/*
 * Turns a command template and a source file into what a converter run needs: an argument list, a
 * printable form of it, and the destination, copy and output paths. The template is split into
 * words before its markers are filled. Only strings and paths are computed; no process is started
 * and no file is created.
 */
#include "ConverterCommand.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace folvan {

// Works in one pass, so inserted values are not scanned again: a file name containing %2 stays
// intact. Any other % is copied unchanged.
QString fillMarkers(const QString& text, const QString& first, const QString& second)
{
    QString out;
    out.reserve(text.size() + first.size() + second.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%') && i + 1 < n) {
            const QChar d = text.at(i + 1);
            if (d == QLatin1Char('1')) {
                out += first;
                ++i;
                continue;
            }
            if (d == QLatin1Char('2')) {
                out += second;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QStringList buildConverterArguments(const QString& commandTemplate, const QString& first,
                                    const QString& second)
{
    // Splitting comes first so that a path with spaces, filled in for %1, stays one argument.
    QStringList words = QProcess::splitCommand(commandTemplate);
    for (QString& w : words)
        w = fillMarkers(w, first, second);
    return words;
}

QString displayCommand(const QStringList& arguments)
{
    QStringList shown;
    shown.reserve(arguments.size());
    for (const QString& a : arguments) {
        // Empty arguments are quoted to stay visible. An inner quote is tripled, the form
        // splitCommand() reads as a literal quote.
        if (a.isEmpty() || a.contains(QLatin1Char(' ')) || a.contains(QLatin1Char('"')) ||
            a.contains(QLatin1Char('\t'))) {
            QString q = a;
            q.replace(QLatin1Char('"'), QLatin1String("\"\"\""));
            shown << QLatin1Char('"') + q + QLatin1Char('"');
        } else {
            shown << a;
        }
    }
    return shown.join(QLatin1Char(' '));
}

ConversionPaths deriveConversionPaths(const QString& source, const QString& sourceFolder,
                                      const QString& destFolder, const QString& extention,
                                      const QString& format)
{
    ConversionPaths p;
    const QFileInfo src(QDir::fromNativeSeparators(source));
    p.sourcePath = QDir::cleanPath(src.absoluteFilePath());
    p.sourceDir = src.absolutePath();
    p.sourceName = src.fileName();

    const QString rel = QDir(sourceFolder).relativeFilePath(p.sourcePath);
    // A relative path that climbs out with ../, or stays absolute as between Windows drives, means
    // the source lies outside the folder; it then keeps its own location.
    p.insideSource = !rel.isEmpty() && rel != QLatin1String("..") &&
                     !rel.startsWith(QLatin1String("../")) && !QDir::isAbsolutePath(rel);
    if (p.insideSource)
        p.destPath = QDir::cleanPath(QDir(destFolder).absoluteFilePath(rel));
    else
        p.destPath = p.sourcePath;

    const QFileInfo dest(p.destPath);
    p.destDir = dest.absolutePath();
    p.copyPath = p.destDir + QLatin1Char('/') + p.sourceName;

    // The ending is matched without its dot, which stays in the name: with doc and pdf,
    // /out/a/b.doc becomes /out/a/b.pdf. With no ending configured, x.tar.gz becomes x.tar.pdf; a
    // name that does not match gets the format appended.
    if (!extention.isEmpty() && p.destPath.endsWith(extention, Qt::CaseInsensitive)) {
        p.outputPath = p.destPath.left(p.destPath.size() - extention.size()) + format;
    } else if (extention.isEmpty() && !dest.suffix().isEmpty()) {
        // No ending configured: swap the file's last suffix.
        p.outputPath = p.destDir + QLatin1Char('/') + dest.completeBaseName() +
                       QLatin1Char('.') + format;
    } else {
        p.outputPath = p.destPath + QLatin1Char('.') + format;
    }
    return p;
}

}  // namespace folvan
