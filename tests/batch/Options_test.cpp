/*
 * Checks the option parser on its own, below the level of settings. Options holds a table of
 * specifiers and OptArgvIter walks the words; next() is called until it returns 0, giving one
 * option and its value per call, and the iterator then stands at the first word left over. In a
 * specifier the first character is the short option, the second says what value it takes, and the
 * rest is the long name with an optional value name. Messages go to the stream given to the
 * constructor.
 */
#include "BatchSettings.h"
#include "Options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the parser over the words with the trovix table and records every
// result as "<char>=<value>" (value "null" when missing) or "<code>:<value>"
// for bad options, plus the words left over and the messages written.
struct ParseTrace {
    std::vector<std::string> results;
    // Index of the first word not used up: 2 after "-p 20", 0 when the first word is a file name,
    // and 1 after a leading "--", which is itself used up.
    int stoppedAt = 0;
    std::string messages;
};

ParseTrace trace(const std::vector<const char*>& words) {
    ParseTrace t;
    std::ostringstream err;
    Options options("/usr/local/bin/trovix", trovixOptionTable, err);
    // The words start with the first option, without a program name, so index 0 is already an
    // option.
    OptArgvIter iter(static_cast<int>(words.size()), words.data());
    const char* value = nullptr;
    int c;
    while ((c = options.next(iter, value)) != 0) {
        // A missing value is a null pointer, which must not be turned into a string directly.
        std::string v = value ? value : "null";
        // Positive results are option characters. Negative ones are errors: -1 for an unknown
        // short option, -2 for an unknown long one and -3 for an ambiguous one.
        if (c > 0)
            t.results.push_back(std::string(1, static_cast<char>(c)) + "=" + v);
        else
            t.results.push_back(std::to_string(c) + ":" + v);
    }
    t.stoppedAt = iter.index();
    t.messages = err.str();
    return t;
}

struct OptionCase {
    std::vector<const char*> words;
    std::vector<std::string> results;
    int stoppedAt;
    std::string messages;
};

TEST(Options, ArgvTable) {
    // Long names ignore case, may be cut short while they stay unique, and take a value after '=',
    // ':' or as the next word. An unknown short option does not end its cluster: "-xa" reports x
    // with the rest of the cluster, "xa", and then returns a with no value.
    const OptionCase cases[] = {
        // a takes an optional value, so the rest of the cluster is its value
        {{"-ab"}, {"a=b"}, 1, ""},
        {{"-p20"}, {"p=20"}, 1, ""},
        {{"-p", "20"}, {"p=20"}, 2, ""},
        {{"--ppmMerge=20"}, {"p=20"}, 1, ""},
        {{"--ppmMerge:20"}, {"p=20"}, 1, ""},
        {{"--ppmmerge=20"}, {"p=20"}, 1, ""},
        {{"--ppmmerge", "20"}, {"p=20"}, 2, ""},
        {{"--ppm", "5"}, {"p=5"}, 2, ""},
        {{"--min"}, {"-3:min"}, 1, "trovix: ambiguous option --min.\n"},
        {{"--", "-a"}, {}, 1, ""},
        {{"-"}, {}, 1, ""},
        {{"-", "-a"}, {}, 1, ""},
        {{"file.mzXML", "-a"}, {}, 0, ""},
        {{"-x"}, {"-1:x"}, 1, "trovix: unknown option -x.\n"},
        {{"-xa"}, {"-1:xa", "a=null"}, 1, "trovix: unknown option -x.\n"},
        {{"--nosuch=3"}, {"-2:nosuch=3"}, 1, "trovix: unknown option --nosuch=3.\n"},
        // a long name that is not one is retried as a cluster of short options
        {{"--p20"}, {"p=20"}, 1, ""},
        {{"-g"}, {"g=null"}, 1, "trovix: argument required for -g option.\n"},
        {{"--grouping_maxRtWindow"},
         {"g=null"},
         1,
         "trovix: argument required for --grouping_maxRtWindow option.\n"},
        // a required value is taken even when it begins with '-'
        {{"-g", "-5"}, {"g=-5"}, 2, ""},
        // an optional value is not
        {{"-b", "-c"}, {"b=null", "c=null"}, 2, ""},
        {{"-d"}, {"d=null"}, 1, ""},
        {{"-d", "list.csv", "a.mzXML"}, {"d=list.csv"}, 2, ""},
        {{"-a", "a.mzXML", "b.mzXML"}, {"a=a.mzXML"}, 2, ""},
        {{"-a", "--", "a.mzXML", "b.mzXML"}, {"a=null"}, 2, ""},
        {{"--alignSamples=yes"}, {"a=yes"}, 1, ""},
        {{"--ALIGN"}, {"a=null"}, 1, ""},
        {{"-y", "7"}, {"y=7"}, 2, ""},
        {{"--?eic", "7"}, {"y=7"}, 2, ""},
        {{"-ac", "x"}, {"a=c"}, 1, ""},
    };
    for (const auto& c : cases) {
        std::string label;
        for (const char* w : c.words) label += std::string(w) + " ";
        SCOPED_TRACE(label);
        ParseTrace t = trace(c.words);
        EXPECT_EQ(t.results, c.results);
        EXPECT_EQ(t.stoppedAt, c.stoppedAt);
        EXPECT_EQ(t.messages, c.messages);
    }
}

