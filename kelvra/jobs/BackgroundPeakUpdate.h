#pragma once

// The workbench's background worker: one thread object per job run. Its
// owner fills the public parameters in the GUI thread, names the job with
// setRunFunction and starts it; progress goes out through updateProgressBar.

#include <QString>
#include <QThread>

#include <atomic>
#include <vector>

class Compound;
class EIC;
class MainWindow;
class PeakGroup;
class mzSample;
class mzSlice;

// Extracts the EIC of one slice from one sample; mapped over the samples
// on the global thread pool.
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

class BackgroundPeakUpdate : public QThread {
    Q_OBJECT

public:
    // The argument is not used as a parent: the owner deletes the worker.
    explicit BackgroundPeakUpdate(QWidget* unusedParent);
    ~BackgroundPeakUpdate() override;

    MainWindow* mainwindow = nullptr;
    std::atomic_bool stopped{false};
    std::vector<Compound*> compounds;
    PeakGroup* group = nullptr;  // the group of the job "pullIsotopes"
    float compoundPPMWindow = 10;
    int minGoodPeakCount = 1;
    int limitGroupCount = 1000000;
    float minGroupIntensity = 0;
    float eic_smoothingWindow = 5;
    float minSignalBlankRatio = 0;
    float minSignalBaseLineRatio = 0;
    float minNoNoiseObs = 0;
    bool alignSamplesFlag = false;
    bool writeCSVFlag = false;
    bool matchRtFlag = false;
    bool showProgressFlag = true;
    bool pullIsotopesFlag = false;
    bool keepFoundGroups = false;

    // Name of the job that run() performs
    void setRunFunction(QString functionName);
    QString runFunction() const { return runFunction_; }
    // Copies the sample list the jobs work on
    void setSamples(std::vector<mzSample*> samples);
    const std::vector<mzSample*>& jobSamples() const { return samples_; }

    // One EIC per selected sample of the list (samples without points leave no
    // entry); extracted in parallel, returns when all are done. Caller owns them.
    static std::vector<EIC*> pullEICs(const mzSlice* slice, std::vector<mzSample*>& samples, int findPeaksFlag,
                                      int smoothingWindow, float amuQ1, float amuQ3);

signals:
    void updateProgressBar(QString text, int step, int totalSteps);
    void newPeakGroup(PeakGroup* group);

protected:
    void run() override;

private:
    QString runFunction_;
    std::vector<mzSample*> samples_;
    float avgScanTime_ = 0.2f;
};
