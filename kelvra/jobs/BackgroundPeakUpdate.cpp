#include "BackgroundPeakUpdate.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <functional>
#include <sstream>
#include <cmath>
#include <limits>

#include "Aligner.h"
#include "BatchRun.h"
#include "ClassifierNeuralNet.h"
#include "Compound.h"
#include "Database.h"
#include "EIC.h"
#include "EicIndex.h"
#include "WindowHub.h"
#include "MassSlices.h"
#include "MzGrid.h"
#include "SliceProcessor.h"
#include "WorkbenchSettings.h"
#include "mzMassCalculator.h"
#include "mzSample.h"
#include "mzSlice.h"

namespace {

// A slice run keeps going after this many slices in a row added no group
// only when it does not test for convergence
constexpr int kConvergenceRun = 1000;
// Kept groups handed to the GUI thread per batch, and the longest wait for
// the GUI to take a batch
constexpr std::size_t kHandOverBatch = 200;
constexpr int kHandOverWaitMsec = 100;


// A copy of the classifier for one job: its model goes through a temporary
// file, so that the GUI may train or reload its own while the job scores.
std::unique_ptr<Classifier> cloneClassifier(const Classifier* source)
{
    if (!source || !source->hasModel())
        return nullptr;
    QTemporaryDir dir;
    if (!dir.isValid())
        return nullptr;
    const std::string path = QFile::encodeName(dir.filePath(QStringLiteral("job.model"))).toStdString();
    if (!source->saveModel(path))
        return nullptr;
    auto copy = std::make_unique<ClassifierNeuralNet>();
    if (!copy->loadModel(path))
        return nullptr;
    return copy;
}

// A BatchRun over samples the worker does not own: they are handed back
// before the run is destroyed.
struct BorrowedRun {
    BatchRun run;
    ~BorrowedRun()
    {
        run.samples.clear();
        run.compounds.clear();
    }
};

// The workers that exist; made and deleted on the GUI thread only
std::vector<BackgroundPeakUpdate*>& workerRegistry()
{
    static std::vector<BackgroundPeakUpdate*> workers;
    return workers;
}

}  // namespace

// What a job reads of the main window, copied on the GUI thread by start()
struct BackgroundPeakUpdate::Snapshot {
    bool fromWindow = false;
    std::unique_ptr<Classifier> classifier;
    int windowIonizationMode = 0;
    int firstScanPolarity = 0;
    bool haveSettings = false;
    float amuQ1 = 0;
    float amuQ3 = 0;
    float settingsGroupingWindow = 0;
    float settingsSmoothingWindow = 0;
    int quantType = 0;
    std::vector<Compound*> knowns;
    std::vector<mzSlice> srmSlices;
    // The job "pullIsotopes": the group as it was at start() and its settings
    PeakGroup* isotopeSource = nullptr;
    std::unique_ptr<PeakGroup> isotopeGroup;
    IsotopeSettings isotopeSettings;
    bool haveIsotopeSettings = false;
};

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

BackgroundPeakUpdate::BackgroundPeakUpdate(QWidget*) : QThread(nullptr)
{
    qRegisterMetaType<SharedPeakGroup>("SharedPeakGroup");
    pool_.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    // finished() comes from the job thread; this object lives on the GUI
    // thread, so the links are applied there, before other receivers run.
    connect(this, &QThread::finished, this, &BackgroundPeakUpdate::applyCompoundLinks);
    workerRegistry().push_back(this);
}

BackgroundPeakUpdate::~BackgroundPeakUpdate()
{
    stopped = true;
    wait();
    pool_.waitForDone();
    auto& workers = workerRegistry();
    workers.erase(std::remove(workers.begin(), workers.end(), this), workers.end());
}

std::vector<BackgroundPeakUpdate*> BackgroundPeakUpdate::liveWorkers()
{
    return workerRegistry();
}

void BackgroundPeakUpdate::stopAll()
{
    const std::vector<BackgroundPeakUpdate*> workers = workerRegistry();
    for (BackgroundPeakUpdate* worker : workers)
        worker->stopped = true;
    for (BackgroundPeakUpdate* worker : workers) {
        worker->wait();
        worker->pool_.waitForDone();
    }
}

