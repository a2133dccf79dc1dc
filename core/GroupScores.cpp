/*
 * Rescores peak groups only when needed, by remembering for each group's address the model version
 * that last scored it. Scoring first drops the record if another classifier is passed, then
 * classifies the groups whose version is missing or different and updates their quality. The map
 * is changed before the parallel part starts, so the workers never touch it.
 */
#include "GroupScores.h"

#include <algorithm>
#include <thread>

#include "Classifier.h"
#include "ParallelFor.h"
#include "PeakGroup.h"

namespace {

void collectWithChildren(PeakGroup* group, std::vector<PeakGroup*>& out) {
    out.push_back(group);
    for (PeakGroup& child : group->children) collectWithChildren(&child, out);
}

}  // namespace

void GroupScores::follow(const Classifier& clsf) {
    if (&clsf != classifier_) {
        // Version numbers of two classifiers may coincide, so the old entries would wrongly pass
        // as current.
        scoredWith_.clear();
        classifier_ = &clsf;
    }
}

bool GroupScores::isCurrent(const Classifier& clsf, const PeakGroup* group) const {
    if (&clsf != classifier_ || !group) return false;
    const auto found = scoredWith_.find(group);
    return found != scoredWith_.end() && found->second == clsf.modelVersion();
}

std::size_t GroupScores::score(const Classifier& clsf, const std::vector<PeakGroup*>& groups, unsigned threads) {
    follow(clsf);
    const unsigned version = clsf.modelVersion();
    std::vector<PeakGroup*> all;
    for (PeakGroup* group : groups)
        if (group) collectWithChildren(group, all);
    std::vector<PeakGroup*> stale;
    for (PeakGroup* group : all) {
        // With version 3, a new group or one recorded at 2 is queued and stamped 3; meeting it
        // again finds 3 and skips it.
        auto [entry, added] = scoredWith_.try_emplace(group, version);
        if (added || entry->second != version) {
            entry->second = version;
            stale.push_back(group);
        }
    }
    // A group met twice (given twice, or given and also a child) is scored once
    parallelFor(stale.size(), threads, [&](std::size_t i) {
        clsf.classify(stale[i]);
        stale[i]->updateQuality();
    });
    classifyCount_ += stale.size();
    return stale.size();
}

bool GroupScores::scoreOne(const Classifier& clsf, PeakGroup* group) {
    if (!group) return false;
    follow(clsf);
    const unsigned version = clsf.modelVersion();
    auto [entry, added] = scoredWith_.try_emplace(group, version);
    if (!added && entry->second == version) return false;
    entry->second = version;
    clsf.classify(group);
    group->updateQuality();
    ++classifyCount_;
    return true;
}

void GroupScores::forget(const PeakGroup* group) {
    if (!group) return;
    std::vector<PeakGroup*> gone;
    // Walks the children, so the group must still be alive here.
    collectWithChildren(const_cast<PeakGroup*>(group), gone);
    for (const PeakGroup* g : gone) scoredWith_.erase(g);
}

void GroupScores::clear() {
    scoredWith_.clear();
    classifier_ = nullptr;
}

unsigned scoringThreads(std::size_t groups) {
    if (groups < 256) return 1;
    // hardware_concurrency may return 0 when the count is unknown; 256 groups then still get one
    // thread.
    return std::max(1u, std::thread::hardware_concurrency());
}
