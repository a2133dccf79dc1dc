// Trains the peak-quality network that ships as data/default.model.
//
// Two kinds of examples are learnt side by side:
//
// Real runs, labelled by a peer. Given --real DIR (the folder of the real data sets),
// the runs of every set of `realSets` go through the same all-slices detection as trovix
// with its default settings (mass slices, one EIC per run and slice, peak picking,
// grouping across the runs and the keep filters that need no model). The peer's features
// of each set (OpenMS's feature finder on every run, linked across them; the files of
// --labels DIR, see the README there) label them: a detected peak within 10 ppm and 12 s
// (beside half the spread of its apexes over the runs) of a feature that the peer finds
// in every replicate is good; one near any other peer feature (or further from a robust
// one, within a minute: a piece of its flank or a neighbour), or one that rises (5 points
// above its baseline, 3 times it) where the peer has none, is left out, since the peer
// may have missed it;
// every other peak is bad (faahKO, whose m/z values lie on a grid of a tenth, is labelled
// by its published peak list instead). The good peaks of each set weigh alike, whatever
// its size; its bad ones as its groups of bad peaks count.
//
// Synthetic chromatograms made here from a fixed seed, each holding one planted feature,
// either a good peak (signal to noise 5 to 1000) or a bad shape (a spike, a one- or
// two-point blip, a ramp, a peak cut by the edge of the trace, a ragged hump at noise
// level, nothing at all on a flat trace), and on some traces one or two further good
// peaks. A good peak is a Gaussian whose falling side may be wider (tailing) or narrower
// (fronting) than its rising one: either a fast peak of a high-resolution run, up in one
// or two scans (rising sigma 0.8 to 1.5 points) and down in a few, or one of 1.2 to 10
// points. Half the traces sit on a continuous noisy baseline, half are sparse like
// centroided high-resolution data; the signal scatters from point to point by 0.5% to
// 40%. Three replicate traces of each feature go through our own peak detection and
// grouping. Peaks on a good peak's flank are left out; every other peak that is not a
// planted good peak is a bad example. A second, differently seeded set is held out.
//
// Every example, real or synthetic, is moved to an intensity scale drawn up to a decade
// from its own, within 1e2 to 1e9 counts (the range of real instruments), so that no
// scale feature decides alone; the instruments of the real sets span most of that range.
//
// The 9-4-2 network learns all examples by full-batch gradient descent (Adam steps) on
// the squared error of its two outputs, each list of examples weighing a fixed share of
// the whole, in stages; the last learns, beside the rest, the best-scoring peak of every
// real group of bad peaks and the best-scoring good peak of every real group at a robust
// peer feature (a group passes when its best peak does), a few times over.
//
//   train_model [--output FILE] [--seed N] [--real DIR] [--labels DIR] [--leave-out SET]...
//               [--threads N] [--reduced]
//   train_model --evaluate MODEL [--seed N] [--real DIR] [--labels DIR] [--threads N]
//
// --leave-out SET trains without that real set and scores it: the honest figure of a
// set is that of a model that never saw it (bench/quality_loo.sh). --evaluate scores a
// model without training. --reduced learns from a few examples (of two runs of each set)
// in few epochs, the same steps in seconds, for tests of the trainer (bench/quality_loo.sh
// --full rebuilds the shipped model and compares its bytes). Either way the program
// prints its figures (the shares of the held-out synthetic peaks of each kind and of the
// real peaks and groups that pass 0.5) on the standard output; the bars they must meet
// are held by tests, not here. The model is a pure function of the seed, the real runs,
// the labels and the peak detection; the program exits with status 1 when the file
// cannot be written or a real set has no labelled peaks.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BatchRun.h"
#include "ClassifierNeuralNet.h"
#include "MassSlices.h"
#include "EicIndex.h"
#include "SliceProcessor.h"
#include "EIC.h"
#include "Peak.h"
#include "ParallelFor.h"
#include "PeakGroup.h"
#include "mzSample.h"
#include "nnwork.h"