void BackgroundPeakUpdate::setRunFunction(QString functionName)
{
    runFunction_ = functionName;
}

void BackgroundPeakUpdate::setSamples(std::vector<mzSample*> samples)
{
    samples_ = std::move(samples);
    if (!samples_.empty() && samples_.front() && samples_.front()->scans.size() > 1)
        avgScanTime_ = samples_.front()->getAverageFullScanTime();
}

void BackgroundPeakUpdate::takeSnapshot()
{
    auto snap = std::make_unique<Snapshot>();
    if (mainwindow) {
        snap->fromWindow = true;
        if (samples_.empty())
            setSamples(mainwindow->samples);
        snap->classifier = cloneClassifier(mainwindow->clsf.get());
        snap->windowIonizationMode = mainwindow->getIonizationMode();
        if (mainwindow->settings) {
            const QSettings& s = *mainwindow->settings;
            snap->haveSettings = true;
            snap->amuQ1 = float(orbel::settingDouble(s, QStringLiteral("amuQ1")));
            snap->amuQ3 = float(orbel::settingDouble(s, QStringLiteral("amuQ3")));
            snap->settingsGroupingWindow = float(orbel::settingDouble(s, QStringLiteral("grouping_maxRtWindow")));
            snap->settingsSmoothingWindow = float(orbel::settingDouble(s, QStringLiteral("eic_smoothingWindow")));
        }
        snap->quantType = mainwindow->getUserQuantType();
        if ((runFunction_ == QLatin1String("pullIsotopes") || pullIsotopesFlag) && mainwindow->settings) {
            // Read as stored: an absent key is 0 or false
            const QSettings& s = *mainwindow->settings;
            IsotopeSettings& is = snap->isotopeSettings;
            is.maxIsotopeScanDiff = orbel::settingDouble(s, QStringLiteral("maxIsotopeScanDiff"));
            is.minIsotopicCorrelation = orbel::settingDouble(s, QStringLiteral("minIsotopicCorrelation"));
            is.maxNaturalAbundanceErr = float(orbel::settingDouble(s, QStringLiteral("maxNaturalAbundanceErr")));
            is.C13Labeled = orbel::settingInt(s, QStringLiteral("C13Labeled")) != 0;
            is.N15Labeled = orbel::settingInt(s, QStringLiteral("N15Labeled")) != 0;
            is.S34Labeled = orbel::settingInt(s, QStringLiteral("S34Labeled")) != 0;
            is.D2Labeled = orbel::settingInt(s, QStringLiteral("D2Labeled")) != 0;
            snap->haveIsotopeSettings = true;
        }
        if (runFunction_ == QLatin1String("computeKnowsPeaks"))
            snap->knowns = DB.getKnowns();
        if (runFunction_ == QLatin1String("findPeaksQQQ")) {
            for (mzSlice* slice : mainwindow->getSrmSlices()) {
                if (slice)
                    snap->srmSlices.push_back(*slice);
                delete slice;
            }
        }
    }
    if (runFunction_ == QLatin1String("pullIsotopes") && group) {
        // The job works on this copy: the GUI keeps the group to itself
        snap->isotopeSource = group;
        snap->isotopeGroup = std::make_unique<PeakGroup>(*group);
    }
    // The samples that take part, as the GUI sees them now
    std::vector<mzSample*> selected;
    for (mzSample* sample : samples_)
        if (sample && sample->isSelected)
            selected.push_back(sample);
    samples_ = std::move(selected);
    if (!samples_.empty() && !samples_.front()->scans.empty() && samples_.front()->scans.front())
        snap->firstScanPolarity = samples_.front()->scans.front()->polarity;
    snapshot_ = std::move(snap);
}

void BackgroundPeakUpdate::start(QThread::Priority priority)
{
    if (isRunning())
        return;
    // Cleared here, before the thread exists: a stop asked for right after
    // start() must not be undone by the job's own first step
    stopped = false;
    takeSnapshot();
    QThread::start(priority);
}

