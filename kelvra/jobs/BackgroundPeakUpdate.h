#pragma once

// The workbench's background worker: one thread object per job run. Its
// owner fills the public parameters in the GUI thread, names the job with
// setRunFunction and starts it; progress goes out through updateProgressBar.
//
// start() takes a snapshot on the calling (GUI) thread of everything the job
// reads from the main window: the samples, the settings values, the quantity
// type, a copy of the classifier, the compound subset and the SRM slices. The
// job thread reads only that snapshot and the worker's own members, never a
// widget or the settings store. Kept groups leave the thread by value;
// compound links are applied on the GUI thread once the thread has finished.

#include <QMetaType>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "PeakGroup.h"
#include "mzSlice.h"

class Classifier;
class Compound;
class EIC;
class WindowHub;
class mzSample;

// A kept group as it leaves the worker: an immutable copy that stays valid
// however long the event carrying it waits in a queue
using SharedPeakGroup = std::shared_ptr<const PeakGroup>;
Q_DECLARE_METATYPE(SharedPeakGroup)

// Extracts the EIC of one slice from one sample; mapped over the samples
// on a thread pool.
struct EicLoader {
    const mzSlice* slice = nullptr;
    int findPeaksFlag = 0;  // exactly 1: the EIC's peaks are found before it is returned
    int smoothingWindow = 0;
    float amuQ1 = 0;
    float amuQ3 = 0;

    using result_type = EIC*;
    // A new EIC the caller owns, or null
    EIC* operator()(mzSample* sample) const;
};

// The settings the isotope job reads; the defaults hold without a main window
struct IsotopeSettings {
    double maxIsotopeScanDiff = 10;
    double minIsotopicCorrelation = 0;
    float maxNaturalAbundanceErr = 100;
    bool C13Labeled = false;
    bool N15Labeled = false;
    bool S34Labeled = false;
    bool D2Labeled = false;
};

class BackgroundPeakUpdate : public QThread {
    Q_OBJECT

public:
    // The argument is not used as a parent: the owner deletes the worker.
    explicit BackgroundPeakUpdate(QWidget* unusedParent);
    ~BackgroundPeakUpdate() override;

    WindowHub* mainwindow = nullptr;
    std::atomic_bool stopped{false};
    std::vector<Compound*> compounds;
    PeakGroup* group = nullptr;  // the group of the job "pullIsotopes"
    float compoundPPMWindow = 10;
    int minGoodPeakCount = 1;
    int limitGroupCount = std::numeric_limits<int>::max();
    float minGroupIntensity = 500;
    float eic_smoothingWindow = 10;
    float minSignalBlankRatio = 2;
    float minSignalBaseLineRatio = 2;
    float minNoNoiseObs = 1;
    bool alignSamplesFlag = false;
    bool writeCSVFlag = false;
    bool matchRtFlag = false;
    bool showProgressFlag = true;
    bool pullIsotopesFlag = false;
    bool keepFoundGroups = true;

    // Further parameters of the slice jobs
    bool checkConvergence = false;  // set by "processMassSlices"
    int ionizationMode = -1;        // charge of formula masses; refreshed from the snapshot
    float rtStepSize = 20;          // rt step (scans) of the mass-slice builder
    float ppmMerge = 30;            // m/z tolerance of slice merging and duplicate groups
    float compoundRTWindow = 2;     // half-width (minutes) of compound rt windows
    float grouping_maxRtWindow = 0.5f;
    float minQuality = 0;           // least maxQuality of a kept group (with a classifier model)
    QString outputdir = QStringLiteral("reports");
    std::vector<mzSlice*> slices;   // slices of the job "processSlices" (not owned)
    // Kept groups of the last slice run; written by the job thread, read after finished()
    std::vector<PeakGroup> allgroups;
    // Alignment fields read when the alignment step begins; the GUI may change them meanwhile
    std::atomic_int alignMaxIterations{10};
    std::atomic_int alignPolynomialDegree{3};
    // Threads of the worker's own pool (EIC extraction and slice work)
    int threadCount() const { return pool_.maxThreadCount(); }
    void setThreadCount(int threads) { pool_.setMaxThreadCount(threads > 0 ? threads : 1); }

