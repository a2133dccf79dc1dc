#include "mzUtils.h"
#include "Diagnostics.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <locale>
#include <sstream>

namespace mzUtils {

float ppmDist(float mz1, float mz2) { return std::fabs(mz2 - mz1) / (mz1 / 1000000.0f); }

double ppmDist(double mz1, double mz2) { return std::fabs(mz2 - mz1) / (mz1 / 1000000.0); }

int lowerBoundIndex(const std::vector<float>& values, float x) {
    return static_cast<int>(std::lower_bound(values.begin(), values.end(), x) - values.begin());
}

long long nchoosek(int n, int k) {
    const int lo = std::min(n - k, k);
    if (lo < 1) return 1;
    unsigned __int128 r = 1;
    unsigned __int128 c = static_cast<unsigned>(std::max(n - k, k));
    const unsigned __int128 limit = static_cast<unsigned __int128>(LLONG_MAX);
    for (int i = 1; i <= lo; ++i) {
        ++c;
        // Exact division: r is C(c - 1, i - 1), so r * c equals i * C(c, i)
        r = r * c / static_cast<unsigned>(i);
        if (r > limit) {
            diagnostics() << "nchoosek(" << n << "," << k << "): result exceeds 64 bits" << std::endl;
            return LLONG_MAX;
        }
    }
    return static_cast<long long>(r);
}

double betaFunction(double a, double b) {
    if (a >= 2 && b >= 2) {
        return 2.5066282746310002 * std::pow(a, a - 0.5) * std::pow(b, b - 0.5) /
               std::pow(a + b, a + b - 0.5);
    }
    double sum = 0;
    // Steps of 0.01 from 0.0001; the bound tolerates the rounding of repeated addition
    for (int i = 0;; ++i) {
        const double t = 0.0001 + 0.01 * i;
        if (t > 0.9999 + 1e-12) break;
        sum += std::pow(t, a - 1) * std::pow(1 - t, b - 1) * 0.01;
    }
    return sum;
}

double pertPDF(double x, double min, double mode, double max) {
    // Outside the open interval (and for an empty one) the powers below are
    // undefined or divide by zero; the density is 0 there.
    if (!(max > min) || !(x > min) || !(x < max)) return 0.0;
    const double range = max - min;
    const double alpha = 6.0 * (mode - min) / range;
    const double beta = 6.0 * (max - mode) / range;
    const double b = betaFunction(alpha, beta);
    if (!(b > 0) || !std::isfinite(b)) return 0.0;
    const double value =
        std::pow(x - min, alpha - 1) * std::pow(max - x, beta - 1) / (std::pow(range, alpha + beta - 1) * b);
    return std::isfinite(value) ? value : 0.0;
}

float correlation(const std::vector<float>& a, const std::vector<float>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    if (n == 0) return 0.0f;
    long double sa = 0, sb = 0, sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const long double x = a[i];
        const long double y = b[i];
        sa += x;
        sb += y;
        sab += x * y;
        saa += x * x;
        sbb += y * y;
    }
    const long double nn = static_cast<long double>(n);
    const long double sxx = saa - sa * sa / nn;
    const long double syy = sbb - sb * sb / nn;
    if (sxx <= 0 || syy <= 0) return 0.0f;
    return static_cast<float>((sab - sa * sb / nn) / std::sqrt(sxx * syy));
}

float ttest(const StatisticsVector<float>& a, const StatisticsVector<float>& b) {
    if (a.empty() && b.empty()) return 0.0f;
    if (a.empty() || b.empty()) return 1000.0f;
    const double ma = a.mean();
    const double mb = b.mean();
    double sa = a.stddev(ma);
    double sb = b.stddev(mb);
    if (sa == 0) sa = 1;
    if (sb == 0) sb = 1;
    const double na = static_cast<double>(a.size());
    const double nb = static_cast<double>(b.size());
    return static_cast<float>((ma - mb) / std::sqrt(sa * sa / na + sb * sb / nb));
}