std::vector<EIC*> BackgroundPeakUpdate::pullEICs(const mzSlice* slice, std::vector<mzSample*>& samples,
                                                 int findPeaksFlag, int smoothingWindow, float amuQ1, float amuQ3)
{
    return pullEICs(slice, samples, findPeaksFlag, smoothingWindow, amuQ1, amuQ3, nullptr);
}

std::vector<EIC*> BackgroundPeakUpdate::pullEICs(const mzSlice* slice, std::vector<mzSample*>& samples,
                                                 int findPeaksFlag, int smoothingWindow, float amuQ1, float amuQ3,
                                                 QThreadPool* pool)
{
    QList<mzSample*> selected;
    for (mzSample* sample : samples)
        if (sample && sample->isSelected)
            selected.append(sample);
    std::vector<EIC*> eics;
    if (selected.isEmpty() || !slice)
        return eics;
    const EicLoader loader{slice, findPeaksFlag, smoothingWindow, amuQ1, amuQ3};
    const QList<EIC*> results = QtConcurrent::blockingMapped<QList<EIC*>>(
        pool ? pool : QThreadPool::globalInstance(), selected, loader);
    for (EIC* eic : results) {
        if (eic && eic->size() > 0)
            eics.push_back(eic);
        else
            delete eic;
    }
    return eics;
}

bool BackgroundPeakUpdate::convertRawFile(const QString& inputFile, const QString& outputFile, const QString& program,
                                          int timeoutMsec)
{
    if (QFileInfo::exists(outputFile))
        return true;
    QProcess process;
    const QStringList arguments{QStringLiteral("--centroid"), QStringLiteral("--mzXML"), inputFile, outputFile};
    qDebug() << program << arguments;
    process.start(program, arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(30000)) {
        qWarning() << "convertRawFile: cannot start" << program << process.errorString();
        process.kill();
        return false;
    }
    if (!process.waitForFinished(timeoutMsec)) {
        qWarning() << "convertRawFile:" << program << "did not end within" << timeoutMsec << "ms";
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << "convertRawFile:" << program << "failed with status" << process.exitCode();
        return false;
    }
    return QFileInfo::exists(outputFile);
}

QString BackgroundPeakUpdate::reportPath(const QString& setName) const
{
    return QDir(outputdir).filePath(setName + QStringLiteral(".csv"));
}

void BackgroundPeakUpdate::progress(const QString& text, int step, int total)
{
    if (snapshot_ && snapshot_->fromWindow)
        emit updateProgressBar(text, step, total);
}

void BackgroundPeakUpdate::run()
{
    if (!mainwindow || !snapshot_ || !snapshot_->fromWindow) {
        if (mainwindow && !snapshot_)
            qWarning() << "BackgroundPeakUpdate: started without a snapshot; no job";
        return;
    }
    const Snapshot& snap = *snapshot_;
    ionizationMode = snap.firstScanPolarity > 0 ? +1 : -1;
    if (snap.windowIonizationMode != 0)
        ionizationMode = snap.windowIonizationMode;

    if (snap.haveIsotopeSettings)
        isotopeSettings = snap.isotopeSettings;
    reportFailure_.clear();
    const QString& job = runFunction_;
    if (job == QLatin1String("findPeaksQQQ")) {
        processSlices(snap.srmSlices, "QQQ Peaks", false);
    } else if (job == QLatin1String("processSlices")) {
        std::vector<mzSlice> work;
        for (const mzSlice* slice : slices)
            if (slice)
                work.push_back(*slice);
        processSlices(std::move(work), "sliceset", false);
    } else if (job == QLatin1String("processMassSlices")) {
        processMassSlices();
    } else if (job == QLatin1String("computeKnowsPeaks")) {
        minGoodPeakCount = 1;
        minSignalBlankRatio = 2;
        minSignalBaseLineRatio = 2;
        minNoNoiseObs = 2;
        minGroupIntensity = 0;
        matchRtFlag = false;
        checkConvergence = false;
        showProgressFlag = true;
        if (snap.haveSettings) {
            grouping_maxRtWindow = snap.settingsGroupingWindow;
            eic_smoothingWindow = snap.settingsSmoothingWindow;
        }
        processCompounds(snap.knowns, "knowns");
    } else if (job == QLatin1String("computePeaks")) {
        const std::vector<Compound*> list = compounds;
        processCompounds(list, "compounds");
    } else if (job == QLatin1String("pullIsotopes")) {
        if (snapshot_->isotopeGroup) {
            if (snap.haveIsotopeSettings)
                isotopeSettings = snap.isotopeSettings;
            pullIsotopes(snapshot_->isotopeGroup.get());
            emit isotopesPulled(snap.isotopeSource, SharedPeakGroup(std::move(snapshot_->isotopeGroup)));
        }
    } else {
        qDebug() << "Unknown Function " << job;
    }
}

