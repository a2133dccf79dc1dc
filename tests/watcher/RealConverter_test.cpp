// Passes of the watcher with real installed programs as the converter, started
// with an argument list through the same path as any converter: the system's
// cp copies an mzXML run made by our own writer into the destination folder,
// and OpenMS's FileConverter turns an mzXML run of our writer into mzData; the
// results must load as the runs that were written.
#include "MainWindow.h"

#include "MzXmlWriter.h"
#include "mzSample.h"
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

#include <functional>
#include <string>

namespace {

// The run our writers write for a converter pass: MS1 and MS2 scans
SyntheticRun converterRun()
{
    SyntheticRunOptions options;
    options.seed = 7;
    options.rtEnd = 1.0;
    options.scanInterval = 0.05;
    options.noisePoints = 20;
    options.ms2Every = 4;
    return generateSyntheticRun(options);
}

// One watcher pass over a source folder holding `fileName` (written by
// `write`), with `command` as the converter and `format` as the destination
// format. Returns the path the converted run should have; the window's log
// goes to log.
QString runConverterPass(const QTemporaryDir& tmp, const QString& sourceExtension, const QString& format,
                         const QString& command, const QString& fileName,
                         const std::function<bool(const std::string&)>& write, QString& log)
{
    const QString src = tmp.filePath(QStringLiteral("raw data"));
    const QString dst = tmp.filePath(QStringLiteral("converted"));
    QDir().mkpath(src);
    QDir().mkpath(dst);
    {
        QSettings s(QStringLiteral("folvan"), QStringLiteral("folvan Settings"));
        s.setValue(QStringLiteral("sourceFolder"), src);
        s.setValue(QStringLiteral("destFolder"), dst);
        s.setValue(QStringLiteral("extention"), sourceExtension);
        s.setValue(QStringLiteral("convertCommand"), command);
        s.sync();
    }

    // The first pass sees the file while it is still being written.
    const QString input = src + QLatin1Char('/') + fileName;
    EXPECT_TRUE(watchertest::writeFile(input, 16));
    MainWindow w;
    w.ui->destFileFormatBox->setCurrentText(format);
    w.ui->converter_waitTime->setValue(1);
    EXPECT_EQ(w.ui->treeWidget->topLevelItemCount(), 1);

    EXPECT_TRUE(write(QFile::encodeName(input).toStdString()));
    EXPECT_TRUE(watchertest::setModified(input, QDateTime::currentDateTime().addSecs(-120)));
    w.updateFileList();
    log = w.ui->logWidget->toPlainText();

    QSqlQuery q(w.database);
    EXPECT_TRUE(q.exec(QStringLiteral("select fileConverted, fileSize from datafiles")));
    EXPECT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1) << log.toStdString();
    EXPECT_EQ(q.value(1).toLongLong(), QFileInfo(input).size());
    return dst + QLatin1Char('/') + QFileInfo(fileName).completeBaseName() + QLatin1Char('.') + format;
}

// HOME and the settings inside the test folder while it lives
struct TestHome {
    explicit TestHome(const QTemporaryDir& tmp)
    {
        QDir().mkpath(tmp.filePath(QStringLiteral("home")));
        qputenv("HOME", QFile::encodeName(tmp.filePath(QStringLiteral("home"))));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, tmp.filePath(QStringLiteral("settings")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, tmp.filePath(QStringLiteral("settings")));
    }
    ~TestHome() { qputenv("HOME", saved); }
    QByteArray saved = qgetenv("HOME");
};

}  // namespace

TEST(RealConverter, PassRunsAnInstalledProgramOnAnMzXmlRun)
{
    const QString converter = QStandardPaths::findExecutable(QStringLiteral("cp"));
    if (converter.isEmpty())
        GTEST_SKIP() << "no cp program on PATH: the real-converter pass is not run";

    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    TestHome home(tmp);
    const SyntheticRun run = converterRun();
    ASSERT_FALSE(run.scans.empty());
    QString log;
    const QString output = runConverterPass(
        tmp, QStringLiteral("mzXML"), QStringLiteral("mzXML"), QStringLiteral("cp \"%1\" \"%2\""),
        QStringLiteral("run 01.mzXML"), [&](const std::string& path) { return MzXmlWriter().write(run, path); }, log);
    ASSERT_TRUE(QFile::exists(output)) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Converstion done!")));

    mzSample converted;
    converted.loadSample(QFile::encodeName(output).constData());
    EXPECT_EQ(converted.scans.size(), run.scans.size());
}

// OpenMS's FileConverter as the converter: an mzXML run our writer wrote
// becomes mzData, which our reader loads as the same scans and points (the
// mzData reader takes no precursor m/z). The other way round FileConverter
// refuses our writer's mzData for a cvParam attribute it requires.
TEST(RealConverter, PassRunsOpenMsFileConverterFromMzXmlToMzData)
{
    if (QStandardPaths::findExecutable(QStringLiteral("FileConverter")).isEmpty())
        GTEST_SKIP() << "OpenMS's FileConverter is not installed (Debian package topp): "
                        "the mzXML to mzData conversion pass is not run";

    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    TestHome home(tmp);
    const SyntheticRun run = converterRun();
    QString log;
    const QString output = runConverterPass(
        tmp, QStringLiteral("mzXML"), QStringLiteral("mzData"),
        QStringLiteral("FileConverter -in \"%1\" -out \"%2\""), QStringLiteral("run 01.mzXML"),
        [&](const std::string& path) { return MzXmlWriter().write(run, path); }, log);
    ASSERT_TRUE(QFile::exists(output)) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Converstion done!")));

    mzSample converted;
    converted.loadSample(QFile::encodeName(output).constData());
    ASSERT_EQ(converted.scans.size(), run.scans.size());
    for (std::size_t k = 0; k < run.scans.size(); ++k) {
        const SyntheticScan& written = run.scans[k];
        const Scan* read = converted.scans[k];
        SCOPED_TRACE(testing::Message() << "scan " << k);
        EXPECT_EQ(read->mslevel, written.mslevel);
        EXPECT_NEAR(read->rt, written.rt, 1e-4);
        ASSERT_EQ(read->mz.size(), written.mz.size());
        for (std::size_t p = 0; p < written.mz.size(); ++p) {
            EXPECT_NEAR(read->mz[p], written.mz[p], 1e-4 * written.mz[p] * 1e-2);
            EXPECT_NEAR(read->intensity[p], written.intensity[p], 1e-5 * written.intensity[p] + 1e-3);
        }
    }
}