namespace {

constexpr int traceLength = 200;        // points per chromatogram
constexpr float rtStart = 10.0f;        // minutes
constexpr float rtStep = 0.01f;         // minutes between points
constexpr int replicates = 3;           // traces (samples) per feature
constexpr int smoothingWindow = 5;      // EIC smoothing window of the programs
constexpr double kFastLeast = 0.8;     // least rising sigma (points) of a fast peak
constexpr double kFastShare = 0.4;     // good peaks that are fast (of high-resolution runs)
constexpr double kUnfittedShare = 0.02; // weight of the unfitted synthetic good peaks
constexpr double kSpikeShare = 0.08;    // weight of the peaks of planted spikes and blips
// Above this, the fit error feature is that of a peak without a Gaussian fit (100 x its
// value 0.03), or of a fit as bad
constexpr float kNoFitFeature = 2.99f;
// A detected peak of a run is a published peak when its apex lies this close to the
// published apex (minutes); further away within the published range it is a piece of
// that peak's flank or tail, and is left out.
constexpr double kApexReach = 0.1;
constexpr double kHardShare = 0.8;      // of the real bad peaks' weight: the best peaks of noise groups
constexpr int kHardRounds = 2;          // further runs on the best peaks of the groups
// The shares of the real good and bad peaks after the first stage (the rest synthetic)
constexpr double kRealGood = 0.15, kRealBad = 0.72;
// A set's bad peaks weigh as its groups of bad peaks count, and this many more (so that a
// set without such groups still weighs)
constexpr double kNoiseGroupsBeside = 100.0;
constexpr double kCleanSignal = 20.0;   // a clean synthetic good peak: this many times the noise
// The intensities of real instruments, log10 of counts: every example is moved to a
// scale within this range, at most kScaleMove decades from its own.
constexpr double kLeastScale = 2.0, kMostScale = 9.0, kScaleMove = 1.0;
// Of a real set, at most this many examples of each label are learnt (every so many)
size_t kSetPeaks = 3000;
size_t kSetGroups = 8000;
constexpr float groupingRtWindow = 0.5f;

// Threads of the detection and of the gradient sums (the model does not depend on it)
unsigned workerThreads = std::max(1u, std::thread::hardware_concurrency());
// Of each real set, at most this many runs (all of them unless the run is a reduced one)
size_t runsPerSet = 1000000;

// Random numbers drawn from the raw generator output so that a seed gives the same
// model with every standard library.
class Random {
public:
    explicit Random(std::uint32_t seed) : engine(seed) {}
    // Uniform in [0, 1)
    double uniform() { return static_cast<double>(engine()) / 4294967296.0; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // Uniform on a log scale between lo and hi
    double logUniform(double lo, double hi) { return std::exp(uniform(std::log(lo), std::log(hi))); }
    int integer(int lo, int hi) { return lo + static_cast<int>(uniform() * (hi - lo + 1)); }
    // Standard normal (Box-Muller)
    double normal() {
        const double u1 = 1.0 - uniform();
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }
    std::mt19937& raw() { return engine; }

private:
    std::mt19937 engine;
};

enum class Kind { good, spike, blip, ramp, edgeTruncated, noiseHump, flat };
const char* const kindNames[] = {"good peak",           "spike",      "blip",      "ramp",
                                 "edge-truncated peak", "noise hump", "flat trace"};
constexpr int kindCount = 7;

// What was planted in one trace.
struct Feature {
    Kind kind = Kind::good;
    double apex = 0;   // point index of the apex (may lie outside the trace)
    double sigma = 0;  // in points (of the rising side for good peaks)
    double tail = 1;   // width of the falling side against the rising one
    double height = 0; // above the baseline
    // The wider of its two sides (points)
    double reach() const { return sigma * std::max(1.0, tail); }
};

// Adds a feature shape to the intensities.
void plant(std::vector<double>& y, const Feature& f, Random& rnd) {
    const int n = static_cast<int>(y.size());
    switch (f.kind) {
        case Kind::good:
        case Kind::edgeTruncated:
            for (int i = 0; i < n; ++i) {
                const double d = (i - f.apex) / (i < f.apex ? f.sigma : f.sigma * f.tail);
                if (std::fabs(d) < 8) y[i] += f.height * std::exp(-0.5 * d * d);
            }
            break;
        case Kind::noiseHump:
            // A ragged bump: every point of the envelope scattered at random.
            for (int i = 0; i < n; ++i) {
                const double d = (i - f.apex) / f.sigma;
                if (std::fabs(d) < 8) y[i] += f.height * std::exp(-0.5 * d * d) * rnd.uniform(0.0, 1.5);
            }
            break;
        case Kind::spike:
            y[static_cast<int>(f.apex)] += f.height;
            break;
        case Kind::blip: {
            const int at = static_cast<int>(f.apex);
            y[at] += f.height;
            if (rnd.uniform() < 0.5) y[at + 1] += f.height * rnd.uniform(0.4, 1.0);
            break;
        }
        case Kind::flat:
            break;
        case Kind::ramp: {
            // A rise (or fall) over part of the trace that levels off.
            const int from = rnd.integer(0, n / 2);
            const int to = rnd.integer(from + n / 4, n - 1);
            const bool rising = rnd.uniform() < 0.5;
            for (int i = 0; i < n; ++i) {
                double t = i <= from ? 0.0 : i >= to ? 1.0 : double(i - from) / (to - from);
                if (!rising) t = 1.0 - t;
                y[i] += f.height * t;
            }
            break;
        }
    }
}

// A feature of the given kind with its size drawn at random.
Feature drawFeature(Kind kind, double noise, Random& rnd) {
    Feature f;
    f.kind = kind;
    f.sigma = rnd.uniform(3.0, 10.0);
    f.height = noise * rnd.logUniform(5.0, 1000.0);
    switch (kind) {
        case Kind::good: {
            // From a few points wide (fast high-resolution runs) to many; most real
            // peaks tail, some front. The other peaks below 0.5 of `shape` are
            // symmetric, so kFastShare stays below 0.5.
            const double shape = rnd.uniform();
            if (shape < kFastShare) {
                // A fast peak of a high-resolution run: up in a scan or two, down in a few
                f.sigma = rnd.logUniform(kFastLeast, 1.5);
                f.tail = rnd.uniform(1.5, 4.0);
            } else {
                f.sigma = rnd.logUniform(1.2, 10.0);
                f.tail = shape < 0.5 ? 1.0 : shape < 0.85 ? rnd.uniform(1.3, 3.5) : rnd.uniform(0.4, 0.8);
            }
            f.apex = rnd.uniform(3.5 * f.sigma, traceLength - 1 - 3.5 * f.reach());
            break;
        }
        case Kind::edgeTruncated: {
            // Apex at or beyond the edge: at most the tail and the top are in the trace.
            const double inside = rnd.uniform(-1.0 * f.sigma, 1.0);
            f.apex = rnd.uniform() < 0.5 ? inside : traceLength - 1 - inside;
            break;
        }
        case Kind::noiseHump:
            f.sigma = rnd.uniform(1.5, 6.0);
            f.height = noise * rnd.uniform(1.0, 3.0);
            f.apex = rnd.uniform(10.0, traceLength - 11.0);
            break;
        case Kind::spike:
        case Kind::blip:
            f.apex = rnd.integer(5, traceLength - 7);
            break;
        case Kind::ramp:
            f.height = noise * rnd.logUniform(5.0, 200.0);
            break;
        case Kind::flat:
            f.height = 0;
            break;
    }
    return f;
}

// The background a feature sits on. Profile-like traces have a continuous noisy
// baseline; sparse traces (centroided high-resolution data) are zero except for the
// feature and scattered single noise points, so their baseline is 0.
struct Background {
    bool sparse = false;
    double base = 0;       // baseline level (0 for sparse traces)
    double noise = 0;      // baseline noise (sd), or typical height of a sparse noise point
    double slope = 0;      // baseline drift per point
    double pointRate = 0;  // sparse traces: chance of a noise point at each scan
    double cv = 0;         // relative point-to-point scatter of the signal
    double dropout = 0;    // sparse traces: chance that a point of the signal is missing
};

Background drawBackground(Random& rnd) {
    Background b;
    b.sparse = rnd.uniform() < 0.5;
    b.cv = rnd.logUniform(0.005, 0.4);
    if (b.sparse) {
        b.noise = rnd.logUniform(20.0, 5000.0);
        b.pointRate = rnd.logUniform(0.005, 0.4);
        b.dropout = rnd.uniform(0.0, 0.15);
    } else {
        b.base = rnd.logUniform(100.0, 30000.0);
        b.noise = b.base * rnd.uniform(0.03, 0.3);
        b.slope = b.base * rnd.uniform(-0.001, 0.001);
    }
    return b;
}

// One replicate: the same feature with its own noise.
EIC* makeTrace(const std::vector<Feature>& planted, const Background& b, Random& rnd) {
    std::vector<double> y(traceLength, 0.0);
    for (const Feature& f : planted) plant(y, f, rnd);
    EIC* eic = new EIC();
    eic->rt.reserve(traceLength);
    eic->intensity.reserve(traceLength);
    eic->mz.reserve(traceLength);
    eic->scannum.reserve(traceLength);
    for (int i = 0; i < traceLength; ++i) {
        const double signal = std::max(0.0, y[i]) * std::max(0.0, 1.0 + b.cv * rnd.normal());
        double v = 0;
        if (b.sparse) {
            // Below about half the noise level a signal is not recorded at all.
            if (signal > 0.5 * b.noise && rnd.uniform() >= b.dropout) v = signal;
            if (rnd.uniform() < b.pointRate) v += b.noise * rnd.logUniform(0.3, 3.0);
        } else {
            v = b.base + b.slope * (i - traceLength / 2) + signal + b.noise * rnd.normal();
        }
        if (v < 0) v = 0;
        const float value = static_cast<float>(v);
        eic->scannum.push_back(i);
        eic->rt.push_back(rtStart + rtStep * static_cast<float>(i));
        eic->intensity.push_back(value);
        eic->mz.push_back(value > 0 ? static_cast<float>(300.0 + 0.002 * rnd.normal()) : 0.0f);
        eic->totalIntensity += value;
        eic->maxIntensity = std::max(eic->maxIntensity, value);
    }
    eic->rtmin = eic->rt.front();
    eic->rtmax = eic->rt.back();
    eic->mzmin = 299.99f;
    eic->mzmax = 300.01f;
    return eic;
}

// The planted features of one trace: the feature of its kind plus, on some traces,
// further good peaks elsewhere (other compounds in the same m/z window).
struct Replicate {
    Feature main;
    std::vector<Feature> others;  // good peaks
};

enum class Verdict { good, bad, ambiguous };

// A detected peak is good when its apex is near a planted good peak (whose height is then
// in *height), left out when it lies on a good peak's flank (too close to say), bad otherwise.
Verdict judge(const Peak& p, const Replicate& r, double* height) {
    Verdict v = Verdict::bad;
    auto consider = [&](const Feature& f) {
        if (f.kind != Kind::good) return;
        const double offset = std::fabs(p.pos - f.apex);
        if (offset <= std::max(2.0, 0.5 * f.sigma)) {
            v = Verdict::good;
            *height = f.height;
        }
        else if (offset <= 3.0 * f.reach() && v == Verdict::bad) v = Verdict::ambiguous;
    };
    consider(r.main);
    for (const Feature& f : r.others) consider(f);
    return v;
}

// Up to two good peaks placed clear of the main feature and of each other.
std::vector<Feature> drawOtherPeaks(const Feature& main, double noise, Random& rnd) {
    std::vector<Feature> others;
    const double u = rnd.uniform();
    // A flat trace stays flat: only its background.
    const int count = main.kind == Kind::flat || u < 0.4 ? 0 : u < 0.75 ? 1 : 2;
    for (int k = 0; k < count; ++k) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            Feature f = drawFeature(Kind::good, noise, rnd);
            bool clear = main.kind == Kind::ramp || std::fabs(f.apex - main.apex) > 4.0 * (f.reach() + main.reach());
            for (const Feature& o : others) clear = clear && std::fabs(f.apex - o.apex) > 4.0 * (f.reach() + o.reach());
            if (clear) {
                others.push_back(f);
                break;
            }
        }
    }
    return others;
}

