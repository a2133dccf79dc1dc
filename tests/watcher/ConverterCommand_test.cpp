/*
 * Checks with tables of cases how a command template becomes a converter's argument list, and how
 * a source path becomes the folder, copy and output paths of a conversion. Each test runs one
 * function over its rows and adds the row's input to the failure message, so a failed row is named
 * and the rows after it still run. The tests create none of the folders they name, so the expected
 * paths must follow from the text alone.
 */
#include "ConverterCommand.h"

#include <gtest/gtest.h>

#include <QDir>

using folvan::buildConverterArguments;
using folvan::deriveConversionPaths;
using folvan::fillMarkers;

// Replacing %1 first and then %2 in the result would turn the third row into "has B inside|B".
// Markers may come in either order, and %3 or a lone % stays as it is.
TEST(ConverterCommand, FillsMarkersInOnePass)
{
    struct Case {
        const char* text;
        const char* first;
        const char* second;
        const char* expected;
    } cases[] = {
        {"%1 %2", "a", "b", "a b"},
        {"-in=%1", "/x y/z", "", "-in=/x y/z"},
        // A marker inside a value is not substituted again.
        {"%1|%2", "has %2 inside", "B", "has %2 inside|B"},
        {"100% %3 %", "a", "b", "100% %3 %"},
        {"no markers", "a", "b", "no markers"},
        {"%2%1", "a", "b", "ba"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fillMarkers(QString::fromUtf8(c.text), QString::fromUtf8(c.first),
                              QString::fromUtf8(c.second)),
                  QString::fromUtf8(c.expected))
            << c.text;
}

TEST(ConverterCommand, SplitsTheTemplateBeforeFillingTheMarkers)
{
    // Filling the markers before splitting would break this path into several arguments at its
    // blanks.
    const QString nasty = QStringLiteral("/data/my \"run\" 1;$(rm -rf x)&.wiff");
    struct Case {
        QString commandTemplate;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("mzWiff.exe --mzXML \"%1\" \"%2\" "),
         {QStringLiteral("mzWiff.exe"), QStringLiteral("--mzXML"), nasty, QStringLiteral("/out/o.mzXML")}},
        {QStringLiteral("FileConverter -in %1 -out %2"),
         {QStringLiteral("FileConverter"), QStringLiteral("-in"), nasty, QStringLiteral("-out"),
          QStringLiteral("/out/o.mzXML")}},
        {QStringLiteral("conv --in=%1"), {QStringLiteral("conv"), QStringLiteral("--in=") + nasty}},
        {QStringLiteral("plain"), {QStringLiteral("plain")}},
        {QStringLiteral("   "), {}},
    };
    // The quotes around %1 are dropped and the blank at the end adds no argument, while "--in=%1"
    // stays one argument with the path joined to its prefix. A template of blanks gives an empty
    // list.
    for (const Case& c : cases)
        EXPECT_EQ(buildConverterArguments(c.commandTemplate, nasty, QStringLiteral("/out/o.mzXML")),
                  c.expected)
            << c.commandTemplate.toStdString();
}

TEST(ConverterCommand, DerivesTheDestinationPaths)
{
    struct Case {
        const char* source;
        const char* sourceFolder;
        const char* destFolder;
        const char* extention;
        const char* format;
        const char* destDir;
        const char* copyPath;
        const char* outputPath;
        // True when the source lies below sourceFolder, which may be given with or without its
        // last slash. When false, the expected paths stay beside the source.
        bool inside;
    } cases[] = {
        {"/src/batch1/s01.wiff", "/src/", "/dst/", "wiff", "mzXML", "/dst/batch1",
         "/dst/batch1/s01.wiff", "/dst/batch1/s01.mzXML", true},
        {"/src/s01.wiff", "/src", "/dst", "wiff", "mzML", "/dst", "/dst/s01.wiff", "/dst/s01.mzML",
         true},
        // Only the file's ending is swapped, never a folder name with the same letters.
        {"/src/wiffdata/s.wiff", "/src/", "/dst/", "wiff", "mzXML", "/dst/wiffdata",
         "/dst/wiffdata/s.wiff", "/dst/wiffdata/s.mzXML", true},
        // The scan matches the ending in any case, so the swap does too.
        {"/src/S02.WIFF", "/src/", "/dst/", "wiff", "mzXML", "/dst", "/dst/S02.WIFF",
         "/dst/S02.mzXML", true},
        // A sibling folder whose name starts like the source folder is outside it.
        {"/src2/a.wiff", "/src", "/dst", "wiff", "mzXML", "/src2", "/src2/a.wiff", "/src2/a.mzXML",
         false},
        {"/elsewhere/a.wiff", "/src/", "/dst/", "wiff", "mzXML", "/elsewhere",
         "/elsewhere/a.wiff", "/elsewhere/a.mzXML", false},
    };
    for (const Case& c : cases) {
        const auto p = deriveConversionPaths(QString::fromUtf8(c.source),
                                             QString::fromUtf8(c.sourceFolder),
                                             QString::fromUtf8(c.destFolder),
                                             QString::fromUtf8(c.extention),
                                             QString::fromUtf8(c.format));
        EXPECT_EQ(p.destDir, QString::fromUtf8(c.destDir)) << c.source;
        EXPECT_EQ(p.copyPath, QString::fromUtf8(c.copyPath)) << c.source;
        EXPECT_EQ(p.outputPath, QString::fromUtf8(c.outputPath)) << c.source;
        EXPECT_EQ(p.insideSource, c.inside) << c.source;
        // Compares two truth values, so it fails both when an inside file keeps its own path and
        // when an outside file gets a new one.
        EXPECT_EQ(p.destPath == p.sourcePath, !c.inside) << c.source;
    }
}
