/*
 * Runs one peak-finding job on its own thread, chosen by the name given to setRunFunction().
 * start() copies what the job needs from the window on the GUI thread; run() then adjusts the
 * settings and either sends slices or compounds through runJobPass() or pulls the isotopes of one
 * group. Groups that a pass keeps are aligned, given isotopes and reported where the flags ask for
 * it, then sent out as copies in paced batches. The best group of each compound is only noted by
 * the job and is linked on the GUI thread after it ends. Stopping is a flag that the job polls.
 */
#include "BackgroundPeakUpdate.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <ostream>
#include <streambuf>
#include <thread>
#include <cmath>
#include <limits>

#include "Aligner.h"
#include "CsvReportWriter.h"
#include "ClassifierNeuralNet.h"
#include "Compound.h"
#include "Database.h"
#include "EIC.h"
#include "WindowHub.h"
#include "PassEngine.h"
#include "FileDispatch.h"
#include "WorkbenchSettings.h"
#include "mzMassCalculator.h"
#include "mzSample.h"
#include "mzSlice.h"

namespace {

// Kept groups handed to the GUI thread per batch, and the longest wait for
// the GUI to take a batch
constexpr std::size_t kHandOverBatch = 200;
constexpr int kHandOverWaitMsec = 100;


// A copy of the classifier for one job: its model goes through a temporary
// file, so that the GUI may train or reload its own while the job scores.
std::unique_ptr<Classifier> cloneClassifier(const Classifier* source)
{
    // Every failure here gives null rather than an error: the job still runs, and pullIsotopes()
    // then leaves its groups unclassified.
    if (!source || !source->hasModel())
        return nullptr;
    // The folder and the model file in it are deleted when this function returns, on the failure
    // paths too.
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

// Where the pass's progress lines go in the workbench: nowhere (the worker
// reports through its signals)
class NullBuffer : public std::streambuf {
protected:
    // Both overrides report success. Returning eof, or a count below n, would put the stream that
    // writes here into a failed state.
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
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
    // Set only when there was a main window at start(). Without it run() does no job and
    // progress() stays silent.
    bool fromWindow = false;
    std::unique_ptr<Classifier> classifier;
    // 0 means the window sets no mode; run() then goes by firstScanPolarity.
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
    // The job changes only this copy. isotopeSource is never followed by the job; it goes back
    // with the result to tell the receiver which group it belongs to.
    std::unique_ptr<PeakGroup> isotopeGroup;
    IsotopeSettings isotopeSettings;
    bool haveIsotopeSettings = false;
};

// The widget argument is not used and the thread gets no parent, so Qt's object tree does not
// delete a worker; whoever makes it must.
BackgroundPeakUpdate::BackgroundPeakUpdate(QWidget*) : QThread(nullptr)
{
    // Groups travel from the job thread to the GUI in queued signals, and Qt can queue only
    // argument types that are registered.
    qRegisterMetaType<SharedPeakGroup>("SharedPeakGroup");
    // hardware_concurrency() may return 0 when the count is unknown; the job then uses one thread.
    threads_ = std::max(1, int(std::thread::hardware_concurrency()));
    // The worker's own defaults, where they differ from trovix's
    settings.minGroupIntensity = 500;
    settings.eic_smoothingWindow = 10;
    settings.minNoNoiseObs = 1;
    settings.rtStepSize = 20;
    settings.minQuality = 0;
    settings.matchRtFlag = false;
    settings.checkConvergence = false;
    settings.compoundPPMWindow = 10;
    settings.compoundRTWindow = 2;
    settings.keepCompoundDuplicates = true;
    // finished() comes from the job thread; this object lives on the GUI
    // thread, so the links are applied there, before other receivers run.
    connect(this, &QThread::finished, this, &BackgroundPeakUpdate::applyCompoundLinks);
    workerRegistry().push_back(this);
}

// Destroying a QThread that still runs ends the program, so the job is told to stop and waited for
// first. This blocks the caller until the job next looks at the flag and winds up.
BackgroundPeakUpdate::~BackgroundPeakUpdate()
{
    stopped = true;
    wait();
    auto& workers = workerRegistry();
    workers.erase(std::remove(workers.begin(), workers.end(), this), workers.end());
}

// Returns a copy, so the caller can go through it while workers are made or deleted. The pointers
// in it are still only good until their worker is deleted.
std::vector<BackgroundPeakUpdate*> BackgroundPeakUpdate::liveWorkers()
{
    return workerRegistry();
}

void BackgroundPeakUpdate::stopAll()
{
    // All flags are raised before the first wait, so the workers wind up side by side. With a
    // single loop the later ones would go on computing while the earlier ones were waited for.
    const std::vector<BackgroundPeakUpdate*> workers = workerRegistry();
    for (BackgroundPeakUpdate* worker : workers)
        worker->stopped = true;
    for (BackgroundPeakUpdate* worker : workers)
        worker->wait();
}

void BackgroundPeakUpdate::setRunFunction(QString functionName)
{
    runFunction_ = functionName;
}

void BackgroundPeakUpdate::setSamples(std::vector<mzSample*> samples)
{
    samples_ = std::move(samples);
    // The average scan time turns scan counts into retention time in pullIsotopes(). It is
    // measured on the first sample and keeps its earlier value when that sample has fewer than two
    // scans.
    if (!samples_.empty() && samples_.front() && samples_.front()->scans.size() > 1)
        avgScanTime_ = samples_.front()->getAverageFullScanTime();
}

// Runs on the GUI thread before the job thread exists, so window, settings and samples can be read
// here without locks. Afterwards the job goes by the snapshot and the filtered samples_. The
// snapshot replaces the one of an earlier run.
void BackgroundPeakUpdate::takeSnapshot()
{
    auto snap = std::make_unique<Snapshot>();
    if (mainwindow) {
        snap->fromWindow = true;
        // Samples given through setSamples() take precedence; the window's whole list is only the
        // fallback.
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
            // The slices in this list belong to the caller: each is copied by value into the
            // snapshot and then deleted. A null entry is skipped, and deleting null does nothing.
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
    // A sample that the user deselects after this point still takes part in the running job. If
    // none is selected the list ends up empty, and the polarity below stays 0.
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
    // A second start is ignored while a job runs, since takeSnapshot() would replace the samples
    // and the snapshot under it. QThread::start() is not virtual, so a call through a QThread
    // pointer would bypass this method and its snapshot.
    if (isRunning())
        return;
    // Cleared here, before the thread exists: a stop asked for right after
    // start() must not be undone by the job's own first step
    stopped = false;
    takeSnapshot();
    QThread::start(priority);
}

// Runs an external converter and blocks until it ends or timeoutMsec has passed. An output file
// that is already there counts as converted and the program is not started.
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
        // kill() only asks for the end; this wait gives the process up to five seconds to go
        // before the QProcess is destroyed.
        process.waitForFinished(5000);
        return false;
    }
    // The exit code means something only after a normal exit, so a crash is tested first. Even a
    // code of 0 is not enough: the last line also wants the output file to exist.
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
    // A positive scan polarity gives +1; a negative one, or 0 for unknown, gives -1. A mode set in
    // the window wins over both: polarity 1 with window mode -1 runs as -1.
    settings.ionizationMode = snap.firstScanPolarity > 0 ? +1 : -1;
    if (snap.windowIonizationMode != 0)
        settings.ionizationMode = snap.windowIonizationMode;

    if (snap.haveIsotopeSettings)
        isotopeSettings = snap.isotopeSettings;
    reportFailure_.clear();
    const QString& job = runFunction_;
    if (job == QLatin1String("findPeaksQQQ")) {
        PassRequest request;
        request.kind = PassRequest::Slices;
        request.slices = snap.srmSlices;
        runJobPass(std::move(request), "QQQ Peaks");
    } else if (job == QLatin1String("processSlices")) {
        PassRequest request;
        request.kind = PassRequest::Slices;
        for (const mzSlice* slice : slices)
            if (slice)
                request.slices.push_back(*slice);
        runJobPass(std::move(request), "sliceset");
    } else if (job == QLatin1String("processMassSlices")) {
        processMassSlices();
    } else if (job == QLatin1String("computeKnowsPeaks")) {
        // These values overwrite the worker's own settings and stay there after the job, so a
        // later job on the same worker starts from them unless they are set again.
        settings.minGoodGroupCount = 1;
        settings.minSignalBlankRatio = 2;
        settings.minSignalBaseLineRatio = 2;
        settings.minNoNoiseObs = 2;
        settings.minGroupIntensity = 0;
        settings.matchRtFlag = false;
        settings.checkConvergence = false;
        showProgressFlag = true;
        if (snap.haveSettings) {
            settings.grouping_maxRtWindow = snap.settingsGroupingWindow;
            // The stored value is a float and loses its fraction here: 10.7 smooths with 10.
            settings.eic_smoothingWindow = int(snap.settingsSmoothingWindow);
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
            // The result is sent even when nothing was found or the job was stopped. Only
            // ownership moves into the shared pointer; the group keeps its address, so the parent
            // pointers of its children stay valid. The snapshot's pointer is null from here on.
            emit isotopesPulled(snap.isotopeSource, SharedPeakGroup(std::move(snapshot_->isotopeGroup)));
        }
    } else {
        qDebug() << "Unknown Function " << job;
    }
}

void BackgroundPeakUpdate::processMassSlices()
{
    showProgressFlag = true;
    settings.checkConvergence = true;
    QElapsedTimer timer;
    timer.start();
    if (!samples_.empty())
        avgScanTime_ = samples_.front()->getAverageFullScanTime();
    progress(QStringLiteral("Computing Mass Slices"), 2, 10);
    PassRequest request;
    request.kind = PassRequest::MassSlices;
    runJobPass(std::move(request), "allslices");
    qDebug() << QStringLiteral("processMassSlices() Done. ElepsTime=%1 msec").arg(timer.elapsed());
}

void BackgroundPeakUpdate::processCompounds(const std::vector<Compound*>& list, const std::string& setName)
{
    if (list.empty())
        return;
    // Lifts the limit on kept groups, so a long compound list is not cut short by it.
    settings.limitGroupCount = std::numeric_limits<int>::max();
    PassRequest request;
    request.kind = PassRequest::Compounds;
    // A compound without a formula needs a mass to have a window
    for (Compound* compound : list)
        if (compound && (!compound->formula.empty() || compound->mass > 0))
            request.compounds.push_back(compound);
    runJobPass(std::move(request), setName);
}

// The common path of all jobs but "pullIsotopes". It wires the callbacks, runs the pass, then
// treats the kept groups in a fixed order: merge, align, isotopes, report, hand over. Isotopes
// come before the last two because both the report and the copies sent out include the children.
void BackgroundPeakUpdate::runJobPass(PassRequest request, const std::string& setName)
{
    QElapsedTimer timer;
    timer.start();
    // Taken now because the request is moved into runPass() below and must not be read after that.
    const bool massSlices = request.kind == PassRequest::MassSlices;
    // The pass works on a copy: what it sets for itself (convergence, merging) stays with it
    PassSettings passSettings = settings;
    NullBuffer nothing;
    std::ostream quiet(&nothing);
    PassRun run(passSettings);
    // The pass walks the samples in an order of their own, so that the same
    // runs give the same groups in whatever order they were opened
    run.samples = passOrder(samples_);
    run.classifier = snapshot_->classifier.get();
    run.log = &quiet;
    run.threads = unsigned(std::max(1, threads_));

    PassCallbacks callbacks;
    std::size_t slices = 0;
    // Called with the number of slices before they are processed. With none it returns early:
    // allgroups and the links of the previous run are kept, slices stays 0, and the function ends
    // after the pass without a report or a hand-over.
    callbacks.workReady = [&](std::size_t n) {
        slices = n;
        if (massSlices)
            progress(n > 0 ? QStringLiteral("Computing Mass Slices") : QStringLiteral("Quting! No good mass slices found"),
                     n > 0 ? 0 : 1, n > 0 ? 10 : 1);
        if (n == 0)
            return;
        allgroups.clear();
        unlinked_.clear();
        links_.clear();
        qDebug() << "Proessing slices: setName=" << setName.c_str() << " slices=" << n;
    };
    const std::size_t limit = std::size_t(std::max(0, passSettings.limitGroupCount));
    callbacks.sliceDone = [&](const mzSlice& slice, std::size_t k, std::size_t n, std::size_t kept, bool last) {
        // Notes each compound that was searched for, whether or not a group was kept, so that
        // applyCompoundLinks() can drop its old group.
        if (slice.compound)
            unlinked_.push_back(slice.compound);
        // Reports every tenth slice to spare the GUI: k = 0, 10, 20 show as steps 1, 11, 21. The
        // total is the smaller of slices and group limit, so 5000 slices under a limit of 1000
        // show as out of 1000.
        if (!last && showProgressFlag && k % 10 == 0)
            progress(QStringLiteral("Found %1 groups").arg(kept), int(k + 1), int(std::min(n, limit)));
        return true;
    };
    callbacks.stopRequested = [this] { return stopped.load(); };
    runPass(run, std::move(request), callbacks);
    if (slices == 0)
        return;

    // Closing steps: they run on what was kept, after a stop too
    if (massSlices)
        reduceGroups(run);
    allgroups = std::move(run.allgroups);
    run.clearGroups();
    if (alignSamplesFlag && !allgroups.empty()) {
        progress(QStringLiteral("Aligning Samples"), 1, 100);
        std::vector<PeakGroup*> pointers;
        // The aligner works through pointers into allgroups, so the vector must not grow or shrink
        // until doAlignment() returns.
        for (PeakGroup& g : allgroups)
            pointers.push_back(&g);
        Aligner aligner;
        aligner.maxIterations = alignMaxIterations;
        aligner.polynomialDegree = alignPolynomialDegree;
        aligner.threads = unsigned(std::max(1, threads_));
        aligner.doAlignment(pointers);
    }
    if (showProgressFlag && pullIsotopesFlag)
        progress(QStringLiteral("Calculation Isotopes"), 1, 100);
    if (pullIsotopesFlag) {
        for (std::size_t b = 0; b < allgroups.size(); ++b) {
            PeakGroup& g = allgroups[b];
            // Type 5 is what pullIsotopes() gives the groups it makes; an isotope gets no isotopes
            // of its own.
            if (g.type != 5)
                pullIsotopes(&g);
            if (showProgressFlag && b % 10 == 0)
                progress(QStringLiteral("Calculating Isotopes"), int(b), int(allgroups.size()));
        }
    }
    if (writeCSVFlag)
        writeGroupReport(setName);

    std::size_t handed = 0;
    // Drops credits left by an earlier run and starts with exactly one. The batch ending at group
    // 200 therefore passes at once on that credit, while the one ending at group 400 waits until
    // the GUI has reached the marker posted after the first.
    handOverCredits_.acquire(handOverCredits_.available());
    handOverCredits_.release(1);
    for (const PeakGroup& g : allgroups) {
        // Keeps one group per compound, the one with the lowest groupRank; on a tie the first
        // stays. Ranks 0.4, 0.2, 0.2 leave the second group. This happens even when
        // keepFoundGroups is off and no group is sent.
        if (g.compound) {
            auto it = links_.find(g.compound);
            if (it == links_.end())
                links_.emplace(g.compound, g);
            else if (g.groupRank < it->second.groupRank)
                it->second = g;
        }
        if (keepFoundGroups) {
            // Each receiver gets a copy of its own, so it never reads allgroups while this thread
            // or a later run changes it.
            emit newPeakGroup(std::make_shared<const PeakGroup>(g));
            if (++handed % kHandOverBatch == 0)
                paceHandOver();
        }
    }
    progress(reportFailure_.isEmpty() ? QStringLiteral("Done") : reportFailure_, 1, 1);
    qDebug() << "processSlices() Slices=" << slices << " Groups=" << allgroups.size();
    qDebug() << "BackgroundPeakUpdate:processSlices() done. " << timer.elapsed() / 1000.0 << " sec.";
}

// Any failure ends up as one text in reportFailure_. It does not stop the job: the groups are
// still handed over, and the text takes the place of "Done" in the last progress message.
void BackgroundPeakUpdate::writeGroupReport(const std::string& setName)
{
    // The group report of the kept groups (and their isotope children), as
    // the peak table writes it, at <outputdir>/<setName>.csv
    const QString path = reportPath(QString::fromStdString(setName));
    QString error;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        error = QStringLiteral("cannot make the folder");
    } else {
        CsvReportWriter writer(samples_);
        writer.userQuantType = snapshot_->quantType;
        if (!writer.openGroupReport(orbel::corePath(path))) {
            error = QStringLiteral("no samples to report");
        } else {
            for (PeakGroup& group : allgroups)
                writer.addGroup(&group);
            // Rows are added without a check; an error while writing them is picked up here, when
            // the files are closed.
            if (!writer.closeFiles())
                error = QString::fromStdString(writer.error());
        }
    }
    if (!error.isEmpty()) {
        qWarning().noquote() << "BackgroundPeakUpdate: report" << path << "failed:" << error;
        reportFailure_ = tr("The report %1 was not written: %2").arg(path, error);
    }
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
    // Up to ten tries of 10 ms each, given up early on a stop. If the wait runs out, the marker
    // still releases its credit later, and a following batch then passes without waiting.
    for (int waited = 0; waited < kHandOverWaitMsec && !stopped; waited += 10)
        if (handOverCredits_.tryAcquire(1, 10))
            return;
}

