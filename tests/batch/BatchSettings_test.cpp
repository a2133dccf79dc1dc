/*
 * Runs command lines through parseOptions and checks the settings, the file names and the messages
 * that come out. The tests go through parse(), which stands in for main() by putting a program
 * name before the words and collecting everything in a Parsed. Options are read first, and from
 * the first word that is neither an option nor an option's value, the rest are file names. A bad
 * or incomplete option gives a message and parsing goes on, while help stops it.
 */
#include "BatchSettings.h"

#include "TestPaths.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

struct Parsed {
    // -1 means the run may go on, and 0 means it should end here, as after -h.
    int status;
    BatchSettings settings;
    std::vector<std::string> files;
    std::string messages;
};

// The list is taken by value because the program name is inserted at its front, where argv[0]
// would be. The words stay pointers, so their text must live until the call returns.
Parsed parse(std::vector<const char*> words) {
    words.insert(words.begin(), "trovix");
    Parsed p;
    std::ostringstream err;
    p.status = parseOptions(static_cast<int>(words.size()), words.data(), p.settings, p.files, err);
    p.messages = err.str();
    return p;
}

// The command line is echoed even when it has no words, so the messages are not empty here.
TEST(BatchSettings, DefaultsAndEmptyCommandLine) {
    Parsed p = parse({});
    EXPECT_EQ(p.status, -1);
    EXPECT_EQ(p.messages, "#Command:\t\n");
    EXPECT_TRUE(p.files.empty());
    const BatchSettings& s = p.settings;
    EXPECT_FALSE(s.alignSamples);
    EXPECT_EQ(s.minGoodGroupCount, 1);
    EXPECT_TRUE(s.matchRtFlag);
    EXPECT_TRUE(s.db.empty());
    EXPECT_TRUE(s.processAllSlices);
    EXPECT_FLOAT_EQ(s.grouping_maxRtWindow, 0.5f);
    EXPECT_FLOAT_EQ(s.minGroupIntensity, 100);
    EXPECT_EQ(s.model, "default.model");
    EXPECT_EQ(s.outputdir, "reports");
    EXPECT_FLOAT_EQ(s.ppmMerge, 30);
    EXPECT_EQ(s.rtStepSize, 10);
    EXPECT_FLOAT_EQ(s.minQuality, 0.5f);
    EXPECT_EQ(s.minNoNoiseObs, 3);
    EXPECT_EQ(s.eic_smoothingWindow, 5);
    EXPECT_FLOAT_EQ(s.minSignalBaseLineRatio, 2.0f);
    EXPECT_EQ(s.ionizationMode, -1);
    EXPECT_FLOAT_EQ(s.minSignalBlankRatio, 2.0f);
}

TEST(BatchSettings, EveryValueOption) {
    Parsed p = parse({"-a", "-b", "2", "-d", "list.csv", "-g", "0.25", "-i", "5e3", "-m",
                      "my.model", "-o", "out/x", "-p", "12.5", "-r", "2.5", "-q", "0.7", "-w",
                      "4", "-y", "9", "-z", "1.5", "run1.mzXML", "-i", "7"});
    EXPECT_EQ(p.status, -1);
    const BatchSettings& s = p.settings;
    EXPECT_TRUE(s.alignSamples);
    EXPECT_EQ(s.minGoodGroupCount, 2);
    EXPECT_EQ(s.db, "list.csv");
    EXPECT_FLOAT_EQ(s.grouping_maxRtWindow, 0.25f);
    EXPECT_FLOAT_EQ(s.minGroupIntensity, 5000);
    EXPECT_EQ(s.model, "my.model");
    EXPECT_EQ(s.outputdir, "out/x");
    EXPECT_FLOAT_EQ(s.ppmMerge, 12.5f);
    EXPECT_EQ(s.rtStepSize, 2);  // the fractional part is not read
    EXPECT_FLOAT_EQ(s.minQuality, 0.7f);
    EXPECT_EQ(s.minNoNoiseObs, 4);
    EXPECT_EQ(s.eic_smoothingWindow, 9);
    EXPECT_FLOAT_EQ(s.minSignalBaseLineRatio, 1.5f);
    // words after the first file name are file names too
    EXPECT_EQ(p.files, (std::vector<std::string>{"run1.mzXML", "-i", "7"}));
    // The echo holds the words as given, each followed by a space and without the program name.
    EXPECT_NE(p.messages.find("#Command:\t-a -b 2 -d list.csv "), std::string::npos);
}

