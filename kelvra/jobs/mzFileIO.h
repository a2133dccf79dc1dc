#pragma once

// The sample loader thread: reads a list of sample files one by one and
// hands every loaded sample to the main window, on the GUI thread.
//
// What both threads touch (the list, the stop, the loaded samples waiting to
// be handed over, the failures) is the plain work list SampleLoadQueue; the
// loading thread sends the GUI thread only copies (progress texts, the
// failures) and a payload-free note that samples wait, on which the GUI
// thread takes them and emits sampleLoaded.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include "SampleLoadQueue.h"

class WindowHub;
class mzSample;

class mzFileIO : public QThread {
    Q_OBJECT

public:
    // The argument is not used as a parent.
    explicit mzFileIO(QObject* unusedParent);
    ~mzFileIO() override;

    // Stores the main window and connects progress, samples and the end of
    // the run to it
    void setMainWindow(WindowHub* mw);
    // Stores the file list and starts the thread (a running thread goes on);
    // a started loader deletes itself once it has finished
    void setFileList(QStringList files);
    QStringList fileList() const;

    // A new sample read from one file, or null with the reason in `why`
    mzSample* loadSample(QString fileName, QString* why = nullptr);
    // The files of the last run that gave no sample, each "name: reason"
    QStringList failures() const;
    // Reads a NIST spectral library into the compound database; the count read
    int loadNISTLibrary(QString fileName);

    // The display name of a sample file: no folder (only "/" separates
    // folders), none of the sample-file extensions (in any letter case);
    // empty when nothing is left
    static QString sampleNameOf(const QString& fileName);
    // A blank sample: its file name (not the folders above it) holds "blan"
    // in any letter case
    static bool isBlankFile(const QString& fileName);

signals:
    void updateProgressBar(QString text, int step, int totalSteps);
    // A loaded sample for the main window, emitted on the GUI thread; the
    // receiver connected by setMainWindow takes ownership
    void sampleLoaded(mzSample* sample);
    // Once at the end of a run in which files gave no sample: one
    // "name: reason" per such file (queued to the GUI thread)
    void loadFailed(QStringList failures);

protected:
    void run() override;

private:
    // The loading loop of run(): progress for every file, each sample handed on
    void fileImport();
    // On the GUI thread: the samples loaded so far, emitted in list order
    void handOverSamples();

    // Queued from the loading thread to this object's (the GUI) thread
    Q_SIGNAL void samplesWaiting();

    // Read on the GUI thread only; the loading thread knows whether there is
    // a window to load for from loadsSamples_, set before it starts
    QPointer<WindowHub> mainwindow_;
    bool loadsSamples_ = false;
    SampleLoadQueue queue_;
};
