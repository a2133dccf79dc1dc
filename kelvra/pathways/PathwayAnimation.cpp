// The pathway map's measured amounts per sample, their animation across the
// samples, movie frames and the map's file exports.

#include "PathwayWidget.h"
#include "TinyPlot.h"

#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QPainter>
#include <QDir>
#include <QPdfWriter>
#include <QSlider>
#include <QTextStream>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "AnimationControl.h"
#include "Compound.h"
#include "Edge.h"
#include "WindowHub.h"
#include "MovieRecorder.h"
#include "Node.h"
#include "PeakGroup.h"
#include "QProg.h"
#include "mzSample.h"

namespace {

// Truncated toward zero; amounts beyond int's range keep the range's end
float wholeAmount(float value)
{
    // Infinities and NaN become 0 before the clamp, which would turn an infinity into a huge
    // amount and has no meaningful answer for NaN. For finite values, 3.9 gives 3 and -3.9 gives
    // -3.
    if (!std::isfinite(value))
        return 0;
    const double limit = double(std::numeric_limits<int>::max());
    return static_cast<float>(std::trunc(std::clamp(double(value), -limit, limit)));
}

// Adds over the shorter of the two lengths, and sum keeps its size: [1, 2, 3] plus [10, 20] gives
// [11, 22, 3].
void addInto(std::vector<float>& sum, const std::vector<float>& v)
{
    for (std::size_t j = 0; j < sum.size() && j < v.size(); ++j)
        sum[j] += v[j];
}

std::size_t columns(const std::vector<std::vector<float>>& m)
{
    // The first row speaks for the whole matrix, as setupAnimationMatrix gives its rows one common
    // length.
    return m.empty() ? 0 : m.front().size();
}

}  // namespace

void PathwayWidget::report(const QString& message) const
{
    if (mainwindow)
        mainwindow->setStatusText(message);
    else
        std::cerr << message.toStdString() << std::endl;
}

void PathwayWidget::updateConcentrations()
{
    checkCompoundExistance();
    updateCompoundConcentrations();
}

void PathwayWidget::updateCompoundConcentrations()
{
    if (!mainwindow || mainwindow->samples.empty())
        return;
    // The sorted list is kept as a member because a column of the animation matrices is matched to
    // samples by index, for instance when a step sets the title.
    samples = mainwindow->getVisibleSamples();
    // Stable, so samples with equal sampleOrder keep the order in which the main window lists
    // them.
    std::stable_sort(samples.begin(), samples.end(),
                     [](const mzSample* a, const mzSample* b) { return a->sampleOrder < b->sampleOrder; });
    const std::size_t n = samples.size();
    for (Node* node : std::as_const(nodes)) {
        if (node->nodeType != 2 || !node->data || n == 0)
            continue;
        const PeakGroup& group = static_cast<Compound*>(node->data)->group;
        if (group.meanMz == 0)
            continue;
        std::vector<float> parent(n, 0.0f), labeled(n, 0.0f), total(n, 0.0f), abundance(n, 0.0f);
        const std::vector<float> own = group.getOrderedIntensityVector(samples, PeakGroup::AreaTop);
        // The group's own intensities are the unlabelled part until a child tagged as the C12
        // parent replaces them below. The vector may be shorter than n; the rest stays 0.
        std::copy_n(own.begin(), std::min(n, own.size()), parent.begin());
        for (const PeakGroup& child : group.children) {
            const std::vector<float> v = child.getOrderedIntensityVector(samples, PeakGroup::AreaTop);
            // Sums over all children, whatever their type, as the base for the natural abundance
            // correction.
            addInto(total, v);
            if (child.tagString == "C12 PARENT") {
                std::fill(parent.begin(), parent.end(), 0.0f);
                std::copy_n(v.begin(), std::min(n, v.size()), parent.begin());
            } else if (child.type == 5 && !v.empty()) {
                addInto(labeled, v);
                for (float& a : abundance)
                    a += child.expectedAbundance;
            }
        }
        for (std::size_t j = 0; j < n; ++j) {
            // Takes off the labelled signal expected without labelling, never going below 0. A C12
            // parent of 100 and one type 5 child of 50 with expectedAbundance 0.1 give 50 - 150 *
            // 0.1 = 35 labelled. From here on total changes meaning, from the sum of the children
            // to parent plus corrected label, 135 in this case.
            labeled[j] = std::max(0.0f, labeled[j] - total[j] * abundance[j]);
            total[j] = parent[j] + labeled[j];
        }
        // An empty sample repeats the last one with an amount.
        for (std::size_t j = 1; j < n; ++j) {
            if (total[j] == 0 && total[j - 1] > 0) {
                total[j] = total[j - 1];
                parent[j] = parent[j - 1];
                labeled[j] = labeled[j - 1];
            }
        }
        node->concentrations = total;
        node->labeledConcentrations = labeled;
        // The reference for the relative size mode; it is 0 when the first sample is empty, and
        // computeNodeSize then uses its smallest factor.
        node->initialConcentration = total[0];
    }
    // normalizeNodeSizes() builds the animation matrices anew
    normalizeNodeSizes(nodeSizeNormalization);
    showAnimationStep(0);
    myScene->update();
}

