/*
 * Checks the workbench's settings store: which defaults a first start writes, that stored values
 * survive later starts, how values convert when read, and that slices and search counts come back
 * unchanged. Most tests call the settings functions within this process, in a store under the
 * test's own settings folder. QSettings objects on one file share their contents inside a process,
 * so the last test starts a child program twice, once to write and once to read, with a temporary
 * folder as its configuration home. runChild() starts it and valuesOf() picks values out of its
 * printed lines.
 */
#include "WorkbenchSettings.h"

#include "GuiTest.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRectF>
#include <QTemporaryDir>

using namespace orbel;

namespace {

// The output line "name=value" of the child process for name
QStringList valuesOf(const QString& output, const QString& name)
{
    QStringList values;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        // The equals sign is part of the match, so a name doesn't also pick up lines whose name
        // merely begins with it. A line with nothing after the sign gives one empty string, while
        // a missing line gives no entry.
        if (line.startsWith(name + QLatin1Char('=')))
            values << line.mid(name.size() + 1);
    }
    return values;
}

// The status stays -1 when the child doesn't start, runs too long or crashes, so a test that
// expects 0 fails in these cases too.
struct ChildRun {
    int status = -1;
    QString out;
    QString err;
};

// Runs the settings child with its own XDG_CONFIG_HOME.
ChildRun runChild(const QString& configHome, const QStringList& args)
{
    QProcess child;
    // The child inherits the full environment and differs in one variable, so it still finds its
    // libraries but keeps its store apart from this process's.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(KELVRA_SETTINGS_CHILD), args);
    ChildRun run;
    // The limit is two minutes. A child that is still running at this point is killed when the
    // QProcess object is destroyed on return.
    if (!child.waitForFinished(120000))
        return run;
    // An exit code has no meaning after a crash, so a crash is mapped to -1 instead of being read
    // as a result.
    run.status = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.out = QString::fromUtf8(child.readAllStandardOutput());
    run.err = QString::fromUtf8(child.readAllStandardError());
    return run;
}

}  // namespace

TEST(WorkbenchSettings, FirstStartWritesTheTwentyOneDefaultsInOrder)
{
    auto settings = openSettings();
    EXPECT_EQ(settings->organizationName(), QStringLiteral("Kelvra"));
    EXPECT_EQ(settings->applicationName(), QStringLiteral("Application Settings"));
    // Guards the user's own settings: the store must lie in the folder set aside for the tests
    // before anything is written to it.
    EXPECT_TRUE(settings->fileName().startsWith(guitest::settingsFolder())) << settings->fileName().toStdString();

    const QStringList written = writeMissingDefaults(*settings);
    const QStringList expected = {
        "workDir",           "ligandDbFilename",     "notesDbFilename",       "clsfModelFilename",
        "chromoMethod",      "grouping_maxRtWindow", "grouping_maxMzWindow",  "eic_smoothingWindow",
        "eic_ppmWindow",     "ppmWindowBox",         "mzslice",               "ionizationMode",
        "C13Labeled",        "N15Labeled",           "isotopeC13Correction",  "maxNaturalAbundanceErr",
        "maxIsotopeScanDiff", "minIsotopicCorrelation", "minRtCorrelation",   "minGroupCorrelation",
        "maxRtDiff"};
    EXPECT_EQ(written, expected);
    EXPECT_EQ(settings->allKeys().size(), 21);

    struct Value {
        const char* key;
        QVariant value;
    } values[] = {
        {"workDir", "."},
        {"ligandDbFilename", "ligand.db"},
        {"notesDbFilename", "notes.db"},
        {"clsfModelFilename", "default.model"},
        {"chromoMethod", "neg-Exactive-10cmC18-25min"},
        {"grouping_maxRtWindow", 0.5},
        {"grouping_maxMzWindow", 100},
        {"eic_smoothingWindow", 5},
        {"eic_ppmWindow", 100},
        {"ppmWindowBox", 5},
        {"mzslice", QRectF(100.0, 100.01, 0.0, 30.0)},
        {"ionizationMode", -1},
        {"C13Labeled", 2},
        {"N15Labeled", 2},
        {"isotopeC13Correction", 2},
        {"maxNaturalAbundanceErr", 100},
        {"maxIsotopeScanDiff", 10},
        {"minIsotopicCorrelation", 0.1},
        {"minRtCorrelation", 0.5},
        {"minGroupCorrelation", 0.5},
        {"maxRtDiff", 0.5},
    };
    for (const Value& v : values)
        EXPECT_EQ(settings->value(QLatin1String(v.key)), v.value) << v.key;

    // The keys written later by others stay absent and read as nothing.
    for (const char* key : {"S34Labeled", "amuQ1", "eic_mergePPMCutoff", "lastOpenedProject", "closeEvent"})
        EXPECT_FALSE(settings->contains(QLatin1String(key))) << key;
    EXPECT_EQ(settingDouble(*settings, QStringLiteral("eic_mergePPMCutoff")), 0.0);

    // A second call finds the keys in place and writes nothing, so it can run at each start.
    EXPECT_TRUE(writeMissingDefaults(*settings).isEmpty());
}

