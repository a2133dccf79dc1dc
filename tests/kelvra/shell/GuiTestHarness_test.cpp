// The test main every GUI test program of the workbench runs under.
#include "GuiTest.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QMainWindow>
#include <QProcess>
#include <QSettings>

TEST(GuiTestHarness, OneApplicationOnTheOffscreenPlatform)
{
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    ASSERT_FALSE(platform.isEmpty());
    // The platform can also be chosen from outside, and such a setting may carry options that
    // platformName leaves out, so only the plain offscreen value is compared.
    if (platform == QLatin1String("offscreen")) {
        EXPECT_EQ(QGuiApplication::platformName(), platform);
    }
}

// The platform is fixed once the application exists, so the choice can only be watched in a new
// process. The program starts itself again without a platform or display variable; the filter
// picks the test above, so the child starts no further children.
TEST(GuiTestHarness, ChoosesTheOffscreenPlatformWhenNoneIsSet)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=GuiTestHarness.OneApplicationOnTheOffscreenPlatform")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // A filter that matches nothing can also exit with 0, so the output must show that one test
    // ran.
    EXPECT_TRUE(out.contains(QLatin1String("[  PASSED  ] 1 test"))) << out.toStdString();
}

TEST(GuiTestHarness, EveryTestHasItsOwnSettingsFolder)
{
    const QString folder = guitest::settingsFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(QDir(folder).exists());
    QSettings settings(QStringLiteral("Kelvra"), QStringLiteral("Application Settings"));
    // The added slash rules out a neighbouring folder whose name merely begins the same way.
    EXPECT_TRUE(settings.fileName().startsWith(folder + QLatin1Char('/'))) << settings.fileName().toStdString();
    EXPECT_TRUE(settings.allKeys().isEmpty());
    // Left behind on purpose: the next test checks that the key is gone, which proves something
    // only when this test ran before it.
    settings.setValue(QStringLiteral("fromThisTest"), 1);
}

TEST(GuiTestHarness, SettingsOfAnEarlierTestAreGone)
{
    QSettings settings(QStringLiteral("Kelvra"), QStringLiteral("Application Settings"));
    EXPECT_FALSE(settings.contains(QStringLiteral("fromThisTest")));
}

TEST(GuiTestHarness, ABrokenConnectionFailsTheTest)
{
    // Connections made with SIGNAL and SLOT are checked at run time, where Qt only prints a
    // warning. The macro expects exactly one failure, containing the given text.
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
    // saveState identifies docks by object name and warns when one is empty. The window owns the
    // dock and deletes it at the end of the block.
    EXPECT_NONFATAL_FAILURE(
        {
            QMainWindow window;
            window.addDockWidget(Qt::LeftDockWidgetArea, new QDockWidget(QStringLiteral("unnamed")));
            window.saveState();
        },
        "'objectName' not set");
}
