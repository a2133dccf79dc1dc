// A pass of the watcher with a real installed program as the converter: the
// system's cp copies an mzXML run made by our own writer into the destination
// folder, started with an argument list through the same path as any converter,
// and the result must load as the same run.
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

TEST(RealConverter, PassRunsAnInstalledProgramOnAnMzXmlRun)
{
    const QString converter = QStandardPaths::findExecutable(QStringLiteral("cp"));
    if (converter.isEmpty())
        GTEST_SKIP() << "no cp program on PATH: the real-converter pass is not run";

    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // HOME (and with it the data folder) inside the test folder.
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
        s.setValue(QStringLiteral("convertCommand"), QStringLiteral("cp \"%1\" \"%2\""));
        s.sync();
    }

    // The first pass sees the file while it is still being written.
    const QString input = src + QStringLiteral("/run 01.mzXML");
    ASSERT_TRUE(watchertest::writeFile(input, 16));
    MainWindow w;
    w.ui->destFileFormatBox->setCurrentText(QStringLiteral("mzXML"));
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

    const QString output = dst + QStringLiteral("/run 01.mzXML");
    const QString log = w.ui->logWidget->toPlainText();
    ASSERT_TRUE(QFile::exists(output)) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Converstion done!")));

    mzSample converted;
    converted.loadSample(QFile::encodeName(output).constData());
    EXPECT_EQ(converted.scans.size(), run.scans.size());

    QSqlQuery q(w.database);
    ASSERT_TRUE(q.exec(QStringLiteral("select fileConverted, fileSize from datafiles")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_EQ(q.value(1).toLongLong(), QFileInfo(input).size());
}