struct Example {
    std::array<float, 9> x;
    bool good;
    Kind kind;
    bool planted;  // the peak of the planted feature itself, not a noise peak beside it
    bool clean = false;  // a synthetic good peak of 20 times the noise or more
    bool sparse = false; // of a synthetic sparse trace (centroided data)
};

// Whether a detected peak sits on the planted feature (ramps have no one place).
bool onFeature(const Peak& p, const Feature& f) {
    const double offset = std::fabs(p.pos - f.apex);
    switch (f.kind) {
        case Kind::good: return offset <= std::max(2.0, 0.5 * f.sigma);
        case Kind::spike:
        case Kind::blip: return offset <= 2.0;
        case Kind::edgeTruncated: return offset <= 3.0 * f.sigma;
        case Kind::noiseHump: return offset <= std::max(2.0, f.sigma);
        case Kind::ramp:
        case Kind::flat: return true;
    }
    return false;
}

struct Collected {
    std::vector<Example> examples;
    int ambiguous = 0;
};

// Makes `count` features of every kind, detects and groups their peaks and collects
// the features of every judged peak.
Collected collect(std::uint32_t seed, int goodCount, int badCountPerKind, const ClassifierNeuralNet& clsf) {
    Random rnd(seed);
    Collected out;
    // Grouping keeps one peak per sample, so every replicate trace gets a sample of its own.
    std::vector<mzSample> samples(replicates);
    for (int r = 0; r < replicates; ++r) samples[r].sampleName = "replicate" + std::to_string(r + 1);
    std::vector<Kind> kinds;
    kinds.insert(kinds.end(), goodCount, Kind::good);
    for (int k = 1; k < kindCount; ++k) kinds.insert(kinds.end(), badCountPerKind, static_cast<Kind>(k));
    for (Kind kind : kinds) {
        const Background background = drawBackground(rnd);
        const Feature planted = drawFeature(kind, background.noise, rnd);
        const std::vector<Feature> others = drawOtherPeaks(planted, background.noise, rnd);
        std::vector<EIC*> eics;
        std::vector<Replicate> features;
        for (int r = 0; r < replicates; ++r) {
            Replicate rep;
            rep.main = planted;
            rep.others = others;
            // Each replicate moves every feature a little in rt and height.
            std::vector<Feature*> each = {&rep.main};
            for (Feature& o : rep.others) each.push_back(&o);
            std::vector<Feature> all;
            for (Feature* f : each) {
                f->apex += rnd.uniform(-2.0, 2.0);
                f->height *= rnd.uniform(0.7, 1.3);
                if (f->kind == Kind::spike || f->kind == Kind::blip)
                    f->apex = std::clamp(std::round(f->apex), 1.0, traceLength - 3.0);
                all.push_back(*f);
            }
            Background b = background;
            b.base *= rnd.uniform(0.8, 1.25);
            EIC* eic = makeTrace(all, b, rnd);
            eic->sample = &samples[r];
            eic->sampleName = samples[r].sampleName;
            eics.push_back(eic);
            features.push_back(rep);
        }
        for (EIC* e : eics) e->getPeakPositions(smoothingWindow);
        std::vector<PeakGroup> groups = EIC::groupPeaks(eics, smoothingWindow, groupingRtWindow);
        for (const PeakGroup& g : groups) {
            for (const Peak& p : g.peaks) {
                const auto at = std::find(eics.begin(), eics.end(), p.eic);
                if (at == eics.end()) continue;
                const Replicate& rep = features[static_cast<size_t>(at - eics.begin())];
                const Feature& f = rep.main;
                double height = 0;
                const Verdict v = judge(p, rep, &height);
                if (v == Verdict::ambiguous) {
                    ++out.ambiguous;
                    continue;
                }
                Example ex;
                const std::vector<float> x = clsf.getFeatures(p);
                std::copy(x.begin(), x.end(), ex.x.begin());
                ex.good = v == Verdict::good;
                ex.kind = f.kind;
                ex.planted = !ex.good && onFeature(p, f);
                ex.clean = ex.good && height >= kCleanSignal * background.noise;
                ex.sparse = background.sparse;
                out.examples.push_back(ex);
            }
        }
        for (EIC* e : eics) delete e;
    }
    return out;
}

// One feature of the peer's list of a real set: m/z, apex (s), the number of runs that
// hold it and the spread of its apexes over those runs (s).
struct PeerFeature {
    double mz, rt, spread;
    int runs;
};

// The cells of one line of a CSV file whose cells hold no commas (quotes dropped).
std::vector<std::string> csvCells(const std::string& text) {
    std::vector<std::string> cells;
    std::stringstream ss(text);
    std::string cell;
    while (std::getline(ss, cell, ',')) {
        cell.erase(std::remove(cell.begin(), cell.end(), '"'), cell.end());
        if (!cell.empty() && cell.back() == '\r') cell.pop_back();
        cells.push_back(cell);
    }
    return cells;
}

bool csvNumber(const std::string& text, double& value) {
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    return res.ec == std::errc();
}

// The peer's features of a set (columns mz, rt_s, n, rtspread_s), sorted by m/z; empty
// when the file cannot be read.
std::vector<PeerFeature> readPeerFeatures(const std::filesystem::path& file) {
    std::vector<PeerFeature> features;
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line)) return features;
    const std::vector<std::string> header = csvCells(line);
    std::vector<size_t> columns;
    for (const char* name : {"mz", "rt_s", "n", "rtspread_s"})
        columns.push_back(static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin()));
    const size_t last = *std::max_element(columns.begin(), columns.end());
    if (last >= header.size()) return features;
    while (std::getline(in, line)) {
        const std::vector<std::string> cells = csvCells(line);
        if (cells.size() <= last) continue;
        double v[4];
        bool ok = true;
        for (size_t c = 0; c < 4; ++c) ok = ok && csvNumber(cells[columns[c]], v[c]);
        if (ok) features.push_back({v[0], v[1], v[3], static_cast<int>(v[2])});
    }
    std::sort(features.begin(), features.end(), [](const PeerFeature& a, const PeerFeature& b) { return a.mz < b.mz; });
    return features;
}

