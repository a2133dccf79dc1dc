#pragma once

// The test main of the workbench's GUI test programs: it sets
// QT_QPA_PLATFORM=offscreen when unset, creates one QApplication for the
// whole program, gives every test a settings store of its own in a fresh
// temporary folder (QSettings::setPath), and fails the running test on the Qt
// warnings that mean broken wiring: "QObject::connect" (a signal or slot that
// does not exist) and "'objectName' not set" (a dock or toolbar whose state
// cannot be saved).

#include <QString>

namespace guitest {

// Folder holding the running test's settings files; empty outside a test
QString settingsFolder();

}  // namespace guitest