// Builds one row per visible metabolite node and one column per sample. Row i belongs to
// animationNodes[i], so the node list and both matrices have to be replaced together.
void PathwayWidget::setupAnimationMatrix()
{
    QList<Node*> shown;
    std::size_t m = 0;
    for (Node* node : getNodes(2)) {
        if (!node->isVisible())
            continue;
        shown << node;
        // The width comes from concentrations alone; this relies on updateCompoundConcentrations
        // giving both series of a node the same length.
        m = std::max(m, node->concentrations.size());
    }
    timerMaxSteps = static_cast<int>(m);
    const auto fill = [&](std::vector<std::vector<float>>& matrix, std::vector<float> Node::*series) {
        // Cells past the end of a shorter series keep -1, which tells them from a measured 0.
        matrix.assign(std::size_t(shown.size()), std::vector<float>(m, -1.0f));
        for (int i = 0; i < shown.size(); ++i) {
            const std::vector<float>& values = shown.at(i)->*series;
            for (std::size_t j = 0; j < values.size(); ++j)
                matrix[std::size_t(i)][j] = wholeAmount(values[j]);
        }
    };
    fill(animationMatrix, &Node::concentrations);
    fill(labeledAnimationMatrix, &Node::labeledConcentrations);
    // Has to follow both fills, since it replaces the amounts in the matrices with ratios of them.
    if (nodeSizeNormalization == PairwiseDifferenceSize)
        setupPairWiseComparisonMatrix();
    if (animationControl) {
        if (m < 2)
            animationControl->hide();
        else
            animationControl->slider->setRange(0, int(m) - 1);
    }
    animationNodes = shown;
}

// Replaces each row by the ratio of its first two samples, doubled so that equal amounts give 2,
// with the labelled share scaled alike. A row [100, 150, 80] with labels [20, 30, 8] becomes [3,
// 3, 3] with labels [0.6, 0.6, 0.3]. Fewer than two columns leave the amounts as they are.
void PathwayWidget::setupPairWiseComparisonMatrix()
{
    if (columns(animationMatrix) < 2 || columns(labeledAnimationMatrix) < 2)
        return;
    // Results go into copies because row refers to animationMatrix, whose amounts are still being
    // read while the ratios are written.
    std::vector<std::vector<float>> ratios = animationMatrix;
    std::vector<std::vector<float>> labeledRatios = labeledAnimationMatrix;
    for (std::size_t i = 0; i < animationMatrix.size(); ++i) {
        const std::vector<float>& row = animationMatrix[i];
        const float r = row[0] > 0 && row[1] > 0 ? 2 * row[1] / row[0] : 0.0f;
        for (std::size_t j = 0; j < row.size(); ++j) {
            ratios[i][j] = r;
            // No labelled share where the total is 0: the quotient has no value there.
            labeledRatios[i][j] = row[j] != 0 ? r * labeledAnimationMatrix[i][j] / row[j] : 0.0f;
        }
    }
    animationMatrix = std::move(ratios);
    labeledAnimationMatrix = std::move(labeledRatios);
    timerMaxSteps = static_cast<int>(columns(animationMatrix));
}

