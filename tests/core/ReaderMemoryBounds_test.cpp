// Counts stated in a sample file size no buffer beyond what the file can hold.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "MzXmlWriter.h"
#include "TestPaths.h"
#include "mzSample.h"

namespace {

SyntheticRun threeScans() {
    SyntheticRun run;
    run.name = "three";
    for (int i = 0; i < 3; ++i) {
        SyntheticScan s;
        s.rt = 1.0f + 0.1f * i;
        for (int k = 0; k < 5; ++k) {
            s.mz.push_back(200.0 + k);
            s.intensity.push_back(100.0 * (k + 1));
        }
        run.scans.push_back(s);
    }
    return run;
}

}  // namespace

// peaksCount only tells how large the inflated zlib data will be; a damaged
// count of four billion once sized a 32 GB buffer before inflating a few bytes.
TEST(ReaderMemoryBounds, MzXmlZlibPeaksCountBeyondTheDataIsOnlyAHint) {
    kelvratest::TempDir dir;
    MzXmlWriterOptions options;
    options.zlib = true;
    const std::string good = dir.file("good.mzXML").string();
    ASSERT_TRUE(MzXmlWriter(options).write(threeScans(), good));
    std::ifstream in(good, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string damaged = text;
    const std::string from = "peaksCount=\"5\"", to = "peaksCount=\"4000000000\"";
    for (std::size_t at = damaged.find(from); at != std::string::npos; at = damaged.find(from, at + to.size()))
        damaged.replace(at, from.size(), to);
    ASSERT_NE(damaged, text);
    const std::string path = dir.file("damaged.mzXML").string();
    std::ofstream(path, std::ios::binary) << damaged;

    mzSample sample;
    testing::internal::CaptureStderr();
    sample.loadSample(path.c_str());
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(sample.scans.size(), 3u);
    for (const Scan* scan : sample.scans) {
        ASSERT_EQ(scan->mz.size(), 5u);
        EXPECT_FLOAT_EQ(scan->mz[4], 204.0f);
        EXPECT_FLOAT_EQ(scan->intensity[4], 500.0f);
        EXPECT_LT(scan->mz.capacity(), 1000u);
    }
}
