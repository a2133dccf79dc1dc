#include "GuiTest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace {

QtMessageHandler previousHandler = nullptr;

// Warnings that mean a wrong connection or an unsaved dock fail the test.
void failOnWiringWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg &&
        (message.contains(QLatin1String("QObject::connect")) ||
         message.contains(QLatin1String("'objectName' not set")))) {
        if (testing::UnitTest::GetInstance()->current_test_info())
            ADD_FAILURE() << "Qt warning: " << message.toStdString();
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

// A store of its own for every test: nothing one test writes reaches
// another, nor the user's real settings.
class IsolatedSettings : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override
    {
        folder_ = std::make_unique<QTemporaryDir>();
        const QString path = folder_->path();
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            QSettings::setPath(format, QSettings::UserScope, path + QLatin1String("/user"));
            QSettings::setPath(format, QSettings::SystemScope, path + QLatin1String("/system"));
        }
    }
    void OnTestEnd(const testing::TestInfo&) override { folder_.reset(); }
    QString folder() const { return folder_ ? folder_->path() : QString(); }

private:
    std::unique_ptr<QTemporaryDir> folder_;
};

IsolatedSettings* isolation = nullptr;

}  // namespace

namespace guitest {

QString settingsFolder()
{
    return isolation ? isolation->folder() : QString();
}

}  // namespace guitest

int main(int argc, char** argv)
{
    // Test discovery runs the program outside ctest's environment too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Tests close windows; that must not end anything.
    QApplication::setQuitOnLastWindowClosed(false);
    previousHandler = qInstallMessageHandler(failOnWiringWarnings);
    testing::InitGoogleTest(&argc, argv);
    isolation = new IsolatedSettings;
    testing::UnitTest::GetInstance()->listeners().Append(isolation);  // owned by GoogleTest
    const int status = RUN_ALL_TESTS();
    qInstallMessageHandler(previousHandler);
    return status;
}