    // Name of the job that run() performs
    void setRunFunction(QString functionName);
    QString runFunction() const { return runFunction_; }
    // Copies the sample list the jobs work on
    void setSamples(std::vector<mzSample*> samples);
    const std::vector<mzSample*>& jobSamples() const { return samples_; }
    float avgScanTime() const { return avgScanTime_; }

    // Writes the group report of a slice run to a file (path, samples, kept
    // groups, quantity type; false with the reason in the last argument).
    // Called on the worker thread; installed once by the window.
    using GroupReportWriter = std::function<bool(const QString&, const std::vector<mzSample*>&,
                                                 std::vector<PeakGroup>&, int, QString*)>;
    static void setGroupReportWriter(GroupReportWriter writer);
    // Why the last run's report was not written; empty when it was or none was asked for
    QString reportFailure() const { return reportFailure_; }

    // Every worker that exists, whoever made it (GUI thread only)
    static std::vector<BackgroundPeakUpdate*> liveWorkers();
    // Asks every existing worker to stop and waits until each has ended
    static void stopAll();

    // Takes the snapshot of the main window's state, then starts the thread.
    // Does nothing while the worker runs. Call on the GUI thread.
    void start(QThread::Priority priority = QThread::InheritPriority);
    // The snapshot part of start(), for callers that start the thread themselves
    void takeSnapshot();

    // Runs the converter on a vendor raw file unless outputFile exists:
    // an argument list, no shell; a bounded wait for the start and the end.
    // True when the output exists afterwards.
    static bool convertRawFile(const QString& inputFile, const QString& outputFile,
                               const QString& program = QStringLiteral("ReAdW.exe"), int timeoutMsec = 600000);
    // The folder of the job reports and the path of one report in it
    QString reportPath(const QString& setName) const;

    // One EIC per selected sample of the list (samples without points leave no
    // entry); extracted in parallel, returns when all are done. Caller owns them.
    static std::vector<EIC*> pullEICs(const mzSlice* slice, std::vector<mzSample*>& samples, int findPeaksFlag,
                                      int smoothingWindow, float amuQ1, float amuQ3);
    // The same on the given pool (null: the global pool)
    static std::vector<EIC*> pullEICs(const mzSlice* slice, std::vector<mzSample*>& samples, int findPeaksFlag,
                                      int smoothingWindow, float amuQ1, float amuQ3, QThreadPool* pool);

    // Replaces the group's children by one isotope group (type 5) per isotope
    // form of its compound found in the worker's samples; the job "pullIsotopes"
    // runs it on a copy of `group` taken by start()
    void pullIsotopes(PeakGroup* parent);
    // Isotope settings used by pullIsotopes when no snapshot holds any
    IsotopeSettings isotopeSettings;

signals:
    void updateProgressBar(QString text, int step, int totalSteps);
    void newPeakGroup(SharedPeakGroup group);
    // The job "pullIsotopes" is done: `pulled` is the copy of `source` (the
    // group handed in, which the job never touched) holding the new children.
    // Queued to the owner, which checks that `source` still exists first.
    void isotopesPulled(PeakGroup* source, SharedPeakGroup pulled);

protected:
    void run() override;

private:
    struct Snapshot;
    void processSlices(std::vector<mzSlice> work, const std::string& setName, bool massSlices);
    void processMassSlices();
    void processCompounds(const std::vector<Compound*>& list, const std::string& setName);
    void applyCompoundLinks();
    void paceHandOver();
    void progress(const QString& text, int step, int total);

    static GroupReportWriter& groupReportWriter();

    QString runFunction_;
    QString reportFailure_;
    std::vector<mzSample*> samples_;
    float avgScanTime_ = 0.2f;
    QThreadPool pool_;
    QSemaphore handOverCredits_;
    std::unique_ptr<Snapshot> snapshot_;
    // Best kept group per compound of the last compound run, by the slice's
    // compound; applied to the compounds on the GUI thread after finished()
    std::vector<Compound*> unlinked_;
    std::map<Compound*, PeakGroup> links_;
};