void PathwayWidget::normalizeNodeSizes(int x)
{
    // Stored before the matrices are rebuilt, because setupAnimationMatrix reads the mode to
    // decide whether ratios are needed.
    nodeSizeNormalization = static_cast<sizeNormalization>(std::clamp(x, 1, 4));
    setupAnimationMatrix();
    myScene->update();
}

// Rebuilds the matrices first, so nodes shown or hidden since the last run are taken into account,
// then puts the nodes at their first column.
void PathwayWidget::resetSimulation()
{
    setupAnimationMatrix();
    if (animationMatrix.empty() || columns(animationMatrix) == 0 || animationNodes.isEmpty())
        return;
    for (int i = 0; i < animationNodes.size(); ++i) {
        Node* node = animationNodes.at(i);
        node->setConcentration(animationMatrix[std::size_t(i)][0]);
        node->labeledConcentration = labeledAnimationMatrix[std::size_t(i)][0];
    }
}

// Maps a fraction of the whole run to a column and a position between it and the next. With 4
// columns, 0.6 gives 2.4, thus k = 2 and t = 0.4: a node going from 100 to 200 there is shown at
// 140.
void PathwayWidget::showAnimationStep(float fraction)
{
    const float f = std::clamp(fraction, 0.0f, 1.0f);
    if (animationGauge)
        animationGauge->setValue(f);
    if (tinyPlot) {
        tinyPlot->currentX = f;
        tinyPlot->update();
    }
    const int n = timerMaxSteps;
    if (n == 0)
        return;
    const int k = std::max(0, static_cast<int>(f * n));
    if (k > n)
        return;
    const float t = f * n - k;
    const std::size_t cols = std::min(columns(animationMatrix), columns(labeledAnimationMatrix));
    // At a fraction of 1, k equals the number of columns and the step ends here: gauge and plot
    // have moved, the nodes keep their last amounts and no movie frame is saved.
    if (std::size_t(k) >= cols)
        return;
    if (std::size_t(k) < samples.size() && samples[std::size_t(k)])
        setTitle(QString::fromStdString(samples[std::size_t(k)]->sampleName).toHtmlEscaped());
    for (int i = 0; i < animationNodes.size() && std::size_t(i) < animationMatrix.size(); ++i) {
        Node* node = animationNodes.at(i);
        if (!node)
            continue;
        const std::vector<float>& m = animationMatrix[std::size_t(i)];
        const std::vector<float>& l = labeledAnimationMatrix[std::size_t(i)];
        if (std::size_t(k) + 1 < cols) {
            node->setConcentration(m[k] + (m[k + 1] - m[k]) * t);
            node->labeledConcentration = l[k] + (l[k + 1] - l[k]) * t;
        } else {
            // The last column has no successor to blend with, so its amount is held.
            node->setConcentration(m[k]);
            node->labeledConcentration = l[k];
        }
    }
    myScene->update();
    if (encodeVideo)
        saveVideoFrame(f);
}

void PathwayWidget::showSample(int sample)
{
    const int n = timerMaxSteps;
    if (n <= 0 || samples.empty())
        return;
    const int i = std::clamp(sample, 0, n - 1);
    if (std::size_t(i) < samples.size() && samples[std::size_t(i)])
        setTitle(QString::fromStdString(samples[std::size_t(i)]->sampleName).toHtmlEscaped());
    // A single column has nowhere to go: it is shown as it is.
    showAnimationStep(n > 1 ? float(i) / float(n - 1) : 0.0f);
}

