#include "BatchRun.h"
#include "PeakGroup.h"
#include "Scan.h"
#include "mzSample.h"

#include <gtest/gtest.h>

namespace {

// Samples with scans and kept groups with peaks and child groups are freed
// on the threads: nothing is left, and the run can be freed again
TEST(BatchRun, FreesSamplesAndGroupsOnThreads) {
    for (unsigned threads : {1u, 4u}) {
        BatchRun run;
        run.threads = threads;
        for (int k = 0; k < 5; ++k) {
            auto* sample = new mzSample();
            for (int i = 0; i < 50; ++i) {
                Scan* scan = new Scan(sample, i, 1, 0.1f * static_cast<float>(i), 0, 1);
                scan->mz.assign(100, 300.0f);
                scan->intensity.assign(100, 1000.0f);
                sample->addScan(scan);
            }
            run.addSample(std::unique_ptr<mzSample>(sample));
        }
        for (int g = 0; g < 1500; ++g) {
            PeakGroup group;
            group.meanMz = static_cast<float>(g);
            group.peaks.resize(5);
            if (g % 3 == 0) group.children.push_back(group);
            run.allgroups.push_back(group);
            run.keptByMz.emplace(group.meanMz, run.allgroups.size() - 1);
        }
        run.freeSamples();
        EXPECT_TRUE(run.samples.empty());
        EXPECT_TRUE(run.allgroups.empty());
        EXPECT_TRUE(run.keptByMz.empty());
        run.freeSamples();
        EXPECT_TRUE(run.samples.empty());
    }
}

}  // namespace
