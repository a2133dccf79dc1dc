// A second process over the workbench's settings store: "write" stores an m/z
// slice, a ppm value and search counts as the workbench does on close; "read"
// opens the store as the workbench does at start and prints what it finds, one
// "name=value" line each. The store's place comes from the environment
// (XDG_CONFIG_HOME), as for the workbench itself.
#include "WorkbenchSettings.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTextStream out(stdout);
    std::unique_ptr<QSettings> settings = orbel::openSettings();
    if (args.size() == 6 && args.at(1) == QLatin1String("write")) {
        orbel::writeMissingDefaults(*settings);
        orbel::writeMzSlice(*settings, mzSlice(args.at(2).toFloat(), args.at(3).toFloat(), args.at(4).toFloat(),
                                               args.at(5).toFloat()));
        settings->setValue(QStringLiteral("ppmWindowBox"), 7.5);
        orbel::writeSearchHistory(*settings, {{QStringLiteral("a/b"), 2}, {QStringLiteral("once"), 1},
                                              {QStringLiteral("50%\\x"), 3}});
        const bool saved = orbel::saveSettings(*settings);
        out << "file=" << settings->fileName() << "\n";
        return saved ? 0 : 1;
    }
    if (args.size() == 2 && args.at(1) == QLatin1String("read")) {
        const QStringList written = orbel::writeMissingDefaults(*settings);
        const mzSlice slice = orbel::readMzSlice(*settings);
        out << "written=" << written.join(QLatin1Char(',')) << "\n";
        out << "mzslice=" << QString::number(slice.mzmin, 'g', 9) << ' ' << QString::number(slice.mzmax, 'g', 9)
            << ' ' << QString::number(slice.rtmin, 'g', 9) << ' ' << QString::number(slice.rtmax, 'g', 9) << "\n";
        out << "ppmWindowBox=" << orbel::settingDouble(*settings, QStringLiteral("ppmWindowBox")) << "\n";
        out << "eic_smoothingWindow=" << orbel::settingInt(*settings, QStringLiteral("eic_smoothingWindow")) << "\n";
        const QMap<QString, int> history = orbel::readSearchHistory(*settings);
        for (auto it = history.constBegin(); it != history.constEnd(); ++it)
            out << "history=" << it.key() << ':' << it.value() << "\n";
        out << "file=" << settings->fileName() << "\n";
        return 0;
    }
    std::fprintf(stderr, "usage: shell_settings_child write mzmin mzmax rtmin rtmax | read\n");
    return 2;
}