// One published peak of a run: m/z, apex and rt range in minutes of the run's own
// (raw) time.
struct ReferencePeak {
    double mz, rt, rtmin, rtmax;
};

// A CSV file with a header line, cell by named column: calls `row` with a lookup of
// the named columns for every line that has them all.
template <typename Row>
void readCsv(const std::filesystem::path& file, const std::vector<const char*>& names, Row row) {
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line)) return;
    const std::vector<std::string> header = csvCells(line);
    std::vector<size_t> columns;
    for (const char* name : names)
        columns.push_back(static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin()));
    const size_t last = *std::max_element(columns.begin(), columns.end());
    while (std::getline(in, line)) {
        const std::vector<std::string> cells = csvCells(line);
        if (cells.size() <= last) continue;
        std::vector<std::string> picked;
        for (size_t c : columns) picked.push_back(cells[c]);
        row(picked);
    }
}

// The published alignment of each run: (adjusted, raw) time pairs in seconds by
// adjusted time, from which a published time is taken back to the run's own.
using TimeMap = std::vector<std::pair<double, double>>;

std::map<std::string, TimeMap> readAdjustment(const std::filesystem::path& file) {
    std::map<std::string, TimeMap> byRun;
    readCsv(file, {"sample_name", "rt_raw", "rt_adjusted"}, [&](const std::vector<std::string>& cells) {
        double raw = 0, adjusted = 0;
        if (csvNumber(cells[1], raw) && csvNumber(cells[2], adjusted)) byRun[cells[0]].emplace_back(adjusted, raw);
    });
    for (auto& [run, times] : byRun) std::sort(times.begin(), times.end());
    return byRun;
}

// An adjusted time (s) in the run's own time (s), linear between the scans of the
// table and shifted as the nearest scan beyond it; as it is without a table.
double rawTime(const TimeMap& times, double adjusted) {
    if (times.empty()) return adjusted;
    if (adjusted <= times.front().first) return adjusted - times.front().first + times.front().second;
    if (adjusted >= times.back().first) return adjusted - times.back().first + times.back().second;
    const auto hi = std::lower_bound(times.begin(), times.end(), std::make_pair(adjusted, -1e300));
    const auto lo = hi - 1;
    const double span = hi->first - lo->first;
    const double f = span > 0 ? (adjusted - lo->first) / span : 0.0;
    return lo->second + f * (hi->second - lo->second);
}

// The published peak list by run name (ko15, ...), sorted by m/z; empty when the file
// cannot be read. The list gives its times after the published alignment; the
// alignment table takes them back to the runs' own times, which trovix sees.
std::map<std::string, std::vector<ReferencePeak>> readReferencePeaks(const std::filesystem::path& file,
                                                                      const std::filesystem::path& adjustment) {
    const std::map<std::string, TimeMap> times = readAdjustment(adjustment);
    if (times.empty())
        std::cerr << "train_model: no published alignment in " << adjustment << "; published times taken as they stand"
                  << std::endl;
    const TimeMap none;
    std::map<std::string, std::vector<ReferencePeak>> byRun;
    readCsv(file, {"mz", "rt", "rtmin", "rtmax", "sample_name"}, [&](const std::vector<std::string>& cells) {
        ReferencePeak p{};
        if (!csvNumber(cells[0], p.mz) || !csvNumber(cells[1], p.rt) || !csvNumber(cells[2], p.rtmin) ||
            !csvNumber(cells[3], p.rtmax))
            return;
        const auto t = times.find(cells[4]);
        const TimeMap& map = t == times.end() ? none : t->second;
        p.rt = rawTime(map, p.rt) / 60.0;
        p.rtmin = rawTime(map, p.rtmin) / 60.0;
        p.rtmax = rawTime(map, p.rtmax) / 60.0;
        byRun[cells[4]].push_back(p);
    });
    for (auto& [run, peaks] : byRun)
        std::sort(peaks.begin(), peaks.end(), [](const ReferencePeak& a, const ReferencePeak& b) { return a.mz < b.mz; });
    return byRun;
}

// 1 good, 0 bad, -1 left out (see the top of this file).
int realVerdict(const std::vector<ReferencePeak>& published, double mz, double rt) {
    auto at = std::lower_bound(published.begin(), published.end(), mz - 0.55,
                               [](const ReferencePeak& p, double v) { return p.mz < v; });
    int verdict = 0;
    for (; at != published.end() && at->mz <= mz + 0.55; ++at) {
        const bool inRange = rt >= at->rtmin - 0.05 && rt <= at->rtmax + 0.05;
        if (std::fabs(at->mz - mz) <= 0.25 && inRange && std::fabs(rt - at->rt) <= kApexReach) return 1;
        if (rt >= at->rtmin - 1.0 && rt <= at->rtmax + 1.0) verdict = -1;
    }
    return verdict;
}

// A real data set: its runs in the shared data folder and the peer's features of them.
struct RealSet {
    const char* name;      // also the name of its label file, <name>.csv
    const char* folder;    // under the data folder
    const char* prefix;    // its runs: the files of the folder whose names start
    const char* suffix;    // and end so
    int robust;            // the peer's runs: a feature found in all of them is a real peak
    // Labelled by the data set's own published peak list (reference/ in its folder)
    // instead of the peer: on faahKO's low-resolution runs, whose m/z values lie on a grid
    // of a tenth and whose rt drifts by up to a minute, the peer links a third of the
    // published features only.
    bool published = false;
};

// The QC pools of the urine study are its replicates; its blanks and single samples are
// not learnt.
const std::vector<RealSet> realSets = {
    {"faahKO", "faahKO", "", ".CDF", 12, true},   {"ncGTW", "ncGTW", "example", ".mzxml", 20},
    {"DOM_b", "mzmine", "DOM_b", ".mzXML", 1},    {"MM14", "openms-converted", "MM14", ".mzXML", 1},
    {"mtbls404", "mtbls404", "QC1_", ".mzXML", 12}, {"emzed", "emzed", "example", ".mzXML", 3},
};

constexpr double kMatchPpm = 10.0;   // m/z tolerance of a match to a peer feature
// s, beside half the feature's spread over the runs: a peak whose apex is further from
// the feature's is a piece of its flank or tail, or a neighbour, and is left out up to
// kNearRt (beside the whole spread).
constexpr double kMatchRt = 12.0;
constexpr double kNearRt = 60.0;
// A peak that rises: this wide (points above the baseline) and this far above its
// baseline. Without a peer feature it is left out, since the peer may have missed it.
constexpr int kRiseWidth = 5;
constexpr float kRiseSignal = 3.0f;

