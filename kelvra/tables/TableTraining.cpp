/*
 * Turns the good and bad labels of peak groups into training and test sets, measures how peak
 * quality agrees with those labels, and trains and saves classifier models. The functions share no
 * state. A training run splits the groups, trains a candidate on one part and can count accuracy
 * on the other, while the model in use stays untouched.
 */
#include "TableTraining.h"

#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include <algorithm>

#include "Classifier.h"
#include "ClassifierNeuralNet.h"
#include "PeakGroup.h"

TrainingSets splitForTraining(const std::vector<PeakGroup*>& groups, std::mt19937& random)
{
    std::vector<PeakGroup*> good, bad;
    for (PeakGroup* group : groups) {
        if (group->label == 'g')
            good.push_back(group);
        else if (group->label == 'b')
            bad.push_back(group);
    }
    TrainingSets sets;
    sets.good = good.size();
    sets.bad = bad.size();
    std::shuffle(good.begin(), good.end(), random);
    std::shuffle(bad.begin(), bad.end(), random);
    // Each label is split on its own, so both sets get about half of each. With 5 good and 4 bad
    // groups, 3 + 2 are learnt and 2 + 2 held out; an odd one goes to training.
    for (const std::vector<PeakGroup*>* list : {&good, &bad})
        for (std::size_t i = 0; i < list->size(); ++i)
            (i % 2 == 0 ? sets.train : sets.test).push_back((*list)[i]);
    std::shuffle(sets.train.begin(), sets.train.end(), random);
    return sets;
}

AccuracyCounts countAccuracy(const std::vector<PeakGroup*>& groups)
{
    AccuracyCounts c;
    for (const PeakGroup* group : groups) {
        if (group->label != 'g' && group->label != 'b')
            continue;
        for (const Peak& peak : group->peaks) {
            ++c.total;
            // A peak's own label wins over its group's, so a bad peak inside a good group counts
            // as bad.
            const char label = (peak.label == 'g' || peak.label == 'b') ? peak.label : group->label;
            if (label == 'g') {
                ++c.good;
                if (peak.quality > 0.5f)
                    ++c.tp;
                else if (peak.quality < 0.5f)
                    ++c.fn;
            } else {
                ++c.bad;
                if (peak.quality < 0.5f)
                    ++c.tn;
                else if (peak.quality > 0.5f)
                    ++c.fp;
            }
        }
    }
    // 10 peaks with fn 1 and fp 2 give 0.7. A quality of exactly 0.5 raises the total but no error
    // count, so it does not lower the accuracy.
    c.accuracy = c.total > 0 ? 1.0f - float(c.fn + c.fp) / float(c.total) : 0.0f;
    return c;
}

std::unique_ptr<Classifier> trainCandidate(const Classifier& inUse, const std::vector<PeakGroup*>& trainSet,
                                           QString* error)
{
    auto candidate = std::make_unique<ClassifierNeuralNet>();
    // The model is copied through a file in a temporary directory, which is deleted when this
    // block ends.
    if (inUse.hasModel()) {
        QTemporaryDir dir;
        const std::string path = QFile::encodeName(dir.filePath(QStringLiteral("current.model"))).toStdString();
        if (!dir.isValid() || !inUse.saveModel(path) || !candidate->loadModel(path)) {
            if (error)
                *error = QObject::tr("Training stopped: the model in use could not be copied");
            return nullptr;
        }
    }
    candidate->train(trainSet);
    return candidate;
}

bool saveModelAndFeatures(const Classifier& clsf, const std::vector<PeakGroup*>& groups, const QString& fileName,
                          QString* error)
{
    QString modelFile = fileName;
    // The test ignores case: "a.MODEL" is kept and its features go to "a.MODEL.csv".
    if (!modelFile.endsWith(QStringLiteral(".model"), Qt::CaseInsensitive))
        modelFile += QStringLiteral(".model");
    if (!clsf.saveModel(QFile::encodeName(modelFile).toStdString())) {
        if (error)
            *error = QObject::tr("Could not write the model to %1").arg(modelFile);
        return false;
    }
    std::vector<PeakGroup*> labelled;
    for (PeakGroup* group : groups)
        if (group->label == 'g' || group->label == 'b')
            labelled.push_back(group);
    const QString featuresFile = modelFile + QStringLiteral(".csv");
    // The model is written by now, so a failure here returns false with the model file already on
    // disk.
    if (!clsf.saveFeatures(labelled, QFile::encodeName(featuresFile).toStdString())) {
        if (error)
            *error = QObject::tr("Could not write the features to %1").arg(featuresFile);
        return false;
    }
    return true;
}
