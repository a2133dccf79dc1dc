// The test main every GUI test program of the workbench runs under.
#include "GuiTest.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QMainWindow>
#include <QSettings>

TEST(GuiTestHarness, OneApplicationOnTheOffscreenPlatform)
{
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    EXPECT_FALSE(qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"));
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen")) {
        EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    }
}

TEST(GuiTestHarness, EveryTestHasItsOwnSettingsFolder)
{
    const QString folder = guitest::settingsFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(QDir(folder).exists());
    QSettings settings(QStringLiteral("Kelvra"), QStringLiteral("Application Settings"));
    EXPECT_TRUE(settings.fileName().startsWith(folder + QLatin1Char('/'))) << settings.fileName().toStdString();
    EXPECT_TRUE(settings.allKeys().isEmpty());
    settings.setValue(QStringLiteral("fromThisTest"), 1);
}

TEST(GuiTestHarness, SettingsOfAnEarlierTestAreGone)
{
    QSettings settings(QStringLiteral("Kelvra"), QStringLiteral("Application Settings"));
    EXPECT_FALSE(settings.contains(QStringLiteral("fromThisTest")));
}

TEST(GuiTestHarness, ABrokenConnectionFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE(
        {
            QObject sender;
            QObject receiver;
            QObject::connect(&sender, SIGNAL(noSuchSignal()), &receiver, SLOT(deleteLater()));
        },
        "QObject::connect");
}

TEST(GuiTestHarness, ADockWithoutObjectNameFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE(
        {
            QMainWindow window;
            window.addDockWidget(Qt::LeftDockWidgetArea, new QDockWidget(QStringLiteral("unnamed")));
            window.saveState();
        },
        "'objectName' not set");
}
