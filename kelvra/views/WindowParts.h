#pragma once

// The docks of the main window that are built in libraries above the views
// (compound library, isotopes, adducts, notes, pathways, options dialog):
// the views reach them through Qt's meta-object system, by class name and
// invokable method, never by their headers.

#include <QMetaObject>
#include <QObject>
#include <QWidget>

class MainWindow;

namespace windowparts {

// The main window's child of that class (or a subclass), or null
QObject* find(MainWindow* mw, const char* className);

// True when the part exists and is visible
bool isVisible(MainWindow* mw, const char* className);

// Calls an invokable method of the part directly; false when the part or the method is missing
template <typename... Args>
bool call(MainWindow* mw, const char* className, const char* method, Args... args)
{
    QObject* part = find(mw, className);
    return part && QMetaObject::invokeMethod(part, method, Qt::DirectConnection, args...);
}

}  // namespace windowparts
