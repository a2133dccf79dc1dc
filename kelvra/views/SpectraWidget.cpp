/*
 * Draws one mass scan as a stick spectrum in a graphics view and lets the user zoom, step through
 * scans and measure distances between peaks. The state shared by nearly everything is the current
 * scan and the window shown, _minX to _maxX in m/z and _minY to _maxY in intensity. Loading a scan
 * or zooming changes that window, usually passes it through findBounds() to fit it to the scan,
 * and then calls showSpectra(), which rebuilds the sticks, labels and axes from scratch. Mouse
 * moves leave those items alone: they look up the nearest peak and move four lasting items, two
 * lines and two labels. Clicks and hovering also send the m/z on to the main window or the EIC
 * view. findLinks() stands apart: it works on the scan passed to it and returns related peaks
 * without drawing.
 */
#include "SpectraWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QStringList>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>

#include "Axes.h"
#include "Database.h"
#include "EicWidget.h"
#include "WindowHub.h"
#include "Peak.h"
#include "Scan.h"
#include "ScanSearch.h"
#include "mzSample.h"
#include "mzSlice.h"
#include "mzUtils.h"

namespace {

const float kProtonMass = 1.007825032f;

// Formats in the C locale, so labels and copied text have a decimal point and no group separators
// whatever the user's locale is.
QString fixed(double value, int decimals)
{
    return QLocale::c().toString(value, 'f', decimals);
}

QPen dashPen(const QColor& color)
{
    return QPen(QBrush(color), 1, Qt::DashDotLine, Qt::RoundCap, Qt::RoundJoin);
}

QPen stickPen(const QColor& color, int width)
{
    return QPen(QBrush(color), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// An adduct record is used in a mode when its charge has the mode's sign
bool adductFitsMode(const Adduct& adduct, int ionizationMode)
{
    // Mode 0 counts as positive, and so does a charge of 0.
    return ionizationMode >= 0 ? adduct.charge >= 0 : adduct.charge < 0;
}

}  // namespace

// Builds the scene and the four items that last as long as the view. They are left out of _items,
// the list showSpectra() deletes on each redraw, so the pointers to them stay valid.
SpectraWidget::SpectraWidget(WindowHub* mw) : QGraphicsView(static_cast<QWidget*>(nullptr)), mainwindow(mw)
{
    setObjectName(QStringLiteral("SpectraWidget"));
    auto* scene = new QGraphicsScene(this);
    // The items are deleted and rebuilt on each redraw, so a spatial index would cost upkeep at
    // every change.
    scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    scene->setSceneRect(0, 0, width(), height());
    setScene(scene);
    setDragMode(QGraphicsView::RubberBandDrag);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    _pointerLine = new QGraphicsLineItem(0, 0, 0, 0);
    _pointerLine->setPen(dashPen(Qt::blue));
    scene->addItem(_pointerLine);
    _focusDiffLine = new QGraphicsLineItem(0, 0, 0, 0);
    _focusDiffLine->setPen(dashPen(Qt::red));
    scene->addItem(_focusDiffLine);

    QFont font(QStringLiteral("Helvetica"), 10, QFont::Bold);
    _mzLabel = new QGraphicsTextItem();
    _mzLabel->setFont(font);
    _mzLabel->setDefaultTextColor(Qt::blue);
    scene->addItem(_mzLabel);
    _ratioLabel = new QGraphicsTextItem();
    _ratioLabel->setFont(font);
    _ratioLabel->setDefaultTextColor(Qt::red);
    scene->addItem(_ratioLabel);
}

// Nothing to delete by hand: the scene is a child object of the view, and it deletes the items
// still in it.
SpectraWidget::~SpectraWidget() = default;

// ---------------------------------------------------------------- mapping

float SpectraWidget::toX(float mz) const
{
    const float W = float(scene()->sceneRect().width());
    return _maxX == _minX ? 0 : (mz - _minX) / (_maxX - _minX) * W;
}

// Scene y grows downwards, so the value is subtracted from the height: with H = 400 and a window
// of 0 to 1300, intensity 1000 lands at about 92, near the top. An empty window puts everything on
// the bottom edge.
float SpectraWidget::toY(float intensity) const
{
    const float H = float(scene()->sceneRect().height());
    return _maxY == _minY ? H : H - (intensity - _minY) / (_maxY - _minY) * H;
}

// The inverse of toX(), used to turn mouse positions into m/z; a scene of no width gives the left
// bound.
float SpectraWidget::mzAt(float x) const
{
    const float W = float(scene()->sceneRect().width());
    return W == 0 ? _minX : _minX + x / W * (_maxX - _minX);
}

float SpectraWidget::intensityAt(float y) const
{
    const float H = float(scene()->sceneRect().height());
    return H == 0 ? _minY : _minY + (H - y) / H * (_maxY - _minY);
}

// ---------------------------------------------------------------- scans

void SpectraWidget::makeCurrent(Scan* scan)
{
    // The previous scan is remembered only if there was one; showScan() compares its MS level with
    // that of the new scan.
    if (_currentScan)
        _lastScan = _currentScan;
    _currentScan = scan;
}

// Shows the full m/z range of the scan; a null scan leaves the display as it is.
void SpectraWidget::setScan(Scan* scan)
{
    if (!scan)
        return;
    makeCurrent(scan);
    std::cerr << "SpectraWidget::setScan(scan) " << std::endl;
    findBounds(true, true);
    showSpectra();
    repaint();
}

void SpectraWidget::setScan(Scan* scan, float mzmin, float mzmax)
{
    if (!scan)
        return;
    std::cerr << "SpectraWidget::setScan(scan,min,max) : " << scan->scannum << std::endl;
    makeCurrent(scan);
    _minX = mzmin;
    _maxX = mzmax;
    // Passing false for x keeps the range just assigned, apart from trimming it to the scan; the
    // intensity scale is then fitted to that range.
    findBounds(false, true);
    // Keeps the EIC view's focus line at the retention time of the scan on display.
    if (mainwindow && mainwindow->eicWidget)
        mainwindow->eicWidget->setFocusLine(scan->rt);
    showSpectra();
    repaint();
}

void SpectraWidget::setScan(Peak* peak)
{
    std::cerr << "SpectraWidget::setScan(peak) " << std::endl;
    Scan* scan = orbel::apexScan(peak);
    if (!scan)
        return;
    makeCurrent(scan);
    // The peak becomes the focus: showSpectra() draws its stick in red, and showMzDifference()
    // measures from it.
    _focusCoord = QPointF(peak->peakMz, peak->peakIntensity);
    // A fixed window around the peak, set without findBounds(), so it is not trimmed to the scan:
    // a peak at m/z 200 shows 198 to 204. The extra room on the right covers the heavier isotopes.
    _minX = peak->peakMz - 2;
    _maxX = peak->peakMz + 4;
    _minY = 0;
    _maxY = 1.3f * peak->peakIntensity;
    showSpectra();
    repaint();
}

void SpectraWidget::setScan(mzSample* sample, int scanNum)
{
    if (!sample || sample->scans.empty())
        return;
    const int n = int(sample->scans.size());
    // A negative number asks for the scan at the current scan's number, which allows switching
    // samples while staying at the same position.
    if (_currentScan && scanNum < 0)
        scanNum = _currentScan->scannum;
    // Anything still out of range falls back to the last scan: in a sample of 100 scans, 250 gives
    // index 99, and so does -1 when there is no current scan.
    if (scanNum >= n || scanNum < 0)
        scanNum = n - 1;
    makeCurrent(sample->scans[std::size_t(scanNum)]);
    std::cerr << "SpectraWidget::setScan(scan) " << std::endl;
    findBounds(false, true);
    showSpectra();
    repaint();
}

// Steps by scan number within the current sample and stops silently where getScan() yields no
// scan. Level 1 scans keep the m/z window, so a region can be followed over time, while other
// levels open at their full range.
void SpectraWidget::showScan(int increment)
{
    if (!_currentScan || !_currentScan->sample)
        return;
    Scan* s = _currentScan->sample->getScan(_currentScan->scannum + increment);
    if (!s)
        return;
    if (s->mslevel == 1)
        setScan(s, _minX, _maxX);
    else
        setScan(s);
    // setScan() has just moved the former scan to _lastScan, so this compares the old and new MS
    // levels. Coming back from level 2 to level 1, the window kept from the fragment scan is
    // dropped for the full range.
    if (_lastScan && _currentScan && _lastScan->mslevel != _currentScan->mslevel)
        resetZoom();
}

void SpectraWidget::showNextScan() { showScan(1); }
void SpectraWidget::showLastScan() { showScan(-1); }

void SpectraWidget::gotoScan()
{
    if (!_currentScan || !_currentScan->sample)
        return;
    mzSample* sample = _currentScan->sample;
    const int n = int(sample->scans.size());
    // A modal dialog must get the keys the view grabbed while the pointer was over it
    releaseKeyboard();
    bool ok = false;
    // The upper bound is the last index, held at 0 or more so that the dialog gets a valid range
    // even for a sample with no scans.
    const int index = QInputDialog::getInt(this, tr("Go To Scan Number"), tr("Enter Scan Number"),
                                           _currentScan->scannum, 0, std::max(0, n - 1), 1, &ok);
    if (ok)
        setScan(sample->getScan(index));
}

// ---------------------------------------------------------------- bounds and drawing

void SpectraWidget::findBounds(bool checkX, bool checkY)
{
    const Scan* scan = _currentScan;
    if (!scan || scan->mz.empty())
        return;
    const std::size_t n = scan->mz.size();
    float low = 0, high = 0;
    if (n == 1) {
        // A single peak has no extent of its own, so it gets a window one m/z unit wide.
        low = scan->mz[0] - 0.5f;
        high = scan->mz[0] + 0.5f;
    } else {
        // The first and last values serve as minimum and maximum, which relies on the scan's m/z
        // values being in ascending order.
        low = scan->mz.front() - 0.01f;
        high = scan->mz.back() + 0.01f;
    }
    std::cerr << scan->filterLine << " " << n << std::endl;
    std::cerr << "findBounds():  RANGE=" << low << "-" << high << std::endl;

    // Trims the window: 100 to 500 on a scan with peaks from 150 to 400 becomes 149.99 to 400.01.
    _minX = std::max(_minX, low);
    _maxX = std::min(_maxX, high);
    if (checkX) {
        _minX = low;
        _maxX = high;
    } else {
        low = _minX;
        high = _maxX;
    }
    // A window of no width would make toX() put every peak at 0, so it is opened by half a unit on
    // each side.
    if (low == high) {
        _minX = low - 0.5f;
        _maxX += 0.5f;
    }
    if (checkY) {
        // Starting at 1 keeps the scale above zero when no peak lies in the window or all
        // intensities there are tiny.
        _maxY = 1;
        for (std::size_t i = 0; i < n; ++i)
            if (scan->mz[i] >= _minX && scan->mz[i] <= _maxX)
                _maxY = std::max(_maxY, scan->intensity[i]);
    }
    _minY = 0;
    // Leaves room for labels above the tallest stick: a top intensity of 1000 gives a scale of
    // 1300, so that stick reaches about 77% of the height.
    _maxY = 1.3f * _maxY;
}

void SpectraWidget::replot() { showSpectra(); }

// Rebuilds the display from the current scan and window. The old items go first, then the scene
// takes the viewport's size, and only then are positions computed, because toX() and toY() read
// the scene rectangle. Without a scan that has a sample, the view is left without sticks or axes.
void SpectraWidget::showSpectra()
{
    std::cerr << "showSpectra() mzrange= " << _minX << "-" << _maxX << std::endl;
    _pointerLine->hide();
    // Deleting a graphics item also removes it from its scene. The list is emptied right after, so
    // no dangling pointer is deleted on the next redraw.
    for (QGraphicsItem* item : _items)
        delete item;
    _items.clear();
    // The scene is the viewport, from its origin: the axes, traces and labels
    // are placed from (0, 0) and to the full width and height
    scene()->setSceneRect(0, 0, viewport()->width(), viewport()->height());

    Scan* scan = _currentScan;
    if (!scan || !scan->sample)
        return;

    QString title = tr("Sample:%1   Scan:%2   rt:%3   msLevel:%4  Ionization Mode:%5 ")
                        .arg(QString::fromStdString(scan->sample->sampleName))
                        .arg(scan->scannum)
                        .arg(fixed(scan->rt, 2))
                        .arg(scan->mslevel)
                        .arg(scan->polarity > 0 ? tr("Positive") : tr("Negative"));
    if (scan->precursorMz != 0)
        title += tr("PrecursorMz: ") + fixed(scan->precursorMz, 3);
    if (scan->productMz != 0)
        title += tr(" ProductMz: ") + fixed(scan->productMz, 3);
    setTitle(title);

    const float H = float(scene()->sceneRect().height());
    QFont font(QStringLiteral("Helvetica"));
    // Scales with the height but stays within 1 to 10 points: a height of 100 gives 5, one of 400
    // is capped at 10, and a collapsed view still gets a valid size.
    font.setPointSize(std::clamp(int(0.05f * H), 1, 10));

    const float baseline = toY(0);
    // Sorts the drawn peaks by intensity for labelling. Peaks of exactly equal intensity share one
    // key, and the last of them is kept.
    std::map<float, std::size_t> byIntensity;
    for (std::size_t i = 0; i < scan->mz.size(); ++i) {
        const float mz = scan->mz[i];
        // Skips peaks outside the window and those at or below 0.5% of the scale, 6.5 on a scale
        // of 1300. The negated comparison also drops a NaN intensity.
        if (mz < _minX || mz > _maxX || !(scan->intensity[i] / _maxY > 0.005f))
            continue;
        const int x = int(toX(mz));
        const int y = int(toY(scan->intensity[i]));
        auto* stick = new QGraphicsLineItem(x, y, x, int(baseline));
        // The focus is matched with a tolerance of 0.002, since the stored coordinate need not
        // equal the scan's m/z exactly.
        const bool focused = std::fabs(mz - float(_focusCoord.x())) < 0.002f;
        stick->setPen(stickPen(focused ? Qt::red : Qt::black, 2));
        scene()->addItem(stick);
        _items.push_back(stick);
        byIntensity[scan->intensity[i]] = i;
    }

    int labels = 0;
    // Walks from the most intense peak down and stops at 20 labels, to limit clutter in a dense
    // spectrum.
    for (auto it = byIntensity.rbegin(); it != byIntensity.rend() && labels < 20; ++it, ++labels) {
        const std::size_t i = it->second;
        auto* label = new QGraphicsTextItem(fixed(scan->mz[i], 6));
        label->setFont(font);
        scene()->addItem(label);
        label->setPos(int(toX(scan->mz[i])) - 2, int(toY(scan->intensity[i])) - 20);
        _items.push_back(label);
    }
    addAxes();
}

// The axes take their ranges when they are built, so they are recreated on each redraw and listed
// in _items. The high z values put them in front of sticks and labels, which stay at the default
// of 0.
void SpectraWidget::addAxes()
{
    if (_showXAxis) {
        auto* x = new Axes(0, _minX, _maxX, 10);
        scene()->addItem(x);
        x->setZValue(998);
        _items.push_back(x);
    }
    if (_showYAxis) {
        auto* y = new Axes(1, _minY, _maxY, 10);
        y->offset = 5;
        y->tickLinesFlag = false;
        scene()->addItem(y);
        y->setZValue(999);
        _items.push_back(y);
    }
}

// The title goes to the dock window that holds the view; without a main window or dock nothing
// happens.
void SpectraWidget::setTitle(QString title)
{
    if (mainwindow && mainwindow->spectraDockWidget)
        mainwindow->spectraDockWidget->setWindowTitle(tr("Spectra: ") + title);
}

void SpectraWidget::addLabel(QString text, float mz, float intensity)
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(10);
    auto* label = scene()->addText(text, font);
    label->setPos(toX(mz), toY(intensity));
}

// Draws reference peaks in blue over the spectrum on display. The sticks join _items, so the next
// showSpectra() removes them: call this after the scan and zoom are set.
void SpectraWidget::overlaySpectra(QList<double> mzs, QList<double> intensities)
{
    const QPen pen = stickPen(Qt::blue, 3);
    const float baseline = toY(0);
    for (qsizetype i = 0; i < mzs.size(); ++i) {
        const float m = float(mzs[i]);
        if (m < _minX || m > _maxX)
            continue;
        const int x = int(toX(m + 0.01f));
        // When the intensity list is shorter than the m/z list, the remaining sticks get three
        // quarters of the scale, 975 on a scale of 1300.
        const float value = i < intensities.size() ? float(intensities[i]) : 0.75f * _maxY;
        const int top = int(toY(value));
        auto* stick = new QGraphicsLineItem(x, top, x, baseline);
        stick->setPen(pen);
        scene()->addItem(stick);
        _items.push_back(stick);
    }
    scene()->update();
}

// Copies the whole scan, not just the visible window, as one line per peak with m/z and intensity
// separated by a tab.
void SpectraWidget::spectraToClipboard()
{
    if (!_currentScan)
        return;
    QStringList lines;
    for (std::size_t i = 0; i < _currentScan->mz.size(); ++i)
        lines << tr("%1\t%2").arg(fixed(_currentScan->mz[i], 6), fixed(_currentScan->intensity[i], 6));
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

// ---------------------------------------------------------------- zoom

void SpectraWidget::resetZoom()
{
    findBounds(true, true);
    showSpectra();
}

// Halves the window around the focus if it is in view, otherwise around the middle. From 100 to
// 200 with the focus at 120 the result is 95 to 145, without a focus 125 to 175. findBounds() then
// trims it to the scan.
void SpectraWidget::zoomIn()
{
    const float range = _maxX - _minX;
    // Stops once halving would leave less than half an m/z unit.
    if (range / 2 < 0.5f)
        return;
    const float fx = float(_focusCoord.x());
    const float centre = (fx != 0 && fx > _minX && fx < _maxX) ? fx : _minX + range / 2;
    _minX = centre - range / 4;
    _maxX = centre + range / 4;
    findBounds(false, true);
    showSpectra();
}

void SpectraWidget::zoomOut()
{
    std::cerr << "zoomOut" << std::endl;
    // Each end is scaled by itself, so 100 to 200 becomes 90 to 220, and repeated steps end at the
    // scan's own limits through findBounds().
    _minX *= 0.9f;
    _maxX *= 1.1f;
    findBounds(false, true);
    showSpectra();
}

// ---------------------------------------------------------------- focus and differences

void SpectraWidget::setMzFocus(Peak* peak)
{
    if (peak)
        setMzFocus(peak->peakMz);
}

// Announces a chosen m/z to the rest of the program. It does not set _focusCoord, which comes from
// a double click or from setScan(Peak*).
void SpectraWidget::setMzFocus(float mz)
{
    Scan* scan = _currentScan;
    if (!scan || !mainwindow)
        return;
    const float ppm = float(mainwindow->userPPM);
    // The tolerance is relative: m/z 200 at 10 ppm gives 199.998 to 200.002.
    const float lower = mz - mz * ppm / 1e6f;
    const float upper = mz + mz * ppm / 1e6f;

    // For a level 2 scan with a filter line, the EIC view is pointed at this m/z within the same
    // filter line. Its retention time range is kept, and the main window's m/z is not changed.
    if (!scan->filterLine.empty() && scan->mslevel == 2) {
        EicWidget* eic = mainwindow->eicWidget;
        if (!eic)
            return;
        const mzSlice current = eic->getMzSlice();
        mzSlice slice(lower, upper, current.rtmin, current.rtmax);
        slice.mz = lower + (upper - lower) * 0.5f;
        slice.rt = current.rtmin + (current.rtmax - current.rtmin) * 0.5f;
        slice.ionCount = 0;
        slice.srmId = scan->filterLine;
        eic->setMzSlice(slice);
        eic->setFocusLine(scan->rt);
        eic->replotForced();
        return;
    }

    // Otherwise the request snaps to the closest peak of the scan; on a tie the first one wins.
    int best = -1;
    float bestDiff = 0;
    for (std::size_t i = 0; i < scan->mz.size(); ++i) {
        const float diff = std::fabs(scan->mz[i] - mz);
        if (best < 0 || diff < bestDiff) {
            best = int(i);
            bestDiff = diff;
        }
    }
    // A scan with no peak less than 1 m/z unit away leaves the main window's value alone.
    if (best < 0 || bestDiff >= 1)
        return;
    const float found = scan->mz[std::size_t(best)];
    mainwindow->setMzValue(found);
    emit mainwindow->massChosen(found, float(scan->polarity));
}

// Returns the index of the peak nearest to a view position, or -1 when there is no scan or no
// candidate.
int SpectraWidget::findNearestCentroid(QPointF p)
{
    if (!_currentScan)
        return -1;
    const float M = mzAt(float(p.x()));
    const float I = intensityAt(float(p.y()));
    // Only peaks within 50 pixels on either side are considered. In m/z this follows the zoom: a
    // window of 100 units on a width of 1000 gives 5 units each way, one of 10 units gives 0.5.
    const std::vector<int> candidates =
        _currentScan->findMatchingMzs(mzAt(float(p.x()) - 50), mzAt(float(p.x()) + 50));
    int best = -1;
    double bestDistance = 0;
    for (int i : candidates) {
        const double di = double(_currentScan->intensity[std::size_t(i)]) - I;
        const double dm = double(_currentScan->mz[std::size_t(i)]) - M;
        const double distance = std::sqrt(di * di + dm * dm);
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void SpectraWidget::hideDifference()
{
    _ratioLabel->hide();
    _mzLabel->hide();
    _focusDiffLine->hide();
    _pointerLine->hide();
}

// Draws a line from the peak (first pair) to the cursor (second pair), plus a line from the peak
// to the focus when the two are more than 0.1 apart. When peak and cursor practically coincide, it
// returns with the items as they were.
void SpectraWidget::showMzDifference(float mz1, float intensity1, float mz2, float intensity2)
{
    if (mzUtils::ppmDist(mz1, mz2) < 0.1f)
        return;
    const int x1 = int(toX(mz1)), y1 = int(toY(intensity1));
    const int x2 = int(toX(mz2)), y2 = int(toY(intensity2));
    _pointerLine->setLine(x1, y1, x2, y2);

    const float diff = mz1 - float(_focusCoord.x());
    const float sum = intensity1 + float(_focusCoord.y());
    // The peak's share of the sum of both intensities: a peak of 100 against a focus of 300 reads
    // 25.00%. A sum of zero gives 0 rather than a division by zero.
    const float ratio = sum == 0 ? 0 : intensity1 / sum;
    if (std::fabs(diff) > 0.1f) {
        const int x3 = int(toX(float(_focusCoord.x()))), y3 = int(toY(float(_focusCoord.y())));
        _focusDiffLine->setLine(x1, y1, x3, y3);
        _ratioLabel->setPos(x1 + 0.5 * (x3 - x1), y1 + 0.5 * (y3 - y1));
        _ratioLabel->setPlainText(fixed(ratio * 100, 2) + QLatin1Char('%'));
        _focusDiffLine->show();
        _ratioLabel->show();
    } else {
        _focusDiffLine->hide();
        _ratioLabel->hide();
    }
    // The sign is written separately from the absolute difference, so positive shifts show a plus:
    // a peak at 201.0034 with the focus at 200 reads 201.0034 [+1.0034].
    const QString sign = diff > 0 ? QStringLiteral("+") : diff < 0 ? QStringLiteral("-") : QString();
    _mzLabel->setHtml(tr("%1 [%2%3]").arg(fixed(mz1, 4), sign, fixed(std::fabs(diff), 4)));
    _mzLabel->setPos(x2 + 1, y2 - 30);
    _mzLabel->show();
    _pointerLine->show();
}

// ---------------------------------------------------------------- links

std::vector<mzLink> SpectraWidget::findLinks(float centerMz, Scan* scan, float ppm, int ionizationMode)
{
    std::vector<mzLink> links;
    if (!scan)
        return links;
    // The finite check comes first, so a candidate that overflowed or became NaN never reaches the
    // scan lookup.
    auto present = [&](float m) { return std::isfinite(m) && scan->hasMz(m, ppm); };
    auto add = [&](float m, const QString& note) { links.emplace_back(centerMz, m, note.toStdString()); };

    for (int i = 1; i < 20; ++i) {
        // Isotope spacing shrinks with charge: for m/z 200 the first step is 201.0034 at charge 1,
        // 200.5017 at charge 2 and about 200.3345 at charge 3.
        const float d = 1.0034f * float(i);
        if (present(centerMz + d))
            add(centerMz + d, tr("C13-[%1]").arg(i));
        // Even steps at charge 2 fall on whole charge 1 positions (step 2 of 2 equals step 1), so
        // only odd ones are tried; multiples of 3 are left out at charge 3 for the same reason.
        if (i % 2 == 1 && present(centerMz + 0.5f * d))
            add(centerMz + 0.5f * d, tr("C13-[%1] z=2").arg(i));
        if (i % 3 != 0 && present(centerMz + d / 3))
            add(centerMz + d / 3, tr("C13-[%1] z=3").arg(i));
    }

    for (const Adduct* fragment : DB.fragmentsDB) {
        if (!fragment)
            continue;
        // Neutral fragments are tried in both modes, charged ones only when their sign fits.
        const bool taken = fragment->charge == 0 || (fragment->charge > 0 && ionizationMode >= 0) ||
                           (fragment->charge < 0 && ionizationMode < 0);
        if (!taken)
            continue;
        const QString note = tr("%1 Fragment").arg(QString::fromStdString(fragment->name));
        // Both directions are tried, as centerMz may be either the lighter or the heavier partner.
        if (present(centerMz + fragment->mass))
            add(centerMz + fragment->mass, note);
        if (present(centerMz - fragment->mass))
            add(centerMz - fragment->mass, note);
    }

    // Records with no molecule or no charge give no m/z: they are skipped
    std::vector<const Adduct*> adducts;
    for (const Adduct* adduct : DB.adductsDB)
        if (adduct && !adduct->isDegenerate() && adductFitsMode(*adduct, ionizationMode))
            adducts.push_back(adduct);

    for (const Adduct* adduct : adducts) {
        // Reads centerMz as this adduct, solves for the molecule's mass and adds the hydrogen term
        // for the mode. With mode 1 and a record of mass 22.9892, charge 1 and nmol 1, 203.0526
        // gives 180.0634 and then 181.0712.
        const float m = kProtonMass * float(ionizationMode) +
                        (std::fabs(adduct->charge) * centerMz - adduct->mass) / float(adduct->nmol);
        // Without the 0.1 limit, a record that maps centerMz onto itself would link the peak to
        // itself.
        if (std::fabs(m - centerMz) > 0.1f && present(m)) {
            std::cerr << adduct->name << " " << adduct->charge << " " << m << std::endl;
            add(m, tr("Possible Parent %1").arg(QString::fromStdString(adduct->name)));
        }
    }
    for (const Adduct* adduct : adducts) {
        // The reverse calculation: centerMz is taken as the parent ion and the m/z of its adduct
        // is sought, so 181.0712 leads back to 203.0526 with the same record.
        const float m = ((centerMz - kProtonMass * float(ionizationMode)) * float(adduct->nmol) + adduct->mass) /
                        std::fabs(adduct->charge);
        if (std::fabs(m - centerMz) > 0.1f && present(m))
            add(m, tr("Adduct %1").arg(QString::fromStdString(adduct->name)));
    }
    return links;
}

// ---------------------------------------------------------------- input

void SpectraWidget::timerEvent(QTimerEvent*) {}

void SpectraWidget::mousePressEvent(QMouseEvent* event)
{
    QGraphicsView::mousePressEvent(event);
    _mouseStartPos = event->position();
}

// Decides what a drag meant from its horizontal distance relative to the view's width. More than
// 1% to the right zooms to the dragged span, more than 1% to the left widens the window, and
// anything shorter counts as a click on the peak last hovered over.
void SpectraWidget::mouseReleaseEvent(QMouseEvent* event)
{
    QGraphicsView::mouseReleaseEvent(event);
    _mouseEndPos = event->position();
    const float f = float(int(_mouseEndPos.x() - _mouseStartPos.x())) / float(width() + 1);
    if (f > 0.01f) {
        const float W = float(scene()->sceneRect().width());
        const float x1 = float(std::min(_mouseStartPos.x(), _mouseEndPos.x()));
        const float x2 = float(std::max(_mouseStartPos.x(), _mouseEndPos.x()));
        const float oldMin = _minX, range = _maxX - _minX;
        // Pixels convert directly because the scene matches the viewport. Dragging from 250 to 500
        // on a width of 1000 turns 100 to 200 into 125 to 150. The old minimum is saved because
        // _minX changes before _maxX is computed from it.
        _minX = oldMin + x1 / W * range;
        _maxX = oldMin + x2 / W * range;
    } else if (f < -0.01f) {
        if (_currentScan && !_currentScan->mz.empty()) {
            _minX = std::max(_minX * 0.9f, _currentScan->mz.front());
            _maxX = std::min(_maxX * 1.1f, _currentScan->mz.back());
        }
    } else if (_nearestCoord.x() > 0) {
        setMzFocus(float(_nearestCoord.x()));
    }
    findBounds(false, true);
    showSpectra();
}

void SpectraWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    QGraphicsView::mouseDoubleClickEvent(event);
    // The peak last hovered over becomes the focus; the redraw colours it red, and later
    // differences and zooms refer to it.
    _focusCoord = _nearestCoord;
    showSpectra();
}

void SpectraWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!_currentScan)
        return;
    QGraphicsView::mouseMoveEvent(event);
    const QPointF pos = event->position();
    const float x = float(pos.x()), y = float(pos.y());
    // Within 5 pixels of the edge the readout is hidden, so it does not linger as the pointer
    // leaves the view.
    if (x < 5 || x > float(width() - 5) || y < 5 || y > float(height() - 5)) {
        hideDifference();
        return;
    }
    const int i = findNearestCentroid(pos);
    if (i < 0) {
        hideDifference();
        return;
    }
    const float mz = _currentScan->mz[std::size_t(i)];
    const float intensity = _currentScan->intensity[std::size_t(i)];
    // Remembered for the click and double click handlers, which use this peak instead of searching
    // again.
    _nearestCoord = QPointF(mz, intensity);
    showMzDifference(mz, intensity, mzAt(x), intensityAt(y));
    if (mainwindow)
        emit mainwindow->massHovered(mz);
}

// The base class is not called, so the wheel zooms and does not scroll the view.
void SpectraWidget::wheelEvent(QWheelEvent* event)
{
    if (event->angleDelta().y() > 0)
        zoomOut();
    else
        zoomIn();
    showSpectra();
}

void SpectraWidget::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
        zoomIn();
        break;
    case Qt::Key_Minus:
        zoomOut();
        break;
    case Qt::Key_0:
        resetZoom();
        break;
    case Qt::Key_Left:
        showLastScan();
        break;
    case Qt::Key_Right:
        showNextScan();
        break;
    default:
        break;
    }
    // Unhandled keys are accepted too, so they do not travel on to the parent widgets.
    event->accept();
}

