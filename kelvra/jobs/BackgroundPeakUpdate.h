#pragma once

// The workbench's background worker: one thread object per job run. Its
// owner fills the public parameters in the GUI thread, names the job with
// setRunFunction and starts it; progress goes out through updateProgressBar.
//
// start() takes a snapshot on the calling (GUI) thread of everything the job
// reads from the main window: the samples, the settings values, the quantity
// type, a copy of the classifier, the compound subset and the SRM slices. The
// job thread reads only that snapshot and the worker's own members, never a
// widget or the settings store. The slice jobs are passes of the pass engine
// (the same as trovix's) over the snapshot's samples, with the worker's pass
// settings; the worker adds its Qt signals on top. Kept groups leave the
// thread by value; compound links are applied on the GUI thread once the
// thread has finished.

#include <QMetaType>
#include <QSemaphore>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "PassEngine.h"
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
    // The pass settings of the slice jobs, read by the pass engine as they
    // are: m/z tolerances, thresholds, smoothing and grouping, the compound
    // windows (compoundPPMWindow also sizes the isotope windows), the group
    // limit, rt matching, convergence and the ionization mode (refreshed
    // from the snapshot when a job starts). Written only while the worker is
    // not running.
    PassSettings settings;
    bool alignSamplesFlag = false;
    bool writeCSVFlag = false;
    bool showProgressFlag = true;
    bool pullIsotopesFlag = false;
    bool keepFoundGroups = true;
    QString outputdir = QStringLiteral("reports");
    std::vector<mzSlice*> slices;   // slices of the job "processSlices" (not owned)
    // Kept groups of the last slice run; written by the job thread, read after finished()
    std::vector<PeakGroup> allgroups;
    // Alignment fields read when the alignment step begins; the GUI may change them meanwhile
    std::atomic_int alignMaxIterations{10};
    std::atomic_int alignPolynomialDegree{3};
    // Threads of the slice work (the machine's cores unless set)
    int threadCount() const { return threads_; }
    void setThreadCount(int threads) { threads_ = threads > 0 ? threads : 1; }

    // Name of the job that run() performs
    void setRunFunction(QString functionName);
    QString runFunction() const { return runFunction_; }
    // Copies the sample list the jobs work on
    void setSamples(std::vector<mzSample*> samples);
    const std::vector<mzSample*>& jobSamples() const { return samples_; }
    float avgScanTime() const { return avgScanTime_; }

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
    // A pass of the engine, then the closing steps: alignment, isotopes,
    // the group report, compound links and the hand-over of the groups
    void runJobPass(PassRequest request, const std::string& setName);
    void writeGroupReport(const std::string& setName);
    void processMassSlices();
    void processCompounds(const std::vector<Compound*>& list, const std::string& setName);
    void applyCompoundLinks();
    void paceHandOver();
    void progress(const QString& text, int step, int total);

    QString runFunction_;
    QString reportFailure_;
    std::vector<mzSample*> samples_;
    float avgScanTime_ = 0.2f;
    int threads_ = 1;
    QSemaphore handOverCredits_;
    std::unique_ptr<Snapshot> snapshot_;
    // Best kept group per compound of the last compound run, by the slice's
    // compound; applied to the compounds on the GUI thread after finished()
    std::vector<Compound*> unlinked_;
    std::map<Compound*, PeakGroup> links_;
};
