// Trains the peak-quality network that ships as data/default.model.
//
// Two kinds of examples are learnt side by side:
//
// Real runs, labelled from published results. Given --real DIR, the knock-out runs
// (ko*.CDF) of the faahKO data set in DIR go through the same all-slices detection as
// trovix (mass slices, one EIC per run and slice, peak picking, grouping across the
// runs and the keep filters that do not need a model). A detected peak is good when the
// data set's published peak list (DIR/reference/faahko3_chrompeaks.csv) holds a peak of
// the same run within 0.25 m/z whose rt range holds its apex, within 0.1 min of the
// published apex; bad when no published peak of that run lies within 0.55 m/z and a
// minute of it; otherwise (the flanks and tails of published peaks among them) it is
// left out. The published times are those after the published alignment; its table
// (DIR/reference/faahko3_rt_adjustment.csv) takes them back to each run's own times.
// The wild-type runs are not learnt: they are the check.
//
// Synthetic chromatograms made here from a fixed seed, each holding one planted feature,
// either a good peak (signal to noise 5 to 1000) or a bad shape (a spike, a one- or
// two-point blip, a ramp, a peak cut by the edge of the trace, a ragged hump at noise
// level), and on some traces one or two further good peaks. A good peak is a Gaussian
// whose falling side may be wider (tailing) or narrower (fronting) than its rising one:
// either a fast peak of a high-resolution run, up in one or two scans (rising sigma 0.4
// to 1.2 points) and down in a few, or one of 1.2 to 10 points. Half the traces sit on a
// continuous noisy baseline, half are sparse like centroided high-resolution data; the
// signal scatters from point to point by 0.5% to 40%. Three replicate traces of each
// feature go through our own peak detection and grouping. Peaks on a good peak's flank
// are left out; every other peak that is not a planted good peak is a bad example. They
// teach the shapes that the one real data set does not show; a second, differently
// seeded set is held out.
//
// The 9-4-2 network learns all examples by full-batch gradient descent (Adam steps) on
// the squared error of its two outputs, each of the four kinds (real good, real bad,
// synthetic good, synthetic bad) weighing a fixed share of the whole, in three stages;
// the last one also learns the best-scoring peak of every real group whose peaks are all
// bad, since a group passes when its best peak does, and runs three more times on those
// of the model as it has become. In the last two, the synthetic good peaks too narrow for
// the Gaussian fit weigh a share of their own, since most real noise has no fit either;
// in the last, so do the synthetic good peaks that stand alone in their traces.
//
//   train_model [--output FILE] [--seed N] [--real DIR] [--epochs N]
//
// --epochs sets the epochs of each training stage (1500, which made the shipped model;
// fewer give a rougher model, for quick checks of the trainer itself). The gradient is
// summed on every core, or on KELVRA_THREADS threads, with the same model at any count.
//
// The model is a pure function of the seed, the real runs and the peak detection; the
// program exits with status 1 when the file cannot be written or the held-out check
// fails: fewer than 90% of the synthetic bad peaks below 0.5, or of the good ones above
// it; with real runs, instead of the last, fewer than 70% of the synthetic good peaks of
// 20 times their baseline above 0.5, or, on the wild-type runs of the faahKO folder, which
// are not learnt, fewer than 70% of the good peaks above 0.5 or 95% of the bad ones below.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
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
#include "ParallelRun.h"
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
// A detected peak of a real run is a published peak when its apex lies this close to
// the published apex (minutes); further away within the published range it is a piece
// of that peak's flank or tail, and is left out.
constexpr double kApexReach = 0.1;
constexpr int smoothingWindow = 5;      // EIC smoothing window of the programs
constexpr double kFastShare = 0.4;     // good peaks that are fast (of high-resolution runs)
constexpr double kUnfittedShare = 0.02; // weight of the unfitted synthetic good peaks
// Above this, the fit error feature is that of a peak without a Gaussian fit (100 x its
// value 0.03), or of a fit as bad
constexpr float kNoFitFeature = 2.99f;
constexpr double kHardShare = 0.8;      // of the real bad peaks' weight: the best peaks of noise groups
constexpr int kHardRounds = 3;          // further runs on the best peaks of noise groups
constexpr double kIsolatedShare = 0.09; // weight of the synthetic good peaks alone in their traces
constexpr double kIsolatedSignal = 20.0; // signal to baseline of such a peak
// That signal to baseline as the classifier's feature holds it (a tenth of its log)
const double kIsolatedSignalFeature = std::log(kIsolatedSignal) / 10.0;
constexpr float groupingRtWindow = 0.5f;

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