void SpectraWidget::enterEvent(QEnterEvent* event)
{
    QGraphicsView::enterEvent(event);
    // Makes the zoom and arrow keys work on hover, without a click for focus. The grab takes the
    // keys from all other widgets, so leaveEvent() must give it back.
    grabKeyboard();
}

void SpectraWidget::leaveEvent(QEvent* event)
{
    QGraphicsView::leaveEvent(event);
    releaseKeyboard();
}

void SpectraWidget::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    // Positions are computed in pixels for one viewport size, so a new size needs a full rebuild.
    // This also runs before a scan is loaded, which showSpectra() allows for.
    showSpectra();
}

void SpectraWidget::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu takes the keys the view grabbed while the pointer was over it
    releaseKeyboard();
    QMenu menu;
    menu.setObjectName(QStringLiteral("SpectraWidgetMenu"));
    connect(menu.addAction(tr("Reset Zoom")), &QAction::triggered, this, &SpectraWidget::resetZoom);
    connect(menu.addAction(tr("Go To Scan")), &QAction::triggered, this, &SpectraWidget::gotoScan);
    connect(menu.addAction(tr("Copy Spectra to Clipboard")), &QAction::triggered, this,
            &SpectraWidget::spectraToClipboard);
    // Blocks until the menu closes, so the menu can live on the stack. The keyboard is not grabbed
    // again here; that waits for the next enterEvent().
    menu.exec(event->globalPos());
}