float median(std::vector<float> values) {
    const std::size_t n = values.size();
    if (n == 0) return 0.0f;
    if (n == 1) return values[0];
    if (n == 2) return static_cast<float>((static_cast<double>(values[0]) + values[1]) * 0.5);
    const std::size_t mid = n / 2;
    std::nth_element(values.begin(), values.begin() + mid, values.end());
    if (n % 2 == 1) return values[mid];
    const float upper = values[mid];
    const float lower = *std::max_element(values.begin(), values.begin() + mid);
    return static_cast<float>((static_cast<double>(lower) + upper) * 0.5);
}

std::vector<float> quantiles(std::vector<float> values) {
    std::vector<float> out(101, 0.0f);
    const std::size_t n = values.size();
    if (n == 0) return out;
    std::sort(values.begin(), values.end());
    for (int i = 0; i <= 100; ++i) {
        const std::size_t index = static_cast<std::size_t>((i / 100.0) * static_cast<double>(n));
        if (index < n) out[i] = values[index];
    }
    return out;
}

namespace {

// Kernel of the last window this thread smoothed with. Rebuilt only when the
// step changes, since one detection run uses the same window for thousands of
// traces; per thread so that pool threads never share a half-built kernel.
struct GaussianKernel {
    float step = 0.0f;
    int half = 0;
    std::vector<float> weights;
};

thread_local GaussianKernel gaussianKernel;
// Sums of the last trace this thread smoothed (kept to spare an allocation per trace)
thread_local std::vector<double> smoothingSums;

}  // namespace

