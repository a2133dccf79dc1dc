/*
 * Renders peak groups into a PDF, one page each, by handing a painter to the caller's drawing
 * function. The output goes through a QSaveFile, which replaces the target only on commit, so an
 * early return leaves a file already under that name as it was.
 */
#include "TablePdfReport.h"

#include <QObject>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace {

bool failWith(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

}  // namespace

bool writeGroupsPdf(const QString& fileName, const QString& title, const std::vector<PeakGroup*>& groups,
                    const DrawGroupPage& drawPage, QString* error)
{
    if (groups.empty())
        return failWith(error, QObject::tr("Peaks Table is Empty"));
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return failWith(error, QObject::tr("failed to open file, is it writable?") + QStringLiteral(" ") +
                                   file.errorString());
    {
        // The inner block ends the life of painter and writer before the commit below, so that
        // nothing still writes to the file then.
        QPdfWriter pdf(&file);
        pdf.setCreator(QStringLiteral("ORBEL"));
        pdf.setTitle(title);
        pdf.setResolution(96);
        pdf.setPageOrientation(QPageLayout::Landscape);
        QPainter painter;
        if (!painter.begin(&pdf))
            return failWith(error, QObject::tr("failed to open file, is it writable?"));
        bool first = true;
        for (PeakGroup* group : groups) {
            // The writer starts on its first page, so a new one is requested from the second group
            // on: 3 groups make 2 calls.
            if (!first && !pdf.newPage()) {
                painter.end();
                return failWith(error, QObject::tr("failed in flushing page to disk, disk full?"));
            }
            first = false;
            if (drawPage)
                drawPage(group, painter, painter.viewport());
        }
        painter.end();
    }
    if (!file.commit())
        return failWith(error, QObject::tr("failed in flushing page to disk, disk full?") + QStringLiteral(" ") +
                                   file.errorString());
    return true;
}
