// A pass of the watcher with a real converter: OpenMS's FileConverter (Debian
// package topp) turns an mzXML run made by our own writer into mzML.
#include "MainWindow.h"

#include "MzXmlWriter.h"
#include "SyntheticRun.h"
#include "WatcherForm.h"
#include "WatcherTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace {

struct MzMLSummary {
    bool wellFormed = false;
    QString error;
    bool hasMzML = false;
    int spectrumListCount = -1;
    int spectra = 0;
    int binaryArrays = 0;
};

// Reads the whole document and counts what matters.
MzMLSummary parseMzML(const QString& path)
{
    MzMLSummary s;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        s.error = f.errorString();
        return s;
    }
    QXmlStreamReader xml(&f);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("mzML"))
            s.hasMzML = true;
        else if (name == QLatin1String("spectrumList"))
            s.spectrumListCount = xml.attributes().value(QLatin1String("count")).toInt();
        else if (name == QLatin1String("spectrum"))
            ++s.spectra;
        else if (name == QLatin1String("binaryDataArray"))
            ++s.binaryArrays;
    }
    s.wellFormed = !xml.hasError();
    if (xml.hasError())
        s.error = xml.errorString();
    return s;
}

}  // namespace

TEST(RealConverter, PassConvertsAnMzXmlRunWithFileConverter)
{
    const QString converter = QStandardPaths::findExecutable(QStringLiteral("FileConverter"));
    if (converter.isEmpty())
        GTEST_SKIP() << "OpenMS FileConverter is not installed (Debian package topp; "
                        "scripts/setup.sh installs it): the real-converter pass is not run";

    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // HOME (and with it the data folder and FileConverter's own files) inside the test folder.
    struct HomeGuard {
        QByteArray saved = qgetenv("HOME");
        ~HomeGuard() { qputenv("HOME", saved); }
    } homeGuard;
    QDir().mkpath(tmp.filePath(QStringLiteral("home")));
    qputenv("HOME", QFile::encodeName(tmp.filePath(QStringLiteral("home"))));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, tmp.filePath(QStringLiteral("settings")));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, tmp.filePath(QStringLiteral("settings")));
    const QString src = tmp.filePath(QStringLiteral("raw data"));
    const QString dst = tmp.filePath(QStringLiteral("converted"));
    QDir().mkpath(src);
    QDir().mkpath(dst);
    {
        QSettings s(QStringLiteral("folvan"), QStringLiteral("folvan Settings"));
        s.setValue(QStringLiteral("sourceFolder"), src);
        s.setValue(QStringLiteral("destFolder"), dst);
        s.setValue(QStringLiteral("extention"), QStringLiteral("mzXML"));
        s.setValue(QStringLiteral("convertCommand"), QStringLiteral("FileConverter -in \"%1\" -out \"%2\""));
        s.sync();
    }

    // The first pass sees the file while it is still being written.
    const QString input = src + QStringLiteral("/run 01.mzXML");
    ASSERT_TRUE(watchertest::writeFile(input, 16));
    MainWindow w;
    w.ui->destFileFormatBox->setCurrentText(QStringLiteral("mzML"));
    w.ui->converter_waitTime->setValue(1);
    ASSERT_EQ(w.ui->treeWidget->topLevelItemCount(), 1);

    SyntheticRunOptions options;
    options.seed = 7;
    options.rtEnd = 1.0;
    options.scanInterval = 0.05;
    options.noisePoints = 20;
    options.ms2Every = 4;
    const SyntheticRun run = generateSyntheticRun(options);
    ASSERT_FALSE(run.scans.empty());
    ASSERT_TRUE(MzXmlWriter().write(run, QFile::encodeName(input).toStdString()));
    ASSERT_TRUE(watchertest::setModified(input, QDateTime::currentDateTime().addSecs(-120)));

    w.updateFileList();

    const QString output = dst + QStringLiteral("/run 01.mzML");
    const QString log = w.ui->logWidget->toPlainText();
    ASSERT_TRUE(QFile::exists(output)) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Converstion done!")));

    const MzMLSummary mzml = parseMzML(output);
    EXPECT_TRUE(mzml.wellFormed) << mzml.error.toStdString();
    EXPECT_TRUE(mzml.hasMzML);
    EXPECT_EQ(mzml.spectra, int(run.scans.size()));
    EXPECT_EQ(mzml.spectrumListCount, int(run.scans.size()));
    EXPECT_EQ(mzml.binaryArrays, 2 * int(run.scans.size()));

    QSqlQuery q(w.database);
    ASSERT_TRUE(q.exec(QStringLiteral("select fileConverted, fileSize from datafiles")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_EQ(q.value(1).toLongLong(), QFileInfo(input).size());
}
