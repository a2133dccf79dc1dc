// The bounds on one peak's overlap fraction: a pass over the other peaks of
// its group, for most hopeful peaks of most groups a slice makes. Four other
// peaks are taken at a time where the processor has the lanes for it.
#include "PeakGroup.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The terms of the other peak's overlap x with the peak, as rangeOverlap
// gives it with the earlier peak's range first (the order tells only for
// bounds not a number): (x - 1) / sqrt(x) and 2 (x - 1) / (x + 1) when x is
// partial, 0 otherwise, all in float, with one division for both; `above`
// when x is partial and not below 1.
inline void overlapTerms(float amin, float amax, float bmin, float bmax, float& lower, float& upper, int& above) {
    const float inter = std::min(amax, bmax) - std::max(amin, bmin);
    const float uni = std::max(amax, bmax) - std::min(amin, bmin);
    const bool apart = amin > bmax || bmin > amax;
    const bool inside = (amin >= bmin && amax <= bmax) || (bmin >= amin && bmax <= amax);
    const float overlap = apart ? 0.0f : inside ? 1.0f : uni > 0 ? inter / uni : 0.0f;
    const bool partial = overlap > 0 && overlap != 1;
    above = partial && !(overlap < 1);
    const float x = partial ? overlap : 1.0f;
    const float root = std::sqrt(x), next = x + 1.0f, below = x - 1.0f;
    const float r = below / (root * next);
    lower = r * next;
    upper = 2.0f * r * root;
}

#if defined(__SSE2__)
// overlapTerms for four other peaks at once (j, j + 1, j + 2, j + 3), the
// terms added to the lanes' sums. The min and max take the operands in the
// order std::min and std::max compare them, so that bounds not a number
// choose as they do.
inline void overlapTerms4(__m128 amin, __m128 amax, __m128 bmin, __m128 bmax, __m128& lower, __m128& upper,
                          __m128& above) {
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    // std::min(p, q) is q < p ? q : p, std::max(p, q) is p < q ? q : p
    const __m128 inter = _mm_sub_ps(_mm_min_ps(bmax, amax), _mm_max_ps(bmin, amin));
    const __m128 uni = _mm_sub_ps(_mm_max_ps(bmax, amax), _mm_min_ps(bmin, amin));
    const __m128 apart = _mm_or_ps(_mm_cmpgt_ps(amin, bmax), _mm_cmpgt_ps(bmin, amax));
    const __m128 inside = _mm_or_ps(_mm_and_ps(_mm_cmpge_ps(amin, bmin), _mm_cmple_ps(amax, bmax)),
                                    _mm_and_ps(_mm_cmpge_ps(bmin, amin), _mm_cmple_ps(bmax, amax)));
    const __m128 spread = _mm_cmpgt_ps(uni, zero);
    const __m128 share = _mm_div_ps(inter, _mm_or_ps(_mm_and_ps(spread, uni), _mm_andnot_ps(spread, one)));
    const __m128 spreadShare = _mm_and_ps(spread, share);
    const __m128 insideOrShare = _mm_or_ps(_mm_and_ps(inside, one), _mm_andnot_ps(inside, spreadShare));
    const __m128 overlap = _mm_andnot_ps(apart, insideOrShare);
    const __m128 partial = _mm_and_ps(_mm_cmpgt_ps(overlap, zero), _mm_cmpneq_ps(overlap, one));
    above = _mm_or_ps(above, _mm_and_ps(partial, _mm_cmpnlt_ps(overlap, one)));
    const __m128 x = _mm_or_ps(_mm_and_ps(partial, overlap), _mm_andnot_ps(partial, one));
    const __m128 root = _mm_sqrt_ps(x), next = _mm_add_ps(x, one), below = _mm_sub_ps(x, one);
    const __m128 r = _mm_div_ps(below, _mm_mul_ps(root, next));
    lower = _mm_add_ps(lower, _mm_mul_ps(r, next));
    upper = _mm_add_ps(upper, _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(2.0f), r), root));
}
#endif

}  // namespace

