#pragma once

#include <string>
#include <vector>

#include "statistics.h"

// Small numeric, statistics and text helpers shared by the whole core.
namespace mzUtils {

// Distance of mz2 from mz1 in parts per million of mz1 (mz1 is the reference)
float ppmDist(float mz1, float mz2);
// Distance of mz2 from mz1 in parts per million of mz1, in double
double ppmDist(double mz1, double mz2);

// Index of the first element not below x in an ascending vector; size() when all are below
int lowerBoundIndex(const std::vector<float>& values, float x);

// Binomial coefficient C(n, k), exact in 64 bits (C(66, 33) is the largest
// central one that fits); 1 when min(n - k, k) < 1. A result beyond the 64-bit
// range saturates at the largest value with a diagnostic.
long long nchoosek(int n, int k);

// Beta function B(a, b): Stirling's form for a, b >= 2, else a coarse sum
double betaFunction(double a, double b);

// PERT-shaped density on (min, max) with the given mode; 0 outside the open
// interval and when min == max
double pertPDF(double x, double min, double mode, double max);

// Pearson correlation over the pairs both vectors have; 0 when a variance is 0
float correlation(const std::vector<float>& a, const std::vector<float>& b);

// Two-sample t statistic; 0 for two empty sets, 1000 when one is empty
float ttest(const StatisticsVector<float>& a, const StatisticsVector<float>& b);

// Median of the values (the caller's vector is not reordered)
float median(std::vector<float> values);

// 101 percentiles: entry i is the sorted value at index trunc(i/100 * n) when below n, else 0
std::vector<float> quantiles(std::vector<float> values);

// Gaussian smoothing of n values in place with the given window; a window
// <= 0 or fewer than two values leave the data unchanged. The kernel cache is
// per thread, so concurrent callers with different windows do not interfere.
void gaussianSmooth(int n, int window, float* data);
// The same smoothing on the processor's base instructions only, where
// gaussianSmooth may take wider vectors: the same values, for checking that
void gaussianSmoothPortable(int n, int window, float* data);

// Fit a centred Gaussian to a peak profile: writes sigma and the normalised
// squared error; both untouched when the profile does not qualify
void gaussFit(const std::vector<float>& profile, float* sigma, float* r2);

// Correct an isotope series of n carbons for natural 13C abundance
std::vector<double> naturalAbundanceCorrection(int n, const std::vector<double>& observed);

// Replace every character of s found in from by the character at the same position in to
std::string substituteChars(const std::string& s, const std::string& from, const std::string& to);

// First case-insensitive match of pattern in text; text for an empty pattern; null when absent
const char* strCaseFind(const char* text, const char* pattern);

// Lower-case s in place and return a copy
std::string makeLowerCase(std::string& s);

// File name without folders (either separator) and without its last extension
std::string cleanFilename(const std::string& path);

// Append the delimited fields of s to out (never cleared); s itself when out stays empty
void split(const std::string& s, char delimiter, std::vector<std::string>& out);

// Leading float of the text in the "C" locale; 0 when none
float string2float(const std::string& s);

// Leading integer of the text; 0 when none
int string2integer(const std::string& s);

// Value with precision significant digits, general notation, "C" locale
std::string float2string(float value, int precision);

// Decimal text of an integer
std::string integer2string(int value);

// True when the file-system status of the path can be read
bool fileExists(const std::string& path);

// 0 when path is a directory; otherwise creates it (one level): 0 on success, -1 on failure
int createDir(const char* path);

}  // namespace mzUtils