TEST(WorkbenchSettings, AnExistingValueIsKept)
{
    // Zero, an empty text and a text that is no number count as existing values. What decides is
    // whether the key is present, not whether its value is usable.
    struct Case {
        const char* key;
        QVariant stored;
    } cases[] = {
        {"ppmWindowBox", 7.5},
        {"ionizationMode", 1},
        {"ionizationMode", 0},
        {"C13Labeled", 0},
        {"workDir", ""},
        {"mzslice", QRectF(250.5, 250.51, 1.0, 2.0)},
        {"eic_smoothingWindow", "9"},
        {"maxRtDiff", "not a number"},
    };
    for (const Case& c : cases) {
        auto settings = openSettings();
        // The cases share one store. Without clearing it, the defaults written for the case before
        // would still be there and the count of 20, which is 21 less the stored key, would be
        // wrong.
        settings->clear();
        const QString key = QLatin1String(c.key);
        settings->setValue(key, c.stored);
        const QStringList written = writeMissingDefaults(*settings);
        EXPECT_FALSE(written.contains(key)) << c.key;
        EXPECT_EQ(written.size(), 20) << c.key;
        EXPECT_EQ(settings->value(key), c.stored) << c.key;
    }
}

TEST(WorkbenchSettings, LastOpenedProjectIsEmptiedOnlyWhenPresent)
{
    auto settings = openSettings();
    forgetLastOpenedProject(*settings);
    EXPECT_FALSE(settings->contains(QStringLiteral("lastOpenedProject")));
    settings->setValue(QStringLiteral("lastOpenedProject"), QStringLiteral("/data/run.kelvra"));
    forgetLastOpenedProject(*settings);
    EXPECT_TRUE(settings->contains(QStringLiteral("lastOpenedProject")));
    // The key remains with an empty text, unlike the first call above, which must not create it.
    EXPECT_EQ(settingString(*settings, QStringLiteral("lastOpenedProject")), QString());
}

TEST(WorkbenchSettings, ReadersConvertWhatTheStoreGivesBack)
{
    // Integers are rounded, so 7.5 gives 8, and a number too large is held at the int maximum, as
    // 1e12 shows. Texts that are no finite number read as 0. For a bool, a text is false when it
    // is empty, "0" or "false", so "abc" and "nan" are true.
    struct Case {
        QVariant stored;
        int asInt;
        double asDouble;
        bool asBool;
    } cases[] = {
        {5, 5, 5.0, true},
        {"5", 5, 5.0, true},
        {7.5, 8, 7.5, true},
        {"7.5", 8, 7.5, true},
        {"-1", -1, -1.0, true},
        {"2", 2, 2.0, true},  // a check state read back as text
        {"0", 0, 0.0, false},
        {"true", 0, 0.0, true},
        {"false", 0, 0.0, false},
        {"", 0, 0.0, false},
        {"abc", 0, 0.0, true},
        {"1e12", 2147483647, 1e12, true},
        {"nan", 0, 0.0, true},  // not finite: no number to read
        {"-inf", 0, 0.0, true},
        {QVariant(), 0, 0.0, false},
    };
    for (const Case& c : cases) {
        auto settings = openSettings();
        const QString key = QStringLiteral("value");
        // The last case stands for a missing key. Without this removal it would read the value
        // left by the case before.
        settings->remove(key);
        if (c.stored.isValid())
            settings->setValue(key, c.stored);
        const std::string shown = c.stored.toString().toStdString();
        EXPECT_EQ(settingInt(*settings, key), c.asInt) << shown;
        EXPECT_DOUBLE_EQ(settingDouble(*settings, key), c.asDouble) << shown;
        EXPECT_EQ(settingBool(*settings, key), c.asBool) << shown;
    }
}