bool PeakGroup::overlapFractionRange(const std::vector<float>& starts, const std::vector<float>& ends, std::size_t k,
                                     float& low, float& high) {
    const std::size_t n = std::min(starts.size(), ends.size());
    low = high = 0;
    if (k >= n || n < 2) return true;
    // For 0 < x < 1 the logarithmic mean (x - 1) / log(x) of x and 1 lies
    // between their geometric and arithmetic means, which bounds log(x) on
    // either side. Every other peak is taken without a branch: the overlap
    // as rangeOverlap gives it, and the terms of those that are partial.
    // Four other peaks at a time, in two sets of lanes, each term summed in
    // float (the rest one by one)
    const float a = starts[k], b = ends[k];
    const float* const s = starts.data();
    const float* const e = ends.data();
    double lower = 0, upper = 0;
    int above = 0;
    const auto one = [&](float amin, float amax, float bmin, float bmax) {
        float l = 0, u = 0;
        int over = 0;
        overlapTerms(amin, amax, bmin, bmax, l, u, over);
        lower += l;
        upper += u;
        above |= over;
    };
    std::size_t j = 0;
#if defined(__SSE2__)
    const __m128 pa = _mm_set1_ps(a), pb = _mm_set1_ps(b);
    __m128 lowerLanes[2] = {_mm_setzero_ps(), _mm_setzero_ps()}, upperLanes[2] = {_mm_setzero_ps(), _mm_setzero_ps()};
    __m128 aboveLanes = _mm_setzero_ps();
    // The peaks before k, with their range first
    for (; j + 8 <= k; j += 8)
        for (std::size_t h = 0; h < 2; ++h)
            overlapTerms4(_mm_loadu_ps(s + j + 4 * h), _mm_loadu_ps(e + j + 4 * h), pa, pb, lowerLanes[h],
                          upperLanes[h], aboveLanes);
    for (; j < k; ++j) one(s[j], e[j], a, b);
    // Those after it, with the peak's range first
    for (j = k + 1; j + 8 <= n; j += 8)
        for (std::size_t h = 0; h < 2; ++h)
            overlapTerms4(pa, pb, _mm_loadu_ps(s + j + 4 * h), _mm_loadu_ps(e + j + 4 * h), lowerLanes[h],
                          upperLanes[h], aboveLanes);
    for (; j < n; ++j) one(a, b, s[j], e[j]);
    alignas(16) float lanes[4];
    for (std::size_t h = 0; h < 2; ++h) {
        _mm_store_ps(lanes, lowerLanes[h]);
        for (float v : lanes) lower += v;
        _mm_store_ps(lanes, upperLanes[h]);
        for (float v : lanes) upper += v;
    }
    above |= _mm_movemask_ps(aboveLanes);
#else
    for (; j < k; ++j) one(s[j], e[j], a, b);
    for (j = k + 1; j < n; ++j) one(a, b, s[j], e[j]);
#endif
    // Each float log and addition of the fraction may move it by a few parts
    // in 2^24 of the sum's size, either way (its terms all have one sign). The
    // bounds' own terms are float too, each a few roundings off, and summed in
    // float in another order: as much room again and more holds them.
    const double fractionRoom = 2e-7 * static_cast<double>(n + 8);
    const double room = 3.0 * fractionRoom;
    if (above || !(room < 0.5)) return false;
    const double from = lower / static_cast<double>(n) * (1.0 + room);
    const double to = upper / static_cast<double>(n) * (1.0 - room);
    // Rounded outwards into floats
    low = std::isfinite(from) ? std::nextafter(static_cast<float>(from), -std::numeric_limits<float>::infinity())
                              : -std::numeric_limits<float>::infinity();
    high = to < 0 ? std::nextafter(static_cast<float>(to), 0.0f) : 0.0f;
    if (low > high) low = high;
    return true;
}
