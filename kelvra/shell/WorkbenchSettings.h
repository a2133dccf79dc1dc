#pragma once

#include "mzSlice.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

// The workbench's one settings store and the conversions around it. The store
// is the platform's native format in user scope; on Linux an INI file, so
// every value read back after a restart is text and every reader converts.
namespace orbel {

// Organisation and application names of the store
inline constexpr char settingsOrganisation[] = "Kelvra";
inline constexpr char settingsApplication[] = "Application Settings";

// Opens the workbench's settings store (no parent)
std::unique_ptr<QSettings> openSettings();

// The keys that get a value at the first start, with those values, in writing order
const QList<QPair<QString, QVariant>>& firstStartDefaults();

// Writes the first-start value of every listed key the store lacks, in the
// listed order; a key that exists keeps its value. Returns the keys written.
QStringList writeMissingDefaults(QSettings& settings);

// Empties lastOpenedProject when the store holds it; writes nothing otherwise
void forgetLastOpenedProject(QSettings& settings);

// Integer value of a key: integers, whole or fractional numbers as text (rounded); 0 when absent or not a number
int settingInt(const QSettings& settings, const QString& key);
// Floating-point value of a key in the "C" notation; 0 when absent or not a finite number
double settingDouble(const QSettings& settings, const QString& key);
// Boolean value of a key: check states (0, 2), numbers, "true"/"false"; false when absent
bool settingBool(const QSettings& settings, const QString& key);
// Text value of a key; empty when absent
QString settingString(const QSettings& settings, const QString& key);

// The slice stored under mzslice: x m/z minimum, y m/z maximum, width rt
// minimum, height rt maximum (four numbers riding in a rectangle of doubles);
// all four 0 when absent or when one of them is not a finite float
mzSlice readMzSlice(const QSettings& settings);
// Stores the slice's m/z and rt windows under mzslice as a rectangle of doubles
void writeMzSlice(QSettings& settings, const mzSlice& slice);

// Key of a search text's count: "searchHistory/" and the text with "%", "/"
// and "\" percent-encoded, so that a text with a slash stays one key
QString searchHistoryKey(const QString& text);
// Writes the count of every text searched more than once; stored entries stay
void writeSearchHistory(QSettings& settings, const QMap<QString, int>& history);
// Every text of the group searchHistory with its count, texts decoded
QMap<QString, int> readSearchHistory(QSettings& settings);

// Writes the store to disk now and logs where; false (with a warning) when it could not be written
bool saveSettings(QSettings& settings);

// The folders the workbench looks in for its data files, in order: a stored
// `dataDir`, the working folder, the program's folder and a bundle's
// resources, then the installed data folder and, for a program of the build
// tree, the source tree's data and the build tree (where ligand.db is built)
QStringList dataSearchFolders(const QSettings& settings, const QString& programDir);
// The first of the folders that holds the named file (an absolute name is
// taken as it is); empty when none does
QString findDataFile(const QStringList& folders, const QString& name);

}  // namespace orbel