// 1 good, 0 bad, -1 left out: good at a robust peer feature; left out near any other
// peer feature or where the trace rises; otherwise bad.
int peerVerdict(const std::vector<PeerFeature>& peer, const RealSet& set, const Peak& p) {
    const double mz = p.peakMz, rt = 60.0 * p.rt;
    const double tol = mz * kMatchPpm * 1e-6;
    auto at = std::lower_bound(peer.begin(), peer.end(), mz - 2 * tol,
                               [](const PeerFeature& f, double v) { return f.mz < v; });
    int verdict = p.width >= kRiseWidth && p.signalBaselineRatio >= kRiseSignal ? -1 : 0;
    for (; at != peer.end() && at->mz <= mz + 2 * tol; ++at) {
        const double dt = std::fabs(rt - at->rt);
        if (at->runs >= set.robust && std::fabs(at->mz - mz) <= tol && dt <= kMatchRt + 0.5 * at->spread) return 1;
        if (dt <= kNearRt + at->spread) verdict = -1;
    }
    return verdict;
}

// The run files of a set, sorted by name
std::vector<std::filesystem::path> setRuns(const std::filesystem::path& data, const RealSet& set) {
    std::vector<std::filesystem::path> runs;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(data / set.folder, ec)) {
        const std::string name = entry.path().filename().string();
        const std::string prefix = set.prefix, suffix = set.suffix;
        if (name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            runs.push_back(entry.path());
    }
    std::sort(runs.begin(), runs.end());
    if (runs.size() > runsPerSet) runs.resize(runsPerSet);
    return runs;
}

struct RealExamples {
    std::string name;
    std::vector<Example> good, bad;
    // The groups of the runs with a good peak, peak by peak (good and bad): a group
    // passes when its best peak does.
    std::vector<std::vector<Example>> featureGroups;
    // The groups whose every peak is a bad one, peak by peak: it is the best-scoring
    // peak of each that counts.
    std::vector<std::vector<Example>> noiseGroups;
    int leftOut = 0;
    int runs = 0;
    size_t noiseCount = 0;  // groups of bad peaks before any were thinned out
};

// The labelled peaks of one real set, detected and grouped together as trovix does with
// its default settings (mass slices, one EIC per run and slice, peak picking, grouping
// across the runs, the keep filters that need no model).
RealExamples collectReal(const std::filesystem::path& data, const std::filesystem::path& labels, const RealSet& set,
                         const ClassifierNeuralNet& clsf) {
    RealExamples out;
    out.name = set.name;
    std::vector<PeerFeature> peer;
    std::map<std::string, std::vector<ReferencePeak>> published;
    if (set.published) {
        const auto reference = data / set.folder / "reference";
        published = readReferencePeaks(reference / "faahko3_chrompeaks.csv", reference / "faahko3_rt_adjustment.csv");
    } else {
        peer = readPeerFeatures(labels / (std::string(set.name) + ".csv"));
    }
    if (peer.empty() && published.empty()) {
        std::cerr << "train_model: no labels for " << set.name << std::endl;
        return out;
    }
    std::vector<std::filesystem::path> files = setRuns(data, set);
    if (set.published)
        files.erase(std::remove_if(files.begin(), files.end(),
                                   [&](const std::filesystem::path& f) { return !published.count(f.stem().string()); }),
                    files.end());
    BatchRun run;
    const unsigned threads = workerThreads;
    std::vector<mzSample*> loaded(files.size(), nullptr);
    parallelFor(files.size(), threads, [&](size_t k) {
        auto* sample = new mzSample();
        sample->loadSample(files[k].string().c_str());
        loaded[k] = sample;
    });
    std::vector<const std::vector<ReferencePeak>*> runPeaks;  // the published peaks of each sample
    for (size_t k = 0; k < files.size(); ++k) {
        if (loaded[k]->scans.empty()) {
            std::cerr << "train_model: cannot use " << files[k] << std::endl;
            delete loaded[k];
            continue;
        }
        run.addSample(std::unique_ptr<mzSample>(loaded[k]));
        const auto at = published.find(files[k].stem().string());
        runPeaks.push_back(at == published.end() ? nullptr : &at->second);
    }
    out.runs = static_cast<int>(run.samples.size());
    if (run.samples.empty()) return out;

    const BatchSettings& s = run.settings;
    MassSlices massSlices;
    massSlices.samples = run.samples;
    massSlices.threads = threads;
    massSlices.algorithmB(s.ppmMerge, s.minGroupIntensity, s.rtStepSize);
    const std::vector<mzSlice*> slices = massSlices.takeSlices();
    const std::vector<std::unique_ptr<EicIndex>> noIndexes;
    // Each slice's groups on their own, gathered in slice order afterwards
    struct SliceExamples {
        std::vector<std::vector<Example>> groups;
        std::vector<int> kinds;  // per group: 1 with a good peak, 0 all bad, -1 neither
        int leftOut = 0;
    };
    std::vector<SliceExamples> bySlice(slices.size());
    parallelFor(slices.size(), threads, [&](size_t n) {
        SliceExamples& mine = bySlice[n];
        for (const PeakGroup& g : sliceGroups(run, *slices[n], false, noIndexes)) {
            std::vector<Example> peaks;
            bool anyGood = false, allBad = true;
            for (const Peak& p : g.peaks) {
                int verdict = 0;
                if (set.published) {
                    const size_t k = static_cast<size_t>(
                        std::find(run.samples.begin(), run.samples.end(), p.sample) - run.samples.begin());
                    if (k >= runPeaks.size() || !runPeaks[k]) continue;
                    verdict = realVerdict(*runPeaks[k], p.peakMz, p.rt);
                } else {
                    verdict = peerVerdict(peer, set, p);
                }
                // As the classifier learns from labelled groups: a peak narrower than two
                // points or not above its baseline is a bad example whatever its label.
                if (verdict == 1 && (p.width < 2 || p.signalBaselineRatio <= 1)) verdict = 0;
                if (verdict < 0) {
                    ++mine.leftOut;
                    allBad = false;
                    continue;
                }
                Example ex;
                const std::vector<float> x = clsf.getFeatures(p);
                std::copy(x.begin(), x.end(), ex.x.begin());
                ex.good = verdict == 1;
                ex.kind = Kind::good;
                ex.planted = false;
                anyGood = anyGood || ex.good;
                allBad = allBad && !ex.good;
                peaks.push_back(ex);
            }
            if (peaks.empty()) continue;
            mine.kinds.push_back(anyGood ? 1 : allBad ? 0 : -1);
            mine.groups.push_back(std::move(peaks));
        }
    });
    for (SliceExamples& mine : bySlice) {
        out.leftOut += mine.leftOut;
        for (size_t g = 0; g < mine.groups.size(); ++g) {
            for (const Example& e : mine.groups[g]) (e.good ? out.good : out.bad).push_back(e);
            if (mine.kinds[g] == 1) out.featureGroups.push_back(std::move(mine.groups[g]));
            else if (mine.kinds[g] == 0) out.noiseGroups.push_back(std::move(mine.groups[g]));
        }
    }
    for (mzSlice* slice : slices) delete slice;
    return out;
}

