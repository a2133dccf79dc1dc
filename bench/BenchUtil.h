#pragma once

// Small helpers shared by the benchmark drivers.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Seconds between two time points
inline double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Median of timings (the mean of the middle two for an even count)
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Silences the diagnostic lines on stderr (readers, extraction) while timing.
class QuietStderr {
public:
    QuietStderr() {
        std::cerr.flush();
        std::fflush(stderr);
        saved_ = dup(2);
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, 2);
            close(devnull);
        }
    }
    ~QuietStderr() {
        std::cerr.flush();
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};


// The size of a generated group study: --groups N --samples N --repeat N.
// False (with the usage or the bound on stderr) for an unknown option or a
// size below the given minimums.
struct StudySize {
    int groups = 50000;
    int samples = 100;
    int repeat = 3;
};

inline bool parseStudySize(int argc, char** argv, const char* program, int minSamples, StudySize& size) {
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--groups") == 0) size.groups = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--samples") == 0) size.samples = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--repeat") == 0) size.repeat = std::atoi(argv[i + 1]);
        else {
            std::cerr << "usage: " << program << " [--groups N] [--samples N] [--repeat N]\n";
            return false;
        }
    }
    if (size.groups < 1 || size.samples < minSamples || size.repeat < 1) {
        std::cerr << program << ": needs at least 1 group, " << minSamples << " sample"
                  << (minSamples == 1 ? "" : "s") << " and 1 repeat\n";
        return false;
    }
    return true;
}

}  // namespace bench
