#include "RunTrovix.h"
#include "TestPaths.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The m/z and rt (s) of each top-level group of a report: the medians of its peaks
std::vector<std::pair<double, double>> reportGroups(const pugi::xml_document& doc) {
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    };
    std::vector<std::pair<double, double>> groups;
    for (pugi::xml_node g : doc.child("Trovix").child("PeakGroups").children("PeakGroup")) {
        std::vector<double> mz, rt;
        for (pugi::xml_node p : g.children("Peak")) {
            mz.push_back(p.attribute("peakMz").as_double());
            rt.push_back(60.0 * p.attribute("rt").as_double());
        }
        if (!mz.empty()) groups.emplace_back(median(mz), median(rt));
    }
    return groups;
}

// The published features of the faahKO set (m/z, rt in s)
std::vector<std::pair<double, double>> publishedFeatures() {
    std::vector<std::pair<double, double>> features;
    std::ifstream in(kelvratest::sharedData() / "faahKO" / "reference" / "faahko3_features.csv");
    std::string line;
    std::getline(in, line);  // mzmed is the second column, rtmed the fifth
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, ',')) cells.push_back(cell);
        if (cells.size() > 4) features.emplace_back(std::stod(cells[1]), std::stod(cells[4]));
    }
    return features;
}

}  // namespace

// What a user of the faahKO runs meets with default settings and alignment: the report
// keeps at least 95% of the data set's published features (0.25 m/z, 30 s) past the
// quality model's cut.
TEST(ModelReport, FaahKoDefaultReportHoldsThePublishedFeatures) {
    KELVRA_REQUIRE_SHARED_DATA();
    kelvratest::TempDir work;
    std::vector<std::string> args = {"-a", "-o", "out"};
    for (const std::string& f : trovixtest::faahKoFiles()) args.push_back(f);
    const trovixtest::ProcessResult r = trovixtest::runTrovix(args, work.path(), work.path());
    ASSERT_EQ(r.status, 0) << r.err;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((work.path() / "out" / "allslices.mzPeaks").c_str()));
    const std::vector<std::pair<double, double>> groups = reportGroups(doc);
    const std::vector<std::pair<double, double>> features = publishedFeatures();
    ASSERT_EQ(features.size(), 206u);
    int found = 0;
    for (const auto& [mz, rt] : features)
        found += std::any_of(groups.begin(), groups.end(), [&](const std::pair<double, double>& g) {
            return std::fabs(g.first - mz) <= 0.25 && std::fabs(g.second - rt) <= 30.0;
        });
    EXPECT_GE(found, 0.95 * features.size())
        << found << " of " << features.size() << " in " << groups.size() << " groups";
}
