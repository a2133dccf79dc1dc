#pragma once

// A window hub for the tests of one part: no docks, no menus, no settings
// file. It owns the samples put into `samples` (as the program's window
// does), answers the read slots from its own members, and notes every slot a
// part calls, by name, in `calls`, with the values the tests look at.

#include <QStringList>

#include <vector>

#include "WindowHub.h"

class FakeWindow : public WindowHub {
    Q_OBJECT

public:
    explicit FakeWindow(QWidget* parent = nullptr);
    ~FakeWindow() override;

    QStringList calls;                    // each slot called, by name, in order
    QStringList statusTexts;              // setStatusText
    std::vector<PeakGroup*> groupsFocused;  // setPeakGroup
    std::vector<Compound*> compoundsFocused;  // setCompoundFocus
    std::vector<PeakGroup*> groupsBookmarked;  // bookmarkPeakGroup(PeakGroup*)
    std::vector<float> mzValues;          // setMzValue
    int quantType = 0;                    // what getUserQuantType answers
    QList<UserNote*> notes;               // what shownNotes answers (filtered by m/z)

    std::vector<mzSample*> getVisibleSamples() override;
    int getUserQuantType() override;
    Eigen::MatrixXf getIsotopicMatrix(PeakGroup* group) override;
    QList<UserNote*> shownNotes(float mzmin, float mzmax) override;

public slots:
    void showPeakInfo(Peak* peak) override;
    void setProgressBar(QString text, int step, int totalSteps) override;
    void setStatusText(QString text) override;
    void reportOpenFailures(QStringList failures) override;
    void setMzValue(float mz) override;
    void loadCompoundsFile() override;
    bool addSample(mzSample* sample) override;
    void setUrl(QString url) override;
    void setUrl(Compound* compound) override;
    void setUrl(Reaction* reaction) override;
    void setFormulaFocus(QString formula) override;
    void setCompoundFocus(Compound* compound) override;
    void bookmarkPeakGroup(PeakGroup* group) override;
    void bookmarkPeakGroup() override;
    void setClipboardToGroup(PeakGroup* group) override;
    void copyIsotopeTable(PeakGroup* group) override;
    std::set<Compound*> findMatchingCompounds(float mz, float ppm, float charge) override;
    void reorderSamples(PeakGroup* group) override;
    std::vector<mzSlice*> getSrmSlices() override;
    void setPeakGroup(PeakGroup* group) override;
    void setupSampleColors() override;
    void showSRMList() override;
    void addToHistory(mzSlice slice) override;
    void getLinks(Peak* peak) override;
    void markGroup(PeakGroup* group, char label) override;
    int getIonizationMode() override;
    double getUserPPM() override;
};
