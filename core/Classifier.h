#pragma once

#include <atomic>
#include <string>
#include <vector>

class Peak;
class PeakGroup;

// Abstract peak-quality classifier: turns each peak of a group into a fixed-length
// feature vector, scores it (the score becomes the peak's quality), learns from groups
// labelled good ('g') or bad ('b') and saves and loads its model.
//
// Scoring (classify, hasModel, getFeatures) is const; a concrete classifier makes it
// safe to call from several threads while another thread trains or loads a model.
class Classifier {
public:
    Classifier();
    virtual ~Classifier();
    Classifier(const Classifier&) = delete;
    Classifier& operator=(const Classifier&) = delete;

    // Score every peak of one group: writes each peak's quality
    virtual void classify(PeakGroup* group) const = 0;
    // Forget the stored examples, then learn each group in order
    virtual void train(const std::vector<PeakGroup*>& groups) = 0;
    // Add the peaks of one labelled group as examples and update the model
    virtual void learn(PeakGroup* group) = 0;
    // Write the model file; false (with a message) when nothing was written
    virtual bool saveModel(const std::string& filename) const = 0;
    // Read the model file; on failure the previous model stays and false is returned
    virtual bool loadModel(const std::string& filename) = 0;
    // True when the classifier can score
    virtual bool hasModel() const = 0;
    // The feature vector of one peak, num_features long
    virtual std::vector<float> getFeatures(const Peak& peak) const = 0;
    // The score classify would give the peak (0 when there is no model)
    virtual float score(const Peak& peak) const;
    // A score the peak cannot exceed whatever its groupOverlapFrac is, over all
    // values up to atMost (a group's overlap fractions are never positive, so
    // 0 bounds them all): a group none of whose peaks can score well needs no
    // overlap fractions. Infinity when the classifier knows no such bound.
    virtual float highestScoreOverOverlap(const Peak& peak, float atMost = 0) const;
    // Scores between which the peak's score lies for every groupOverlapFrac in
    // [from, to] (from <= to <= 0): low <= score <= high. False when the
    // classifier knows no such range.
    virtual bool scoreRangeOverOverlap(const Peak& peak, float from, float to, float& low, float& high) const;
    // Grows whenever the model changes (trained, taught or loaded): scores kept
    // from an earlier value are out of date
    unsigned modelVersion() const { return modelChanges.load(); }

    // Score every group of the vector in order (groups must not be null). Group
    // statistics are left for the caller to refresh (groupStatistics or updateQuality).
    void classify(const std::vector<PeakGroup*>& groups) const;
    // Write the training data of the groups as comma-separated text: a header
    // "class,groupId,quality," plus the feature names, then one line per peak.
    // False (with a message) when the file could not be written.
    bool saveFeatures(const std::vector<PeakGroup*>& groups, const std::string& filename) const;

    std::string clsfType;                     // classifier kind ("NeuralNet")
    int num_features = 0;                     // length of every feature vector
    std::vector<std::string> features_names;  // one name per feature, in feature order
    std::vector<std::vector<float>> features; // feature vectors of the examples learned
    std::vector<char> labels;                 // class letter of each example, parallel to features

protected:
    std::atomic<unsigned> modelChanges{0};
};
