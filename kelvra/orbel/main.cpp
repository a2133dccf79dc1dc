// orbel: the LC-MS workbench. Every argument is a file: projects are opened
// at once, sample files are loaded in the background.

#include <QApplication>
#include <QBitmap>
#include <QPainter>
#include <QPixmap>
#include <QSplashScreen>
#include <QStringList>

#include <memory>

#include "MainWindow.h"

namespace {

// The splash picture; a plain card with the program's name when the picture
// is not compiled in
QPixmap splashPicture()
{
    QPixmap picture(QStringLiteral(":/images/splash.png"));
    if (!picture.isNull())
        return picture;
    picture = QPixmap(420, 180);
    picture.fill(QColor(40, 60, 90));
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPointSize(28);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(picture.rect().adjusted(0, 0, 0, -40), Qt::AlignCenter, QStringLiteral("ORBEL"));
    font.setPointSize(11);
    font.setBold(false);
    painter.setFont(font);
    painter.drawText(picture.rect().adjusted(0, 60, 0, -20), Qt::AlignCenter, QStringLiteral("2011.6.17"));
    return picture;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QPixmap picture = splashPicture();
    QSplashScreen splash(picture);
    if (picture.hasAlphaChannel())
        splash.setMask(picture.mask());
    splash.show();
    app.processEvents();

    // Deleted before the application: its destructor waits for every job
    // that still reads the samples
    auto mainWindow = std::make_unique<MainWindow>();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    mainWindow->openCommandLine(arguments, &splash);
    splash.finish(mainWindow.get());
    mainWindow->show();
    const int status = app.exec();
    mainWindow.reset();
    return status;
}
