#pragma once

// The work list of a sample loader: a list of sample files that one loading
// thread works through in list order, and the samples it has loaded, waiting
// for the thread that takes them. The list, the stop request, the waiting
// samples and the failures are guarded here, so the loading thread and the
// taking thread share nothing else.
//
// Ownership: the queue owns a loaded sample until takeLoaded() hands it over;
// samples never taken are freed with the queue.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class mzSample;

class SampleLoadQueue {
public:
    // Loads one file: the new sample, or null with the reason in `why`. A null
    // sample with no reason passes the file over without counting it as failed.
    using Loader = std::function<std::unique_ptr<mzSample>(const std::string& file, std::string& why)>;
    // Told before each file is loaded: its place (1 to total) and its name
    using Progress = std::function<void(std::size_t step, std::size_t total, const std::string& file)>;
    // Told each time a loaded sample has been put out for takeLoaded()
    using Loaded = std::function<void()>;

    struct Failure {
        std::string file;
        std::string reason;
        bool operator==(const Failure& o) const { return file == o.file && reason == o.reason; }
    };

    SampleLoadQueue() = default;
    ~SampleLoadQueue();
    SampleLoadQueue(const SampleLoadQueue&) = delete;
    SampleLoadQueue& operator=(const SampleLoadQueue&) = delete;

    // Replaces the list of files; refused (false, nothing changed) while a
    // run goes on
    bool setFiles(std::vector<std::string> files);
    std::vector<std::string> files() const;

    // Works through the list on the calling thread: for each file, progress,
    // then (unless a stop was asked for) the loader; a sample is put out for
    // taking, a file without one is noted with its reason. A stop ends the run
    // before the next file. Returns false at once, doing nothing, when another
    // run of this queue goes on; true once the run has ended.
    bool run(const Loader& load, const Progress& progress = {}, const Loaded& loaded = {});

    // Asks a run to stop before its next file; a new run starts unstopped
    void requestStop();
    bool stopRequested() const;
    bool running() const;

    // The samples loaded and not yet taken, in list order; the caller owns them
    std::vector<std::unique_ptr<mzSample>> takeLoaded();
    // The files of the last run (or the one going on) that gave no sample
    std::vector<Failure> failures() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> files_;
    std::vector<std::unique_ptr<mzSample>> loaded_;
    std::vector<Failure> failures_;
    bool running_ = false;
    std::atomic<bool> stop_{false};
};