void BackgroundPeakUpdate::processMassSlices()
{
    showProgressFlag = true;
    checkConvergence = true;
    QElapsedTimer timer;
    timer.start();
    if (!samples_.empty())
        avgScanTime_ = samples_.front()->getAverageFullScanTime();
    progress(QStringLiteral("Computing Mass Slices"), 2, 10);

    std::vector<mzSlice> work;
    {
        MassSlices massSlices;
        massSlices.samples = samples_;
        massSlices.threads = unsigned(std::max(1, pool_.maxThreadCount()));
        massSlices.algorithmB(ppmMerge, minGroupIntensity, int(rtStepSize));
        if (massSlices.slices.empty())
            massSlices.algorithmA();
        for (mzSlice* slice : massSlices.takeSlices()) {
            if (slice)
                work.push_back(std::move(*slice));
            delete slice;
        }
    }
    // processSlices() orders the work list strongest first
    progress(QStringLiteral("Computing Mass Slices"), 0, 10);
    if (stopped) {
        progress(QStringLiteral("Done"), 1, 1);
        return;
    }
    if (work.empty()) {
        progress(QStringLiteral("Quting! No good mass slices found"), 1, 1);
        return;
    }
    processSlices(std::move(work), "allslices", true);
    qDebug() << QStringLiteral("processMassSlices() Done. ElepsTime=%1 msec").arg(timer.elapsed());
}

void BackgroundPeakUpdate::processCompounds(const std::vector<Compound*>& list, const std::string& setName)
{
    if (list.empty())
        return;
    limitGroupCount = std::numeric_limits<int>::max();
    MassCalculator calculator;
    std::vector<mzSlice> work;
    const float gridStep = mzGridStep(samples_);
    for (Compound* compound : list) {
        if (!compound)
            continue;
        double centre = compound->mass;
        if (!compound->formula.empty())
            centre = calculator.computeMass(compound->formula, ionizationMode);
        else if (!(compound->mass > 0))
            continue;
        mzSlice slice;
        slice.compound = compound;
        slice.srmId = compound->srmId;
        slice.mzmin = float(centre - centre * compoundPPMWindow / 1e6);
        slice.mzmax = float(centre + centre * compoundPPMWindow / 1e6);
        widenCompoundWindow(slice, centre, gridStep);
        slice.rtmin = 0;
        slice.rtmax = 1e9f;
        if (matchRtFlag && compound->expectedRt > 0) {
            slice.rtmin = compound->expectedRt - compoundRTWindow;
            slice.rtmax = compound->expectedRt + compoundRTWindow;
        }
        work.push_back(std::move(slice));
    }
    processSlices(std::move(work), setName, false);
}