TEST(WorkbenchSettings, MzSliceKeepsItsFractionalMzInTheStore)
{
    auto settings = openSettings();
    writeMissingDefaults(*settings);
    // The four numbers of the stored rectangle are used as plain slots: x is mzmin, y is mzmax,
    // the width is rtmin and the height is rtmax.
    const mzSlice first = readMzSlice(*settings);
    EXPECT_EQ(first.mzmin, 100.0f);
    EXPECT_EQ(first.mzmax, 100.01f);
    EXPECT_EQ(first.rtmin, 0.0f);
    EXPECT_EQ(first.rtmax, 30.0f);

    writeMzSlice(*settings, mzSlice(180.0634f, 180.0652f, 1.25f, 7.5f));
    ASSERT_TRUE(saveSettings(*settings));
    // Exact equality is meant: the floats pass through the rectangle's doubles and must come back
    // as the same floats.
    const mzSlice back = readMzSlice(*openSettings());
    EXPECT_EQ(back.mzmin, 180.0634f);
    EXPECT_EQ(back.mzmax, 180.0652f);
    EXPECT_EQ(back.rtmin, 1.25f);
    EXPECT_EQ(back.rtmax, 7.5f);

    // A store holding an integer rectangle (as written by older versions) still reads.
    settings->setValue(QStringLiteral("mzslice"), QRect(100, 200, 3, 4));
    const mzSlice old = readMzSlice(*settings);
    EXPECT_EQ(old.mzmin, 100.0f);
    // This is the rectangle's y value. Taking its right edge or its bottom as the upper m/z would
    // give a different number.
    EXPECT_EQ(old.mzmax, 200.0f);

    // A value no float holds (an edited or damaged store) leaves no slice: the
    // window then starts on its own default
    for (const QString& stored : {QStringLiteral("@RectF(1e300 200 1 2)"), QStringLiteral("@RectF(100 200.5 nan 2)"),
                                  QStringLiteral("@RectF(100 200 1.25 inf)")}) {
        // (texts of three lengths: a store of the same size and time would be taken from Qt's cache)
        QFile ini(settings->fileName());
        // Closing the store first makes it write out what is pending. If it were closed after the
        // edit below, it could write over the damaged text. The file name was taken beforehand,
        // while the object still existed.
        settings.reset();
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[General]\nmzslice=" + stored.toLatin1() + "\n");
        ini.close();
        settings = openSettings();
        // One bad number discards the whole slice: in the second text the m/z values are fine and
        // just the nan is not, yet mzmin reads as 0 and not 100.
        const mzSlice none = readMzSlice(*settings);
        EXPECT_EQ(none.mzmin, 0.0f) << stored.toStdString();
        EXPECT_EQ(none.mzmax, 0.0f) << stored.toStdString();
        EXPECT_EQ(none.rtmin, 0.0f) << stored.toStdString();
        EXPECT_EQ(none.rtmax, 0.0f) << stored.toStdString();
    }
}

