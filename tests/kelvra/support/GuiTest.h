#pragma once

// The test main of the workbench's GUI test programs: it sets
// QT_QPA_PLATFORM=offscreen when unset, creates one QApplication for the
// whole program, gives every test a settings store of its own in a fresh
// temporary folder (QSettings::setPath), and fails the running test on the Qt
// warnings that mean broken wiring: "QObject::connect" (a signal or slot that
// does not exist) and "'objectName' not set" (a dock or toolbar whose state
// cannot be saved).

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <ostream>

namespace guitest {

// Folder holding the running test's settings files; empty outside a test
QString settingsFolder();

// Handles GUI events until the condition holds; false when it never did
// within a generous limit (the limit only keeps a broken build from hanging,
// a loaded machine never reaches it)
inline bool processEventsUntil(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(120000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

}  // namespace guitest

// GoogleTest shows Qt strings and addresses as text in its failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i)
        *os << (i ? ", \"" : "\"") << list.at(i).toStdString() << '"';
    *os << '}';
}
inline void PrintTo(const QUrl& url, std::ostream* os)
{
    *os << url.toString(QUrl::FullyEncoded).toStdString();
}