void PathwayWidget::startSimulation()
{
    // A nonzero timerId means a run is in progress, which makes a second call act as a stop.
    if (timerId != 0) {
        stopSimulation();
        return;
    }
    // Frames of an earlier recording go before the first tick, or they would end up in the new
    // movie.
    clearVideoFrames();
    resetSimulation();
    // The gauge is created once and reused; only its position is set anew at each start, as the
    // scene rectangle may have changed.
    if (!animationGauge) {
        animationGauge = new QProg(nullptr, myScene);
        animationGauge->setMinValue(0);
        animationGauge->setMaxValue(1);
        animationGauge->setZValue(100);
        animationGauge->setScale(0.5);
    }
    animationGauge->setPos(myScene->sceneRect().topLeft());
    animationGauge->show();
    timerId = startTimer(timerSpeed);
}

void PathwayWidget::stopSimulation()
{
    // The timer has to die before encodeMovie, which opens a dialog with its own event loop, where
    // ticks would otherwise keep coming.
    if (timerId != 0) {
        killTimer(timerId);
        timerId = 0;
    }
    if (animationGauge)
        animationGauge->hide();
    if (encodeVideo)
        encodeMovie();
    timerStep = 0;
}

void PathwayWidget::timerEvent(QTimerEvent* event)
{
    // Timers of the base class arrive here too and are passed on.
    if (event->timerId() != timerId) {
        GraphWidget::timerEvent(event);
        return;
    }
    if (showAtoms && !selectedAtoms.empty())
        showAtomTrasformations();
    const int n = timerMaxSteps;
    if (n == 0)
        return;
    if (timerStep > 1) {
        stopSimulation();
        return;
    }
    // Each column lasts 25 ticks: with 4 columns a tick adds 1 / 4 / 25 = 0.01. The test above
    // sees the step only on the following tick, so the run ends one tick after it has passed 1.
    timerStep = static_cast<float>(timerStep + (n > 0 ? 1.0 / n / 25 : 0.1));
    showAnimationStep(static_cast<float>(timerStep));
}

// Shows a node, its edges and its hidden neighbours, then repeats this from each neighbour. Since
// only hidden nodes are collected and they are shown before the recursion, loops in the graph come
// to an end; depth 10 is the last level handled.
void PathwayWidget::revealNeighbourhood(Node* n, int depth)
{
    if (!n || depth > 10)
        return;
    n->show();
    QList<Node*> reveal;
    const auto join = [&reveal](Node* other) {
        if (other && !other->isVisible() && !reveal.contains(other))
            reveal << other;
    };
    for (Edge* e : std::as_const(n->edges)) {
        Node* a = e->sourceNode();
        Node* b = e->destNode();
        if (!a || !b || a->id == b->id)
            continue;
        for (Node* end : {a, b}) {
            // A reaction end brings in all nodes around it, so that a reaction is not shown with
            // some of its participants missing.
            if (end->nodeType != 1)
                continue;
            for (Edge* around : std::as_const(end->edges)) {
                join(around->sourceNode());
                join(around->destNode());
            }
        }
        join(a);
        join(b);
        e->show();
    }
    for (Node* other : std::as_const(reveal)) {
        // Nodes with more than 20 edges are neither shown nor followed, which keeps a hub from
        // pulling in a large part of the map.
        if (other->edges.size() <= 20) {
            other->show();
            revealNeighbourhood(other, depth + 1);
        }
    }
    n->show();
}

// ---- movie frames and file actions

