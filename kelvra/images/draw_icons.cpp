// Draws the workbench's tool icons: a rounded tile in the colour of its group
// with a short label. Run it with a folder to (re)write the PNG files there:
//   QT_QPA_PLATFORM=offscreen draw_icons kelvra/images

#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// One tile to draw. The strings are literals, so the plain pointers stay valid for the whole run.
// The colour is written as 0xRRGGBB with no alpha byte: QColor ignores the alpha of a QRgb and
// takes it as opaque.
struct Icon {
    const char* file;
    const char* label;
    QRgb colour;
};

constexpr QRgb fileColour = 0x3d6ea8;
constexpr QRgb dockColour = 0x2e8b57;
constexpr QRgb viewColour = 0x8a5a9e;
constexpr QRgb markColour = 0xb8860b;
constexpr QRgb badColour = 0xb22222;

// All files land in one folder, so a file name may appear here once only, or the later tile would
// overwrite the earlier. Labels may repeat, as "Op" does. They are read as Latin-1, one byte to a
// character, and drawIcon() sizes the text by that length.
const Icon icons[] = {
    {"open.png", "Op", fileColour},        {"fileopen.png", "Op", fileColour},
    {"filesave.png", "Sv", fileColour},    {"fileprint.png", "Pr", fileColour},
    {"exportpdf.png", "PDF", fileColour},  {"copyPNG.png", "Img", fileColour},
    {"copyCSV.png", "Txt", fileColour},    {"textcenter.png", "Al", fileColour},
    {"dbsearch.png", "DB", fileColour},    {"featuredetect.png", "Pk", fileColour},
    {"spectra_search.png", "Ma", fileColour}, {"settings.png", "Opt", fileColour},
    {"samples.png", "Sa", dockColour},     {"molecule.png", "Cp", dockColour},
    {"spectra.png", "Sp", dockColour},     {"isotope.png", "Is", dockColour},
    {"findcompound.png", "MC", dockColour}, {"covariants.png", "Cv", dockColour},
    {"pathway.png", "Pw", dockColour},     {"note.png", "No", dockColour},
    {"qqq.png", "SRM", dockColour},        {"gallery.png", "Ga", dockColour},
    {"scatterplot.png", "Sc", dockColour}, {"showbookmarks.png", "Bm", dockColour},
    {"heatmap.png", "HM", dockColour},     {"movie.png", "Mov", fileColour},
    {"resetzoom.png", "1:1", viewColour},  {"zoomin.png", "+", viewColour},
    {"zoomout.png", "-", viewColour},      {"zoomInNode.png", "N+", viewColour},
    {"zoomOutNode.png", "N-", viewColour}, {"zoomInEdge.png", "E+", viewColour},
    {"zoomOutEdge.png", "E-", viewColour}, {"zoomInText.png", "A+", viewColour},
    {"zoomOutText.png", "A-", viewColour}, {"refresh.png", "Up", viewColour},
    {"autofocus.png", "AZ", viewColour},   {"tic.png", "TIC", viewColour},
    {"last.png", "<", viewColour},         {"next.png", ">", viewColour},
    {"bookmark.png", "Bm", markColour},    {"markgood.png", "G", markColour},
    {"markbad.png", "B", markColour},      {"bug.png", "Bug", markColour},
    {"icon.png", "O", fileColour},
    // The peak tables and their scatter plot
    {"PDF.png", "PDF", fileColour},        {"exportcsv.png", "CSV", fileColour},
    {"exportxml.png", "XML", fileColour},  {"cluster.png", "Cl", viewColour},
    {"filter.png", "Fi", viewColour},      {"hide.png", "Hi", viewColour},
    {"contrast.png", "Ct", viewColour},    {"train.png", "Tr", markColour},
    {"delete.png", "Del", markColour},     {"good.png", "G", dockColour},
    {"bad.png", "B", badColour},           {"link.png", "Ln", dockColour},
    // The polarity of a sample in the project's list
    {"positive_ion.png", "+", fileColour}, {"negative_ion.png", "-", fileColour},
    {"unknown_ion.png", "?", fileColour},
};

QImage drawIcon(const Icon& icon)
{
    constexpr int size = 32;
    QImage image(size, size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels; without this fill the corners outside the rounded tile
    // would show garbage.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    // The 1-pixel border is centred on the path. With size 32 the path runs from 1.5 to 30.5, so
    // the straight edges cover whole pixels (1 to 2 and 30 to 31) and stay sharp, inside a clear
    // margin of one pixel.
    tile.addRoundedRect(QRectF(1.5, 1.5, size - 3, size - 3), 6, 6);
    painter.fillPath(tile, QColor(icon.colour));
    painter.setPen(QPen(QColor(icon.colour).darker(140), 1));
    painter.drawPath(tile);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    const int length = int(qstrlen(icon.label));
    // Longer labels get smaller type to fit the tile: "PDF" is drawn at 10 pixels, "Op" at 13 and
    // "+" at 18.
    font.setPixelSize(length >= 3 ? 10 : length == 2 ? 13 : 18);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QLatin1String(icon.label));
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    // Drawing text needs Qt's fonts, and so an application object, though no window opens. It
    // comes before the argument check because Qt takes its own options, such as -platform, out of
    // argc and argv.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_icons FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    for (const Icon& icon : icons) {
        const QString path = folder.filePath(QLatin1String(icon.file));
        // save() picks the format from the .png suffix and replaces an existing file, but does not
        // make the folder. The first failure ends the run with status 1; tiles written before it
        // stay.
        if (!drawIcon(icon).save(path)) {
            std::fprintf(stderr, "draw_icons: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
