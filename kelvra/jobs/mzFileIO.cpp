#include "mzFileIO.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <exception>
#include <memory>

#include "Database.h"
#include "FileDispatch.h"
#include "MainWindow.h"
#include "MzDataStream.h"
#include "NistLibrary.h"
#include "ProjectDockWidget.h"
#include "mzSample.h"

mzFileIO::mzFileIO(QObject*) : QThread(nullptr) {}

mzFileIO::~mzFileIO()
{
    wait();
}

void mzFileIO::setMainWindow(MainWindow* mw)
{
    mainwindow_ = mw;
    if (!mw)
        return;
    connect(this, &mzFileIO::updateProgressBar, mw, &MainWindow::setProgressBar);
    connect(this, &mzFileIO::sampleLoaded, mw, &MainWindow::addSample, Qt::QueuedConnection);
    connect(this, &QThread::finished, mw, &MainWindow::setupSampleColors);
    if (mw->projectDockWidget)
        connect(this, &QThread::finished, mw->projectDockWidget, &ProjectDockWidget::updateSampleList);
    connect(this, &QThread::finished, mw, &MainWindow::showSRMList);
}

void mzFileIO::setFileList(QStringList files)
{
    files_ = files;
    start(QThread::InheritPriority);
}

QString mzFileIO::sampleNameOf(const QString& fileName)
{
    static const QRegularExpression extensions(
        QStringLiteral("(\\.mzCSV|\\.mzdata.*|\\.mzXML.*|\\.xml.*|\\.cdf.*|\\.raw.*)$"),
        QRegularExpression::CaseInsensitiveOption);
    QString name = QFileInfo(fileName).fileName();
    name.remove(extensions);
    return name;
}

mzSample* mzFileIO::loadSample(QString fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists()) {
        qDebug() << "Can't find file " << fileName;
        return nullptr;
    }
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<mzSample> sample;
    try {
        if (fileName.contains(QLatin1String("mzdata"), Qt::CaseInsensitive)) {
            QString error;
            sample = loadMzData(fileName, &error);
            if (!sample && !error.isEmpty())
                qDebug() << "loadSample() " << fileName << " failed.." << error;
        } else {
            sample = std::make_unique<mzSample>();
            sample->loadSample(orbel::corePath(fileName).c_str());
        }
    } catch (const std::exception& e) {
        qDebug() << "loadSample() " << fileName << " failed.." << e.what();
        sample.reset();
    }
    qDebug() << "loadSample time (msec) = " << timer.elapsed();
    if (!sample || sample->scans.empty())
        return nullptr;
    sample->sampleName = sampleNameOf(fileName).toStdString();
    sample->enumerateSRMScans();
    sample->calculateMzRtRange();
    sample->fileName = orbel::corePath(fileName);
    sample->isBlank = info.fileName().contains(QLatin1String("blan"), Qt::CaseInsensitive);
    return sample.release();
}

int mzFileIO::loadNISTLibrary(QString fileName)
{
    return ::loadNISTLibrary(fileName, DB);
}

void mzFileIO::run()
{
    const QStringList files = files_;
    for (int i = 0; i < files.size(); ++i) {
        emit updateProgressBar(tr("Loading ") + QFileInfo(files.at(i)).fileName(), i, files.size());
        if (mzSample* sample = loadSample(files.at(i)))
            emit sampleLoaded(sample);
    }
    emit updateProgressBar(tr("Done"), files.size(), files.size());
}