// Full-batch gradient descent with Adam steps on the squared error of both outputs.
// Each set of examples weighs its share of the whole, spread evenly over its examples;
// sums run in a fixed order in double precision, so a seed gives one model.
void trainNetwork(nnwork& net, const std::vector<std::pair<const std::vector<Example>*, double>>& sets, int epochs) {
    const int nIn = net.input_size, nHid = net.hidden_size, nOut = net.output_size;
    std::vector<double> w1(static_cast<size_t>(nHid * nIn)), w2(static_cast<size_t>(nOut * nHid));
    for (int j = 0; j < nHid; ++j)
        for (int i = 0; i < nIn; ++i) w1[static_cast<size_t>(j * nIn + i)] = net.hidden_nodes->nodes[j].weights[i];
    for (int k = 0; k < nOut; ++k)
        for (int j = 0; j < nHid; ++j) w2[static_cast<size_t>(k * nHid + j)] = net.output_nodes->nodes[k].weights[j];
    std::vector<double> g1(w1.size()), g2(w2.size()), m1(w1.size()), v1(w1.size()), m2(w2.size()), v2(w2.size());
    const double goodTarget[2] = {0.9, 0.1}, badTarget[2] = {0.1, 0.9};
    const double rate = 0.005, beta1 = 0.9, beta2 = 0.999;
    auto sigmoid = [](double x) { return 1.0 / (1.0 + std::exp(-x)); };

    // Every example with its weight, in a fixed order, cut into chunks of a fixed size.
    // The gradient of each chunk is summed on its own (on any thread) and the chunks are
    // added in order, so the model does not depend on the number of threads.
    struct Item {
        const Example* example;
        double weight;
    };
    std::vector<Item> items;
    for (const auto& [examples, share] : sets) {
        if (examples->empty()) continue;
        const double weight = share / static_cast<double>(examples->size());
        for (const Example& e : *examples) items.push_back({&e, weight});
    }
    constexpr size_t chunkSize = 4096;
    const size_t chunks = (items.size() + chunkSize - 1) / chunkSize;
    std::vector<double> part1(chunks * w1.size()), part2(chunks * w2.size());
    const unsigned threads = workerThreads;
    auto chunkGradient = [&](size_t c) {
        double* G1 = part1.data() + c * w1.size();
        double* G2 = part2.data() + c * w2.size();
        std::fill(G1, G1 + w1.size(), 0.0);
        std::fill(G2, G2 + w2.size(), 0.0);
        std::vector<double> h(static_cast<size_t>(nHid)), dO(static_cast<size_t>(nOut));
        const size_t end = std::min(items.size(), (c + 1) * chunkSize);
        for (size_t n = c * chunkSize; n < end; ++n) {
            const Example& e = *items[n].example;
            const double weight = items[n].weight;
            for (int j = 0; j < nHid; ++j) {
                double sum = 0;
                for (int i = 0; i < nIn; ++i) sum += w1[static_cast<size_t>(j * nIn + i)] * e.x[static_cast<size_t>(i)];
                h[static_cast<size_t>(j)] = sigmoid(sum);
            }
            const double* target = e.good ? goodTarget : badTarget;
            for (int k = 0; k < nOut; ++k) {
                double sum = 0;
                for (int j = 0; j < nHid; ++j) sum += w2[static_cast<size_t>(k * nHid + j)] * h[static_cast<size_t>(j)];
                const double out = sigmoid(sum);
                dO[static_cast<size_t>(k)] = weight * (out - target[k]) * out * (1.0 - out);
            }
            for (int j = 0; j < nHid; ++j) {
                double back = 0;
                for (int k = 0; k < nOut; ++k) {
                    back += dO[static_cast<size_t>(k)] * w2[static_cast<size_t>(k * nHid + j)];
                    G2[k * nHid + j] += dO[static_cast<size_t>(k)] * h[static_cast<size_t>(j)];
                }
                const double dH = back * h[static_cast<size_t>(j)] * (1.0 - h[static_cast<size_t>(j)]);
                for (int i = 0; i < nIn; ++i) G1[j * nIn + i] += dH * e.x[static_cast<size_t>(i)];
            }
        }
    };
    for (int epoch = 1; epoch <= epochs; ++epoch) {
        parallelFor(chunks, threads, chunkGradient);
        std::fill(g1.begin(), g1.end(), 0.0);
        std::fill(g2.begin(), g2.end(), 0.0);
        for (size_t c = 0; c < chunks; ++c) {
            for (size_t n = 0; n < g1.size(); ++n) g1[n] += part1[c * g1.size() + n];
            for (size_t n = 0; n < g2.size(); ++n) g2[n] += part2[c * g2.size() + n];
        }
        const double c1 = 1.0 - std::pow(beta1, epoch), c2 = 1.0 - std::pow(beta2, epoch);
        auto step = [&](std::vector<double>& w, const std::vector<double>& g, std::vector<double>& m,
                        std::vector<double>& v) {
            for (size_t n = 0; n < w.size(); ++n) {
                m[n] = beta1 * m[n] + (1.0 - beta1) * g[n];
                v[n] = beta2 * v[n] + (1.0 - beta2) * g[n] * g[n];
                w[n] -= rate * (m[n] / c1) / (std::sqrt(v[n] / c2) + 1e-8);
            }
        };
        step(w1, g1, m1, v1);
        step(w2, g2, m2, v2);
    }
    for (int j = 0; j < nHid; ++j)
        for (int i = 0; i < nIn; ++i)
            net.hidden_nodes->nodes[j].weights[i] = static_cast<float>(w1[static_cast<size_t>(j * nIn + i)]);
    for (int k = 0; k < nOut; ++k)
        for (int j = 0; j < nHid; ++j)
            net.output_nodes->nodes[k].weights[j] = static_cast<float>(w2[static_cast<size_t>(k * nHid + j)]);
}

float scoreOf(const nnwork& net, const Example& e) {
    float out[2] = {0.1f, 0.1f};
    net.evaluate(e.x.data(), out);
    return out[0];
}

// The best-scoring example of each group; with `goodOnly`, of its good examples.
std::vector<Example> bestOfGroups(const nnwork& net, const std::vector<std::vector<Example>>& groups,
                                  bool goodOnly = false) {
    std::vector<Example> best;
    best.reserve(groups.size());
    for (const std::vector<Example>& group : groups) {
        const Example* top = nullptr;
        float topScore = 0;
        for (const Example& e : group) {
            if (goodOnly && !e.good) continue;
            const float score = scoreOf(net, e);
            if (!top || score > topScore) {
                top = &e;
                topScore = score;
            }
        }
        if (top) best.push_back(*top);
    }
    return best;
}

// Share (percent) of `whole` that passes
double percent(int part, int whole) { return whole > 0 ? 100.0 * part / whole : 0.0; }

// One line of figures: "LABEL: PART of WHOLE pass 0.5 (P%)"
void printShare(const std::string& label, int part, int whole) {
    std::printf("%s: %d of %d pass 0.5 (%.1f%%)\n", label.c_str(), part, whole, percent(part, whole));
}

