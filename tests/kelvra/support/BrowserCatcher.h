#pragma once

// Catches the pages the code under test asks the desktop to open, for as long
// as it lives: web pages, and the schemes that must never reach the desktop
// (so that a test can see they were not asked for).

#include <QDesktopServices>
#include <QLatin1String>
#include <QList>
#include <QObject>
#include <QUrl>

class BrowserCatcher : public QObject {
    Q_OBJECT
public:
    BrowserCatcher()
    {
        for (const char* scheme : schemes)
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    ~BrowserCatcher() override
    {
        for (const char* scheme : schemes)
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }

private:
    static constexpr const char* schemes[] = {"http", "https", "file", "javascript", "ftp"};
};
