/*
 * Loads sample files on a background thread and passes the results to the main window.
 * setMainWindow does the wiring and has to come before setFileList, which fills the work list and
 * starts the thread. run() goes through fileImport, which gives the list three callbacks: load one
 * file, report progress, and note that samples wait. That note arrives on the GUI thread, where
 * handOverSamples empties the list and gives each sample away. Failures collect in the same list
 * and are reported together at the end of the run.
 */
#include "mzFileIO.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <exception>
#include <memory>

#include "Database.h"
#include "FileDispatch.h"
#include "WindowHub.h"
#include "MzDataStream.h"
#include "NistLibrary.h"
#include "mzSample.h"

mzFileIO::mzFileIO(QObject*) : QThread(nullptr)
{
    // The object itself belongs to the thread that created it, not to the thread it runs. The
    // queued connection therefore moves handOverSamples out of the loading thread, which emits the
    // note.
    connect(this, &mzFileIO::samplesWaiting, this, &mzFileIO::handOverSamples, Qt::QueuedConnection);
}

mzFileIO::~mzFileIO()
{
    // run() uses queue_ and other members, so they must outlive it: destruction blocks until the
    // thread has ended.
    wait();
}

void mzFileIO::setMainWindow(WindowHub* mw)
{
    mainwindow_ = mw;
    // The loading thread reads this plain flag instead of the QPointer, which the GUI thread may
    // clear at the same moment.
    loadsSamples_ = mw != nullptr;
    if (!mw)
        return;
    connect(this, &mzFileIO::updateProgressBar, mw, &WindowHub::setProgressBar);
    connect(this, &mzFileIO::sampleLoaded, mw, &WindowHub::addSample);
    connect(this, &mzFileIO::loadFailed, mw, &WindowHub::reportOpenFailures, Qt::QueuedConnection);
    connect(this, &QThread::finished, mw, &WindowHub::setupSampleColors);
    connect(this, &QThread::finished, mw, &WindowHub::showSRMList);
}

void mzFileIO::setFileList(QStringList files)
{
    if (isRunning())
        return;
    std::vector<std::string> list;
    list.reserve(std::size_t(files.size()));
    for (const QString& file : files)
        list.push_back(file.toStdString());
    // A list the queue refuses starts no thread. The deleteLater connection is made only below, so
    // the loader then stays alive.
    if (!queue_.setFiles(std::move(list)))
        return;
    connect(this, &QThread::finished, this, &QObject::deleteLater, Qt::UniqueConnection);
    start(QThread::InheritPriority);
}

QString mzFileIO::sampleNameOf(const QString& fileName)
{
    QString name = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    // Sample files come with their extensions in any letter case (ko15.CDF,
    // run.mzxml); each cuts the name where it first occurs
    name.remove(QStringLiteral(".mzCSV"), Qt::CaseInsensitive);
    // The cuts add up, each working on what the one before left. "a.raw.mzXML" becomes "a.raw" at
    // .mzXML and then "a" at .raw, while "ko15.CDF" becomes "ko15".
    for (const char* suffix : {".mzdata", ".mzXML", ".xml", ".cdf", ".raw"}) {
        const int at = int(name.indexOf(QLatin1String(suffix), 0, Qt::CaseInsensitive));
        if (at >= 0)
            name.truncate(at);
    }
    return name;
}

bool mzFileIO::isBlankFile(const QString& fileName)
{
    return QFileInfo(fileName).fileName().contains(QLatin1String("blan"), Qt::CaseInsensitive);
}

