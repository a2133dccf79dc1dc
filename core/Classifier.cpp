#include "Classifier.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <locale>
#include <system_error>

#include "Peak.h"
#include "PeakGroup.h"

Classifier::Classifier() = default;

Classifier::~Classifier() = default;

void Classifier::classify(const std::vector<PeakGroup*>& groups) const {
    for (PeakGroup* group : groups) classify(group);
}

bool Classifier::saveFeatures(const std::vector<PeakGroup*>& groups, const std::string& filename) const {
    // Written beside the target and renamed over it, so a failed export leaves the old file intact.
    const std::filesystem::path target(filename);
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::out | std::ios::trunc);
        if (!out) {
            std::cerr << "Classifier::saveFeatures(): cannot open " << temporary.string() << " for writing"
                      << std::endl;
            return false;
        }
        out.imbue(std::locale::classic());
        if (!features_names.empty()) {
            out << "class,groupId,quality,";
            for (int i = 0; i < num_features && i < static_cast<int>(features_names.size()); ++i) {
                if (i > 0) out << ",";
                out << features_names[i];
            }
            out << "\n";
        }
        for (const PeakGroup* group : groups) {
            if (group == nullptr) continue;
            for (const Peak& peak : group->peaks) {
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
        out.close();
        if (!out) {
            std::cerr << "Classifier::saveFeatures(): writing " << temporary.string() << " failed" << std::endl;
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        std::cerr << "Classifier::saveFeatures(): cannot replace " << target.string() << ": " << ec.message()
                  << std::endl;
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}