namespace {

#if defined(__GNUC__)
#define KELVRA_INLINE __attribute__((always_inline))
#else
#define KELVRA_INLINE
#endif

// The sums of a trace of at least a window's length, written back to it.
// Compiled twice, for the processor's base instructions and for wider
// vectors: each output's terms are the same products taken in the same
// order either way, and without fused multiply-adds, so both give the same
// bits.
inline KELVRA_INLINE void smoothLong(int n, float* data, const GaussianKernel& kernel) {
    const int taps = static_cast<int>(kernel.weights.size());
    const int half = kernel.half;
    const float* w = kernel.weights.data();
    int nonzero = 0;
    for (int i = 0; i < n; ++i) nonzero += data[i] != 0;
    std::vector<double>& sums = smoothingSums;
    sums.assign(static_cast<std::size_t>(n), 0.0);
    if (nonzero < n / 2) {
        // A sparse trace: each nonzero point adds its share to the outputs it
        // reaches. Taken from the last point to the first, every output gets
        // its terms in the order of the direct sum below, and a zero point
        // adds exactly nothing: the same sums.
        for (int j = n - 1; j >= 0; --j) {
            const float v = data[j];
            if (v == 0) continue;
            const int first = std::max(0, j - half), last = std::min(n - 1, j + taps - half - 1);
            for (int i = first; i <= last; ++i) sums[static_cast<std::size_t>(i)] += static_cast<double>(w[half + i - j]) * v;
        }
    } else {
        // The direct sum of each output over the kernel, in kernel order. Away
        // from the ends every output takes every tap: there the taps are taken
        // one after the other over all those outputs at once, which gives each
        // output its terms in the same order.
        const int innerFirst = taps - half - 1, innerLast = n - 1 - half;
        auto direct = [&](int i) KELVRA_INLINE {
            const int kFirst = std::max(-half, i - n + 1);
            const int kLast = std::min(taps - half - 1, i);
            double sum = 0;
            for (int k = kFirst; k <= kLast; ++k) sum += static_cast<double>(w[half + k]) * data[i - k];
            sums[static_cast<std::size_t>(i)] = sum;
        };
        if (innerFirst <= innerLast) {
            for (int i = 0; i < innerFirst; ++i) direct(i);
            double* out = sums.data();
            // An output whose taps all read one value (as a baseline holds
            // its cut over long stretches) gets the sum of every output of
            // that value, term for term: it is taken once per stretch. The
            // rest take the taps one after the other.
            auto tapped = [&](int from, int to) KELVRA_INLINE {
                for (int k = -half; k <= taps - half - 1; ++k) {
                    const double weight = w[half + k];
                    for (int i = from; i <= to; ++i) out[i] += weight * data[i - k];
                }
            };
            auto same = [](float a, float b) KELVRA_INLINE { return std::memcmp(&a, &b, sizeof a) == 0; };
            // Output j reads data[j - (taps - half - 1)] .. data[j + half]: a
            // stretch [from, to) of one value at least `taps` long holds the
            // taps of outputs from + taps - half - 1 .. to - 1 - half
            int next = innerFirst;  // the first output not yet summed
            for (int from = 0; from < n && next <= innerLast;) {
                int to = from + 1;
                while (to < n && same(data[to], data[from])) ++to;
                if (to - from >= taps) {
                    const int first = std::max(next, from + (taps - half - 1));
                    const int last = std::min(innerLast, to - 1 - half);
                    if (first <= last) {
                        if (next < first) tapped(next, first - 1);
                        double sum = 0;
                        for (int k = -half; k <= taps - half - 1; ++k) sum += static_cast<double>(w[half + k]) * data[from];
                        for (int j = first; j <= last; ++j) out[j] = sum;
                        next = last + 1;
                    }
                }
                from = to;
            }
            if (next <= innerLast) tapped(next, innerLast);
            for (int i = innerLast + 1; i < n; ++i) direct(i);
        } else {
            for (int i = 0; i < n; ++i) direct(i);
        }
    }
    for (int i = 0; i < n; ++i) data[i] = static_cast<float>(sums[static_cast<std::size_t>(i)]);
}

void smoothPortable(int n, float* data, const GaussianKernel& kernel) { smoothLong(n, data, kernel); }

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void smoothWide(int n, float* data, const GaussianKernel& kernel) {
    smoothLong(n, data, kernel);
}

bool hasWideVectors() {
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
}
#else
void smoothWide(int n, float* data, const GaussianKernel& kernel) { smoothLong(n, data, kernel); }
bool hasWideVectors() { return false; }
#endif

// The kernel for the window, built when it changes; false when the trace is
// left as it is
bool prepareSmoothing(int n, int window, float* data, float& c) {
    if (window <= 0 || n < 2 || data == nullptr) return false;
    c = 1.0f / static_cast<float>(window);
    const float d = window <= 100 ? c : 0.01f;
    GaussianKernel& kernel = gaussianKernel;
    if (d != kernel.step) {
        const int g = static_cast<int>(3.0f / d + 0.5f);
        const int taps = g + 1;
        const int half = taps / 2;
        kernel.weights.assign(static_cast<std::size_t>(taps), 0.0f);
        double sum = 0;
        for (int j = 0; j < taps; ++j) {
            const float k = static_cast<float>(j - half);
            const float w = std::exp(-3.141f * k * k * d * d);
            kernel.weights[static_cast<std::size_t>(j)] = w;
            sum += w;
        }
        for (float& w : kernel.weights) w = static_cast<float>(w / sum);
        kernel.half = half;
        kernel.step = d;
    }

    return true;
}

void smoothWith(int n, int window, float* data, bool wide) {
    float c = 0;
    if (!prepareSmoothing(n, window, data, c)) return;
    // A trace shorter than the window becomes flat at its mean
    if (1.01f / c > static_cast<float>(n)) {
        double total = 0;
        for (int i = 0; i < n; ++i) total += data[i];
        const float mean = static_cast<float>(total / n);
        std::fill(data, data + n, mean);
        return;
    }
    if (wide) smoothWide(n, data, gaussianKernel);
    else smoothPortable(n, data, gaussianKernel);
}

}  // namespace

void gaussianSmooth(int n, int window, float* data) { smoothWith(n, window, data, hasWideVectors()); }

