/*
 * Stands in for the program's window so that one part can be tested alone. Slots append their name
 * to `calls` and do no real work; some also keep their argument in a list of its own. Queries
 * answer from members or return an empty result. The sample, quant type, ionization mode and PPM
 * getters leave no entry in `calls`, so a test comparing the whole log won't see them.
 */
#include "FakeWindow.h"

#include <QSettings>

#include "mzSample.h"

FakeWindow::FakeWindow(QWidget* parent) : WindowHub(parent)
{
    // The test main points QSettings at a folder of the running test's own
    settings = new QSettings(QStringLiteral("kelvra-tests"), QStringLiteral("fakewindow"), this);
}

FakeWindow::~FakeWindow()
{
    // Runs before the base destructor, which then finds an empty list instead of dangling
    // pointers. Each sample must be on the heap and listed once, or it would be deleted twice.
    for (mzSample* sample : samples)
        delete sample;
    samples.clear();
}

std::vector<mzSample*> FakeWindow::getVisibleSamples()
{
    std::vector<mzSample*> visible;
    // Tests can fill the list directly, past addSample's null check, so null entries are skipped.
    for (mzSample* sample : samples)
        if (sample && sample->isSelected)
            visible.push_back(sample);
    return visible;
}

int FakeWindow::getUserQuantType()
{
    return quantType;
}

Eigen::MatrixXf FakeWindow::getIsotopicMatrix(PeakGroup*)
{
    calls << QStringLiteral("getIsotopicMatrix");
    return {};
}

QList<UserNote*> FakeWindow::shownNotes(float mzmin, float mzmax)
{
    calls << QStringLiteral("shownNotes");
    QList<UserNote*> shown;
    // Both ends count: of notes at 100, 150 and 200, the range 100 to 150 gives the first two.
    // Entries must not be null.
    for (UserNote* note : notes)
        if (note->mz >= mzmin && note->mz <= mzmax)
            shown << note;
    return shown;
}

void FakeWindow::showPeakInfo(Peak*)
{
    calls << QStringLiteral("showPeakInfo");
}

void FakeWindow::setProgressBar(QString, int, int)
{
    calls << QStringLiteral("setProgressBar");
}

void FakeWindow::setStatusText(QString text)
{
    calls << QStringLiteral("setStatusText");
    statusTexts << text;
}

void FakeWindow::reportOpenFailures(QStringList)
{
    calls << QStringLiteral("reportOpenFailures");
}

void FakeWindow::setMzValue(float mz)
{
    calls << QStringLiteral("setMzValue");
    mzValues.push_back(mz);
}

void FakeWindow::loadCompoundsFile()
{
    calls << QStringLiteral("loadCompoundsFile");
}

bool FakeWindow::addSample(mzSample* sample)
{
    // Logged before the check, so a refused null still shows in `calls`.
    calls << QStringLiteral("addSample");
    if (!sample)
        return false;
    samples.push_back(sample);
    return true;
}

void FakeWindow::setUrl(QString)
{
    calls << QStringLiteral("setUrl");
}

void FakeWindow::setUrl(Compound*)
{
    // Each overload logs its own text, so a test can tell which one was reached.
    calls << QStringLiteral("setUrl(Compound*)");
}

void FakeWindow::setUrl(Reaction*)
{
    calls << QStringLiteral("setUrl(Reaction*)");
}

void FakeWindow::setFormulaFocus(QString)
{
    calls << QStringLiteral("setFormulaFocus");
}

void FakeWindow::setCompoundFocus(Compound* compound)
{
    calls << QStringLiteral("setCompoundFocus");
    compoundsFocused.push_back(compound);
}

void FakeWindow::bookmarkPeakGroup(PeakGroup* group)
{
    calls << QStringLiteral("bookmarkPeakGroup");
    groupsBookmarked.push_back(group);
}

void FakeWindow::bookmarkPeakGroup()
{
    // The parentheses tell this from the overload with a group; groupsBookmarked gets no entry.
    calls << QStringLiteral("bookmarkPeakGroup()");
}

void FakeWindow::setClipboardToGroup(PeakGroup*)
{
    calls << QStringLiteral("setClipboardToGroup");
}

void FakeWindow::copyIsotopeTable(PeakGroup*)
{
    calls << QStringLiteral("copyIsotopeTable");
}

std::set<Compound*> FakeWindow::findMatchingCompounds(float, float, float)
{
    calls << QStringLiteral("findMatchingCompounds");
    return {};
}

void FakeWindow::reorderSamples(PeakGroup*)
{
    calls << QStringLiteral("reorderSamples");
}

std::vector<mzSlice*> FakeWindow::getSrmSlices()
{
    calls << QStringLiteral("getSrmSlices");
    return {};
}

void FakeWindow::setPeakGroup(PeakGroup* group)
{
    calls << QStringLiteral("setPeakGroup");
    groupsFocused.push_back(group);
}

void FakeWindow::setupSampleColors()
{
    calls << QStringLiteral("setupSampleColors");
}

void FakeWindow::showSRMList()
{
    calls << QStringLiteral("showSRMList");
}

void FakeWindow::addToHistory(mzSlice)
{
    calls << QStringLiteral("addToHistory");
}

void FakeWindow::getLinks(Peak*)
{
    calls << QStringLiteral("getLinks");
}

void FakeWindow::markGroup(PeakGroup*, char)
{
    calls << QStringLiteral("markGroup");
}

int FakeWindow::getIonizationMode()
{
    return ionizationMode;
}

double FakeWindow::getUserPPM()
{
    return userPPM;
}
