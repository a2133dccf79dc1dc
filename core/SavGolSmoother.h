#pragma once

#include <vector>

// Savitzky-Golay smoothing filter: a least-squares polynomial of degree
// `order` over `left` points before and `right` points after each point.
class SavGolSmoother {
public:
    int left = 0;   // points before the centre
    int order = 0;  // degree of the fitted polynomial
    int right = 0;  // points after the centre
    int span = 0;   // 2 * max(left, right)
    // Filter weights; entry j weighs the point at offset j - left
    std::vector<float> coefficients;

    // Build the filter for the given window and degree
    SavGolSmoother(int left, int right, int order);

    // Compute span and coefficients; on failure the filter is marked invalid
    // and smooth() returns its input unchanged
    void setup(int left, int right, int order);

    // True when the coefficients could be computed
    bool isValid() const { return valid; }

    // Filtered values, one per input value; points without a full window are
    // copied and negative results become 0
    std::vector<float> smooth(const std::vector<float>& values) const;

private:
    bool valid = false;
};

// Savitzky-Golay coefficients for np = nl + nr + 1 points, derivative ld and
// degree m into c[1] ... c[np] in wrap-around order (c[1] is offset 0,
// c[2] ... c[nl + 1] offsets -1 ... -nl, c[np] ... c[np - nr + 1] offsets
// +1 ... +nr); 0 on success, -1 on invalid arguments or a singular system
int savgolCoefficients(float* c, int np, int nl, int nr, int ld, int m);

// Sort n pairs together by y (key 1) or by x (otherwise), descending when descending != 0
void sortXY(double* x, double* y, int n, int key, int descending);

// Least-squares polynomial y = sum coef[p] x^p, p = 0 ... degree, over the
// points whose x is not exactly 0; coef receives degree + 1 values. False
// (with a diagnostic, coef zeroed) when the system is singular.
bool polyFit(int n, const double* x, const double* y, int degree, double* coef);

// Sum of coef[p] x^p for p = 0 ... degree; 0 when degree < 0
double polyEval(const double* coef, int degree, double x);

// Solve the n x n system a * out = b (rows of `stride` doubles) by Gaussian
// elimination with partial pivoting; a and b are overwritten. False (with a
// diagnostic) when the system is singular or the solution is not finite.
bool solveLinear(int n, double* a, int stride, double* b, double* out);