TEST(WorkbenchSettings, SearchTextsComeBackAsTyped)
{
    // QSettings treats a slash in a key as a group separator and gives the backslash a special
    // role, so such texts can't serve as plain keys. The entry "%2F" checks that a typed percent
    // sequence isn't turned into a slash on reading.
    const QMap<QString, int> history = {
        {QStringLiteral("a/b"), 2},          {QStringLiteral("C6H12O6"), 3},
        {QStringLiteral("back\\slash"), 2},  {QStringLiteral("50%"), 4},
        {QStringLiteral("%2F"), 2},          {QStringLiteral("glucose 6-phosphate"), 5},
        {QStringLiteral("α-ketoglutarate"), 2}, {QStringLiteral("once"), 1},
        {QStringLiteral("180.06340"), 2},    {QStringLiteral("never"), 0},
    };
    {
        auto settings = openSettings();
        writeSearchHistory(*settings, history);
        ASSERT_TRUE(saveSettings(*settings));
    }
    QMap<QString, int> expected = history;
    // Counts of 1 and 0 aren't stored, so these two texts are missing when the history is read
    // again.
    expected.remove(QStringLiteral("once"));
    expected.remove(QStringLiteral("never"));
    auto settings = openSettings();
    EXPECT_EQ(readSearchHistory(*settings), expected);

    // A later run writes only its counts above 1; earlier entries stay.
    writeSearchHistory(*settings, {{QStringLiteral("a/b"), 1}, {QStringLiteral("new"), 2}});
    expected.insert(QStringLiteral("new"), 2);
    EXPECT_EQ(readSearchHistory(*settings), expected);
}

TEST(WorkbenchSettings, SavingIntoAnUnwritablePlaceIsReported)
{
    QTemporaryDir dir;
    // A plain file where a folder is needed makes the save fail even for a user who may write
    // anywhere, which removing write permission would not.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The store's folder would have to be made inside a plain file.
    QSettings settings(dir.filePath(QStringLiteral("file/sub/store.conf")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("ppmWindowBox"), 7.5);
    EXPECT_FALSE(saveSettings(settings));
}

// What survives a restart: one process writes the store into its
// XDG_CONFIG_HOME, a second process reads it from the file on disk.
TEST(WorkbenchSettings, MzSliceRoundTripsThroughTheFileOnDisk)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const ChildRun write =
        runChild(home.path(), {QStringLiteral("write"), QStringLiteral("100"), QStringLiteral("100.01"),
                               QStringLiteral("2.5"), QStringLiteral("30")});
    ASSERT_EQ(write.status, 0) << write.err.toStdString();
    // The path is built from the organization name as the folder and the application name as the
    // file.
    const QString file = home.path() + QStringLiteral("/Kelvra/Application Settings.conf");
    EXPECT_EQ(valuesOf(write.out, QStringLiteral("file")), QStringList{file});
    EXPECT_TRUE(write.err.contains(QStringLiteral("Settings saved to \"") + file + QLatin1Char('"')))
        << write.err.toStdString();
    ASSERT_TRUE(QFile::exists(file));

    const ChildRun read = runChild(home.path(), {QStringLiteral("read")});
    ASSERT_EQ(read.status, 0) << read.err.toStdString();
    // One empty value means that the line was printed with no keys in it: the writing run had
    // already stored the defaults.
    EXPECT_EQ(valuesOf(read.out, QStringLiteral("written")), QStringList{QString()});
    // The nearest float to 100.01 isn't exactly that number, so the expected text is formed from
    // the float with the same nine digits that the child prints.
    const QString slice = QStringLiteral("100 %1 2.5 30").arg(QString::number(100.01f, 'g', 9));
    EXPECT_EQ(valuesOf(read.out, QStringLiteral("mzslice")), QStringList{slice});
    EXPECT_EQ(valuesOf(read.out, QStringLiteral("ppmWindowBox")), QStringList{QStringLiteral("7.5")});
    EXPECT_EQ(valuesOf(read.out, QStringLiteral("eic_smoothingWindow")), QStringList{QStringLiteral("5")});
    // The child also wrote "once" with a count of 1, which isn't kept. The rest come in QMap's key
    // order, with the digit before the letter.
    EXPECT_EQ(valuesOf(read.out, QStringLiteral("history")),
              (QStringList{QStringLiteral("50%\\x:3"), QStringLiteral("a/b:2")}));
}
