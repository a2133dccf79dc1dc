#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// A vector of numbers with summary statistics over its elements.
// Sums run in long double so that long float series keep their precision.
template <typename T>
class StatisticsVector : public std::vector<T> {
public:
    StatisticsVector() = default;
    // Copy the elements of a vector
    explicit StatisticsVector(const std::vector<T>& values) : std::vector<T>(values) {}
    // n zeros
    explicit StatisticsVector(std::size_t n) : std::vector<T>(n) {}
    // n copies of value
    StatisticsVector(std::size_t n, const T& value) : std::vector<T>(n, value) {}

    virtual ~StatisticsVector() = default;
    StatisticsVector(const StatisticsVector&) = default;
    StatisticsVector(StatisticsVector&&) noexcept = default;
    StatisticsVector& operator=(const StatisticsVector&) = default;
    StatisticsVector& operator=(StatisticsVector&&) noexcept = default;

    // Square root of the sum of squares; 0 when empty
    virtual double norm() const {
        long double sum = 0;
        for (const T& x : *this) {
            const long double v = static_cast<long double>(x);
            sum += v * v;
        }
        return static_cast<double>(std::sqrt(sum));
    }

    // Smallest element; T() when empty
    virtual T min() const {
        if (this->empty()) return T();
        return *std::min_element(this->begin(), this->end());
    }

    // Largest element; T() when empty
    virtual T max() const {
        if (this->empty()) return T();
        return *std::max_element(this->begin(), this->end());
    }

    // Running mean; 0 when empty
    virtual double mean() const {
        long double m = 0;
        std::size_t k = 0;
        for (const T& x : *this) {
            ++k;
            m += (static_cast<long double>(x) - m) / static_cast<long double>(k);
        }
        return static_cast<double>(m);
    }

    // Median; sorts the vector in place
    virtual double median() {
        std::sort(this->begin(), this->end());
        return sortedMedian(*this);
    }

    // Median of a sorted copy; the vector is left as it is
    virtual double medianCopy() const {
        std::vector<T> copy(this->begin(), this->end());
        std::sort(copy.begin(), copy.end());
        return sortedMedian(copy);
    }

    // Sample variance (n/(n-1) correction) around the mean
    virtual double variance() const { return variance(mean()); }

    // Sample variance around a given centre; 0 for fewer than two elements
    virtual double variance(double centre) const {
        const std::size_t n = this->size();
        if (n == 0) return 0.0;
        long double s = 0;
        std::size_t k = 0;
        for (const T& x : *this) {
            ++k;
            const long double d = static_cast<long double>(x) - centre;
            s += (d * d - s) / static_cast<long double>(k);
        }
        if (n > 1) s *= static_cast<long double>(n) / static_cast<long double>(n - 1);
        else s = 0;
        return static_cast<double>(s);
    }

    // Square root of variance()
    virtual double stddev() const { return std::sqrt(variance()); }

    // Square root of variance(centre)
    virtual double stddev(double centre) const { return std::sqrt(variance(centre)); }

    // Equal-width histogram added into counts (bins + 1 entries; the last one
    // takes values above the top edge); sorts the vector in place
    virtual void histogram(std::vector<int>& counts, unsigned bins) {
        std::sort(this->begin(), this->end());
        countSorted(*this, counts, bins);
    }

    // Histogram of a sorted copy; the vector is left as it is
    virtual void histogramCopy(std::vector<int>& counts, unsigned bins) const {
        std::vector<T> copy(this->begin(), this->end());
        std::sort(copy.begin(), copy.end());
        countSorted(copy, counts, bins);
    }

    // Ascending indexes of the elements below x
    virtual std::vector<int> indicesBelow(double x) const {
        std::vector<int> out;
        out.reserve(this->size() / 2);
        for (std::size_t i = 0; i < this->size(); ++i)
            if (static_cast<double>((*this)[i]) < x) out.push_back(static_cast<int>(i));
        return out;
    }

    // Ascending indexes of the elements above x
    virtual std::vector<int> indicesAbove(double x) const {
        std::vector<int> out;
        out.reserve(this->size() / 2);
        for (std::size_t i = 0; i < this->size(); ++i)
            if (static_cast<double>((*this)[i]) > x) out.push_back(static_cast<int>(i));
        return out;
    }

private:
    static double sortedMedian(const std::vector<T>& v) {
        const std::size_t n = v.size();
        if (n == 0) return 0.0;
        if (n % 2 == 1) return static_cast<double>(v[(n - 1) / 2]);
        return (static_cast<double>(v[n / 2 - 1]) + static_cast<double>(v[n / 2])) * 0.5;
    }

    // Edges lo + i*step in T's arithmetic; a value on an inner edge goes to the
    // lower bin. The values are sorted, so the bin index only moves forward.
    void countSorted(const std::vector<T>& sorted, std::vector<int>& counts, unsigned bins) const {
        if (counts.size() < static_cast<std::size_t>(bins) + 1) counts.resize(static_cast<std::size_t>(bins) + 1, 0);
        if (bins == 0 || sorted.empty()) return;
        const T lo = sorted.front();
        const T hi = sorted.back();
        const T step = static_cast<T>((hi - lo) / static_cast<T>(bins));
        unsigned bin = 0;
        T upper = static_cast<T>(lo + static_cast<T>(1) * step);
        for (const T& x : sorted) {
            while (bin < bins && upper < x) {
                ++bin;
                upper = static_cast<T>(lo + static_cast<T>(bin + 1) * step);
            }
            counts[bin] += 1;
        }
    }
};
