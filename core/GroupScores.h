#pragma once

// The quality scores of a table of peak groups and the model that gave them.
//
// A table scores its groups with the one classifier the program shares; a
// group is scored again only when that classifier's model has changed since
// (Classifier::modelVersion) or another classifier took its place. The
// groups that need it are scored side by side on threads: scoring only reads
// the model and writes each group's own peaks and quality summary.
//
// The record itself is used by one thread at a time (the table's); the
// groups handed to `score` must not be touched elsewhere while it runs.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class Classifier;
class PeakGroup;

class GroupScores {
public:
    // Scores every group given and, depth first, its child groups that the
    // classifier's present model has not scored, on up to `threads` threads
    // (the calling thread among them): each peak's quality, then the group's
    // maxQuality and goodPeakCount. Returns how many groups were scored.
    std::size_t score(const Classifier& clsf, const std::vector<PeakGroup*>& groups, unsigned threads);
    // The same for one group alone (its children are not scored); true when it
    // had to be scored
    bool scoreOne(const Classifier& clsf, PeakGroup* group);

    // True when the group carries the scores of the classifier's present model
    bool isCurrent(const Classifier& clsf, const PeakGroup* group) const;
    // The group and its children are forgotten (before they are destroyed, or
    // when their scores were overwritten by another model)
    void forget(const PeakGroup* group);
    // Every score is out of date (the classifier was replaced by another one
    // that may live where an earlier one lived)
    void clear();

    // How many times a group was scored through this record
    std::uint64_t classifyCount() const { return classifyCount_; }

private:
    // Drops everything when the classifier is not the one the scores came from
    void follow(const Classifier& clsf);

    const Classifier* classifier_ = nullptr;
    std::unordered_map<const PeakGroup*, unsigned> scoredWith_;  // group -> model version
    std::uint64_t classifyCount_ = 0;
};

// The number of threads for scoring `groups` groups: one for a few hundred,
// where starting threads costs more than it saves, else the machine's cores
unsigned scoringThreads(std::size_t groups);