mzSample* mzFileIO::loadSample(QString fileName, QString* why)
{
    const auto fail = [why](const QString& reason) -> mzSample* {
        if (why)
            *why = reason;
        return nullptr;
    };
    const QFileInfo info(fileName);
    if (!info.exists()) {
        qDebug() << "Can't find file " << fileName;
        return fail(tr("no such file"));
    }
    if (!info.isFile())
        return fail(tr("not a file"));
    const QString sampleName = sampleNameOf(fileName);
    // A file called just ".raw" ends here, since cutting at position 0 leaves nothing to show as a
    // name.
    if (sampleName.isEmpty())
        return fail(tr("the file name leaves no sample name"));
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<mzSample> sample;
    QString reason;
    try {
        if (fileName.contains(QLatin1String("mzdata"), Qt::CaseInsensitive)) {
            QString error;
            sample = loadMzData(fileName, &error, [this](int step, int total) {
                emit updateProgressBar(QStringLiteral("FileImport"), step, total);
            });
            reason = error;
            if (!sample && !error.isEmpty())
                qDebug() << "loadSample() " << fileName << " failed.." << error;
        } else {
            sample = std::make_unique<mzSample>();
            sample->loadSample(orbel::corePath(fileName).c_str());
            reason = QString::fromStdString(sample->loadError);
        }
    } catch (const std::exception& e) {
        // An exception must not leave run(), as that would end the program. The half-read sample
        // is dropped and the text becomes the failure reason.
        qDebug() << "loadSample() " << fileName << " failed.." << e.what();
        reason = QString::fromLocal8Bit(e.what());
        sample.reset();
    }
    qDebug() << "loadSample time (msec) = " << timer.elapsed();
    // A reader can return a sample without scans and no exception. That counts as a failure too,
    // with the reader's own reason preferred over the general one.
    if (!sample || sample->scans.empty())
        return fail(reason.isEmpty() ? tr("no scans in the file") : reason);
    sample->sampleName = sampleName.toStdString();
    sample->enumerateSRMScans();
    sample->calculateMzRtRange();
    sample->fileName = orbel::corePath(fileName);
    sample->isBlank = isBlankFile(fileName);
    // Ownership passes to the caller here; on the failure paths above, the unique_ptr frees the
    // sample.
    return sample.release();
}

int mzFileIO::loadNISTLibrary(QString fileName)
{
    return ::loadNISTLibrary(fileName, DB);
}

void mzFileIO::run()
{
    fileImport();
}

QStringList mzFileIO::fileList() const
{
    QStringList files;
    for (const std::string& file : queue_.files())
        files << QString::fromStdString(file);
    return files;
}

QStringList mzFileIO::failures() const
{
    QStringList failures;
    for (const SampleLoadQueue::Failure& failure : queue_.failures())
        failures << QFileInfo(QString::fromStdString(failure.file)).fileName() + QStringLiteral(": ") +
                        QString::fromStdString(failure.reason);
    return failures;
}

void mzFileIO::fileImport()
{
    const int n = int(queue_.files().size());
    if (n == 0)
        return;
    emit updateProgressBar(tr("Importing files"), n, n);
    // Without a main window every file is passed over: progress only
    const bool load = loadsSamples_;
    queue_.run(
        [this, load](const std::string& path, std::string& why) -> std::unique_ptr<mzSample> {
            if (!load)
                return nullptr;
            const QString file = QString::fromStdString(path);
            qDebug() << "Loading sample:" << file;
            // The sample keeps the file name as given (letter case included):
            // a saved project must point at a file that exists
            QString reason;
            std::unique_ptr<mzSample> sample(loadSample(file, &reason));
            if (!sample)
                why = reason.toStdString();
            return sample;
        },
        [this](std::size_t step, std::size_t total, const std::string& file) {
            emit updateProgressBar(tr("Importing file %1").arg(QString::fromStdString(file)), int(step), int(total));
            // An interruption is noticed only when progress is reported, so a file being read is
            // not broken off in the middle.
            if (isInterruptionRequested())
                queue_.requestStop();
        },
        [this] { emit samplesWaiting(); });
    const QStringList failed = failures();
    if (failed.isEmpty()) {
        emit updateProgressBar(tr("Done importing"), n, n);
        return;
    }
    // With 2 failures in a list of 5 this reads "2 of 5 files not loaded". The step still equals
    // the total, so the bar ends full.
    emit updateProgressBar(tr("Done importing: %1 of %2 files not loaded").arg(failed.size()).arg(n), n, n);
    emit loadFailed(failed);
}

void mzFileIO::handOverSamples()
{
    for (std::unique_ptr<mzSample>& sample : queue_.takeLoaded())
        // A window closed meanwhile takes nothing: the sample is freed here
        if (mainwindow_)
            emit sampleLoaded(sample.release());
}
