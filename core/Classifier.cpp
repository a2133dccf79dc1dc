/*
 * Holds the classifier behaviour that does not depend on the model: fallback scoring of one peak,
 * the answers for unknown score bounds, scoring of a list of groups, and the text export of
 * training data. Scores and feature values come from the virtual classify and getFeatures of the
 * concrete class.
 */
#include "Classifier.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <locale>
#include <system_error>

#include "Diagnostics.h"
#include "Peak.h"
#include "PeakGroup.h"
#include "SafeFile.h"

Classifier::Classifier() = default;

Classifier::~Classifier() = default;

float Classifier::score(const Peak& peak) const {
    // Scores a copy in a group of one, leaving the caller's peak unchanged. Quality starts at 0,
    // so that is the result when classify writes nothing.
    PeakGroup single;
    single.peaks.push_back(peak);
    single.peaks.back().quality = 0;
    classify(&single);
    return single.peaks.back().quality;
}

float Classifier::highestScoreOverOverlap(const Peak&, float) const { return std::numeric_limits<float>::infinity(); }

bool Classifier::scoreRangeOverOverlap(const Peak&, float, float, float&, float&) const { return false; }

void Classifier::classify(const std::vector<PeakGroup*>& groups) const {
    for (PeakGroup* group : groups) classify(group);
}

bool Classifier::saveFeatures(const std::vector<PeakGroup*>& groups, const std::string& filename) const {
    // Written beside the target and renamed over it, so a failed export leaves the old file intact.
    std::string error;
    const bool written = writeFileSafely(filename, [&](std::ostream& out) {
        if (!features_names.empty()) {
            out << "class,groupId,quality,";
            // Stops at the shorter of num_features and the list, so a mismatch cannot read past
            // the end.
            for (int i = 0; i < num_features && i < static_cast<int>(features_names.size()); ++i) {
                if (i > 0) out << ",";
                out << features_names[i];
            }
            out << "\n";
        }
        for (const PeakGroup* group : groups) {
            if (group == nullptr) continue;
            for (const Peak& peak : group->peaks) {
                // Computed afresh from the peak; the stored training examples are not used.
                const std::vector<float> values = getFeatures(peak);
                out.put(peak.label);
                out << "," << group->groupId << "," << peak.quality << ",";
                for (int i = 0; i < num_features && i < static_cast<int>(values.size()); ++i) {
                    if (i > 0) out << ",";
                    out << values[i];
                }
                out << "\n";
            }
        }
    }, error);
    if (!written) diagnostics() << "Classifier::saveFeatures(): " << error << std::endl;
    return written;
}
