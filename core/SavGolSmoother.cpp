/*
 * Computes least-squares smoothing weights and applies them to a series, and offers pair sorting,
 * linear solving and polynomial fitting as free functions. The smoother's setup() asks
 * savgolCoefficients() for weights in wrap-around order, which solves its normal equations with
 * luDecompose() and luSolve(), and then stores them in window order for smooth(). polyFit() builds
 * its own normal equations and hands them to solveLinear(), which rejects near-singular systems.
 * Failures are reported by return value or by the smoother's valid flag, not by exceptions of this
 * code.
 */
#include "SavGolSmoother.h"
#include "Diagnostics.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

namespace {

// LU decomposition in place with partial pivoting and implicit row scaling
// (each row weighed by 1 / its largest element). False for a row of zeros.
bool luDecompose(std::vector<double>& a, int n, std::vector<int>& index) {
    // The scale makes the pivot choice independent of a row's units: a row multiplied by 1000
    // competes no better than before. It guides the choice only; the matrix itself is not scaled.
    std::vector<double> scale(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        double big = 0;
        for (int j = 0; j < n; ++j) big = std::max(big, std::fabs(a[i * n + j]));
        if (big == 0) return false;
        scale[i] = 1.0 / big;
    }
    index.assign(static_cast<std::size_t>(n), 0);
    for (int k = 0; k < n; ++k) {
        int pivotRow = k;
        // Starts below any weighed value, so row k is taken even when the column holds nothing but
        // zeros.
        double best = -1;
        for (int i = k; i < n; ++i) {
            const double weighed = scale[i] * std::fabs(a[i * n + k]);
            if (weighed > best) {
                best = weighed;
                pivotRow = i;
            }
        }
        // Whole rows are swapped, including the factors already stored left of column k, so that
        // luSolve can apply every swap to b before it substitutes. The scale must travel with its
        // row.
        if (pivotRow != k) {
            for (int j = 0; j < n; ++j) std::swap(a[k * n + j], a[pivotRow * n + j]);
            std::swap(scale[k], scale[pivotRow]);
        }
        index[k] = pivotRow;
        // An exact zero pivot becomes a tiny number so that the divisions stay defined; a matrix
        // that turns singular during elimination therefore still returns true.
        if (a[k * n + k] == 0) a[k * n + k] = 1e-20;
        const double pivot = a[k * n + k];
        for (int i = k + 1; i < n; ++i) {
            const double factor = a[i * n + k] / pivot;
            // The factor takes the place of the element it eliminates: the lower triangle ends up
            // holding L, whose diagonal of ones is implied, and the rest holds U.
            a[i * n + k] = factor;
            for (int j = k + 1; j < n; ++j) a[i * n + j] -= factor * a[k * n + j];
        }
    }
    return true;
}

// Forward and back substitution on the decomposition of luDecompose
void luSolve(const std::vector<double>& lu, int n, const std::vector<int>& index, std::vector<double>& b) {
    // The swaps must be replayed in the order in which the elimination made them, from k = 0
    // upwards.
    for (int k = 0; k < n; ++k) std::swap(b[k], b[index[k]]);
    // No division in the forward pass, because the diagonal of L is 1; the backward pass divides
    // by the diagonal of U.
    for (int i = 0; i < n; ++i) {
        double sum = b[i];
        for (int j = 0; j < i; ++j) sum -= lu[i * n + j] * b[j];
        b[i] = sum;
    }
    for (int i = n - 1; i >= 0; --i) {
        double sum = b[i];
        for (int j = i + 1; j < n; ++j) sum -= lu[i * n + j] * b[j];
        b[i] = sum / lu[i * n + i];
    }
}

}  // namespace

int savgolCoefficients(float* c, int np, int nl, int nr, int ld, int m) {
    // A polynomial of degree m has m + 1 coefficients and needs at least as many points, hence nl
    // + nr >= m.
    if (c == nullptr || np < nl + nr + 1 || nl < 0 || nr < 0 || ld < 0 || m < 0 || ld > m || nl + nr < m) return -1;

    // Normal matrix of the least-squares fit: element (i, j) is the sum over
    // the window's offsets of k^(i + j). Computed in double: the powers reach
    // 5^12 for the 11-point degree-6 filter, beyond float's exact range.
    const int size = m + 1;
    std::vector<double> a(static_cast<std::size_t>(size * size));
    for (int s = 0; s <= 2 * m; ++s) {
        // The centre point, offset 0, adds 1 to the sum for power 0 and nothing to the higher
        // powers.
        double sum = s == 0 ? 1.0 : 0.0;
        for (int k = 1; k <= nr; ++k) sum += std::pow(static_cast<double>(k), s);
        for (int k = 1; k <= nl; ++k) sum += std::pow(static_cast<double>(-k), s);
        // One sum fills the whole anti-diagonal i + j = s. With m = 2 and s = 3, i runs from 1 to
        // 2 and sets elements (1, 2) and (2, 1).
        for (int i = std::max(0, s - m); i <= std::min(m, s); ++i) a[i * size + (s - i)] = sum;
    }

    std::vector<int> index;
    if (!luDecompose(a, size, index)) {
        std::fill(c + 1, c + np + 1, 0.0f);
        return -1;
    }
    std::vector<double> b(static_cast<std::size_t>(size), 0.0);
    // Solving for a unit vector gives column ld of the inverse matrix, which is all the weights of
    // that coefficient need. For ld above 1 they yield the coefficient of x^ld, not multiplied by
    // ld!.
    b[ld] = 1.0;
    luSolve(a, size, index, b);

    // The weight at offset k is the polynomial b[0] + b[1] k + ... + b[m] k^m.
    for (int k = -nl; k <= nr; ++k) {
        double sum = b[0];
        double power = 1.0;
        for (int j = 1; j <= m; ++j) {
            power *= k;
            sum += b[j] * power;
        }
        // Adding np before the remainder keeps the index positive. With nl = nr = 2 and np = 5,
        // offset 0 goes to c[1], offset -1 to c[2] and offset +1 to c[5].
        c[((np - k) % np) + 1] = static_cast<float>(sum);
    }
    return 0;
}

