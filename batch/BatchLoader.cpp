#include "BatchLoader.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>

#include "BatchRun.h"
#include "CompoundListFile.h"
#include "ParallelRun.h"
#include "mzSample.h"

std::string sampleNameFromPath(const std::string& path) {
    std::string name = path;
    std::size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    std::size_t backslash = name.find_last_of('\\');
    if (backslash != std::string::npos) name.erase(0, backslash + 1);
    return name;
}

namespace {

// One sample file read into a new sample (null never; it may have no scans)
mzSample* readSample(const std::string& filename) {
    auto* sample = new mzSample();
    sample->loadSample(filename.c_str());
    sample->sampleName = sampleNameFromPath(filename);
    return sample;
}

// A loaded sample joins the run in command-line order; one without scans is dropped
void takeSample(BatchRun& run, mzSample* sample) {
    if (sample->scans.empty()) {
        delete sample;
        return;
    }
    run.samples.push_back(sample);
    sample->summary();
}

// What a loading thread hands back: the sample and what its reader wrote
struct LoadedSample {
    std::unique_ptr<mzSample> sample;
    CapturedText messages;
};

}  // namespace

int loadSamples(BatchRun& run) {
    run.err() << "Loading samples\n";
    const std::vector<std::string>& files = run.filenames;
    run.samples.reserve(run.samples.size() + files.size());
    if (run.threads <= 1 || files.size() < 2) {
        for (const std::string& filename : files) {
            run.err() << "Loading " << filename << '\n';
            takeSample(run, readSample(filename));
        }
    } else {
        // Files are read on the worker threads, at most one per thread ahead
        // of the sample being taken, so that no more than that many decoded
        // samples wait at any time; they join the run, and their readers'
        // messages are written, in command-line order.
        OutputCapture capture;
        runOrdered<LoadedSample>(
            files.size(), run.threads, run.threads,
            [&](std::size_t k) {
                LoadedSample loaded;
                OutputCapture::Scope scope(loaded.messages);
                loaded.sample.reset(readSample(files[k]));
                return loaded;
            },
            [&](std::size_t k, LoadedSample& loaded) {
                run.err() << "Loading " << files[k] << '\n';
                capture.replay(loaded.messages);
                takeSample(run, loaded.sample.release());
                return true;
            });
    }
    run.err() << "loadSamples done: loaded " << run.samples.size() << " samples\n";
    return static_cast<int>(run.samples.size());
}

bool loadCompoundCSVFile(BatchRun& run, const std::string& path) {
    {
        std::error_code ec;
        std::ifstream probe(path);
        if (!probe || std::filesystem::is_directory(path, ec)) {
            run.err() << "loadCompoundCSVFile(): cannot read " << path << '\n';
            return false;
        }
    }
    appendCompoundList(path, run.compounds);
    return true;
}