void gaussianSmoothPortable(int n, int window, float* data) { smoothWith(n, window, data, false); }

namespace {

// The curves the fit tries: exp(-x^2 / 2s^2) at the integer distances x from
// the centre, for the 21 widths s = 20, 20 / 1.25, ... the fit walks through.
// Each value is computed once by the expression the fit would evaluate, so a
// value from the table is the value the fit would get.
struct GaussianCurves {
    static constexpr int kWidths = 21;
    static constexpr int kReach = 512;
    std::vector<std::vector<double>> values;

    GaussianCurves() : values(kWidths, std::vector<double>(kReach + 1)) {
        double s = 20.0;
        for (int w = 0; w < kWidths; ++w) {
            for (int d = 0; d <= kReach; ++d) {
                const float x = static_cast<float>(d);
                values[static_cast<std::size_t>(w)][static_cast<std::size_t>(d)] = std::exp(-0.5 * (x / s) * (x / s));
            }
            s /= 1.25;
        }
    }
};

const GaussianCurves& gaussianCurves() {
    static const GaussianCurves curves;
    return curves;
}

}  // namespace

void gaussFit(const std::vector<float>& profile, float* sigma, float* r2) {
    const int n = static_cast<int>(profile.size());
    if (n < 3 || sigma == nullptr || r2 == nullptr) return;
    thread_local std::vector<float> y, x;
    y.assign(profile.begin(), profile.end());
    x.resize(static_cast<std::size_t>(n));
    const int mid = n / 2;
    const float top = std::max(y[mid - 1], std::max(y[mid], y[mid + 1]));
    const float low = std::min(y[0], y[n - 1]);
    // A centre that does not rise above the ends has no peak shape to fit
    // (and would scale the profile by a zero or negative height).
    if (!(top > low)) return;
    int above = 0;
    for (int i = 0; i < n; ++i) {
        x[i] = static_cast<float>(i - mid);
        if (y[i] > low) ++above;
        float v = (y[i] - low) / (top - low);
        if (!(v >= 0)) v = 0;
        y[i] = v;
    }
    if (above <= 3) return;

    const GaussianCurves& curves = gaussianCurves();
    // The widths in the order the fit walks through them
    static const std::vector<double> widths = [] {
        std::vector<double> w(GaussianCurves::kWidths);
        double s = 20.0;
        for (double& v : w) {
            v = s;
            s /= 1.25;
        }
        return w;
    }();
    // The error of each width is a chain of additions, each waiting for the
    // one before: the errors of four widths are summed side by side, and
    // taken in turn as the walk would take them (the walk may stop before
    // the last of them, whose error is then not used).
    constexpr int kSideBySide = 4;
    double bestError = std::numeric_limits<double>::infinity();
    double bestSigma = 0;
    bool walking = true;
    for (int first = 0; walking && first < GaussianCurves::kWidths; first += kSideBySide) {
        const int count = std::min(kSideBySide, GaussianCurves::kWidths - first);
        double errors[kSideBySide] = {0, 0, 0, 0};
        const double* curve[kSideBySide];
        for (int k = 0; k < kSideBySide; ++k)
            curve[k] = curves.values[static_cast<std::size_t>(first + std::min(k, count - 1))].data();
        for (int i = 0; i < n; ++i) {
            const int distance = std::abs(i - mid);
            const double yi = y[i];
            if (distance <= GaussianCurves::kReach) {
                for (int k = 0; k < kSideBySide; ++k) {
                    const double e = curve[k][distance] - yi;
                    errors[k] += e * e;
                }
            } else {
                for (int k = 0; k < kSideBySide; ++k) {
                    const double s = widths[static_cast<std::size_t>(first + std::min(k, count - 1))];
                    const double e = std::exp(-0.5 * (x[i] / s) * (x[i] / s)) - yi;
                    errors[k] += e * e;
                }
            }
        }
        for (int k = 0; k < count; ++k) {
            const double error = errors[k];
            if (!(error < bestError)) {
                walking = false;
                break;
            }
            bestError = error;
            bestSigma = widths[static_cast<std::size_t>(first + k)];
        }
    }
    if (!(bestSigma > 0)) return;
    *sigma = static_cast<float>(bestSigma);
    *r2 = static_cast<float>(bestError / (static_cast<double>(n) * n));
}