// Flags marked '|' take no value, so "-xy" is two options and the place inside the cluster must
// carry over from one call to the next. With an optional value, as in "-ab" above, the b would be
// the value.
TEST(Options, ClusterOfFlagsWithoutValues) {
    const char* const table[] = {"x|", "y|", "z", nullptr};
    const char* words[] = {"-xy", "-z"};
    std::ostringstream err;
    Options options("prog", table, err);
    OptArgvIter iter(2, words);
    // Starts as something other than null, to show that next() clears it for an option without a
    // value.
    const char* value = "unset";
    EXPECT_EQ(options.next(iter, value), 'x');
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(options.next(iter, value), 'y');
    EXPECT_EQ(options.next(iter, value), 'z');
    EXPECT_EQ(options.next(iter, value), 0);
    EXPECT_EQ(err.str(), "");
}

// The message is a warning only: the option is still returned, and so is the value it should not
// have.
TEST(Options, LongFlagWithValueIsReported) {
    const char* const table[] = {"x|extra", nullptr};
    const char* words[] = {"--extra=1"};
    std::ostringstream err;
    Options options("prog", table, err);
    OptArgvIter iter(1, words);
    const char* value = nullptr;
    EXPECT_EQ(options.next(iter, value), 'x');
    EXPECT_STREQ(value, "1");
    EXPECT_EQ(err.str(), "prog: option --extra does NOT take an argument.\n");
}

// "--min" is the whole name of a and also the start of "minimum", and the whole name decides, so
// it is not ambiguous. "--mini" fits just the longer name and gives b.
TEST(Options, WholeLongNameWinsOverLongerNames) {
    const char* const table[] = {"a:min <int>", "b:minimum <int>", nullptr};
    const char* words[] = {"--min", "3", "--mini", "4"};
    std::ostringstream err;
    Options options("prog", table, err);
    OptArgvIter iter(4, words);
    const char* value = nullptr;
    EXPECT_EQ(options.next(iter, value), 'a');
    EXPECT_STREQ(value, "3");
    EXPECT_EQ(options.next(iter, value), 'b');
    EXPECT_STREQ(value, "4");
}

// The check goes on after the first bad entry, so both are reported, while the well-formed "a?ok"
// gives no message. An empty string is a bad entry; the null pointer ends the table.
TEST(Options, MalformedTableIsReported) {
    const char* const bad[] = {"a?ok", "ax", "", nullptr};
    std::ostringstream err;
    Options options("/bin/prog", bad, err);
    EXPECT_FALSE(options.isValid());
    EXPECT_EQ(err.str(),
              "prog: bad option specifier \"ax\".\n"
              "\t2nd character must be in the set \"|?:*+\".\n"
              "prog: empty option specifier.\n"
              "\tmust be at least 1 character long.\n");
    std::ostringstream quiet;
    EXPECT_TRUE(Options("prog", trovixOptionTable, quiet).isValid());
    EXPECT_EQ(quiet.str(), "");
}

// Lines break between options and continue under the first bracket. The text is compared whole, so
// a change to a name, value name or the order in trovixOptionTable must be made here too.
TEST(Options, UsageTextOfTheBatchTable) {
    std::ostringstream out;
    Options options("/usr/bin/trovix", trovixOptionTable, out);
    options.usage(out, "files ...");
    EXPECT_EQ(out.str(),
              "usage: trovix [-a|--alignSamples [<value>]] [-b|--minGoodGroupCount [<int>]]\n"
              "              [-c|--matchRtFlag [<value>]] [-d|--db [<sting>]]\n"
              "              [-e|--processAllSlices [<value>]] [-f|--fastProcess [<value>]]\n"
              "              [-g|--grouping_maxRtWindow <float>] [-h|--help [<value>]]\n"
              "              [-i|--minGroupIntensity <float>] [-m|--model [<string>]]\n"
              "              [-l|--list [<string>]] [-o|--outputdir [<string>]]\n"
              "              [-p|--ppmMerge [<float>]] [-r|--rtStepSize [<float>]]\n"
              "              [-q|--minQuality <float>] [-v|--ver [<value>]]\n"
              "              [-w|--minPeakWidth [<int>]] [-y|--?eicSmoothingWindow <int>]\n"
              "              [-z|--minSignalBaseLineRatio <float>] files ...\n");
}

// A leading '-' keeps an entry out of the usage text, and a space as the option character leaves
// the long name alone. '+' needs one or more values and '*' allows none, shown as <value> when the
// entry names no value. An empty table writes nothing, not even the text for the file names.
TEST(Options, UsageRendersHiddenListAndShortOnlyEntrys) {
    const char* const table[] = {"-h|hidden", "n+names <name>", "s*", " |longonly", nullptr};
    std::ostringstream out;
    Options("p", table, out).usage(out, "");
    EXPECT_EQ(out.str(), "usage: p [-n|--names <name> ...] [-s [<value> ...]] [--longonly]\n");
    std::ostringstream none;
    const char* const empty[] = {nullptr};
    Options("p", empty, none).usage(none, "files ...");
    EXPECT_EQ(none.str(), "");
}

// take() returns the current word and moves on. Past the end it returns null, and advance() leaves
// the index at the word count, so going too far does no harm.
TEST(OptArgvIter, TakeAdvanceAndRestart) {
    const char* words[] = {"one", "two"};
    OptArgvIter iter(2, words);
    EXPECT_STREQ(iter.take(), "one");
    EXPECT_STREQ(iter.current(), "two");
    iter.advance();
    EXPECT_EQ(iter.current(), nullptr);
    EXPECT_EQ(iter.take(), nullptr);
    iter.advance();
    EXPECT_EQ(iter.index(), 2);
    iter.restart();
    EXPECT_STREQ(iter.current(), "one");
}

}  // namespace
