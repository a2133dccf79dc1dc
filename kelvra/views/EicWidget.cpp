#include "EicWidget.h"

#include <QDebug>
#include <QGraphicsScene>
#include <QPainterPath>
#include <QSettings>

#include <algorithm>

#include "BackgroundPeakUpdate.h"
#include "Compound.h"
#include "EIC.h"
#include "MainWindow.h"
#include "WorkbenchSettings.h"
#include "mzSample.h"

EicWidget::EicWidget(MainWindow* mw) : QGraphicsView(mw), mainwindow(mw)
{
    setObjectName(QStringLiteral("EicWidget"));
    auto* scene = new QGraphicsScene(this);
    scene->setSceneRect(0, 0, 700, 300);
    setScene(scene);
    setRenderHint(QPainter::Antialiasing);
    setMinimumSize(200, 150);
}

EicWidget::~EicWidget()
{
    cleanup();
}

void EicWidget::cleanup()
{
    _selectedGroup = nullptr;
    peakgroups.clear();
    for (EIC* eic : eics)
        delete eic;
    eics.clear();
}

void EicWidget::setMzSlice(float mz)
{
    const double ppm = mainwindow ? mainwindow->userPPM : 5.0;
    const float delta = float(mz * ppm / 1e6);
    mzSlice slice(mz - delta, mz + delta, _slice.rtmin, _slice.rtmax);
    slice.mz = mz;
    setMzSlice(slice);
}

void EicWidget::setMzSlice(mzSlice slice)
{
    qDebug() << "EicWidget::setmzSlice()";
    const bool sameWindow = slice.mzmin == _slice.mzmin && slice.mzmax == _slice.mzmax &&
                            slice.srmId == _slice.srmId && slice.compound == _slice.compound;
    _slice = slice;
    if (!sameWindow)
        recompute();
    replot(_selectedGroup);
}

void EicWidget::setPPM(double ppm)
{
    const float mz = _slice.mz;
    const float delta = float(mz * ppm / 1e6);
    mzSlice slice = _slice;
    slice.mzmin = mz - delta;
    slice.mzmax = mz + delta;
    setMzSlice(slice);
}

void EicWidget::setSrmId(std::string srmId)
{
    mzSlice slice = _slice;
    slice.srmId = std::move(srmId);
    setMzSlice(slice);
}

void EicWidget::setPeakGroup(PeakGroup* group)
{
    if (!group)
        return;
    mzSlice slice = _slice;
    const float delta = float(group->meanMz * (mainwindow ? mainwindow->userPPM : 5.0) / 1e6);
    slice.mzmin = group->meanMz - delta;
    slice.mzmax = group->meanMz + delta;
    slice.mz = group->meanMz;
    slice.srmId = group->srmId;
    slice.compound = group->compound;
    const bool changed = slice.mzmin != _slice.mzmin || slice.mzmax != _slice.mzmax ||
                         slice.srmId != _slice.srmId || slice.compound != _slice.compound;
    _slice = slice;
    if (changed)
        recompute();
    replot(group);
}

void EicWidget::setCompound(Compound* c)
{
    if (!c || !mainwindow)
        return;
    const std::vector<mzSample*> visible = mainwindow->getVisibleSamples();
    float rtmin = 0, rtmax = 0;
    for (const mzSample* sample : visible) {
        rtmin = (rtmin == 0) ? sample->minRt : std::min(rtmin, sample->minRt);
        rtmax = std::max(rtmax, sample->maxRt);
    }
    const float mz = c->adjustedMass(mainwindow->ionizationMode);
    const float delta = float(mz * mainwindow->userPPM / 1e6);
    mzSlice slice(mz - delta, mz + delta, rtmin, rtmax);
    slice.compound = c;
    setMzSlice(slice);
}

void EicWidget::setSelectedGroup(PeakGroup* group)
{
    _selectedGroup = group;
}

void EicWidget::recompute()
{
    cleanup();
    if (!mainwindow)
        return;
    QSettings* settings = mainwindow->settings;
    const int smoothing = settings ? orbel::settingInt(*settings, QStringLiteral("eic_smoothingWindow")) : 5;
    const float maxRt = settings ? float(orbel::settingDouble(*settings, QStringLiteral("grouping_maxRtWindow"))) : 0.5f;
    const float amuQ1 = settings ? float(orbel::settingDouble(*settings, QStringLiteral("amuQ1"))) : 0.25f;
    const float amuQ3 = settings ? float(orbel::settingDouble(*settings, QStringLiteral("amuQ3"))) : 0.3f;
    std::vector<mzSample*> visible = mainwindow->getVisibleSamples();
    eics = BackgroundPeakUpdate::pullEICs(&_slice, visible, 1, smoothing, amuQ1, amuQ3);
    peakgroups = EIC::groupPeaks(eics, smoothing, maxRt);
}

void EicWidget::replot()
{
    if (isVisible())
        replot(_selectedGroup);
}

void EicWidget::replot(PeakGroup* group)
{
    _selectedGroup = group;
    if (eics.empty() || (_slice.rtmin <= 0 && _slice.rtmax <= 0))
        return;
    scene()->clear();
    scene()->setSceneRect(0, 0, std::max(width(), 100) - 4, std::max(height(), 100) - 4);
    addEICLines();
    if (mainwindow)
        mainwindow->addToHistory(_slice);
}

void EicWidget::addEICLines()
{
    float maxIntensity = 0;
    for (const EIC* eic : eics)
        for (float v : eic->intensity)
            maxIntensity = std::max(maxIntensity, v);
    const float rtSpan = _slice.rtmax - _slice.rtmin;
    if (maxIntensity <= 0 || rtSpan <= 0)
        return;
    const QRectF area = scene()->sceneRect().adjusted(10, 10, -10, -10);
    for (const EIC* eic : eics) {
        QPainterPath path;
        bool first = true;
        for (std::size_t i = 0; i < eic->size(); ++i) {
            const qreal x = area.left() + (eic->rt[i] - _slice.rtmin) / rtSpan * area.width();
            const qreal y = area.bottom() - eic->intensity[i] / maxIntensity * area.height();
            if (first)
                path.moveTo(x, y);
            else
                path.lineTo(x, y);
            first = false;
        }
        QColor color = Qt::black;
        if (eic->sample)
            color = QColor::fromRgbF(eic->sample->color[0], eic->sample->color[1], eic->sample->color[2]);
        scene()->addPath(path, QPen(color, 1));
    }
}

void EicWidget::replotForced()
{
    recompute();
    replot();
}

void EicWidget::resetZoom()
{
    if (!eics.empty()) {
        _slice.rtmin = eics.front()->rtmin;
        _slice.rtmax = eics.front()->rtmax;
    } else if (mainwindow) {
        const std::vector<mzSample*> visible = mainwindow->getVisibleSamples();
        if (!visible.empty()) {
            _slice.rtmin = visible.front()->minRt;
            _slice.rtmax = visible.front()->maxRt;
        }
    }
    replot(nullptr);
}

void EicWidget::autoZoom(bool on)
{
    _autoZoom = on;
}

void EicWidget::showTicLine(bool on)
{
    _showTicLine = on;
}

void EicWidget::markGroupGood()
{
    if (mainwindow)
        mainwindow->markGroup(_selectedGroup, 'g');
}

void EicWidget::markGroupBad()
{
    if (mainwindow)
        mainwindow->markGroup(_selectedGroup, 'b');
}

void EicWidget::copyToClipboard()
{
    if (mainwindow)
        mainwindow->setClipboardToGroup(_selectedGroup);
}

void EicWidget::addTicLine() {}