std::vector<double> naturalAbundanceCorrection(int n, const std::vector<double>& observed) {
    std::vector<double> result(static_cast<std::size_t>(std::max(n, 0)), 0.0);
    for (int i = 0; i <= n - 3; ++i) {
        double s = 0;
        for (int k = 0; k < i; ++k) {
            s += result[k] * static_cast<double>(nchoosek(n - k, i - k)) * std::pow(0.011, i - k) *
                 std::pow(0.989, n - i);
        }
        const double seen = static_cast<std::size_t>(i) < observed.size() ? observed[i] : 0.0;
        const double v = (seen - s) / std::pow(0.989, n - i);
        result[i] = v < 0.0001 ? 0.0 : v;
    }
    return result;
}

std::string substituteChars(const std::string& s, const std::string& from, const std::string& to) {
    std::string out(s);
    for (char& ch : out) {
        const std::size_t pos = from.find(ch);
        if (pos != std::string::npos && pos < to.size()) ch = to[pos];
    }
    return out;
}

const char* strCaseFind(const char* text, const char* pattern) {
    if (text == nullptr || pattern == nullptr) return nullptr;
    if (*pattern == '\0') return text;
    for (const char* start = text; *start != '\0'; ++start) {
        const char* t = start;
        const char* p = pattern;
        while (*t != '\0' && *p != '\0' &&
               std::tolower(static_cast<unsigned char>(*t)) == std::tolower(static_cast<unsigned char>(*p))) {
            ++t;
            ++p;
        }
        if (*p == '\0') return start;
        if (*t == '\0') return nullptr;
    }
    return nullptr;
}

std::string makeLowerCase(std::string& s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

std::string cleanFilename(const std::string& path) {
    std::string name(path);
    std::size_t pos = name.find_last_of('/');
    if (pos != std::string::npos) name = name.substr(pos + 1);
    pos = name.find_last_of('\\');
    if (pos != std::string::npos) name = name.substr(pos + 1);
    pos = name.find_last_of('.');
    if (pos != std::string::npos) name = name.substr(0, pos);
    return name;
}

void split(const std::string& s, char delimiter, std::vector<std::string>& out) {
    const std::size_t before = out.size();
    std::size_t start = 0;
    bool sawDelimiter = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == delimiter) {
            out.emplace_back(s, start, i - start);
            start = i + 1;
            sawDelimiter = true;
        }
    }
    if (sawDelimiter) {
        out.emplace_back(s, start, s.size() - start);  // the text after the last delimiter, even when empty
    } else if (before == 0) {
        out.push_back(s);
    }
}

float string2float(const std::string& s) {
    std::istringstream in(s);
    in.imbue(std::locale::classic());
    float value = 0;
    if (!(in >> value)) return 0.0f;
    return value;
}

int string2integer(const std::string& s) {
    std::istringstream in(s);
    in.imbue(std::locale::classic());
    int value = 0;
    if (!(in >> value)) return 0;
    return value;
}

std::string float2string(float value, int precision) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(precision);
    out << value;
    const std::string text = out.str();
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_first_of(" \t\r\n", first);
    return text.substr(first, last == std::string::npos ? std::string::npos : last - first);
}

std::string integer2string(int value) { return std::to_string(value); }

bool fileExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

int createDir(const char* path) {
    if (path == nullptr) return -1;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return 0;
    diagnostics() << "Creating path: " << path << std::endl;
    return ::mkdir(path, 0777) == 0 ? 0 : -1;
}

}  // namespace mzUtils