// How the network scores a generated set: its good peaks, the clean ones among them, and
// the planted bad features of each kind (every peak on a flat trace).
void printSynthetic(const nnwork& net, const std::vector<Example>& examples, const char* label) {
    int good = 0, goodPass = 0, clean = 0, cleanPass = 0, noise = 0, noisePass = 0;
    int planted[kindCount] = {}, plantedPass[kindCount] = {};
    int sparse[kindCount] = {}, sparsePass[kindCount] = {};
    for (const Example& e : examples) {
        const bool pass = scoreOf(net, e) > 0.5f;
        if (e.good) {
            ++good;
            goodPass += pass;
            clean += e.clean;
            cleanPass += e.clean && pass;
        } else if (e.planted) {
            const int k = static_cast<int>(e.kind);
            ++planted[k];
            plantedPass[k] += pass;
            sparse[k] += e.sparse;
            sparsePass[k] += e.sparse && pass;
        } else {
            ++noise;
            noisePass += pass;
        }
    }
    const std::string prefix = std::string(label) + " ";
    printShare(prefix + "good peaks", goodPass, good);
    printShare(prefix + "clean peaks", cleanPass, clean);
    for (int k = 1; k < kindCount; ++k) printShare(prefix + kindNames[k], plantedPass[k], planted[k]);
    // The same on the sparse traces and on those with a continuous baseline
    for (int k = 1; k < kindCount; ++k) {
        printShare(prefix + kindNames[k] + " on sparse traces", sparsePass[k], sparse[k]);
        printShare(prefix + kindNames[k] + " on continuous traces", plantedPass[k] - sparsePass[k],
                   planted[k] - sparse[k]);
    }
    printShare(prefix + "noise peaks beside the features", noisePass, noise);
}

// How the network scores a real set: its labelled peaks, and its groups (a group passes
// when its best peak does) at robust peer features against those of bad peaks only.
void printReal(const nnwork& net, const RealExamples& set) {
    int goodPass = 0, badPass = 0;
    for (const Example& e : set.good) goodPass += scoreOf(net, e) > 0.5f;
    for (const Example& e : set.bad) badPass += scoreOf(net, e) > 0.5f;
    int featurePass = 0, noisePass = 0;
    for (const Example& e : bestOfGroups(net, set.featureGroups)) featurePass += scoreOf(net, e) > 0.5f;
    for (const Example& e : bestOfGroups(net, set.noiseGroups)) noisePass += scoreOf(net, e) > 0.5f;
    const std::string prefix = "real " + set.name + " ";
    printShare(prefix + "good peaks", goodPass, static_cast<int>(set.good.size()));
    printShare(prefix + "bad peaks", badPass, static_cast<int>(set.bad.size()));
    printShare(prefix + "groups at robust peer features", featurePass, static_cast<int>(set.featureGroups.size()));
    printShare(prefix + "groups of bad peaks", noisePass, static_cast<int>(set.noiseGroups.size()));
}

// The median of each feature over the good and over the bad peaks of a set
void printFeatureMedians(const RealExamples& set) {
    for (const bool good : {true, false}) {
        const std::vector<Example>& list = good ? set.good : set.bad;
        if (list.empty()) continue;
        std::printf("features of %s %s peaks (median):", set.name.c_str(), good ? "good" : "bad");
        for (size_t i = 0; i < 9; ++i) {
            std::vector<float> v;
            v.reserve(list.size());
            for (const Example& e : list) v.push_back(e.x[i]);
            std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
            std::printf(" %.3f", static_cast<double>(v[v.size() / 2]));
        }
        std::printf("\n");
    }
}

// An example as a trace of `decades` more (or fewer) decades of intensity would give it:
// the apex moves, and so does the signal to baseline ratio where its denominator (the
// baseline or the bounds, at least 10 counts) was above that floor; at the floor the
// trace is taken to have no baseline, as sparse centroided traces have none.
void moveScale(Example& e, double decades) {
    if (e.x[7] <= 0) return;
    const double apex = std::pow(10.0, static_cast<double>(e.x[7]));
    const double below = apex / std::exp(10.0 * static_cast<double>(e.x[5]));
    const double factor = std::pow(10.0, decades);
    const double moved = apex * factor;
    const double movedBelow = below > 10.01 ? std::max(10.0, below * factor) : 10.0;
    e.x[7] = static_cast<float>(std::log10(moved));
    e.x[5] = static_cast<float>(std::log(moved / movedBelow) / 10.0);
}

// Moves every example to a scale drawn within the range of real instruments
void spreadScales(std::vector<Example>& examples, Random& rnd) {
    for (Example& e : examples) {
        const double x = static_cast<double>(e.x[7]);
        if (x <= 0) continue;
        const double lo = std::max(-kScaleMove, kLeastScale - x), hi = std::min(kScaleMove, kMostScale - x);
        if (lo < hi) moveScale(e, rnd.uniform(lo, hi));
    }
}

// Every `step`-th element, so that at most `most` stay
template <typename T>
void thin(std::vector<T>& list, size_t most) {
    if (list.size() <= most) return;
    const size_t step = (list.size() + most - 1) / most;
    std::vector<T> kept;
    for (size_t n = 0; n < list.size(); n += step) kept.push_back(std::move(list[n]));
    list.swap(kept);
}

const char* const usage =
    "usage: train_model [--output FILE] [--seed N] [--real DATA_DIR] [--labels DIR] [--leave-out SET]...\n"
    "                   [--threads N] [--reduced]\n"
    "       train_model --evaluate MODEL [--seed N] [--real DATA_DIR] [--labels DIR] [--threads N]";

}  // namespace

