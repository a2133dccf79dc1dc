#pragma once

// Comparing floats by their bits, so that 0 and -0, and NaNs, count as written
#include <cstring>
#include <vector>

namespace kelvratest {

inline bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

}  // namespace kelvratest