enum class Kind { good, spike, blip, ramp, edgeTruncated, noiseHump };
const char* const kindNames[] = {"good peak", "spike", "blip", "ramp", "edge-truncated peak", "noise hump"};
constexpr int kindCount = 6;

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
                f.sigma = rnd.logUniform(0.4, 1.2);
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

// A detected peak is good when its apex is near a planted good peak, left out when it
// lies on a good peak's flank (too close to say), bad otherwise.
Verdict judge(const Peak& p, const Replicate& r) {
    Verdict v = Verdict::bad;
    auto consider = [&](const Feature& f) {
        if (f.kind != Kind::good) return;
        const double offset = std::fabs(p.pos - f.apex);
        if (offset <= std::max(2.0, 0.5 * f.sigma)) v = Verdict::good;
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
    const int count = u < 0.4 ? 0 : u < 0.75 ? 1 : 2;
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
        case Kind::ramp: return true;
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
                const Verdict v = judge(p, rep);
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
                out.examples.push_back(ex);
            }
        }
        for (EIC* e : eics) delete e;
    }
    return out;
}

// One published peak of a run: m/z, apex and rt range in minutes of the run's own
// (raw) time.
struct ReferencePeak {
    double mz, rt, rtmin, rtmax;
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

struct RealExamples {
    std::vector<Example> good, bad;
    // The groups of the runs whose every peak is a bad one, peak by peak: a group
    // scores as its best peak, so it is the best-scoring peak of each that counts.
    // They hold every bad peak of such a group (the bad list keeps an eighth), each
    // copy rescaled on its own.
    std::vector<std::vector<Example>> noiseGroups;
    int leftOut = 0;
    int runs = 0;
};

const std::vector<std::string> knockOutRuns = {"ko15", "ko16", "ko18", "ko19", "ko21", "ko22"};
const std::vector<std::string> wildTypeRuns = {"wt15", "wt16", "wt18", "wt19", "wt21", "wt22"};

// The labelled peaks of the runs `runNames` (e.g. the knock-out runs) of the faahKO
// folder `dir`, detected and grouped together.
RealExamples collectReal(const std::filesystem::path& dir, const std::vector<std::string>& runNames,
                         const ClassifierNeuralNet& clsf) {
    RealExamples out;
    const auto published = readReferencePeaks(dir / "reference" / "faahko3_chrompeaks.csv",
                                              dir / "reference" / "faahko3_rt_adjustment.csv");
    if (published.empty()) {
        std::cerr << "train_model: no published peaks in " << (dir / "reference" / "faahko3_chrompeaks.csv") << std::endl;
        return out;
    }
    BatchRun run;  // default trovix settings, no classifier: only the filters that need no model
    std::vector<std::string> names;
    for (const std::string& n : runNames) {
        const auto file = dir / (n + ".CDF");
        auto* sample = new mzSample();
        sample->loadSample(file.string().c_str());
        if (sample->scans.empty() || published.find(n) == published.end()) {
            std::cerr << "train_model: cannot use " << file << std::endl;
            delete sample;
            continue;
        }
        run.samples.push_back(sample);
        names.push_back(n);
    }
    out.runs = static_cast<int>(run.samples.size());
    if (run.samples.empty()) return out;

    const BatchSettings& s = run.settings;
    MassSlices massSlices;
    massSlices.samples = run.samples;
    massSlices.algorithmB(s.ppmMerge, s.minGroupIntensity, s.rtStepSize);
    const std::vector<mzSlice*> slices = massSlices.takeSlices();
    const std::vector<std::unique_ptr<EicIndex>> noIndexes;
    for (const mzSlice* slice : slices) {
        for (const PeakGroup& g : sliceGroups(run, *slice, false, noIndexes)) {
            std::vector<Example> peaks;
            bool allBad = true;
            for (const Peak& p : g.peaks) {
                const size_t k = static_cast<size_t>(
                    std::find(run.samples.begin(), run.samples.end(), p.sample) - run.samples.begin());
                if (k >= names.size()) continue;
                int verdict = realVerdict(published.at(names[k]), p.peakMz, p.rt);
                // As the classifier learns from labelled groups: a peak narrower than two
                // points or not above its baseline is a bad example whatever its label.
                if (verdict == 1 && (p.width < 2 || p.signalBaselineRatio <= 1)) verdict = 0;
                if (verdict < 0) {
                    ++out.leftOut;
                    allBad = false;
                    continue;
                }
                Example ex;
                const std::vector<float> x = clsf.getFeatures(p);
                std::copy(x.begin(), x.end(), ex.x.begin());
                ex.good = verdict == 1;
                ex.kind = Kind::good;
                ex.planted = false;
                (ex.good ? out.good : out.bad).push_back(ex);
                allBad = allBad && !ex.good;
                peaks.push_back(ex);
            }
            if (allBad && !peaks.empty()) out.noiseGroups.push_back(std::move(peaks));
        }
    }
    for (mzSlice* slice : slices) delete slice;
    return out;
}

// Full-batch gradient descent with Adam steps on the squared error of both outputs.
// Each set of examples weighs its share of the whole, spread evenly over its examples;
// sums run in a fixed order in double precision, so a seed gives one model.
// Epochs of each training stage and the threads that sum a gradient (set by main)
int stageEpochs = 1500;
unsigned gradientThreads = 1;

void trainNetwork(nnwork& net, const std::vector<std::pair<const std::vector<Example>*, double>>& sets,
                  int epochs = stageEpochs) {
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
    const unsigned threads = gradientThreads;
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

struct Score {
    int goodAbove = 0, goodTotal = 0, badBelow = 0, badTotal = 0;
    // Bad peaks per kind of trace: on the planted feature, and the noise peaks beside it.
    int plantedBelow[kindCount] = {}, plantedTotal[kindCount] = {};
    int noiseBelow[kindCount] = {}, noiseTotal[kindCount] = {};
};

Score evaluate(const nnwork& net, const std::vector<Example>& examples) {
    Score s;
    for (const Example& e : examples) {
        float out[2] = {0.1f, 0.1f};
        net.evaluate(e.x.data(), out);
        const bool above = out[0] > 0.5f;
        if (e.good) {
            ++s.goodTotal;
            s.goodAbove += above;
        } else {
            ++s.badTotal;
            s.badBelow += !above;
            const int k = static_cast<int>(e.kind);
            (e.planted ? s.plantedTotal : s.noiseTotal)[k] += 1;
            (e.planted ? s.plantedBelow : s.noiseBelow)[k] += !above;
        }
    }
    return s;
}

// The best-scoring example of each group
std::vector<Example> bestOfGroups(const nnwork& net, const std::vector<std::vector<Example>>& groups) {
    std::vector<Example> best;
    best.reserve(groups.size());
    for (const std::vector<Example>& group : groups) {
        const Example* top = nullptr;
        float topScore = 0;
        for (const Example& e : group) {
            float out[2] = {0.1f, 0.1f};
            net.evaluate(e.x.data(), out);
            if (!top || out[0] > topScore) {
                top = &e;
                topScore = out[0];
            }
        }
        if (top) best.push_back(*top);
    }
    return best;
}

double percent(int part, int whole) { return whole > 0 ? 100.0 * part / whole : 0.0; }

}  // namespace

int main(int argc, char** argv) {
    std::string output = "default.model";
    std::uint32_t seed = 20110617u;
    std::filesystem::path real;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--output") == 0 && i + 1 < argc) {
            output = argv[++i];
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            const char* text = argv[++i];
            const char* end = text + std::strlen(text);
            const auto res = std::from_chars(text, end, seed);
            if (res.ec != std::errc() || res.ptr != end) {
                std::cerr << "train_model: bad seed " << text << std::endl;
                return 2;
            }
        } else if (std::strcmp(argv[i], "--real") == 0 && i + 1 < argc) {
            real = argv[++i];
        } else if (std::strcmp(argv[i], "--epochs") == 0 && i + 1 < argc) {
            const char* text = argv[++i];
            const char* end = text + std::strlen(text);
            const auto res = std::from_chars(text, end, stageEpochs);
            if (res.ec != std::errc() || res.ptr != end || stageEpochs < 1) {
                std::cerr << "train_model: bad number of epochs " << text << std::endl;
                return 2;
            }
        } else {
            std::cerr << "usage: train_model [--output FILE] [--seed N] [--real DIR] [--epochs N]" << std::endl;
            return 2;
        }
    }

    gradientThreads = threadCountFromEnvironment(std::cerr);

    ClassifierNeuralNet clsf;
    const Collected training = collect(seed, 700, 150, clsf);
    const Collected heldOut = collect(seed + 1, 400, 150, clsf);
    std::cerr << "train_model: " << training.examples.size() << " training peaks (" << training.ambiguous
              << " flank peaks left out), " << heldOut.examples.size() << " held-out peaks" << std::endl;

    std::vector<Example> syntheticGood, syntheticBad;
    for (const Example& e : training.examples) (e.good ? syntheticGood : syntheticBad).push_back(e);
    RealExamples realExamples;
    if (!real.empty()) {
        realExamples = collectReal(real, knockOutRuns, clsf);
        if (realExamples.good.empty() || realExamples.bad.empty()) {
            std::cerr << "train_model: no labelled peaks in the runs of " << real << std::endl;
            return 1;
        }
        // Every eighth bad peak: enough to cover their variety at an eighth of the cost
        // (their share of the whole stays the same).
        std::vector<Example> thinned;
        for (size_t n = 0; n < realExamples.bad.size(); n += 8) thinned.push_back(realExamples.bad[n]);
        std::cerr << "train_model: " << realExamples.runs << " real runs: " << realExamples.good.size()
                  << " good and " << realExamples.bad.size() << " bad peaks (" << thinned.size() << " of them learnt), "
                  << realExamples.leftOut << " left out" << std::endl;
        realExamples.bad.swap(thinned);
        // Every fourth group of bad peaks likewise: the last stage learns their best peaks
        // in four runs.
        std::vector<std::vector<Example>> someGroups;
        for (size_t n = 0; n < realExamples.noiseGroups.size(); n += 4) someGroups.push_back(realExamples.noiseGroups[n]);
        realExamples.noiseGroups.swap(someGroups);
        // The one real data set has one intensity scale; every real example is moved to a
        // scale drawn between a tenth and ten times its own (the intensity and the signal
        // to baseline features together, as a more or less sensitive instrument would
        // record it), so that the model leans on the shapes of real peaks as well as on the
        // heights of this instrument. (Moved further up, its noise would look like the
        // strong narrow peaks of fast high-resolution runs, and those would score bad.)
        Random scaling(seed + 7);
        auto rescale = [&scaling](Example& e) {
            const double decades = scaling.uniform(-1.0, 1.0);
            if (e.x[7] > 0) e.x[7] += static_cast<float>(decades);
            if (e.x[5] != 0) e.x[5] += static_cast<float>(decades * std::log(10.0) / 10.0);
        };
        for (auto* list : {&realExamples.good, &realExamples.bad})
            for (Example& e : *list) rescale(e);
        for (std::vector<Example>& group : realExamples.noiseGroups)
            for (Example& e : group) rescale(e);
    }

    nnwork net(clsf.num_features, clsf.num_hidden, clsf.num_outputs, seed + 3);
    if (real.empty()) {
        trainNetwork(net, {{&syntheticGood, 0.4}, {&syntheticBad, 0.6}});
    } else {
        // First with the good and the bad peaks weighing alike, then, from there, with the
        // bad ones weighing much more: a group scores as its best peak, so a noise group of
        // many runs has many chances to pass. (Started with that weighting at once, the
        // network, which has no bias terms, settles on calling every peak bad.)
        trainNetwork(net, {{&realExamples.good, 0.35}, {&realExamples.bad, 0.35}, {&syntheticGood, 0.15},
                           {&syntheticBad, 0.15}});
        // A peak whose apex is fewer than three points from a bound gets no Gaussian fit
        // and a fit error of 0.03, as bad as a poor fit. Most of the real noise, which
        // weighs most, has no fit, and neither have the fast peaks of high-resolution
        // runs: those synthetic good peaks weigh a share of their own, or the network
        // learns that a missing fit means noise.
        std::vector<Example> unfitted;
        for (const Example& e : syntheticGood)
            if (e.x[4] > kNoFitFeature) unfitted.push_back(e);
        std::cerr << "train_model: " << unfitted.size() << " synthetic good peaks without a Gaussian fit" << std::endl;
        const double nf = kUnfittedShare;
        trainNetwork(net, {{&realExamples.good, 0.06}, {&realExamples.bad, 0.72}, {&syntheticGood, 0.1 - nf},
                           {&unfitted, nf}, {&syntheticBad, 0.12}});
        // A noise group passes when its best peak does: the third stage learns, beside
        // the rest, the best-scoring peak of every group of bad peaks as the model
        // stands after the second.
        const std::vector<Example> hardest = bestOfGroups(net, realExamples.noiseGroups);
        std::cerr << "train_model: the best peaks of " << hardest.size() << " groups of bad peaks" << std::endl;
        // The noise of the one real data set is weak and its weak peaks are not all
        // published, so the model learns to distrust weak peaks; a clean peak that stands
        // alone in its trace (most of the trace's area, 20 times its baseline) is good at
        // any height, as on a sensitive high-resolution instrument: those synthetic good
        // peaks weigh a share of their own as well.
        std::vector<Example> isolated;
        for (const Example& e : syntheticGood)
            if (static_cast<double>(e.x[0]) > 0.8 && e.x[5] > kIsolatedSignalFeature) isolated.push_back(e);
        std::cerr << "train_model: " << isolated.size() << " synthetic good peaks alone in their traces" << std::endl;
        constexpr double realGood = 0.06, syntheticGoodAll = 0.16, syntheticBadShare = 0.12;
        // the real bad peaks, the hardest among them
        const double realShare = 1.0 - realGood - syntheticGoodAll - syntheticBadShare;
        auto stageThree = [&](const std::vector<Example>& hard) {
            trainNetwork(net, {{&realExamples.good, realGood}, {&realExamples.bad, realShare * (1 - kHardShare)},
                               {&hard, realShare * kHardShare}, {&syntheticGood, syntheticGoodAll - nf - kIsolatedShare},
                               {&unfitted, nf}, {&isolated, kIsolatedShare}, {&syntheticBad, syntheticBadShare}});
        };
        stageThree(hardest);
        // Each time the model has learnt them, other noise groups have the best peaks: a
        // few more runs learn those of the model as it stands with the first ones.
        for (int round = 0; round < kHardRounds; ++round) {
            std::vector<Example> hard = hardest;
            const std::vector<Example> now = bestOfGroups(net, realExamples.noiseGroups);
            hard.insert(hard.end(), now.begin(), now.end());
            stageThree(hard);
        }
    }
    if (!real.empty()) {
        const Score r = evaluate(net, realExamples.good);
        const Score b = evaluate(net, realExamples.bad);
        std::fprintf(stderr, "real good peaks scoring above 0.5: %d of %d (%.1f%%); real bad peaks below: %d of %d (%.1f%%)\n",
                     r.goodAbove, r.goodTotal, percent(r.goodAbove, r.goodTotal), b.badBelow, b.badTotal,
                     percent(b.badBelow, b.badTotal));
    }

    const Score s = evaluate(net, heldOut.examples);
    std::fprintf(stderr, "held-out good peaks scoring above 0.5: %d of %d (%.1f%%)\n", s.goodAbove, s.goodTotal,
                 percent(s.goodAbove, s.goodTotal));
    std::fprintf(stderr, "held-out bad peaks scoring below 0.5: %d of %d (%.1f%%)\n", s.badBelow, s.badTotal,
                 percent(s.badBelow, s.badTotal));
    for (int k = 0; k < kindCount; ++k) {
        if (k > 0)
            std::fprintf(stderr, "  %s: %d of %d below 0.5\n", kindNames[k], s.plantedBelow[k], s.plantedTotal[k]);
        if (s.noiseTotal[k] > 0)
            std::fprintf(stderr, "  noise peaks in traces of kind \"%s\": %d of %d below 0.5\n", kindNames[k],
                         s.noiseBelow[k], s.noiseTotal[k]);
    }

    Score wildTypeGood, wildTypeBad;
    if (!real.empty()) {
        // The wild-type runs, which the model has not seen
        const RealExamples wildType = collectReal(real, wildTypeRuns, clsf);
        wildTypeGood = evaluate(net, wildType.good);
        wildTypeBad = evaluate(net, wildType.bad);
        std::fprintf(stderr,
                     "wild-type runs: good peaks scoring above 0.5: %d of %d (%.1f%%); bad peaks below: %d of %d (%.1f%%)\n",
                     wildTypeGood.goodAbove, wildTypeGood.goodTotal,
                     percent(wildTypeGood.goodAbove, wildTypeGood.goodTotal), wildTypeBad.badBelow,
                     wildTypeBad.badTotal, percent(wildTypeBad.badBelow, wildTypeBad.badTotal));
    }
    // The good peaks that stand clearly out of their traces
    std::vector<Example> clear;
    for (const Example& e : heldOut.examples)
        if (e.good && e.x[5] > kIsolatedSignalFeature) clear.push_back(e);
    const Score c = evaluate(net, clear);
    std::fprintf(stderr, "held-out good peaks 20 times their baseline scoring above 0.5: %d of %d (%.1f%%)\n",
                 c.goodAbove, c.goodTotal, percent(c.goodAbove, c.goodTotal));

    if (!net.save(output.c_str())) {
        std::cerr << "train_model: cannot write " << output << std::endl;
        return 1;
    }
    // Learnt with real runs, the model is strict with weak peaks (it must call real noise
    // bad, and the published peaks of the real runs leave out weak ones), so many weak
    // synthetic good peaks fall below 0.5: then 70% of the clear ones must pass, and the
    // wild-type runs, which the model has not seen, are the check on real peaks.
    bool passed = percent(s.badBelow, s.badTotal) >= 90.0;
    if (real.empty())
        passed = passed && percent(s.goodAbove, s.goodTotal) >= 90.0;
    else
        passed = passed && percent(c.goodAbove, c.goodTotal) >= 70.0 &&
                 percent(wildTypeGood.goodAbove, wildTypeGood.goodTotal) >= 70.0 &&
                 percent(wildTypeBad.badBelow, wildTypeBad.badTotal) >= 95.0;
    if (!passed) {
        std::cerr << "train_model: the held-out check failed" << std::endl;
        return 1;
    }
    std::cerr << "train_model: wrote " << output << std::endl;
    return 0;
}
