#pragma once

// Training of the shared peak-quality classifier from a table's labels: which
// labelled groups the model learns and which it is judged on, how well scores
// agree with the labels, the candidate model that learns, and the model file
// saved with its training features beside it. Plain functions over groups; the
// table asks the questions and shows the answers.

#include <QString>

#include <cstddef>
#include <memory>
#include <random>
#include <vector>

class Classifier;
class PeakGroup;

// Training refuses to run with fewer groups than this of either label: half
// of each is held out to judge the new model
constexpr int kMinTrainingGroups = 5;

struct TrainingSets {
    std::vector<PeakGroup*> train;  // learnt, good and bad mixed
    std::vector<PeakGroup*> test;   // held out: good ones first, then bad ones
    std::size_t good = 0;           // groups labelled good
    std::size_t bad = 0;            // groups labelled bad
};

// The groups labelled good ('g') and bad ('b'), each list shuffled and split
// by position (even positions learnt, odd ones held out); the training set is
// shuffled once more so that the classifier does not end up leaning towards
// whichever label came last
TrainingSets splitForTraining(const std::vector<PeakGroup*>& groups, std::mt19937& random);

struct AccuracyCounts {
    int total = 0;  // peaks of groups labelled good or bad
    int good = 0, bad = 0;
    int tp = 0, fn = 0, tn = 0, fp = 0;
    float accuracy = 0;  // 1 - (fn + fp) / total; 0 without peaks
};

// Agreement of the peaks' quality (above or below 0.5) with their label; a
// peak without a label of its own is judged by its group's. A quality of
// exactly 0.5 counts in neither column.
AccuracyCounts countAccuracy(const std::vector<PeakGroup*>& groups);

// A copy of the model in use that has gone on to learn the training set (a
// new model when none is in use); null, with the reason, when the model in
// use could not be copied
std::unique_ptr<Classifier> trainCandidate(const Classifier& inUse, const std::vector<PeakGroup*>& trainSet,
                                           QString* error);

// Writes the model under the name (".model" appended unless it ends so) and
// the features of the groups labelled good or bad under that name plus ".csv"
bool saveModelAndFeatures(const Classifier& clsf, const std::vector<PeakGroup*>& groups, const QString& fileName,
                          QString* error);
