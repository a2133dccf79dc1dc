#pragma once

#include <QIODevice>
#include <QString>

#include <string>

class Database;

// Reads a NIST-style spectral library (.msp text: records of "Name:", "MW:",
// "Comment:" with a formula, "Num Peaks:" and one "m/z intensity" pair per
// line) into compounds of db, under the database name of the file name
// without folders and extension. Returns the number of compounds handed to
// the database; 0 when the file cannot be opened (with a message).
int loadNISTLibrary(const QString& fileName, Database& db);
// The same on an open device, under the given database name.
int loadNISTLibrary(QIODevice& device, const std::string& dbName, Database& db);
