// Formula search benchmark: times MassCalculator::enumerateMasses over the
// usual m/z range (100 to 1500, singly charged, 5 ppm) and prints the median
// time per search and the number of candidates at each m/z.
//
//   kelvra_mass_bench [--repeat R]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mzMassCalculator.h"

#include "BenchUtil.h"

using bench::Clock;
using bench::seconds;

int main(int argc, char** argv) {
    int repeat = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
    std::printf("%8s %12s %12s\n", "m/z", "candidates", "ms/search");
    for (double mz : {100.05, 300.1, 500.2, 700.25, 1000.3, 1200.4, 1500.5}) {
        std::vector<double> times;
        std::size_t candidates = 0;
        for (int r = 0; r < repeat; ++r) {
            const Clock::time_point start = Clock::now();
            std::vector<MassCalculator::Match*> matches = MassCalculator::enumerateMasses(mz, 1, 5);
            times.push_back(seconds(start, Clock::now()) * 1000);
            candidates = matches.size();
            for (MassCalculator::Match* m : matches) delete m;
        }
        std::sort(times.begin(), times.end());
        std::printf("%8.2f %12zu %12.3f\n", mz, candidates, times[times.size() / 2]);
    }
    return 0;
}
