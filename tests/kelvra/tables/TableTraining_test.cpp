// Training from a table's labels without a dock: which groups are learnt and
// which are held out, the agreement counts, the model file and its features,
// and the PDF report's pages.
#include "TableTraining.h"

#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

#include "ClassifierNeuralNet.h"
#include "GuiTest.h"
#include "PeakGroup.h"
#include "TablePdfReport.h"
#include "TestPaths.h"

namespace {

// The tests build groups from a string of label letters, pass pointers to them through splitting,
// accuracy counting, training, saving and PDF writing, and check the results and the files left on
// disk. Each letter becomes one group with a single peak, numbered from 1, and a dot stands for no
// label, so "g.b" gives groups 1 and 3 labelled and group 2 with label 0. The vector owns the
// groups and the code under test gets only their addresses.
std::vector<PeakGroup> labelled(const std::string& labels)
{
    std::vector<PeakGroup> groups(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        groups[i].label = labels[i] == '.' ? 0 : labels[i];
        groups[i].groupId = int(i + 1);
        groups[i].peaks.emplace_back();
    }
    return groups;
}

// The pointers hold only while the vector lives and is not resized. Taking a non-const reference
// keeps a temporary from being passed, which would leave them dangling.
std::vector<PeakGroup*> pointers(std::vector<PeakGroup>& groups)
{
    std::vector<PeakGroup*> out;
    for (PeakGroup& g : groups)
        out.push_back(&g);
    return out;
}

}  // namespace

// Positions are counted within each label, not over the whole list. Five g groups give positions
// 0, 2 and 4 to training and 1 and 3 to the test set; with five b groups that makes 6 and 4. In
// "gi.bgbx" two g and two b remain, so each label gives one to each side.
TEST(TableTraining, HalfOfEachLabelIsLearntTheOtherHalfHeldOut)
{
    const struct {
        const char* labels;
        std::size_t train, test;
    } cases[] = {
        {"gb", 2, 0},           // one of each: both learnt, nothing to judge by
        {"gggggbbbbb", 6, 4},   // even positions of each label learnt
        {"ggg", 2, 1},
        {"gi.bgbx", 2, 2},      // ignored, unlabelled and other labels take no part
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<PeakGroup> groups = labelled(c.labels);
        std::mt19937 random(7);
        const TrainingSets sets = splitForTraining(pointers(groups), random);
        EXPECT_EQ(sets.train.size(), c.train) << c.labels;
        EXPECT_EQ(sets.test.size(), c.test) << c.labels;
        // One set serves both lists, so a group repeated within a list fails as well as one
        // present in both.
        std::set<const PeakGroup*> seen;
        for (const auto* list : {&sets.train, &sets.test})
            for (const PeakGroup* g : *list) {
                EXPECT_TRUE(g->label == 'g' || g->label == 'b') << c.labels;
                EXPECT_TRUE(seen.insert(g).second) << "a group in both sets: " << c.labels;
            }
        // The held-out good groups come before the held-out bad ones
        bool bad = false;
        for (const PeakGroup* g : sets.test) {
            // Once a b has been met the flag stays true, so any g after it fails.
            bad = bad || g->label == 'b';
            EXPECT_FALSE(bad && g->label == 'g') << c.labels;
        }
    }
    // The same seed, the same split
    std::vector<PeakGroup> groups = labelled("ggggggbbbbbb");
    // Each call needs its own generator, as draws made by one call could otherwise shift the
    // other. Both splits point into the same vector, so equal addresses mean the same groups in
    // the same order.
    std::mt19937 a(3), b(3);
    EXPECT_EQ(splitForTraining(pointers(groups), a).train, splitForTraining(pointers(groups), b).train);
}

TEST(TableTraining, AgreementOfScoresAndLabels)
{
    // group label, then per peak: its own label ('.' none) and quality
    struct PeakCase {
        char label;
        float quality;
    };
    const struct {
        char group;
        std::vector<PeakCase> peaks;
        int total, tp, fn, tn, fp;
    } cases[] = {
        {'g', {{'g', 0.9f}, {'g', 0.1f}}, 2, 1, 1, 0, 0},
        {'g', {{'g', 0.5f}}, 1, 0, 0, 0, 0},  // exactly 0.5 counts in neither column
        {'b', {{'.', 0.7f}, {'.', 0.2f}}, 2, 0, 0, 1, 1},  // judged by the group's label
        {'b', {{'g', 0.7f}}, 1, 1, 0, 0, 0},  // a peak's own label counts first
        {'i', {{'g', 0.9f}}, 0, 0, 0, 0, 0},  // ignored groups take no part
    };
    for (const auto& c : cases) {
        PeakGroup group;
        group.label = c.group;
        for (const PeakCase& p : c.peaks) {
            Peak peak;
            // Label 0 marks a peak without its own label, which is then judged by the group's.
            peak.label = p.label == '.' ? 0 : p.label;
            peak.quality = p.quality;
            group.peaks.push_back(peak);
        }
        const AccuracyCounts counts = countAccuracy({&group});
        EXPECT_EQ(counts.total, c.total) << c.group << c.peaks.size();
        EXPECT_EQ(counts.tp, c.tp) << c.group << c.peaks.size();
        EXPECT_EQ(counts.fn, c.fn) << c.group << c.peaks.size();
        EXPECT_EQ(counts.tn, c.tn) << c.group << c.peaks.size();
        EXPECT_EQ(counts.fp, c.fp) << c.group << c.peaks.size();
        // Accuracy is one minus the share of misjudged peaks: qualities 0.9 and 0.1 in a g group
        // give 1 - 1/2 = 0.5. A quality of exactly 0.5 is in the total but is no error, so that
        // case gives 1. With a total of 0 the division is skipped and 0 is expected.
        const float expected = c.total ? 1.0f - float(c.fn + c.fp) / float(c.total) : 0.0f;
        EXPECT_FLOAT_EQ(counts.accuracy, expected) << c.group << c.peaks.size();
    }
    EXPECT_EQ(countAccuracy({}).accuracy, 0.0f);
}

