/*
 * Runs one pass over a list of files on the calling thread while other threads read its state, ask
 * for a stop or collect results. run() works on a copy of the list, loads outside the lock and
 * stores a sample or a failure under it; takeLoaded() then empties the store. running_ refuses a
 * second run and any change of the list meanwhile, and the stop request is an atomic flag that
 * needs no lock.
 */
#include "SampleLoadQueue.h"

#include <utility>

#include "mzSample.h"

// Defaulted here, after mzSample.h is included: freeing the waiting samples needs the full type,
// which the header only declares.
SampleLoadQueue::~SampleLoadQueue() = default;

bool SampleLoadQueue::setFiles(std::vector<std::string> files)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) return false;
    files_ = std::move(files);
    return true;
}

std::vector<std::string> SampleLoadQueue::files() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return files_;
}

bool SampleLoadQueue::run(const Loader& load, const Progress& progress, const Loaded& loaded)
{
    std::vector<std::string> files;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (running_) return false;
        running_ = true;
        stop_ = false;
        failures_.clear();
        files = files_;
    }
    // The loader and the callbacks run unlocked: a file may take minutes, and
    // the taking thread must not wait for it
    const std::size_t n = files.size();
    try {
        for (std::size_t i = 0; i < n; ++i) {
            const std::string& file = files[i];
            if (progress) progress(i + 1, n, file);
            // Tested after progress, so a stop asked for inside that callback still spares this
            // file.
            if (stop_) break;
            std::string why;
            std::unique_ptr<mzSample> sample = load ? load(file, why) : nullptr;
            const bool put = sample != nullptr;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (put)
                    loaded_.push_back(std::move(sample));
                else if (!why.empty())
                    failures_.push_back({file, why});
            }
            if (put && loaded) loaded();
        }
    } catch (...) {
        // A throwing loader or callback also ends the run; without this reset every later run
        // would be refused. Samples stored so far stay.
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        throw;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    return true;
}

void SampleLoadQueue::requestStop() { stop_ = true; }

bool SampleLoadQueue::stopRequested() const { return stop_; }

bool SampleLoadQueue::running() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

std::vector<std::unique_ptr<mzSample>> SampleLoadQueue::takeLoaded()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::unique_ptr<mzSample>> taken;
    taken.swap(loaded_);
    return taken;
}

std::vector<SampleLoadQueue::Failure> SampleLoadQueue::failures() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
}
