/*
 * Reads and writes the workbench's persistent settings and finds its data files. The number and
 * bool readers pass the stored QVariant through toNumber, so a native number and its text form
 * after a restart give the same result, and a value that is no number reads as 0 instead of
 * raising an error. Search counts share one key group, written and read with matching escaping.
 * Changes gather in the QSettings object handed in, and saveSettings syncs them and reports
 * failure. File lookup takes two steps: dataSearchFolders builds the ordered folder list that
 * findDataFile then walks.
 */
#include "WorkbenchSettings.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QRectF>

#include <cmath>
#include <limits>

#include "DataFolder.h"

namespace orbel {

namespace {

constexpr char historyGroup[] = "searchHistory";

// Number of a stored value: a number as stored, or text in the "C" notation
double toNumber(const QVariant& v, bool* ok)
{
    if (v.typeId() == QMetaType::Bool) {
        *ok = true;
        return v.toBool() ? 1 : 0;
    }
    // Text such as "true" leaves ok false, which sends settingBool to its fallback and makes
    // settingInt and settingDouble return 0.
    return v.toDouble(ok);
}

}  // namespace

std::unique_ptr<QSettings> openSettings()
{
    return std::make_unique<QSettings>(QString::fromLatin1(settingsOrganisation),
                                       QString::fromLatin1(settingsApplication));
}

const QList<QPair<QString, QVariant>>& firstStartDefaults()
{
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const QList<QPair<QString, QVariant>> defaults = {
        {QStringLiteral("workDir"), QStringLiteral(".")},
        {QStringLiteral("ligandDbFilename"), QStringLiteral("ligand.db")},
        {QStringLiteral("notesDbFilename"), QStringLiteral("notes.db")},
        {QStringLiteral("clsfModelFilename"), QStringLiteral("default.model")},
        {QStringLiteral("chromoMethod"), QStringLiteral("neg-Exactive-10cmC18-25min")},
        {QStringLiteral("grouping_maxRtWindow"), 0.5},
        {QStringLiteral("grouping_maxMzWindow"), 100},
        {QStringLiteral("eic_smoothingWindow"), 5},
        {QStringLiteral("eic_ppmWindow"), 100},
        {QStringLiteral("ppmWindowBox"), 5},
        // A rectangle of doubles: a QRect would truncate the m/z maximum 100.01.
        {QStringLiteral("mzslice"), QRectF(100.0, 100.01, 0.0, 30.0)},
        {QStringLiteral("ionizationMode"), -1},
        {QStringLiteral("C13Labeled"), 2},
        {QStringLiteral("N15Labeled"), 2},
        {QStringLiteral("isotopeC13Correction"), 2},
        {QStringLiteral("maxNaturalAbundanceErr"), 100},
        {QStringLiteral("maxIsotopeScanDiff"), 10},
        {QStringLiteral("minIsotopicCorrelation"), 0.1},
        {QStringLiteral("minRtCorrelation"), 0.5},
        {QStringLiteral("minGroupCorrelation"), 0.5},
        {QStringLiteral("maxRtDiff"), 0.5},
    };
    return defaults;
}

QStringList writeMissingDefaults(QSettings& settings)
{
    QStringList written;
    for (const auto& entry : firstStartDefaults()) {
        // Presence decides, not the value: a key stored as 0 or as empty text counts as set and
        // stays out of the returned list.
        if (settings.contains(entry.first))
            continue;
        settings.setValue(entry.first, entry.second);
        written << entry.first;
    }
    return written;
}

void forgetLastOpenedProject(QSettings& settings)
{
    // Only the value is emptied; the key remains, so contains() still reports it afterwards.
    const QString key = QStringLiteral("lastOpenedProject");
    if (settings.contains(key))
        settings.setValue(key, QString());
}

int settingInt(const QSettings& settings, const QString& key)
{
    bool ok = false;
    const double d = toNumber(settings.value(key), &ok);
    // Text such as "inf" can convert without failing, so finiteness is tested apart from ok.
    if (!ok || !std::isfinite(d))
        return 0;
    // Clamping comes before the conversion because a double beyond the int range has no defined
    // int result: "3e9" gives 2147483647. Within the range lround rounds halves away from zero, so
    // "2.5" gives 3 and "-2.5" gives -3.
    if (d >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (d <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(std::lround(d));
}

double settingDouble(const QSettings& settings, const QString& key)
{
    bool ok = false;
    const double d = toNumber(settings.value(key), &ok);
    return ok && std::isfinite(d) ? d : 0.0;
}

bool settingBool(const QSettings& settings, const QString& key)
{
    const QVariant v = settings.value(key);
    bool ok = false;
    // The number is tried first because toBool takes the text "0.0" as true, while here it parses
    // to 0 and gives false. Text that is no number, such as "true", goes on to toBool.
    const double d = toNumber(v, &ok);
    if (ok)
        return d != 0;
    return v.toBool();
}

QString settingString(const QSettings& settings, const QString& key)
{
    return settings.value(key).toString();
}

mzSlice readMzSlice(const QSettings& settings)
{
    const QVariant v = settings.value(QStringLiteral("mzslice"));
    // Stays all zero when the key is absent or holds no rectangle, which yields the same empty
    // slice as the rejection below.
    QRectF r;
    if (v.canConvert<QRectF>())
        r = v.toRectF();
    else if (v.canConvert<QRect>())
        r = QRectF(v.toRect());
    // A value no float holds (an edited or damaged store) leaves no slice at all
    const double values[] = {r.x(), r.y(), r.width(), r.height()};
    // Checked as doubles before narrowing, since converting a double outside float's range is
    // undefined. One bad number discards all four.
    for (double value : values)
        if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max())
            return mzSlice(0, 0, 0, 0);
    // Width and height are plain values here, not extents: the default rectangle (100, 100.01, 0,
    // 30) means m/z 100 to 100.01 and rt 0 to 30.
    return mzSlice(static_cast<float>(r.x()), static_cast<float>(r.y()), static_cast<float>(r.width()),
                   static_cast<float>(r.height()));
}

void writeMzSlice(QSettings& settings, const mzSlice& slice)
{
    settings.setValue(QStringLiteral("mzslice"), QRectF(slice.mzmin, slice.mzmax, slice.rtmin, slice.rtmax));
}

QString searchHistoryKey(const QString& text)
{
    QString escaped = text;
    // The percent sign must go first; replaced last, it would turn the "%2F" of a slash into
    // "%252F". The text "a/b%" ends as "searchHistory/a%2Fb%25".
    escaped.replace(QLatin1Char('%'), QLatin1String("%25"));
    escaped.replace(QLatin1Char('/'), QLatin1String("%2F"));
    escaped.replace(QLatin1Char('\\'), QLatin1String("%5C"));
    return QString::fromLatin1(historyGroup) + QLatin1Char('/') + escaped;
}

void writeSearchHistory(QSettings& settings, const QMap<QString, int>& history)
{
    for (auto it = history.constBegin(); it != history.constEnd(); ++it) {
        // A count of 1 or less is skipped, not removed, so an entry already stored for that text
        // keeps its value.
        if (it.value() > 1)
            settings.setValue(searchHistoryKey(it.key()), it.value());
    }
}

QMap<QString, int> readSearchHistory(QSettings& settings)
{
    QMap<QString, int> history;
    // Until endGroup the store resolves keys relative to this group, which is why settingInt can
    // take the bare child key. Left open, the group would prefix the caller's later accesses too.
    settings.beginGroup(QString::fromLatin1(historyGroup));
    const QStringList keys = settings.childKeys();
    for (const QString& key : keys) {
        // Decoding serves the map's key alone; the lookup below needs the escaped name as stored.
        const QString text = QString::fromUtf8(QByteArray::fromPercentEncoding(key.toUtf8()));
        history.insert(text, settingInt(settings, key));
    }
    settings.endGroup();
    return history;
}

bool saveSettings(QSettings& settings)
{
    // The write happens in sync(), so status() can report its failure only afterwards.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        qWarning().nospace() << "Settings could not be saved to " << settings.fileName()
                             << (settings.status() == QSettings::AccessError ? ": access denied" : ": format error");
        return false;
    }
    qDebug().nospace() << "Settings saved to " << settings.fileName();
    return true;
}

QStringList dataSearchFolders(const QSettings& settings, const QString& programDir)
{
    QStringList folders;
    if (settings.contains(QStringLiteral("dataDir")))
        folders << settings.value(QStringLiteral("dataDir")).toString();
    folders << QStringLiteral(".") << programDir << programDir + QStringLiteral("/../Resources");
    for (const auto& folder : dataFolders())
        folders << QFile::decodeName(folder.string().c_str());
    // QDir takes an empty path as the working folder, so an empty dataDir or programDir is dropped
    // instead of being searched as that.
    folders.removeAll(QString());
    return folders;
}

QString findDataFile(const QStringList& folders, const QString& name)
{
    if (name.isEmpty())
        return QString();
    // An absolute name only has to exist, so a directory passes too; the loop below accepts
    // nothing but files.
    if (QFileInfo(name).isAbsolute())
        return QFileInfo::exists(name) ? name : QString();
    for (const QString& folder : folders) {
        // With a relative folder such as "." the result is relative as well and depends on the
        // working directory when it is opened.
        const QString path = QDir(folder).filePath(name);
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

}  // namespace orbel
