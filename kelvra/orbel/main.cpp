// orbel: the LC-MS workbench. Every argument is a file: projects are opened
// at once, sample files are loaded in the background.

#include <QApplication>
#include <QStringList>

#include "FileDispatch.h"
#include "MainWindow.h"
#include "ProjectDockWidget.h"
#include "mzFileIO.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    auto* mainWindow = new MainWindow();

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const orbel::CommandLineFiles files = orbel::dispatchCommandLine(arguments);
    for (const QString& project : files.projects)
        mainWindow->projectDockWidget->loadProject(project);
    mainWindow->show();
    if (!files.samples.isEmpty()) {
        auto* loader = new mzFileIO(nullptr);
        loader->setMainWindow(mainWindow);
        loader->setFileList(files.samples);
    }
    return app.exec();
}