QImage PathwayWidget::renderFrame() const
{
    // The margin adds 100 to each dimension: a scene of 900 by 500 gives a frame of 1000 by 600.
    const QRectF area = myScene->sceneRect().adjusted(-50, -50, 50, 50);
    const int width = std::max(1, static_cast<int>(area.width()));
    const int height = std::max(1, static_cast<int>(area.height()));
    // Very large scenes are drawn at the largest frame the encoder is given.
    const double shrink = std::min(1.0, double(MovieRecorder::kMaxFrameSide) / std::max(width, height));
    QImage frame(std::max(1, int(width * shrink)), std::max(1, int(height * shrink)), QImage::Format_RGB32);
    // A new QImage has undefined pixels, and the scene need not cover them all.
    frame.fill(Qt::white);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    myScene->render(&painter, QRectF(frame.rect()), area, Qt::KeepAspectRatio);
    painter.end();
    return frame;
}

void PathwayWidget::saveVideoFrame(float fraction)
{
    // A failed frame is reported but does not stop the animation.
    if (!recorder_->saveFrame(renderFrame(), fraction))
        report(tr("Could not save a movie frame"));
}

void PathwayWidget::clearVideoFrames()
{
    if (encodeVideo)
        recorder_->clear();
}

void PathwayWidget::encodeMovie()
{
    if (recorder_->frames().isEmpty())
        return;
    const QString fallback = QDir(QDir::tempPath()).filePath(QStringLiteral("video.wmv"));
    QString file = QFileDialog::getSaveFileName(this, tr("Save Movie to a File"), fallback,
                                                tr("Movies (*.wmv *.avi *.mp4 *.mpeg *.mov)"));
    // Cancelling the dialog does not drop the recording: the movie goes to the temporary folder
    // instead.
    if (file.isEmpty())
        file = fallback;
    encodeMovie(file);
}

bool PathwayWidget::encodeMovie(const QString& movieFile)
{
    if (recorder_->frames().isEmpty())
        return false;
    qDebug().noquote() << "encodeMovie:" << MovieRecorder::encoderArguments(recorder_->folder(), movieFile).join(' ');
    const MovieRecorder::Result result = recorder_->encode(movieFile);
    if (!result.errorLog.isEmpty())
        qDebug().noquote() << "encoder:" << result.errorLog;
    report(result.message);
    // Recording is switched off only after success; after a failure it stays on for another
    // attempt.
    if (result.ok)
        encodeVideo = false;
    return result.ok;
}

void PathwayWidget::exportPDF()
{
    const QString file = QFileDialog::getSaveFileName(this, tr("Export File Name"), QString(),
                                                      tr("PDF Documents (*.pdf)"));
    if (!file.isEmpty() && !exportPDF(file))
        report(tr("Could not write %1").arg(file));
}

bool PathwayWidget::exportPDF(const QString& fileName)
{
    // Page format and resolution are set before the painter begins, because the first page is laid
    // out from them.
    QPdfWriter writer(fileName);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.setResolution(600);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    painter.setRenderHint(QPainter::Antialiasing);
    // The empty target stands for the whole page, and the source is the viewport, so the PDF holds
    // what is visible at the current zoom.
    render(&painter, QRectF(), viewport()->rect(), Qt::KeepAspectRatio);
    return painter.end();
}

void PathwayWidget::loadBackgroundImage()
{
    const QStringList files = QFileDialog::getOpenFileNames(this, tr("Select Pathway File To Load"),
                                                            QStringLiteral("."),
                                                            tr("Image Files(*.png *.gif *.jpg *.jpeg *.svg)"));
    // The dialog allows several files, but only the first is used; a cancelled dialog changes
    // nothing.
    if (!files.isEmpty() && !files.first().isEmpty())
        setBackgroundImage(files.first());
}

// Returns the number of lines: 0 for an empty file, -1 for one that cannot be opened.
int PathwayWidget::loadSpreadsheet(QString filename)
{
    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    QTextStream stream(&file);
    int lines = 0;
    QString line;
    while (stream.readLineInto(&line))
        ++lines;
    return lines;
}
