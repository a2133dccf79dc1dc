// The workbench's settings readers on an arbitrary settings file (the store is
// an INI file on Linux, which a user may edit or a crash may cut): the stored
// slice and every number read must be finite, and the search history written
// back must read again the same.
#include <QMap>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdlib>

#include "FuzzFile.h"
#include "WorkbenchSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = writeFuzzFile(data, size, ".ini");
    QSettings settings(QString::fromStdString(path), QSettings::IniFormat);

    const mzSlice slice = orbel::readMzSlice(settings);
    for (float v : {slice.mzmin, slice.mzmax, slice.rtmin, slice.rtmax})
        if (!std::isfinite(v)) std::abort();

    const QStringList keys = settings.allKeys();
    for (const QString& key : keys) {
        if (!std::isfinite(orbel::settingDouble(settings, key))) std::abort();
        (void)orbel::settingInt(settings, key);
        (void)orbel::settingBool(settings, key);
        (void)orbel::settingString(settings, key);
    }

    const QMap<QString, int> history = orbel::readSearchHistory(settings);
    QMap<QString, int> kept;
    for (auto it = history.cbegin(); it != history.cend(); ++it)
        if (it.value() > 1) kept.insert(it.key(), it.value());
    const std::string againPath = writeFuzzFile(nullptr, 0, ".again.ini");
    {
        QSettings again(QString::fromStdString(againPath), QSettings::IniFormat);
        orbel::writeSearchHistory(again, history);
        again.sync();
    }
    QSettings reread(QString::fromStdString(againPath), QSettings::IniFormat);
    if (orbel::readSearchHistory(reread) != kept) std::abort();
    return 0;
}