int main(int argc, char** argv) {
    std::string output = "default.model", evaluateModel;
    std::uint32_t seed = 20110617u;
    std::filesystem::path real;
#ifdef KELVRA_PEER_LABELS_DIR
    std::filesystem::path labels = KELVRA_PEER_LABELS_DIR;
#else
    std::filesystem::path labels = "peer_labels";
#endif
    std::vector<std::string> leftOut;
    bool reduced = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--output") == 0 && hasValue) {
            output = argv[++i];
        } else if (std::strcmp(argv[i], "--seed") == 0 && hasValue) {
            const char* text = argv[++i];
            const char* end = text + std::strlen(text);
            const auto res = std::from_chars(text, end, seed);
            if (res.ec != std::errc() || res.ptr != end) {
                std::cerr << "train_model: bad seed " << text << std::endl;
                return 2;
            }
        } else if (std::strcmp(argv[i], "--real") == 0 && hasValue) {
            real = argv[++i];
        } else if (std::strcmp(argv[i], "--labels") == 0 && hasValue) {
            labels = argv[++i];
        } else if (std::strcmp(argv[i], "--leave-out") == 0 && hasValue) {
            const std::string name = argv[++i];
            if (std::none_of(realSets.begin(), realSets.end(), [&](const RealSet& r) { return name == r.name; })) {
                std::cerr << "train_model: no real set " << name << std::endl;
                return 2;
            }
            leftOut.push_back(name);
        } else if (std::strcmp(argv[i], "--threads") == 0 && hasValue) {
            workerThreads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else if (std::strcmp(argv[i], "--reduced") == 0) {
            reduced = true;
            runsPerSet = 2;
        } else if (std::strcmp(argv[i], "--evaluate") == 0 && hasValue) {
            evaluateModel = argv[++i];
        } else {
            std::cerr << usage << std::endl;
            return 2;
        }
    }
    const bool evaluating = !evaluateModel.empty();

    ClassifierNeuralNet clsf;
    // The generated set every model is judged on, at the scales of real instruments
    Collected heldOut = collect(seed + 1, 400, 150, clsf);
    Random heldOutScales(seed + 8);
    spreadScales(heldOut.examples, heldOutScales);

    // The real sets: learnt unless left out (or evaluating); the left-out ones are scored.
    std::vector<RealExamples> learnt, scored;
    if (!real.empty()) {
        for (const RealSet& set : realSets) {
            const bool out = std::find(leftOut.begin(), leftOut.end(), set.name) != leftOut.end();
            RealExamples examples = collectReal(real, labels, set, clsf);
            if (examples.good.empty() || examples.bad.empty()) {
                std::cerr << "train_model: no labelled peaks in the runs of " << set.name << std::endl;
                return 1;
            }
            std::cerr << "train_model: " << set.name << ": " << examples.runs << " runs, " << examples.good.size()
                      << " good and " << examples.bad.size() << " bad peaks, " << examples.leftOut << " left out; "
                      << examples.featureGroups.size() << " groups at robust peer features, "
                      << examples.noiseGroups.size() << " of bad peaks only" << std::endl;
            printFeatureMedians(examples);
            (out || evaluating ? scored : learnt).push_back(std::move(examples));
        }
    }

    if (evaluating) {
        nnwork net(clsf.num_features, clsf.num_hidden, clsf.num_outputs, seed + 3);
        if (!net.load(evaluateModel.c_str(), clsf.num_features, clsf.num_outputs)) {
            std::cerr << "train_model: cannot load " << evaluateModel << std::endl;
            return 1;
        }
        printSynthetic(net, heldOut.examples, "held-out");
        for (const RealExamples& set : scored) printReal(net, set);
        return 0;
    }

    // The reduced run learns from fewer examples in fewer epochs: the same steps in seconds,
    // for tests of the trainer itself (its model is not the shipped one).
    const int epochs = reduced ? 100 : 1500;
    if (reduced) kSetPeaks = 300, kSetGroups = 150;
    Collected training = reduced ? collect(seed, 100, 20, clsf) : collect(seed, 700, 150, clsf);
    std::cerr << "train_model: " << training.examples.size() << " training peaks (" << training.ambiguous
              << " flank peaks left out), " << heldOut.examples.size() << " held-out peaks" << std::endl;
    // Every example is moved to a scale drawn over the range of real instruments (the
    // intensity and, where it follows it, the signal to baseline feature), so that the
    // model leans on the shapes of peaks, not on the heights of the instruments it saw.
    Random scaling(seed + 7);
    spreadScales(training.examples, scaling);
    for (RealExamples& set : learnt) {
        set.noiseCount = set.noiseGroups.size();
        thin(set.good, kSetPeaks);
        thin(set.bad, kSetPeaks);
        thin(set.featureGroups, kSetGroups);
        thin(set.noiseGroups, kSetGroups);
        spreadScales(set.good, scaling);
        spreadScales(set.bad, scaling);
        for (auto* groups : {&set.featureGroups, &set.noiseGroups})
            for (std::vector<Example>& group : *groups) spreadScales(group, scaling);
    }
    std::vector<Example> syntheticGood, syntheticBad, unfitted;
    for (const Example& e : training.examples) (e.good ? syntheticGood : syntheticBad).push_back(e);
    // A peak whose apex is fewer than three points from a bound gets no Gaussian fit and
    // a fit error of 0.03, as bad as a poor fit. Most real noise has no fit, and neither
    // have the fast peaks of high-resolution runs: those synthetic good peaks weigh a
    // share of their own, or the network learns that a missing fit means noise.
    for (const Example& e : syntheticGood)
        if (e.x[4] > kNoFitFeature) unfitted.push_back(e);
    // The peaks of the planted spikes and blips are few among the synthetic bad peaks
    // (most are noise beside the features): they weigh a share of their own.
    std::vector<Example> spiky;
    for (const Example& e : syntheticBad)
        if (e.planted && (e.kind == Kind::spike || e.kind == Kind::blip)) spiky.push_back(e);

    nnwork net(clsf.num_features, clsf.num_hidden, clsf.num_outputs, seed + 3);
    using Sets = std::vector<std::pair<const std::vector<Example>*, double>>;
    // `good` and `bad` shares of the whole spread over the real sets
    // The good peaks of each real set weigh alike, whatever its size; its bad ones weigh
    // as its groups of bad peaks count (before any were thinned out), since every such
    // group has a chance to pass and to swell a report.
    std::vector<double> badWeight;
    double badSum = 0;
    for (const RealExamples& set : learnt) {
        badWeight.push_back(static_cast<double>(set.noiseCount) + kNoiseGroupsBeside);
        badSum += badWeight.back();
    }
    for (double& w : badWeight) w /= badSum;
    auto realShares = [&learnt, &badWeight](Sets& sets, double good, double bad) {
        const double n = static_cast<double>(learnt.size());
        for (size_t k = 0; k < learnt.size(); ++k) {
            sets.push_back({&learnt[k].good, good / n});
            sets.push_back({&learnt[k].bad, bad * badWeight[k]});
        }
    };
    if (learnt.empty()) {
        trainNetwork(net, {{&syntheticGood, 0.4}, {&syntheticBad, 0.6}}, epochs);
    } else {
        // First with the good and the bad peaks weighing alike, then with the bad ones
        // weighing more: a group scores as its best peak, so a noise group of many runs
        // has many chances to pass. (Started with that weighting at once, the network,
        // which has no bias terms, settles on calling every peak bad.)
        Sets first = {{&syntheticGood, 0.15}, {&syntheticBad, 0.15}};
        realShares(first, 0.35, 0.35);
        trainNetwork(net, first, epochs);
        const double nf = kUnfittedShare;
        const double sb = kSpikeShare;
        Sets second = {{&syntheticGood, 0.12 - nf}, {&unfitted, nf}, {&syntheticBad, 0.15 - sb}, {&spiky, sb}};
        realShares(second, kRealGood, kRealBad);
        trainNetwork(net, second, epochs);
        // A group passes when its best peak does: the last stage learns, beside the rest,
        // the best-scoring peak of every group of bad peaks and the best-scoring good
        // peak of every group at a robust peer feature, as the model stands, a few times
        // over (each time the model has learnt them, other peaks are the best).
        std::vector<std::vector<Example>> hardBad(learnt.size()), hardGood(learnt.size());
        for (int round = 0; round <= kHardRounds; ++round) {
            Sets third = {{&syntheticGood, 0.12 - nf}, {&unfitted, nf}, {&syntheticBad, 0.15 - sb}, {&spiky, sb}};
            const double n = static_cast<double>(learnt.size());
            for (size_t k = 0; k < learnt.size(); ++k) {
                const std::vector<Example> bad = bestOfGroups(net, learnt[k].noiseGroups);
                const std::vector<Example> good = bestOfGroups(net, learnt[k].featureGroups, true);
                hardBad[k].insert(hardBad[k].end(), bad.begin(), bad.end());
                hardGood[k].insert(hardGood[k].end(), good.begin(), good.end());
                third.push_back({&learnt[k].good, kRealGood * (1 - kHardShare) / n});
                third.push_back({&hardGood[k], kRealGood * kHardShare / n});
                third.push_back({&learnt[k].bad, kRealBad * (1 - kHardShare) * badWeight[k]});
                third.push_back({&hardBad[k], kRealBad * kHardShare * badWeight[k]});
            }
            trainNetwork(net, third, epochs);
        }
    }

    for (const RealExamples& set : learnt) printReal(net, set);
    for (const RealExamples& set : scored) printReal(net, set);
    printSynthetic(net, heldOut.examples, "held-out");

    if (!net.save(output.c_str())) {
        std::cerr << "train_model: cannot write " << output << std::endl;
        return 1;
    }
    std::cerr << "train_model: wrote " << output << std::endl;
    return 0;
}
