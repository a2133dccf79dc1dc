/*
 * Feeds mzXML text to the loader of mzSample and checks the scans, the instrument data and the
 * stderr messages that come out. The text has two sources: MzXmlWriter serialises a synthetic run
 * for round trips, while scanXml and document build small files by hand whose attributes may
 * disagree with their data. loadText writes the text to a temporary folder, captures stderr around
 * the load and fills a Loaded with the sample and the log. Peak values are compared as floats, the
 * type the reader keeps. Stderr capture covers the whole process and cannot be nested, so each
 * capture has to end before the next one starts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "MzXmlWriter.h"
#include "SyntheticRun.h"
#include "TestPaths.h"
#include "base64.h"
#include "mzSample.h"

namespace {

void writeText(const std::filesystem::path& path, const std::string& text) {
    // Binary mode keeps line ends as given, so the file holds exactly the bytes of the text.
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// base64 of big-endian 32-bit floats.
std::string peaks32(const std::vector<float>& values) {
    std::vector<unsigned char> bytes(values.size() * 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        unsigned char t[4];
        std::memcpy(t, &values[i], 4);
        // Reverses the four bytes, which gives big-endian output on a little-endian host: 1.0f
        // lies in memory as 00 00 80 3F and is written as 3F 80 00 00.
        for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = t[3 - b];
    }
    return base64::encode(bytes.data(), bytes.size());
}

// The smallest frame the tests need: scans directly inside msRun, with no instrument data.
std::string document(const std::string& scans) {
    return "<?xml version=\"1.0\"?>\n<mzXML><msRun>" + scans + "</msRun></mzXML>\n";
}

// pairs alternates m/z and intensity. peaksAttributes is only a label: the data is written as
// uncompressed big-endian 32-bit floats whatever it claims, which lets a test declare zlib or 16
// bits over data that is neither. inner goes before the peaks element, where precursorMz belongs.
std::string scanXml(const std::string& attributes, const std::vector<float>& pairs, const std::string& inner = "",
                    const std::string& peaksAttributes = "precision=\"32\" byteOrder=\"network\"") {
    return "<scan " + attributes + ">" + inner + "<peaks " + peaksAttributes + ">" + peaks32(pairs) + "</peaks></scan>";
}

// Loads mzXML text through the sample's loader; stderr is kept for checks.
struct Loaded {
    mzSample sample;
    std::string log;
};

// Fills a Loaded owned by the caller instead of returning one, because the scans point back to the
// sample they were loaded into and its address has to stay the same. The temporary folder lives
// until the function returns, so it outlasts the load.
void loadText(Loaded& out, const std::string& text, const std::string& name = "run.mzXML") {
    kelvratest::TempDir dir;
    const auto path = dir.file(name);
    writeText(path, text);
    testing::internal::CaptureStderr();
    out.sample.loadSample(path.string().c_str());
    out.log = testing::internal::GetCapturedStderr();
}

// A short run with a fixed seed that mixes MS1 and MS2 scans, so that precursor and collision
// energy take part in the round trip.
SyntheticRun smallRun() {
    SyntheticRunOptions o;
    o.seed = 42;
    o.rtStart = 1.0;
    o.rtEnd = 1.4;
    o.scanInterval = 0.02;
    o.noisePoints = 15;
    o.ms2Every = 3;
    o.ms2Points = 6;
    o.compounds = {{"a", 150.05, 1.2, 0.05, 1e6}, {"b", 321.123456, 1.25, 0.05, 5e5}};
    return generateSyntheticRun(o);
}

// The name becomes the last part of the test's name, so it must be unique within the suite and
// hold only letters, digits and underscores.
struct WriterCase {
    const char* name;
    MzXmlWriterOptions options;
};

MzXmlWriterOptions opts(int precision, bool network, bool zlib, int lineWidth = 0) {
    MzXmlWriterOptions o;
    o.precision = precision;
    o.networkOrder = network;
    o.zlib = zlib;
    o.lineWidth = lineWidth;
    return o;
}

// Neither precision nor byteOrder written, retention times as plain seconds.
MzXmlWriterOptions bareOpts() {
    // With neither attribute in the file the reader has to fall back on its own defaults, 32 bits
    // in network order, and these must match what the writer produced.
    MzXmlWriterOptions o;
    o.writePrecision = false;
    o.writeByteOrder = false;
    o.durationRt = false;
    return o;
}

class MzXmlRoundTrip : public ::testing::TestWithParam<WriterCase> {};

TEST_P(MzXmlRoundTrip, LoadsWhatTheWriterWrote) {
    const SyntheticRun run = smallRun();
    // Without MS2 scans the precursor comparisons below would hold for empty values and prove
    // little.
    ASSERT_GT(run.maxMsLevel(), 1);
    Loaded l;
    loadText(l, MzXmlWriter(GetParam().options).toString(run));
    const mzSample& s = l.sample;
    ASSERT_EQ(s.scans.size(), run.scans.size());
    double total = 0;
    for (std::size_t i = 0; i < run.scans.size(); ++i) {
        const SyntheticScan& w = run.scans[i];
        const Scan* r = s.scans[i];
        // scannum is the scan's position in the loaded list, counted from 0.
        EXPECT_EQ(r->scannum, static_cast<int>(i));
        EXPECT_EQ(r->mslevel, w.mslevel);
        EXPECT_EQ(r->polarity, w.polarity);
        // Retention time passes through text in seconds and back to minutes, so it gets a small
        // tolerance; the precursor and the peaks must match exactly.
        EXPECT_NEAR(r->rt, w.rt, 1e-6);
        EXPECT_EQ(r->precursorMz, w.precursorMz);
        EXPECT_EQ(r->collisionEnergy, w.collisionEnergy);
        ASSERT_EQ(r->mz.size(), w.mz.size()) << i;
        for (std::size_t k = 0; k < w.mz.size(); ++k) {
            // The reader keeps floats, so the 64-bit layouts are expected to narrow to the same
            // values as the 32-bit ones.
            EXPECT_EQ(r->mz[k], static_cast<float>(w.mz[k]));
            EXPECT_EQ(r->intensity[k], static_cast<float>(w.intensity[k]));
            // Adds the narrowed values in double, as a reference for the sample's total intensity;
            // the comparison below allows a few units in the last place, because the order and
            // type of the sums may differ.
            total += static_cast<float>(w.intensity[k]);
        }
        EXPECT_EQ(r->sample, &s);
    }
    EXPECT_EQ(s.instrumentInfo.at("msManufacturer"), "Kelvra");
    EXPECT_FLOAT_EQ(s.totalIntensity, static_cast<float>(total));
    EXPECT_FLOAT_EQ(s.minRt, run.scans.front().rt);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MzXmlRoundTrip,
    ::testing::Values(WriterCase{"f32_network", opts(32, true, false)}, WriterCase{"f32_little", opts(32, false, false)},
                      WriterCase{"f64_network", opts(64, true, false)}, WriterCase{"f64_little", opts(64, false, false)},
                      WriterCase{"f32_zlib", opts(32, true, true)}, WriterCase{"f64_zlib", opts(64, true, true)},
                      WriterCase{"f64_zlib_little", opts(64, false, true)},
                      WriterCase{"f32_wrapped", opts(32, true, false, 76)},
                      WriterCase{"f64_zlib_wrapped", opts(64, true, true, 64)},
                      WriterCase{"defaults_plain_seconds", bareOpts()}),
    [](const ::testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.name); });

TEST(MzXmlReader, LargeFileMatchesTheRunItWasWrittenFrom) {
    // Several MB: read through the mapped buffer whose finished pages are released.
    SyntheticRunOptions o;
    o.rtEnd = 6.0;
    o.noisePoints = 2000;
    const SyntheticRun run = generateSyntheticRun(o);
    const std::string text = MzXmlWriter().toString(run);
    // Makes sure the text really exceeds 5 MiB (5242880 bytes); a smaller run would not test the
    // reading of large files.
    ASSERT_GT(text.size(), 5u << 20);
    Loaded l;
    loadText(l, text);
    ASSERT_EQ(l.sample.scans.size(), run.scans.size());
    for (std::size_t i = 0; i < run.scans.size(); ++i) {
        const Scan* r = l.sample.scans[i];
        ASSERT_EQ(r->mz.size(), run.scans[i].mz.size()) << i;
        for (std::size_t k = 0; k < r->mz.size(); ++k) {
            // ASSERT stops at the first wrong value; EXPECT could print a message for each of very
            // many points.
            ASSERT_EQ(r->mz[k], static_cast<float>(run.scans[i].mz[k]));
            ASSERT_EQ(r->intensity[k], static_cast<float>(run.scans[i].intensity[k]));
        }
    }
}

TEST(MzXmlReader, TwoThreadsLoadAtOnce) {
    // The decode buffers are per thread: parallel loads give the one-thread results.
    kelvratest::TempDir dir;
    SyntheticRunOptions o;
    o.noisePoints = 300;
    const auto a = dir.file("a.mzXML"), b = dir.file("b.mzXML");
    // The two files differ in precision, byte order and compression as well as in seed, so buffers
    // shared between the threads would show up as wrong peaks.
    ASSERT_TRUE(MzXmlWriter(opts(32, true, true)).write(generateSyntheticRun(o), a.string()));
    o.seed = 9;
    ASSERT_TRUE(MzXmlWriter(opts(64, false, false)).write(generateSyntheticRun(o), b.string()));
    auto load = [](const std::filesystem::path& p, mzSample& s) { s.loadSample(p.string().c_str()); };
    // One capture spans the four loads. loadText cannot be used in the threads, since each call
    // would start a capture of its own.
    testing::internal::CaptureStderr();
    mzSample a1, b1, a2, b2;
    load(a, a1);
    load(b, b1);
    // std::thread copies its arguments, so the samples have to be passed by std::ref for the loads
    // to fill these objects.
    std::thread ta(load, std::cref(a), std::ref(a2)), tb(load, std::cref(b), std::ref(b2));
    ta.join();
    tb.join();
    // Read only to end the capture; the messages themselves are not checked.
    testing::internal::GetCapturedStderr();
    for (auto [one, two] : {std::pair<mzSample*, mzSample*>{&a1, &a2}, {&b1, &b2}}) {
        ASSERT_EQ(one->scans.size(), two->scans.size());
        for (std::size_t i = 0; i < one->scans.size(); ++i) {
            ASSERT_EQ(one->scans[i]->mz, two->scans[i]->mz);
            ASSERT_EQ(one->scans[i]->intensity, two->scans[i]->intensity);
        }
    }
}

TEST(MzXmlReader, NestedScansOfAnyDepthInDocumentOrder) {
    SyntheticRun run;
    // parent is the index of an earlier scan in the run, or -1 for a scan at the top level. Levels
    // above 1 get a precursor, 303 for MS3 for example.
    auto add = [&](int level, float rt, int parent) {
        SyntheticScan s;
        s.mslevel = level;
        s.rt = rt;
        s.parent = parent;
        s.precursorMz = level > 1 ? 300.0f + level : 0.0f;
        s.mz = {100.0 + level, 200.0};
        s.intensity = {10.0 * level, 5.0};
        run.scans.push_back(s);
    };
    add(1, 1.0f, -1);  // 0
    add(2, 1.1f, 0);   // 1 inside 0
    add(3, 1.2f, 1);   // 2 inside 1
    add(4, 1.3f, 2);   // 3 inside 2
    add(2, 1.4f, 0);   // 4 inside 0, after the MS3/MS4 branch
    add(1, 2.0f, -1);  // 5
    const std::string text = MzXmlWriter().toString(run);
    ASSERT_NE(text.find("</scan>\n      </scan>"), std::string::npos);  // really nested
    Loaded l;
    loadText(l, text);
    ASSERT_EQ(l.sample.scans.size(), 6u);
    // The order in which the scans start, not the order in which they end: scan 0 closes after
    // scan 4 but still comes first.
    const int levels[] = {1, 2, 3, 4, 2, 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(l.sample.scans[i]->mslevel, levels[i]) << i;
        EXPECT_FLOAT_EQ(l.sample.scans[i]->rt, run.scans[i].rt) << i;
    }
}

TEST(MzXmlReader, RetentionTimes) {
    struct Case {
        const char* text;
        double minutes;
    } cases[] = {
        // in ascending order, so that loading keeps the file's order
        {"pt30s", 0.5}, {"PT59.5S", 59.5 / 60}, {"PT1M30S", 1.5}, {"120", 2.0},
        {"PT120S", 2.0}, {"PT2M", 2.0},         {"PT0.5H", 30.0}, {"P0DT1H1M6S", 61.1},
    };
    // Durations are converted to minutes: P0DT1H1M6S is 60 + 1 + 6 / 60 = 61.1, and a bare 120 is
    // read as seconds and gives 2. The lower-case pt30s must be accepted too.
    std::string scans;
    for (const Case& c : cases) scans += scanXml(std::string("msLevel=\"1\" retentionTime=\"") + c.text + "\"", {100, 1});
    Loaded l;
    loadText(l, document(scans));
    ASSERT_EQ(l.sample.scans.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_NEAR(l.sample.scans[i]->rt, cases[i].minutes, 1e-5) << cases[i].text;
}

TEST(MzXmlReader, PolarityFromAttributeAndFilterLine) {
    struct Case {
        const char* attributes;
        int polarity;
    } cases[] = {
        {"polarity=\"+\"", 1},
        {"polarity=\"-\"", -1},
        {"polarity=\"-\" filterLine=\"FTMS + p ESI Full ms\"", -1},  // the attribute wins
        {"filterLine=\"FTMS + p ESI Full ms [100.00-1000.00]\"", 1},
        {"filterLine=\"FTMS - p ESI Full ms2 111.0200@hcd10.00 [50.0000-130.0000]\"", -1},
        {"filterLine=\"ITMS c ESI Full ms [100.00-1000.00]\"", 0},
        {"filterLine=\"FTMS +p ESI Full ms [100.00-1000.00]\"", 0},
        {"filterLine=\"SRM ms2 -\"", -1},
        {"", 0},
    };
    // In a filter line the sign counts only as a word of its own: the hyphen in [100.00-1000.00]
    // and the joined +p give no polarity, while a lone minus at the very end does. With no sign
    // and no attribute the polarity is 0.
    std::string scans;
    for (const Case& c : cases) scans += scanXml(std::string("msLevel=\"1\" ") + c.attributes, {100, 1});
    Loaded l;
    loadText(l, document(scans));
    ASSERT_EQ(l.sample.scans.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(l.sample.scans[i]->polarity, cases[i].polarity) << cases[i].attributes;
}

TEST(MzXmlReader, ScanAttributes) {
    Loaded l;
    loadText(l, document(scanXml("num=\"5\" msLevel=\"2\" scanType=\"Full\" basePeakMz=\"180.5\" collisionEnergy=\"35\" "
                                 "retentionTime=\"PT60S\"",
                                 {100, 1}, "<precursorMz precursorIntensity=\"9\"> 445.35 </precursorMz>") +
                         scanXml("mslevel=\"0\" retentionTime=\"PT90S\"", {100, 1})));
    ASSERT_EQ(l.sample.scans.size(), 2u);
    const Scan* s = l.sample.scans[0];
    EXPECT_EQ(s->mslevel, 2);
    EXPECT_EQ(s->scanType, "Full");
    // basePeakMz ends up as the product m/z, and the precursor is read from element text with
    // blanks around it.
    EXPECT_FLOAT_EQ(s->productMz, 180.5f);
    EXPECT_FLOAT_EQ(s->collisionEnergy, 35.0f);
    EXPECT_FLOAT_EQ(s->precursorMz, 445.35f);
    EXPECT_FLOAT_EQ(s->rt, 1.0f);
    // This scan has no filter line of its own, so one is built from scan type, precursor and
    // product, each m/z with one decimal: 445.35 becomes 445.4.
    EXPECT_EQ(s->filterLine, "Full:445.4 [180.5]");
    EXPECT_EQ(l.sample.scans[1]->mslevel, 1);  // level 0 becomes 1
}

TEST(MzXmlReader, SrmFilterLineFromTransition) {
    Loaded l;
    const std::string srm = scanXml("msLevel=\"2\" scanType=\"SRM\" basePeakMz=\"100.05\"", {100.05f, 1000},
                                    "<precursorMz>200.1</precursorMz>");
    // The same transition comes twice and is followed by an MS1 scan, to show both the grouping
    // and the scan that stays out of it.
    loadText(l, document(srm + srm + scanXml("msLevel=\"1\"", {100, 1})));
    ASSERT_EQ(l.sample.scans.size(), 3u);
    // The float nearest 100.05 lies slightly above it, so it prints as 100.1.
    EXPECT_EQ(l.sample.scans[0]->filterLine, "SRM:200.1 [100.1]");
    ASSERT_EQ(l.sample.srmScans.size(), 1u);
    // Both scans share one key, which holds their positions in the scan list. The MS1 scan at
    // position 2 gets no filter line and no entry.
    EXPECT_EQ(l.sample.srmScans.at("SRM:200.1 [100.1]"), (std::vector<int>{0, 1}));
    EXPECT_TRUE(l.sample.scans[2]->filterLine.empty());
}

TEST(MzXmlReader, ZeroPairsAndEmptyPeaks) {
    Loaded l;
    loadText(l, document(scanXml("msLevel=\"1\"", {100, 5, 101, 0, 0, 0, 102, 7, -3, 4}) +  // two kept
                         "<scan msLevel=\"1\"><peaks precision=\"32\" byteOrder=\"network\"></peaks></scan>" +
                         "<scan msLevel=\"1\"></scan>" + scanXml("msLevel=\"1\"", {0, 0}) +
                         scanXml("msLevel=\"1\"", {}, "", "precision=\"32\" compressionType=\"zlib\"")));
    // Empty peak text and no peaks element make no scan; only-zero pairs make an empty scan.
    ASSERT_EQ(l.sample.scans.size(), 2u);
    // The pairs 101/0, 0/0 and -3/4 are dropped: a pair needs both an m/z and an intensity above
    // zero to be kept.
    EXPECT_EQ(l.sample.scans[0]->mz, (std::vector<float>{100, 102}));
    EXPECT_EQ(l.sample.scans[0]->intensity, (std::vector<float>{5, 7}));
    EXPECT_TRUE(l.sample.scans[1]->mz.empty());
}

TEST(MzXmlReader, EmptyZlibArrayMakesAnEmptyScan) {
    SyntheticRun run;
    // The second scan keeps no points. Compressing nothing still yields a few bytes of zlib header
    // and checksum, so its peak text is not empty and, unlike a peaks element without text, it
    // makes a scan.
    run.scans.resize(2);
    run.scans[0].mz = {100, 200};
    run.scans[0].intensity = {1, 2};
    Loaded l;
    loadText(l, MzXmlWriter(opts(64, true, true)).toString(run));
    ASSERT_EQ(l.sample.scans.size(), 2u);
    EXPECT_EQ(l.sample.scans[0]->mz.size(), 2u);
    EXPECT_TRUE(l.sample.scans[1]->mz.empty());
}

TEST(MzXmlReader, DefaultsWhenAttributesAreMissing) {
    // No byteOrder: network order; no precision: 32 bits.
    Loaded l;
    loadText(l, document(scanXml("msLevel=\"1\"", {100.5f, 20, 200.25f, 30}, "", "") +
                         scanXml("msLevel=\"1\"", {300.5f, 40}, "", "precision=\"32\"")));
    ASSERT_EQ(l.sample.scans.size(), 2u);
    // Wrong defaults would show at once: reading the bytes in the other order, or eight at a time
    // as 64-bit values, would not give these numbers.
    EXPECT_EQ(l.sample.scans[0]->mz, (std::vector<float>{100.5f, 200.25f}));
    EXPECT_EQ(l.sample.scans[0]->intensity, (std::vector<float>{20, 30}));
    EXPECT_EQ(l.sample.scans[1]->mz, (std::vector<float>{300.5f}));
}

TEST(MzXmlReader, UnsortedScanIsSortedOnce) {
    Loaded l;
    loadText(l, document(scanXml("msLevel=\"1\"", {300, 3, 100, 1, 200, 2})));
    ASSERT_EQ(l.sample.scans.size(), 1u);
    EXPECT_EQ(l.sample.scans[0]->mz, (std::vector<float>{100, 200, 300}));
    // Each intensity has to move with its m/z; sorting the m/z values alone would leave 3, 1, 2
    // here.
    EXPECT_EQ(l.sample.scans[0]->intensity, (std::vector<float>{1, 2, 3}));
    EXPECT_NE(l.log.find("not ascending"), std::string::npos);
    EXPECT_TRUE(l.sample.scans[0]->hasMz(200, 1));
}

TEST(MzXmlReader, UnreadableArraysLeaveTheScanEmpty) {
    Loaded l;
    // Three ways to fail: an unknown compression, raw floats labelled as zlib, and a precision
    // that is neither 32 nor 64. The intact fourth scan shows that a failure does not spill over
    // into the next one.
    loadText(l, document(scanXml("msLevel=\"1\"", {100, 1}, "", "precision=\"32\" compressionType=\"bzip2\"") +
                         scanXml("msLevel=\"1\"", {100, 1, 200, 2}, "", "precision=\"32\" compressionType=\"zlib\"") +
                         scanXml("msLevel=\"1\"", {100, 1}, "", "precision=\"16\"") +
                         scanXml("msLevel=\"1\"", {100, 1})));
    // A scan that cannot be decoded still takes its place in the list, so the positions of later
    // scans do not shift.
    ASSERT_EQ(l.sample.scans.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(l.sample.scans[i]->mz.empty()) << i;
    EXPECT_EQ(l.sample.scans[3]->mz.size(), 1u);
    EXPECT_NE(l.log.find("unsupported compressionType \"bzip2\""), std::string::npos);
    EXPECT_NE(l.log.find("could not be inflated"), std::string::npos);
    EXPECT_NE(l.log.find("unsupported precision 16"), std::string::npos);
}

TEST(MzXmlReader, NoMsRun) {
    Loaded l;
    // The XML is well formed and even holds a scan, but outside msRun, so the scan must not be
    // picked up.
    loadText(l, "<?xml version=\"1.0\"?><mzXML><scan msLevel=\"1\"/></mzXML>");
    EXPECT_TRUE(l.sample.scans.empty());
    EXPECT_NE(l.log.find("parseMzXML: can't find <msRun> section\n"), std::string::npos);
}

TEST(MzXmlReader, MalformedXmlLoadsNothing) {
    // Both truncated cases hold complete scans ahead of the cut. The list must still end up empty:
    // a file loads as a whole or not at all.
    const std::string full = MzXmlWriter().toString(smallRun());
    const std::string cases[] = {
        full.substr(0, full.size() * 2 / 3),          // cut in the middle of the run
        full.substr(0, full.size() - 10),             // end tags missing
        "<mzXML><msRun><scan msLevel=\"1\"></msRun>",  // mismatched end tag
        "",                                           // empty file
        "not xml at all",
    };
    for (const std::string& text : cases) {
        // A new sample for each text, so scans or messages of one case cannot hide the result of
        // the next.
        Loaded l;
        loadText(l, text);
        EXPECT_TRUE(l.sample.scans.empty()) << text.substr(0, 40);
        EXPECT_NE(l.log.find("Failed to load "), std::string::npos) << l.log;
    }
}

TEST(MzXmlReader, MissingFile) {
    mzSample s;
    testing::internal::CaptureStderr();
    // Calls the parser directly instead of going through loadSample as the other tests do; a file
    // that cannot be opened is reported on stderr, and the call returns normally.
    s.parseMzXML("/nonexistent/folder/run.mzXML");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(s.scans.empty());
    EXPECT_NE(log.find("Failed to load /nonexistent/folder/run.mzXML"), std::string::npos);
}

TEST(MzXmlReader, InstrumentInfo) {
    Loaded l;
    loadText(l, "<mzXML><msRun><msInstrument><msManufacturer category=\"x\" value=\"Thermo\"/>"
                "<msModel value=\"Q Exactive\"/></msInstrument>" +
                    scanXml("msLevel=\"1\"", {100, 1}) + "</msRun></mzXML>");
    EXPECT_EQ(l.sample.instrumentInfo.at("msManufacturer"), "Thermo");
    EXPECT_EQ(l.sample.instrumentInfo.at("msModel"), "Q Exactive");
    // An element missing from the file still has an entry with empty text. The map holds five keys
    // although the file names just two, so at() finds the key here instead of throwing.
    EXPECT_EQ(l.sample.instrumentInfo.at("msDetector"), "");
    EXPECT_EQ(l.sample.instrumentInfo.size(), 5u);
}

}  // namespace
