#include "BackgroundPeakUpdate.h"

#include <QtConcurrent/QtConcurrentMap>

#include "Compound.h"
#include "EIC.h"
#include "mzSample.h"
#include "mzSlice.h"

EIC* EicLoader::operator()(mzSample* sample) const
{
    if (!sample || !slice)
        return nullptr;
    EIC* eic = nullptr;
    const Compound* c = slice->compound;
    if (!slice->srmId.empty()) {
        eic = sample->getEIC(slice->srmId);
    } else if (c && c->precursorMz > 0 && c->productMz > 0) {
        eic = sample->getEIC(c->precursorMz, c->collisionEnergy, c->productMz, amuQ1, amuQ3);
    } else {
        eic = sample->getEIC(slice->mzmin, slice->mzmax, slice->rtmin, slice->rtmax, 1);
    }
    if (eic && findPeaksFlag == 1)
        eic->getPeakPositions(smoothingWindow);
    return eic;
}

BackgroundPeakUpdate::BackgroundPeakUpdate(QWidget*) : QThread(nullptr) {}

BackgroundPeakUpdate::~BackgroundPeakUpdate()
{
    stopped = true;
    wait();
}

void BackgroundPeakUpdate::setRunFunction(QString functionName)
{
    runFunction_ = functionName;
}

void BackgroundPeakUpdate::setSamples(std::vector<mzSample*> samples)
{
    samples_ = std::move(samples);
    if (!samples_.empty() && samples_.front() && samples_.front()->scans.size() > 1) {
        const mzSample* first = samples_.front();
        avgScanTime_ = (first->scans.back()->rt - first->scans.front()->rt) / float(first->scans.size() - 1);
    }
}

std::vector<EIC*> BackgroundPeakUpdate::pullEICs(const mzSlice* slice, std::vector<mzSample*>& samples,
                                                 int findPeaksFlag, int smoothingWindow, float amuQ1, float amuQ3)
{
    QList<mzSample*> selected;
    for (mzSample* sample : samples)
        if (sample && sample->isSelected)
            selected.append(sample);
    std::vector<EIC*> eics;
    if (selected.isEmpty() || !slice)
        return eics;
    const EicLoader loader{slice, findPeaksFlag, smoothingWindow, amuQ1, amuQ3};
    const QList<EIC*> results = QtConcurrent::blockingMapped<QList<EIC*>>(selected, loader);
    for (EIC* eic : results) {
        if (eic && eic->size() > 0)
            eics.push_back(eic);
        else
            delete eic;
    }
    return eics;
}

void BackgroundPeakUpdate::run()
{
    stopped = false;
}
