#include "BatchLoader.h"

#include <filesystem>
#include <fstream>
#include <ostream>

#include "BatchRun.h"
#include "CompoundListFile.h"
#include "mzSample.h"

std::string sampleNameFromPath(const std::string& path) {
    std::string name = path;
    std::size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    std::size_t backslash = name.find_last_of('\\');
    if (backslash != std::string::npos) name.erase(0, backslash + 1);
    return name;
}

int loadSamples(BatchRun& run) {
    run.err() << "Loading samples\n";
    run.samples.reserve(run.samples.size() + run.filenames.size());
    for (const std::string& filename : run.filenames) {
        run.err() << "Loading " << filename << '\n';
        auto* sample = new mzSample();
        sample->loadSample(filename.c_str());
        sample->sampleName = sampleNameFromPath(filename);
        if (sample->scans.empty()) {
            delete sample;
            continue;
        }
        run.samples.push_back(sample);
        sample->summary();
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
