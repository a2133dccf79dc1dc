#pragma once

// The sample loader thread: reads a list of sample files one by one and
// hands every loaded sample to the main window, on the GUI thread.

#include <QString>
#include <QStringList>
#include <QThread>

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
    const QStringList& fileList() const { return files_; }

    // A new sample read from one file, or null with the reason in `why`
    mzSample* loadSample(QString fileName, QString* why = nullptr);
    // The files of the last run that gave no sample, each "name: reason"
    const QStringList& failures() const { return failures_; }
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
    // A loaded sample for the main window (queued to the GUI thread)
    void sampleLoaded(mzSample* sample);
    // Once at the end of a run in which files gave no sample: one
    // "name: reason" per such file (queued to the GUI thread)
    void loadFailed(QStringList failures);

protected:
    void run() override;

private:
    // The loading loop of run(): progress for every file, each sample handed on
    void fileImport();

    WindowHub* mainwindow_ = nullptr;
    QStringList files_;
    QStringList failures_;
};