SavGolSmoother::SavGolSmoother(int left, int right, int order) { setup(left, right, order); }

void SavGolSmoother::setup(int left_, int right_, int order_) {
    left = left_;
    right = right_;
    order = order_;
    span = 2 * std::max(left, right);
    // Cleared before the checks, so a failed setup() cannot leave the weights of an earlier window
    // in use.
    coefficients.clear();
    valid = false;
    if (left < 0 || right < 0) {
        diagnostics() << "SavGolSmoother::setup(" << left << "," << right << "," << order
                      << "): negative window, data will be left unsmoothed" << std::endl;
        return;
    }

    const int np = left + right + 1;
    std::vector<float> c(static_cast<std::size_t>(np + 2), 0.0f);
    if (savgolCoefficients(c.data(), np, left, right, 0, order) != 0) {
        diagnostics() << "SavGolSmoother::setup(" << left << "," << right << "," << order
                      << "): cannot compute coefficients, data will be left unsmoothed" << std::endl;
        return;
    }
    coefficients.assign(static_cast<std::size_t>(np), 0.0f);
    // Unwraps into window order: with left = right = 2, offset -1 moves from c[2] to
    // coefficients[1] and offset +1 from c[5] to coefficients[3].
    for (int k = 0; k <= left; ++k) coefficients[left - k] = c[((np + k) % np) + 1];
    for (int k = 1; k <= right; ++k) coefficients[left + k] = c[((np - k) % np) + 1];
    valid = true;
}

std::vector<float> SavGolSmoother::smooth(const std::vector<float>& values) const {
    std::vector<float> out(values);
    if (!valid) return out;
    const int n = static_cast<int>(values.size());
    const int width = left + right + 1;
    const float* w = coefficients.data();
    // The bounds keep the window inside the input, and input shorter than the window comes back as
    // a plain copy. Sums are taken from values, not out, so smoothed points never feed into their
    // neighbours.
    for (int i = left; i + right + 1 < n; ++i) {
        const float* window = values.data() + (i - left);
        long double sum = 0;
        for (int j = 0; j < width; ++j) sum += static_cast<long double>(w[j]) * window[j];
        out[static_cast<std::size_t>(i)] = sum < 0 ? 0.0f : static_cast<float>(sum);
    }
    return out;
}

void sortXY(double* x, double* y, int n, int key, int descending) {
    if (x == nullptr || y == nullptr || n < 2) return;
    const double* keys = key == 1 ? y : x;
    // Shell sort with the gap sequence g -> (5g - 1) / 11, ending with 1
    int gap = n;
    // For n = 100 the gaps are 45, 20, 9, 4 and 1. Small gaps go straight to 1 because the formula
    // would turn a gap of 2 into 0, and the last pass must compare direct neighbours.
    while (gap > 1) {
        gap = gap > 4 ? (5 * gap - 1) / 11 : 1;
        for (int i = gap; i < n; ++i) {
            const double tx = x[i];
            const double ty = y[i];
            // keys is x or y itself, so the key has to be saved before the shifting overwrites it.
            const double tk = keys[i];
            int j = i;
            // The strict comparison leaves equal keys where they are within a pass, but the wide
            // gaps can still reorder them, so the sort is not stable.
            while (j >= gap && (descending ? keys[j - gap] < tk : keys[j - gap] > tk)) {
                x[j] = x[j - gap];
                y[j] = y[j - gap];
                j -= gap;
            }
            x[j] = tx;
            y[j] = ty;
        }
    }
}

