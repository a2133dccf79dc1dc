#include "BatchDriver.h"
#include "PeakGroup.h"
#include "RunTrovix.h"
#include "TestPaths.h"
#include "mzSample.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <fstream>
#include <cmath>
#include <map>
#include <memory>
#include <numeric>
#include <sstream>
#include <tuple>
#include <vector>

namespace {

// A group with one peak in each of the first `present` samples, `good` of them
// scoring above 0.5; a repeat puts a second good peak of a sample that has one in.
PeakGroup groupOf(std::vector<std::unique_ptr<mzSample>>& samples, int present, int good, bool repeat = false) {
    PeakGroup g;
    for (int i = 0; i < present; ++i) {
        Peak p;
        p.sample = samples[static_cast<size_t>(i)].get();
        p.quality = i < good ? 0.8f : 0.2f;
        g.peaks.push_back(p);
    }
    if (repeat && present > 0) {
        Peak p;
        p.sample = samples[static_cast<size_t>(std::max(good, 1) - 1)].get();
        p.quality = 0.8f;
        g.peaks.push_back(p);
    }
    g.groupStatistics();
    return g;
}

}  // namespace

TEST(AlignmentGroups, GoodInMostSamples) {
    std::vector<std::unique_ptr<mzSample>> samples;
    for (int i = 0; i < 12; ++i) samples.push_back(std::make_unique<mzSample>());
    struct Case {
        int present, good;
        bool repeat, chosen;
    };
    // 12 samples: nine must hold a good peak (three quarters); a sample counts once.
    const Case cases[] = {
        {12, 12, false, true}, {9, 9, false, true}, {8, 8, false, false}, {12, 9, false, true},
        {12, 8, false, false}, {12, 8, true, false}, {1, 1, false, false},
    };
    for (const Case& c : cases) {
        std::vector<PeakGroup> groups = {groupOf(samples, c.present, c.good, c.repeat)};
        EXPECT_EQ(alignmentGroups(groups, samples.size()).size(), c.chosen ? 1u : 0u)
            << c.present << " samples, " << c.good << " good";
    }
    // Two samples: both must hold the group.
    std::vector<PeakGroup> pair = {groupOf(samples, 2, 2), groupOf(samples, 1, 1)};
    const std::vector<PeakGroup*> chosen = alignmentGroups(pair, 2);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], &pair[0]);
}

namespace {

using trovixtest::faahKoFiles;

// Retention time (minutes) of each sample's peak near a feature, from the group
// nearest to it in rt. A peak's m/z is its apex point's: on faahKO's 0.1 grid
// that may be a value beside the feature's.
std::map<std::string, double> peakTimes(const pugi::xml_document& doc, double mz, double rt) {
    std::map<std::string, double> best;
    double bestDistance = 1.0;
    for (pugi::xml_node g : doc.child("Trovix").child("PeakGroups").children("PeakGroup")) {
        std::map<std::string, double> times;
        std::vector<double> rts;
        for (pugi::xml_node p : g.children("Peak")) {
            if (std::fabs(p.attribute("peakMz").as_double() - mz) > 0.15) continue;
            times[p.attribute("sample").value()] = p.attribute("rt").as_double();
            rts.push_back(p.attribute("rt").as_double());
        }
        if (times.size() < 10) continue;
        std::nth_element(rts.begin(), rts.begin() + rts.size() / 2, rts.end());
        const double d = std::fabs(rts[rts.size() / 2] - rt);
        if (d < bestDistance) {
            bestDistance = d;
            best = times;
        }
    }
    return best;
}

// Retention time (minutes) of every peak of a report by sample, m/z and apex scan: the
// alignment moves a peak's time but not its scan.
std::map<std::tuple<std::string, long, int>, double> peaksByScan(const pugi::xml_document& doc) {
    std::map<std::tuple<std::string, long, int>, double> peaks;
    for (pugi::xml_node g : doc.child("Trovix").child("PeakGroups").children("PeakGroup"))
        for (pugi::xml_node p : g.children("Peak"))
            peaks[{p.attribute("sample").value(), std::lround(p.attribute("peakMz").as_double() * 100),
                   p.attribute("scan").as_int()}] = p.attribute("rt").as_double();
    return peaks;
}

double sd(const std::map<std::string, double>& times) {
    double mean = 0;
    for (const auto& [name, t] : times) mean += t / static_cast<double>(times.size());
    double sum = 0;
    for (const auto& [name, t] : times) sum += (t - mean) * (t - mean);
    return std::sqrt(sum / static_cast<double>(times.size()));
}

// Median, over the reference file's scans, of the published correction of each sample
// (seconds).
std::map<std::string, double> publishedShifts() {
    std::ifstream in(kelvratest::sharedData() / "faahKO" / "reference" / "faahko3_rt_adjustment.csv");
    std::map<std::string, std::vector<double>> all;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::stringstream cells(line);
        std::string name, scan, raw, adjusted;
        std::getline(cells, name, ',');
        std::getline(cells, scan, ',');
        std::getline(cells, raw, ',');
        std::getline(cells, adjusted, ',');
        name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
        all[name + ".CDF"].push_back(std::stod(adjusted) - std::stod(raw));
    }
    std::map<std::string, double> medians;
    for (auto& [name, v] : all) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        medians[name] = v[v.size() / 2];
    }
    return medians;
}