void BackgroundPeakUpdate::applyCompoundLinks()
{
    // Old groups must go before the new links are set; the other way round this loop would wipe
    // the links just made. Only compounds that hold a group, told by a nonzero meanMz, are
    // touched.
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
    // Emptied so that the next finished() does not apply the same links again, for instance after
    // a run that found no slices.
    unlinked_.clear();
    links_.clear();
}

// Looks in each sample for the peaks of every isotope of the parent's formula and makes them the
// parent's children, one group per isotope name. A candidate must pass the abundance test if it is
// natural, then correlate with the parent, then have a peak close enough in time. Without a
// compound, a formula or samples it returns at once and leaves existing children alone.
void BackgroundPeakUpdate::pullIsotopes(PeakGroup* parent)
{
    if (!parent || !parent->compound || parent->compound->formula.empty() || samples_.empty())
        return;
    const float ppm = settings.compoundPPMWindow;
    const IsotopeSettings& set = isotopeSettings;
    const double maxScanDiff = set.maxIsotopeScanDiff;
    const float avgScanTime = avgScanTime_;
    const std::vector<Isotope> isotopes = MassCalculator::computeIsotopes(parent->compound->formula, settings.ionizationMode);
    const Classifier* classifier = snapshot_ ? snapshot_->classifier.get() : nullptr;

    // Gathers the peaks of one isotope across all samples. The map is ordered, so the children
    // come out sorted by name whatever the sample order.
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
            // The tolerance is relative: at m/z 500 and 10 ppm the window is 499.995 to 500.005.
            const float mzmin = isoMz - isoMz / 1e6f * ppm;
            const float mzmax = isoMz + isoMz / 1e6f * ppm;
            // These group-wide times serve when the parent has no peak in this sample. Its
            // intensity then stays 0, so a natural isotope is dropped below, while a labelled one
            // can still be found.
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
                // An apex at scan 100 looks at scans 97 to 102; one at scan 1 is clipped to 0 to
                // 3. The strongest match also moves rt, from which the nearest peak is chosen
                // later.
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

            // An isotope is natural when it holds a heavy atom whose label is switched off. One
            // with no heavy atom, or with labelled ones only, skips the abundance test.
            const bool natural = (iso.C13 > 0 && !set.C13Labeled) || (iso.N15 > 0 && !set.N15Labeled) ||
                                 (iso.S34 > 0 && !set.S34Labeled) || (iso.H2 > 0 && !set.D2Labeled);
            if (natural) {
                const double expected = iso.abundance;
                // Skips isotopes too weak to be seen. It also guards the divisions below: past
                // this line both expected and parentPeakIntensity are above 0.
                if (expected < 1e-8 || expected * parentPeakIntensity < 1)
                    continue;
                // The share of the isotope in the sum of both. Parent 90000 and isotope 10000 give
                // 0.1; against an expected 0.11 that is about 9 percent off, so the isotope is
                // dropped if the allowed error is 5 and kept if it is 20.
                const double observed = isotopePeakIntensity / (parentPeakIntensity + isotopePeakIntensity);
                if (std::fabs(observed - expected) / expected * 100 > set.maxNaturalAbundanceErr)
                    continue;
            }

            // With no scan difference allowed, as when the key is absent from the settings, no
            // isotope is accepted and the parent ends up without children.
            if (maxScanDiff <= 0)
                continue;
            // The allowed distance as a time: 10 scans at 0.02 each give 0.2. It widens the
            // correlation range and later limits how far the chosen peak may lie from rt.
            const float w = float(maxScanDiff) * avgScanTime;
            const float c = sample->correlation(isoMz, parent->meanMz, ppm, rtmin - w, rtmax + w);
            if (c < set.minIsotopicCorrelation)
                continue;

            std::unique_ptr<EIC> eic;
            // Widens the time range by one scan on each side until at least two peaks show or the
            // limit is reached: with maxScanDiff 10, i runs from 0 to 9 at most. The last
            // chromatogram is used even if it has fewer peaks. reset() frees the one before it.
            for (int i = 0;; ++i) {
                eic.reset(sample->getEIC(mzmin, mzmax, rtmin - float(i) * avgScanTime,
                                         rtmax + float(i) * avgScanTime, 1));
                if (eic)
                    eic->getPeakPositions(settings.eic_smoothingWindow);
                if ((eic && eic->peaks.size() >= 2) || !(i + 1 < maxScanDiff))
                    break;
            }
            if (!eic)
                continue;

            const Peak* nearest = nullptr;
            float best = std::numeric_limits<float>::max();
            for (const Peak& p : eic->peaks) {
                const float d = std::fabs(p.rt - rt);
                // On equal distance the earlier peak in the list stays. The pointer leads into
                // eic->peaks, so the peak is copied below before the chromatogram goes.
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

    // The old children are replaced, not added to, so pulling twice gives no duplicates. After a
    // stop this still runs, with the samples searched so far.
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
        // push_back() stored a copy, so the back pointer is set on that copy. It is a plain
        // address: the parent must not move while its children are in use.
        parent->children.back().parent = parent;
    }
}