// A flag-like option followed by a file name takes that name as its value, so
// the file is not loaded; the user is told which file, and how to load it
TEST(BatchSettings, AFileTakenAsAFlagsValueIsNamed) {
    // The cases below keep pointers into this string, so it must outlive the table.
    const std::string run = kelvratest::sharedFile("faahKO/ko15.CDF").string();
    struct Case {
        std::vector<const char*> words;
        std::vector<std::string> files;
        bool warned;
    };
    // A flag takes the next word as its value unless that word begins with '-'. So "--", a plain 1
    // or another option after -a each keep the file name in the list, and no warning is given.
    const Case cases[] = {
        {{"-a", run.c_str(), "run2.mzXML"}, {"run2.mzXML"}, true},
        {{"-c", run.c_str()}, {}, true},
        {{"-a", "--", run.c_str(), "run2.mzXML"}, {run, "run2.mzXML"}, false},
        {{"-a", "1", run.c_str()}, {run}, false},
        {{"-a", "-o", "out", run.c_str()}, {run}, false},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.words);
        EXPECT_EQ(p.status, -1);
        EXPECT_EQ(p.files, c.files) << c.words.size();
        const bool warned = p.messages.find("as its value, so that file is not loaded") != std::string::npos;
        EXPECT_EQ(warned, c.warned) << p.messages;
        if (warned) {
            EXPECT_NE(p.messages.find(run), std::string::npos) << p.messages;
        }
    }
}

// Reading stops at the first character that does not fit, and text without a number gives 0. The
// two readers differ on "1e2": the integer one stops at the e and gives 1, the float one reads the
// exponent and gives 100.
TEST(BatchSettings, NumbersReadTheirLeadingPart) {
    struct Case {
        const char* text;
        int asInt;
        float asFloat;
    };
    const Case cases[] = {
        {"20", 20, 20}, {"2.5", 2, 2.5f}, {" +7x", 7, 7}, {"-3", -3, -3}, {"abc", 0, 0},
        {"", 0, 0},     {"1e2", 1, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(leadingInt(c.text), c.asInt);
        EXPECT_FLOAT_EQ(leadingFloat(c.text), c.asFloat);
    }
}

// Help ends the parsing with the usage text alone, so the command echo that other command lines
// get must be absent, even though -p was read before it.
TEST(BatchSettings, HelpWritesUsageAndStops) {
    Parsed p = parse({"-p", "10", "-h", "a.mzXML"});
    EXPECT_EQ(p.status, 0);
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // messages begin with the usage line.
    EXPECT_EQ(p.messages.rfind("usage: trovix [-a|--alignSamples [<value>]]", 0), 0u);
    EXPECT_NE(p.messages.find("files ...\n"), std::string::npos);
    EXPECT_EQ(p.messages.find("#Command:"), std::string::npos);
}

// -o does not take -d as its value because that word begins with '-', and -d has no word after it.
// Both settings keep their defaults, and the warnings come before the echo.
TEST(BatchSettings, MissingValueLeavesSettingWithWarning) {
    Parsed p = parse({"-o", "-d"});
    EXPECT_EQ(p.status, -1);
    EXPECT_EQ(p.settings.outputdir, "reports");
    EXPECT_TRUE(p.settings.db.empty());
    EXPECT_EQ(p.messages,
              "trovix: no value for -o, setting left unchanged.\n"
              "trovix: no value for -d, setting left unchanged.\n"
              "#Command:\t-o -d \n");
}

// --min begins several long names, so none is chosen. Each bad option uses up just its own word,
// which leaves -p 9 to be read as usual.
TEST(BatchSettings, BadOptionsAreSkippedAndParsingGoesOn) {
    Parsed p = parse({"--min", "-x", "-p", "9", "a.cdf"});
    EXPECT_EQ(p.status, -1);
    EXPECT_FLOAT_EQ(p.settings.ppmMerge, 9);
    EXPECT_EQ(p.files, std::vector<std::string>{"a.cdf"});
    EXPECT_EQ(p.messages,
              "trovix: ambiguous option --min.\n"
              "trovix: unknown option -x.\n"
              "#Command:\t--min -x -p 9 a.cdf \n");
}

// The value given to -a does not decide the setting: alignment is on even when the value is a file
// name. "--" ends the options and is not itself a file.
TEST(BatchSettings, AlignFlagSwallowsTheNextFileName) {
    Parsed first = parse({"-a", "a.mzXML", "b.mzXML"});
    EXPECT_TRUE(first.settings.alignSamples);
    EXPECT_EQ(first.files, std::vector<std::string>{"b.mzXML"});
    Parsed both = parse({"-a", "--", "a.mzXML", "b.mzXML"});
    EXPECT_EQ(both.files, (std::vector<std::string>{"a.mzXML", "b.mzXML"}));
}

}  // namespace