double pearson(const std::vector<double>& x, const std::vector<double>& y) {
    const double n = static_cast<double>(x.size());
    const double mx = std::accumulate(x.begin(), x.end(), 0.0) / n, my = std::accumulate(y.begin(), y.end(), 0.0) / n;
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0.0;
}

}  // namespace

// On the faahKO runs (which drift by up to half a minute) the alignment is kept, not
// undone: the peaks of strong features present in every run move closer together, and
// each sample moves the way the data set's published processing moved it.
TEST(AlignmentGroups, FaahKoRunsAreAligned) {
    KELVRA_REQUIRE_SHARED_DATA();
    kelvratest::TempDir work, scratch;
    const auto list = work.file("features.csv");
    // Strong features of the data set (m/z, rt in minutes).
    const double features[][2] = {{508.2, 58.8}, {522.2, 56.5}, {343.0, 44.7}, {530.2, 55.9},
                                  {502.1, 52.75}, {360.0, 44.8}, {496.2, 57.03}, {391.1, 60.43}, {279.0, 46.47}, {447.2, 64.5}};
    {
        std::ofstream out(list);
        out << "id,name,mz,rt\n";
        for (const auto& f : features) out << "F" << f[0] << ",feature " << f[0] << "," << f[0] << "," << f[1] << "\n";
    }
    auto run = [&](bool align, const std::string& folder) {
        std::vector<std::string> args;
        if (align) args.push_back("-a");  // followed by an option, so it takes no value
        for (const std::string& a : {std::string("-m"), (kelvratest::projectData() / "default.model").string(),
                                     std::string("-d"), list.string(), std::string("-o"), folder})
            args.push_back(a);
        for (const auto& f : faahKoFiles()) args.push_back(f);
        trovixtest::ProcessResult r = trovixtest::runTrovix(args, work.path(), scratch.path());
        EXPECT_EQ(r.status, 0) << r.err;
        auto doc = std::make_unique<pugi::xml_document>();
        EXPECT_TRUE(doc->load_file((work.path() / folder / "compounds.mzPeaks").c_str()));
        return std::make_pair(std::move(doc), r.err);
    };
    const auto [raw, rawLog] = run(false, "raw");
    const auto [aligned, alignedLog] = run(true, "aligned");
    EXPECT_NE(alignedLog.find("Aligning on "), std::string::npos) << alignedLog;

    std::vector<double> rawSd, alignedSd;
    for (const auto& f : features) {
        const auto before = peakTimes(*raw, f[0], f[1]);
        const auto after = peakTimes(*aligned, f[0], f[1]);
        ASSERT_EQ(before.size(), 12u) << f[0];
        ASSERT_EQ(after.size(), 12u) << f[0];
        rawSd.push_back(sd(before));
        alignedSd.push_back(sd(after));
    }
    const double rawSpread = std::accumulate(rawSd.begin(), rawSd.end(), 0.0);
    const double alignedSpread = std::accumulate(alignedSd.begin(), alignedSd.end(), 0.0);
    EXPECT_LT(alignedSpread, 0.9 * rawSpread);

    std::map<std::string, std::vector<double>> shifts;  // seconds, per sample
    const auto rawPeaks = peaksByScan(*raw);
    for (const auto& [key, t] : peaksByScan(*aligned)) {
        const auto at = rawPeaks.find(key);
        if (at != rawPeaks.end()) shifts[std::get<0>(key)].push_back(60.0 * (t - at->second));
    }
    ASSERT_EQ(shifts.size(), 12u);
    const std::map<std::string, double> published = publishedShifts();
    std::vector<double> ours, theirs;
    for (auto& [name, v] : shifts) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        ours.push_back(v[v.size() / 2]);
        theirs.push_back(published.at(name));
    }
    EXPECT_GE(pearson(ours, theirs), 0.7);
}