void BackgroundPeakUpdate::processSlices(std::vector<mzSlice> work, const std::string& setName, bool massSlices)
{
    if (work.empty())
        return;
    QElapsedTimer timer;
    timer.start();
    allgroups.clear();
    unlinked_.clear();
    links_.clear();
    std::stable_sort(work.begin(), work.end(),
                     [](const mzSlice& a, const mzSlice& b) { return a.ionCount > b.ionCount; });
    qDebug() << "Proessing slices: setName=" << setName.c_str() << " slices=" << work.size();

    // The pass itself is trovix's: one run over the snapshot's samples
    BorrowedRun borrowed;
    BatchRun& run = borrowed.run;
    run.samples = samples_;
    run.classifier = snapshot_->classifier.get();
    BatchSettings& s = run.settings;
    s.ppmMerge = ppmMerge;
    s.minGroupIntensity = minGroupIntensity;
    s.eic_smoothingWindow = int(eic_smoothingWindow);
    s.grouping_maxRtWindow = grouping_maxRtWindow;
    s.minGoodGroupCount = minGoodPeakCount;
    s.minQuality = minQuality;
    s.minSignalBlankRatio = minSignalBlankRatio;
    // The group's count is whole: at least x means at least ceil(x)
    s.minNoNoiseObs = int(std::ceil(std::min(minNoNoiseObs, 1e9f)));
    s.minSignalBaseLineRatio = minSignalBaseLineRatio;
    s.matchRtFlag = matchRtFlag;
    s.ionizationMode = ionizationMode;
    s.checkConvergence = checkConvergence;
    s.rtStepSize = int(rtStepSize);
    const bool model = run.classifier && run.classifier->hasModel();
    // The MS1 points of the samples by m/z, as trovix's pass builds them
    run.threads = unsigned(std::max(1, pool_.maxThreadCount()));
    std::vector<std::unique_ptr<EicIndex>> indexes = sliceIndexes(run, work);

    // Slices are worked on ahead in a window on the worker's own pool and
    // taken strictly in order, so the result is that of one thread.
    const std::size_t n = work.size();
    const std::size_t window = std::size_t(std::max(8, 4 * pool_.maxThreadCount()));
    std::size_t lastSize = 0;
    int noGrowth = 0;
    bool leave = false;
    for (std::size_t begin = 0; begin < n && !leave; begin += window) {
        const std::size_t end = std::min(n, begin + window);
        QList<std::size_t> positions;
        for (std::size_t k = begin; k < end; ++k)
            positions.append(k);
        const std::function<std::vector<PeakGroup>(std::size_t)> one = [&](std::size_t k) {
            if (stopped)
                return std::vector<PeakGroup>();
            return sliceGroups(run, work[k], model, indexes);
        };
        QList<std::vector<PeakGroup>> results =
            QtConcurrent::blockingMapped<QList<std::vector<PeakGroup>>>(&pool_, positions, one);
        for (std::size_t k = begin; k < end; ++k) {
            const mzSlice& slice = work[k];
            if (slice.compound)
                unlinked_.push_back(slice.compound);
            if (checkConvergence) {
                if (run.allgroups.size() != lastSize) {
                    lastSize = run.allgroups.size();
                    noGrowth = 0;
                } else if (++noGrowth > kConvergenceRun) {
                    leave = true;
                    break;
                }
            }
            for (PeakGroup& g : results[qsizetype(k - begin)]) {
                const bool kept = addPeakGroup(run, slice.compound ? g : std::move(g));
                // A compound's groups are all kept: the best is chosen later
                if (!kept && slice.compound)
                    run.allgroups.push_back(std::move(g));
            }
            if (run.allgroups.size() > std::size_t(std::max(0, limitGroupCount)) || stopped) {
                leave = true;
                break;
            }
            if (showProgressFlag && k % 10 == 0)
                progress(QStringLiteral("Found %1 groups").arg(run.allgroups.size()), int(k + 1),
                         int(std::min<std::size_t>(n, std::size_t(std::max(0, limitGroupCount)))));
        }
    }

    indexes.clear();

    // Closing steps: they run on what was kept, after a stop too
    if (massSlices) {
        std::ostringstream quiet;
        run.log = &quiet;
        reduceGroups(run);
    }
    allgroups = std::move(run.allgroups);
    run.clearGroups();
    if (alignSamplesFlag && !allgroups.empty()) {
        progress(QStringLiteral("Aligning Samples"), 1, 100);
        std::vector<PeakGroup*> pointers;
        for (PeakGroup& g : allgroups)
            pointers.push_back(&g);
        Aligner aligner;
        aligner.maxIterations = alignMaxIterations;
        aligner.polynomialDegree = alignPolynomialDegree;
        aligner.threads = unsigned(std::max(1, pool_.maxThreadCount()));
        aligner.doAlignment(pointers);
    }
    if (showProgressFlag && pullIsotopesFlag)
        progress(QStringLiteral("Calculation Isotopes"), 1, 100);
    if (pullIsotopesFlag) {
        for (std::size_t b = 0; b < allgroups.size(); ++b) {
            PeakGroup& g = allgroups[b];
            if (g.type != 5)
                pullIsotopes(&g);
            if (showProgressFlag && b % 10 == 0)
                progress(QStringLiteral("Calculating Isotopes"), int(b), int(allgroups.size()));
        }
    }
    if (writeCSVFlag) {
        const QString path = reportPath(QString::fromStdString(setName));
        const GroupReportWriter& writer = groupReportWriter();
        QString error;
        if (!writer)
            error = QStringLiteral("no report writer");
        else if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            error = QStringLiteral("cannot make the folder");
        else if (!writer(path, samples_, allgroups, snapshot_->quantType, &error) && error.isEmpty())
            error = QStringLiteral("not written");
        if (!error.isEmpty()) {
            qWarning().noquote() << "BackgroundPeakUpdate: report" << path << "failed:" << error;
            reportFailure_ = tr("The report %1 was not written: %2").arg(path, error);
        }
    }

    std::size_t handed = 0;
    handOverCredits_.acquire(handOverCredits_.available());
    handOverCredits_.release(1);
    for (const PeakGroup& g : allgroups) {
        if (g.compound) {
            auto it = links_.find(g.compound);
            if (it == links_.end())
                links_.emplace(g.compound, g);
            else if (g.groupRank < it->second.groupRank)
                it->second = g;
        }
        if (keepFoundGroups) {
            emit newPeakGroup(std::make_shared<const PeakGroup>(g));
            if (++handed % kHandOverBatch == 0)
                paceHandOver();
        }
    }
    progress(reportFailure_.isEmpty() ? QStringLiteral("Done") : reportFailure_, 1, 1);
    qDebug() << "processSlices() Slices=" << n << " Groups=" << allgroups.size();
    qDebug() << "BackgroundPeakUpdate:processSlices() done. " << timer.elapsed() / 1000.0 << " sec.";
}

