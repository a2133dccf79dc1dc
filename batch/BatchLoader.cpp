#include "BatchLoader.h"

#include <filesystem>
#include <exception>
#include <fstream>
#include <ios>
#include <memory>
#include <new>
#include <ostream>
#include <string>

#include "BatchRun.h"
#include "CompoundListFile.h"
#include "Diagnostics.h"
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

// One sample file read into a new sample, or why it gives none. Nothing
// escapes: a failure of any kind (the reader's, or an exception on the way,
// out of memory included) comes back as a reason and no sample.
struct LoadedSample {
    std::unique_ptr<mzSample> sample;
    std::string failure;
};

// Reads filename; the reader's messages go to log
void readSample(const std::string& filename, LoadedSample& loaded, std::ostream& log) {
    try {
        loaded.sample = std::make_unique<mzSample>();
        loaded.sample->loadSample(filename.c_str(), log);
        loaded.sample->sampleName = sampleNameFromPath(filename);
        if (loaded.sample->scans.empty())
            loaded.failure = loaded.sample->loadError.empty() ? "no scans in the file" : loaded.sample->loadError;
    } catch (const std::bad_alloc&) {
        loaded.failure = "out of memory";
    } catch (const std::exception& e) {
        loaded.failure = *e.what() ? e.what() : "unexpected error";
    } catch (...) {
        loaded.failure = "unexpected error";
    }
    if (!loaded.failure.empty()) loaded.sample.reset();
}

// A loaded sample joins the run in command-line order; a failed one is
// dropped with one message that names the file and the reason
void takeSample(BatchRun& run, const std::string& filename, LoadedSample& loaded) {
    if (!loaded.sample) {
        run.err() << "Dropped " << filename << ": " << loaded.failure << '\n';
        return;
    }
    run.addSample(std::move(loaded.sample));
    run.samples.back()->summary();
}

}  // namespace

int loadSamples(BatchRun& run) {
    DiagnosticsScope diagnosticsScope(run.err());
    run.err() << "Loading samples\n";
    const std::vector<std::string>& files = run.filenames;
    run.samples.reserve(run.samples.size() + files.size());
    if (run.threads <= 1 || files.size() < 2) {
        for (const std::string& filename : files) {
            run.err() << "Loading " << filename << '\n';
            LoadedSample loaded;
            readSample(filename, loaded, run.err());
            takeSample(run, filename, loaded);
        }
    } else {
        // Files are read on the worker threads, at most one per thread ahead
        // of the sample being taken, so that no more than that many decoded
        // samples wait at any time; they join the run, and their readers'
        // messages are written, in command-line order.
        struct Loaded {
            LoadedSample sample;
            HeldDiagnostics messages;  // what the reader wrote, on a loading thread
        };
        std::ios format(nullptr);  // the run's number format, for the loading threads
        format.copyfmt(run.err());
        runOrdered<Loaded>(
            files.size(), run.threads, run.threads,
            [&](std::size_t k) {
                Loaded loaded{LoadedSample(), HeldDiagnostics(format)};
                readSample(files[k], loaded.sample, loaded.messages.stream());
                return loaded;
            },
            [&](std::size_t k, Loaded& loaded) {
                run.err() << "Loading " << files[k] << '\n';
                loaded.messages.writeTo(run.err());
                takeSample(run, files[k], loaded.sample);
                return true;
            });
    }
    // The readers' buffers are gone; their pages go back before the passes
    releaseFreeMemoryBeside(run.threads);
    run.err() << "loadSamples done: loaded " << run.samples.size() << " samples\n";
    return static_cast<int>(run.samples.size());
}

namespace {

// Why a compound list that could be read gave no compound
std::string whyNoCompound(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) == 0 && !ec) return "the file is empty";
    CompoundListReader reader;
    if (!reader.open(path)) return "the file cannot be read";
    CompoundListRow row;
    long rows = 0;
    while (reader.next(row)) ++rows;
    if (rows == 0) return "it holds no row below its header line";
    const std::string which =
        rows == 1 ? "its one row gives no m/z" : "none of its " + std::to_string(rows) + " rows gives an m/z";
    return which + " (a value in a column mz, precursorMz or formula that its header names)";
}

}  // namespace

bool loadCompoundCSVFile(BatchRun& run, const std::string& path) {
    {
        std::error_code ec;
        std::ifstream probe(path);
        if (!probe || std::filesystem::is_directory(path, ec)) {
            run.err() << "loadCompoundCSVFile(): cannot read " << path << '\n';
            return false;
        }
    }
    if (appendCompoundList(path, run.compounds, run.err()) > 0) return true;
    run.err() << "trovix: the compound list " << path << " yields no compound: " << whyNoCompound(path)
              << "; nothing to report\n";
    return false;
}