TEST(TableTraining, CandidateGoesOnFromTheModelInUseWhichStays)
{
    ClassifierNeuralNet inUse;
    ASSERT_TRUE(inUse.loadModel((kelvratest::projectData() / "default.model").string()));
    // Read after loading, so that a later change could only come from the training.
    const unsigned version = inUse.modelVersion();
    std::vector<PeakGroup> groups = labelled("gbgb");
    QString error;
    const std::unique_ptr<Classifier> candidate = trainCandidate(inUse, pointers(groups), &error);
    ASSERT_TRUE(candidate) << error.toStdString();
    EXPECT_TRUE(candidate->hasModel());
    // All four groups passed in are learnt; nothing is held out at this step, unlike in
    // splitForTraining.
    EXPECT_EQ(candidate->labels.size(), 4u);
    EXPECT_EQ(inUse.modelVersion(), version);
    EXPECT_TRUE(inUse.labels.empty());
}

TEST(TableTraining, ModelAndFeaturesLandBesideEachOther)
{
    ClassifierNeuralNet clsf;
    ASSERT_TRUE(clsf.loadModel((kelvratest::projectData() / "default.model").string()));
    std::vector<PeakGroup> groups = labelled("g.b");
    QTemporaryDir dir;
    // The extension is added only where it is lacking, and its case does not matter: "Other.MODEL"
    // is kept as given. The names differ in their stems too, so a file from an earlier round
    // cannot satisfy a later check.
    const struct {
        const char* given;
        const char* model;
    } names[] = {{"mine", "mine.model"}, {"Other.MODEL", "Other.MODEL"}, {"x.model", "x.model"}};
    for (const auto& n : names) {
        QString error;
        ASSERT_TRUE(saveModelAndFeatures(clsf, pointers(groups), dir.filePath(QLatin1String(n.given)), &error))
            << error.toStdString();
        EXPECT_TRUE(QFile::exists(dir.filePath(QLatin1String(n.model)))) << n.given;
        // The features' name extends the full model name, as in "mine.model.csv".
        QFile features(dir.filePath(QLatin1String(n.model) + QStringLiteral(".csv")));
        ASSERT_TRUE(features.open(QIODevice::ReadOnly)) << n.given;
        // A header and one line per peak of the two labelled groups
        EXPECT_EQ(features.readAll().count('\n'), 3) << n.given;
    }
    QString error;
    // The folders in this path do not exist in the fresh temporary directory, so the save has to
    // fail and name the model in its message.
    EXPECT_FALSE(saveModelAndFeatures(clsf, pointers(groups), dir.filePath(QStringLiteral("no/such/m")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("model"))) << error.toStdString();
}

TEST(TablePdfReport, OnePagePerGroupInOrder)
{
    QTemporaryDir dir;
    for (int count : {1, 4}) {
        std::vector<PeakGroup> groups = labelled(std::string(std::size_t(count), 'g'));
        std::vector<int> drawn;
        const QString path = dir.filePath(QStringLiteral("r%1.pdf").arg(count));
        QString error;
        ASSERT_TRUE(writeGroupsPdf(path, QStringLiteral("t"), pointers(groups),
                                   [&](PeakGroup* g, QPainter& painter, const QRect& page) {
                                       // Recording the numbers as the callback runs checks both
                                       // that each group is drawn once and that the order is kept.
                                       drawn.push_back(g->groupId);
                                       EXPECT_GT(page.width(), page.height());  // landscape
                                       painter.drawText(page, Qt::AlignCenter, QString::number(g->groupId));
                                   },
                                   &error))
            << error.toStdString();
        std::vector<int> expected;
        for (int i = 1; i <= count; ++i)
            expected.push_back(i);
        EXPECT_EQ(drawn, expected);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Latin-1 maps every byte to one character, so binary parts of the PDF cannot upset the
        // search.
        const QString pdf = QString::fromLatin1(bytes);
        // The look-ahead leaves out "/Type /Pages", the page tree's node, which would otherwise
        // add to the count.
        EXPECT_EQ(pdf.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)"))), count);
        // The creator, as PDF keeps texts: UTF-16 with a byte-order mark
        EXPECT_TRUE(bytes.contains(QByteArray("/Creator (\xfe\xff\0O\0R\0B\0E\0L", 22))) << count;
    }
    // Nothing to report, or nowhere to write it: no file, and the reason
    QString error;
    // No drawing callback is needed, since neither failing call gets as far as drawing a page.
    EXPECT_FALSE(writeGroupsPdf(dir.filePath(QStringLiteral("none.pdf")), QString(), {}, nullptr, &error));
    EXPECT_EQ(error, QStringLiteral("Peaks Table is Empty"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.pdf"))));
    std::vector<PeakGroup> one = labelled("g");
    EXPECT_FALSE(writeGroupsPdf(dir.filePath(QStringLiteral("missing/r.pdf")), QString(), pointers(one), nullptr, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("failed to open file"))) << error.toStdString();
}