BackgroundPeakUpdate::GroupReportWriter& BackgroundPeakUpdate::groupReportWriter()
{
    static GroupReportWriter writer;
    return writer;
}

void BackgroundPeakUpdate::setGroupReportWriter(GroupReportWriter writer)
{
    groupReportWriter() = std::move(writer);
}

void BackgroundPeakUpdate::paceHandOver()
{
    // The groups reach the GUI thread as queued events, all of which it
    // would otherwise take in one pass of its event loop. One batch may be
    // in flight beyond the one the GUI is taking: a marker after each batch
    // gives the next one its turn, so the loop gets back to painting between
    // batches. A GUI thread that is not taking events (one that waits for
    // this thread) delays each batch by the bound only.
    QMetaObject::invokeMethod(
        this, [this] { handOverCredits_.release(1); }, Qt::QueuedConnection);
    for (int waited = 0; waited < kHandOverWaitMsec && !stopped; waited += 10)
        if (handOverCredits_.tryAcquire(1, 10))
            return;
}

void BackgroundPeakUpdate::applyCompoundLinks()
{
    for (Compound* compound : unlinked_) {
        if (compound->group.meanMz != 0) {
            compound->group.clear();
            compound->hasGroup = true;
        }
    }
    for (auto& [compound, best] : links_) {
        compound->group = best;
        compound->group.compound = compound;
    }
    unlinked_.clear();
    links_.clear();
}

