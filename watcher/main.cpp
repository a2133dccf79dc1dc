#include "MainWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    auto* window = new MainWindow(nullptr);
    window->show();
    app.exec();
    // The window lives until the process ends; the exit status is always 1.
    return 1;
}