bool solveLinear(int n, double* a, int stride, double* b, double* out) {
    if (n <= 0 || a == nullptr || b == nullptr || out == nullptr || stride < n) return false;
    double scale = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) scale = std::max(scale, std::fabs(a[i * stride + j]));
    // A pivot this small relative to the matrix means the rows are dependent
    // to working precision; the solution would be noise or inf/NaN.
    const double tiny = scale * 1e-13;
    // A matrix of zeros has no pivot, and an infinite element would make the limit useless. This
    // exit comes before any change to a or b.
    if (!(scale > 0) || !std::isfinite(scale)) {
        diagnostics() << "solveLinear: singular system of " << n << " equations" << std::endl;
        return false;
    }
    for (int i = 0; i < n; ++i) {
        int pivotRow = i;
        for (int r = i + 1; r < n; ++r)
            if (std::fabs(a[r * stride + i]) > std::fabs(a[pivotRow * stride + i])) pivotRow = r;
        // Written as a negation so that a NaN pivot, for which every comparison is false, is
        // rejected too.
        if (!(std::fabs(a[pivotRow * stride + i]) > tiny)) {
            diagnostics() << "solveLinear: singular system of " << n << " equations" << std::endl;
            return false;
        }
        if (pivotRow != i) {
            // Columns left of i are already zero in both rows, so the swap can start at i; b must
            // follow its row.
            for (int j = i; j < n; ++j) std::swap(a[i * stride + j], a[pivotRow * stride + j]);
            std::swap(b[i], b[pivotRow]);
        }
        const double pivot = a[i * stride + i];
        for (int r = i + 1; r < n; ++r) {
            const double factor = a[r * stride + i] / pivot;
            if (factor == 0) continue;
            for (int j = i + 1; j < n; ++j) a[r * stride + j] -= factor * a[i * stride + j];
            a[r * stride + i] = 0;
            b[r] -= factor * b[i];
        }
    }
    // Works from the last row up, since row i needs the values out[i + 1] and beyond.
    for (int i = n - 1; i >= 0; --i) {
        double sum = b[i];
        for (int j = i + 1; j < n; ++j) sum -= a[i * stride + j] * out[j];
        out[i] = sum / a[i * stride + i];
    }
    // Small but accepted pivots can still overflow the result. In this case out has been written
    // although the call fails.
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(out[i])) {
            diagnostics() << "solveLinear: solution is not finite" << std::endl;
            return false;
        }
    }
    return true;
}

bool polyFit(int n, const double* x, const double* y, int degree, double* coef) {
    if (degree < 0 || coef == nullptr) return false;
    const int size = degree + 1;
    // Zeroed ahead of the remaining checks and the solve, so later failures leave defined values
    // in coef; a negative degree leaves it untouched.
    std::fill(coef, coef + size, 0.0);
    if (n <= 0 || x == nullptr || y == nullptr) {
        diagnostics() << "polyFit: no points to fit" << std::endl;
        return false;
    }

    // The powers are taken of x / xScale so that the normal matrix stays well
    // conditioned; the coefficients are scaled back at the end.
    double xScale = 0;
    for (int k = 0; k < n; ++k)
        if (x[k] != 0) xScale = std::max(xScale, std::fabs(x[k]));
    // With every x at 0 no point would enter the sums, and the division by xScale would be
    // undefined.
    if (!(xScale > 0) || !std::isfinite(xScale)) {
        diagnostics() << "polyFit: every x is 0, nothing to fit" << std::endl;
        return false;
    }

    std::vector<double> work(static_cast<std::size_t>(size * size), 0.0);
    std::vector<double> rhs(static_cast<std::size_t>(size), 0.0);
    std::vector<double> powers(static_cast<std::size_t>(2 * degree + 1));
    for (int k = 0; k < n; ++k) {
        if (x[k] == 0) continue;  // a point zeroed by the caller is left out
        const double u = x[k] / xScale;
        powers[0] = 1.0;
        for (int p = 1; p <= 2 * degree; ++p) powers[p] = powers[p - 1] * u;
        for (int i = 0; i < size; ++i) {
            // Element (i, j) depends on i + j alone, so the upper triangle is summed and mirrored
            // afterwards.
            for (int j = i; j < size; ++j) work[i * size + j] += powers[i + j];
            rhs[i] += powers[i] * y[k];
        }
    }
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < i; ++j) work[i * size + j] = work[j * size + i];

    std::vector<double> solution(static_cast<std::size_t>(size), 0.0);
    // Fewer distinct nonzero x values than degree + 1 make the matrix singular, and the solver
    // then reports failure.
    if (!solveLinear(size, work.data(), size, rhs.data(), solution.data())) {
        diagnostics() << "polyFit: cannot fit degree " << degree << " to " << n << " points" << std::endl;
        return false;
    }
    // The solution belongs to powers of x / xScale, so coefficient p is divided by xScale^p. With
    // xScale = 10, a solved value of 300 for p = 2 becomes 300 / 100 = 3.
    double factor = 1.0;
    for (int p = 0; p < size; ++p) {
        coef[p] = solution[p] / factor;
        factor *= xScale;
    }
    return true;
}

double polyEval(const double* coef, int degree, double x) {
    if (degree < 0 || coef == nullptr) return 0.0;
    // x^0 is 1 and x^1 is x for every x, so the first two terms need no
    // power; the others take the power as the sum always has
    double sum = 0;
    sum += coef[0];
    if (degree >= 1) sum += coef[1] * x;
    for (int p = 2; p <= degree; ++p) sum += coef[p] * std::pow(x, p);
    return sum;
}
