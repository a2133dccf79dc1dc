#pragma once

// The gallery: a grid of small chromatogram tiles, one per compound, group,
// m/z slice or m/z link. A tile made for a slice extracts its chromatograms
// only when it comes into view, on a thread of the gallery's own pool, so
// that a long list of groups neither blocks the window nor extracts what
// nobody looks at.

#include <QColor>
#include <QGraphicsItem>
#include <QGraphicsView>
#include <QList>
#include <QPointF>
#include <QThreadPool>

#include <vector>

#include "mzLink.h"
#include "mzSlice.h"

class Compound;
class EIC;
class WindowHub;
class PeakGroup;
class mzSample;

// One tile: filled traces (the strongest at the back), marked points and a
// title, drawn into width x height scene units.
class GalleryTile : public QGraphicsItem {
public:
    enum State { Pending, Loading, Ready };

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void addData(const std::vector<QPointF>& points) { series.push_back(points); }
    void addColor(QColor color) { colors.push_back(color); }
    void addMark(QPointF point) { marks.push_back(point); }
    // Gives the tile a new size (the scene learns of the change)
    void setSize(float w, float h)
    {
        prepareGeometryChange();
        width = w;
        height = h;
    }

    float width = 300;
    float height = 200;
    QString title;
    std::vector<std::vector<QPointF>> series;
    std::vector<QColor> colors;
    std::vector<QPointF> marks;
    State state = Ready;
    mzSlice slice;    // what a pending tile extracts
    quint64 id = 0;   // names the tile to its extraction job
};

class GalleryWidget : public QGraphicsView {
    Q_OBJECT

public:
    explicit GalleryWidget(WindowHub* mw);
    ~GalleryWidget() override;

    int tileCount() const { return int(plotItems.size()); }
    // Tiles still waiting for (or in) their extraction
    int pendingTiles() const;
    // Waits for the running extractions and delivers their tiles
    void waitForTiles();
    // Stops extracting: queued jobs are dropped, running ones waited for
    void stopLoading();

    // A pending tile of one slice (its traces come when it is in view), or
    // null when there is no visible sample
    GalleryTile* addEicPlot(mzSlice* slice);
    // A tile from ready chromatograms, or null when none has a trace
    GalleryTile* addEicPlot(std::vector<EIC*>& eics);

    QList<QGraphicsItem*> plotItems;
    int ySpacer = 10;
    int xSpacer = 10;
    int plotWidth = 300;
    int plotHeight = 200;
    bool recursionCheck = false;

    // Tiles per row and rows of a layout (at least 1 each)
    static int tilesPerRow(int viewWidth, int plotWidth, int xSpacer);
    static int rowCount(int tiles, int perRow);

public slots:
    void replot();
    void clear();
    void addEicPlots(std::vector<PeakGroup*>& groups);
    void addEicPlots(std::vector<Compound*>& compounds);
    void addEicPlots(std::vector<mzSlice*>& slices);
    void addEicPlots(std::vector<mzLink>& links);
    void fileGallery(QString dir);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Traces;
    void drawMap();
    // Starts the extraction of every pending tile on show
    void loadVisibleTiles();
    void deliver(quint64 id, quint64 generation, const Traces& traces);
    GalleryTile* tileOfSlice(const mzSlice& slice, const QString& title);

    WindowHub* mainwindow_ = nullptr;
    QThreadPool loader_;
    quint64 generation_ = 0;  // grows with every clear: late results of old tiles are dropped
    quint64 nextId_ = 0;
};