void BackgroundPeakUpdate::pullIsotopes(PeakGroup* parent)
{
    if (!parent || !parent->compound || parent->compound->formula.empty() || samples_.empty())
        return;
    const float ppm = compoundPPMWindow;
    const IsotopeSettings& set = isotopeSettings;
    const double maxScanDiff = set.maxIsotopeScanDiff;
    const float avgScanTime = avgScanTime_;
    const std::vector<Isotope> isotopes = MassCalculator::computeIsotopes(parent->compound->formula, ionizationMode);
    const Classifier* classifier = snapshot_ ? snapshot_->classifier.get() : nullptr;

    std::map<std::string, PeakGroup> found;
    for (mzSample* sample : samples_) {
        if (stopped)
            break;
        if (!sample)
            continue;
        for (const Isotope& iso : isotopes) {
            if (stopped)
                break;
            const float isoMz = float(iso.mass);
            const float mzmin = isoMz - isoMz / 1e6f * ppm;
            const float mzmax = isoMz + isoMz / 1e6f * ppm;
            float rt = parent->medianRt();
            float rtmin = parent->minRt;
            float rtmax = parent->maxRt;
            float parentPeakIntensity = 0;
            float isotopePeakIntensity = 0;

            if (Peak* parentPeak = parent->getPeak(sample)) {
                rt = parentPeak->rt;
                rtmin = parentPeak->rtmin;
                rtmax = parentPeak->rtmax;
                parentPeakIntensity = parentPeak->peakIntensity;
                // Six scans around the apex, clipped to the scans the sample has
                const int last = int(sample->scans.size()) - 1;
                const int from = std::max(0, parentPeak->scan - 3);
                const int to = std::min(last, parentPeak->scan + 2);
                for (int i = from; i <= to; ++i) {
                    Scan* s = sample->scans[std::size_t(i)];
                    if (!s)
                        continue;
                    for (int pos : s->findMatchingMzs(mzmin, mzmax)) {
                        if (s->intensity[std::size_t(pos)] > isotopePeakIntensity) {
                            isotopePeakIntensity = s->intensity[std::size_t(pos)];
                            rt = s->rt;
                        }
                    }
                }
            }

            const bool natural = (iso.C13 > 0 && !set.C13Labeled) || (iso.N15 > 0 && !set.N15Labeled) ||
                                 (iso.S34 > 0 && !set.S34Labeled) || (iso.H2 > 0 && !set.D2Labeled);
            if (natural) {
                const double expected = iso.abundance;
                if (expected < 1e-8 || expected * parentPeakIntensity < 1)
                    continue;
                const double observed = isotopePeakIntensity / (parentPeakIntensity + isotopePeakIntensity);
                if (std::fabs(observed - expected) / expected * 100 > set.maxNaturalAbundanceErr)
                    continue;
            }

            if (maxScanDiff <= 0)
                continue;
            const float w = float(maxScanDiff) * avgScanTime;
            const float c = sample->correlation(isoMz, parent->meanMz, ppm, rtmin - w, rtmax + w);
            if (c < set.minIsotopicCorrelation)
                continue;

            std::unique_ptr<EIC> eic;
            for (int i = 0;; ++i) {
                eic.reset(sample->getEIC(mzmin, mzmax, rtmin - float(i) * avgScanTime,
                                         rtmax + float(i) * avgScanTime, 1));
                if (eic)
                    eic->getPeakPositions(int(eic_smoothingWindow));
                if ((eic && eic->peaks.size() >= 2) || !(i + 1 < maxScanDiff))
                    break;
            }
            if (!eic)
                continue;

            const Peak* nearest = nullptr;
            float best = std::numeric_limits<float>::max();
            for (const Peak& p : eic->peaks) {
                const float d = std::fabs(p.rt - rt);
                if (d <= w && d < best) {
                    best = d;
                    nearest = &p;
                }
            }
            if (!nearest)
                continue;
            auto it = found.find(iso.name);
            if (it == found.end()) {
                PeakGroup g;
                g.meanMz = isoMz;
                g.tagString = iso.name;
                g.expectedAbundance = float(iso.abundance);
                g.isotopeIndex = iso.C13;
                it = found.emplace(iso.name, std::move(g)).first;
            }
            Peak copy = *nearest;
            copy.eic = nullptr;  // the EIC is released below
            copy.groupNum = it->second.groupId;
            it->second.peaks.push_back(copy);
        }
    }

    parent->children.clear();
    for (auto& [name, g] : found) {
        g.tagString = name;
        g.groupId = parent->groupId;
        g.metaGroupId = parent->metaGroupId;
        g.compound = parent->compound;
        g.parent = parent;
        g.type = 5;
        g.groupStatistics();
        if (classifier && classifier->hasModel()) {
            classifier->classify(&g);
            g.groupStatistics();
        }
        parent->children.push_back(g);
        parent->children.back().parent = parent;
    }
}
