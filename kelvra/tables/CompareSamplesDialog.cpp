/*
 * Lets the user pick two groups of sample sets and runs a statistical comparison of them over a
 * table's peak groups. setTable must come first: it remembers the table and collects the samples
 * of its groups, from which showing the dialog fills both lists with set names. Selecting names
 * refreshes the sample counts, and the compare button passes through compareSamples to
 * compareSets, which writes results into the table's own groups, refreshes the table and then
 * announces the run. The table is held by a QPointer that empties itself when the table is
 * destroyed, so it is tested before each use.
 */
#include "CompareSamplesDialog.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>

#include "PeakGroup.h"
#include "SampleSetComparison.h"
#include "TableDockWidget.h"

// The generator can be seeded here because seed_ is declared before random_ and members are
// initialised in declaration order; swapping the two declarations would read seed_ before it is
// set.
CompareSamplesDialog::CompareSamplesDialog(QWidget* parent) : QDialog(parent), random_(seed_)
{
    setObjectName(QStringLiteral("CompareSamplesDialog"));
    setWindowTitle(tr("Compare Samples"));
    resize(571, 319);
    setModal(false);

    auto* grid = new QGridLayout(this);
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    auto* lists = new QGridLayout(frame);
    auto* set1 = new QLabel(tr("Set 1"), frame);
    auto* set2 = new QLabel(tr("Set 2"), frame);
    set1->setAlignment(Qt::AlignCenter);
    set2->setAlignment(Qt::AlignCenter);
    lists->addWidget(set1, 0, 0);
    lists->addWidget(set2, 0, 2);
    filelist1 = new QListWidget(frame);
    filelist2 = new QListWidget(frame);
    for (QListWidget* list : {filelist1, filelist2}) {
        // An item's text is the key by which getSelectedSamples finds its set, so it must stay as
        // it was filled in.
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setSelectionMode(QAbstractItemView::MultiSelection);
        // The slot writes to the count labels, which are created further down, so no item may be
        // added and selected before they exist.
        connect(list, &QListWidget::itemSelectionChanged, this, &CompareSamplesDialog::updateSampleList);
    }
    filelist1->setObjectName(QStringLiteral("filelist1"));
    filelist2->setObjectName(QStringLiteral("filelist2"));
    lists->addWidget(filelist1, 2, 0);
    lists->addWidget(filelist2, 2, 2);
    fileCount1 = new QLabel(tr("0 samples selected"), frame);
    fileCount2 = new QLabel(tr("0 samples selected"), frame);
    lists->addWidget(fileCount1, 3, 0);
    lists->addWidget(fileCount2, 3, 2);
    grid->addWidget(frame, 2, 0, 2, 7);

    compareButton = new QPushButton(tr("Compare Sets"), this);
    resetButton = new QPushButton(tr("Reset"), this);
    cancelButton = new QPushButton(tr("Done"), this);
    grid->addWidget(compareButton, 5, 0);
    grid->addWidget(resetButton, 5, 1);
    grid->addWidget(cancelButton, 5, 2);

    minFoldDiff = new QDoubleSpinBox(this);
    minFoldDiff->setValue(1);
    minIntensity = new QDoubleSpinBox(this);
    minIntensity->setDecimals(1);
    minIntensity->setRange(1, 1e9);
    minIntensity->setValue(1);
    minPValue = new QDoubleSpinBox(this);
    minPValue->setDecimals(8);
    minPValue->setMaximum(1);
    minPValue->setSingleStep(0.01);
    minPValue->setValue(1);
    // The minimum stays at the spin box's default of 0, so 0 can be chosen; compareSets hands this
    // value on as a float.
    missingValue = new QDoubleSpinBox(this);
    missingValue->setMaximum(1e9);
    missingValue->setValue(1);
    minGoodSamples = new QSpinBox(this);
    correctionBox = new QComboBox(this);
    // The order matters: compareSets casts the chosen index straight to orbel::PValueCorrection,
    // so entries must be added or moved in step with that enum.
    correctionBox->addItems({tr("No Correction"), tr("Bonferroni"), tr("Holms"), tr("Benjamini")});
    grid->addWidget(new QLabel(tr("Min. Fold Diff"), this), 7, 0);
    grid->addWidget(minFoldDiff, 7, 1);
    grid->addWidget(new QLabel(tr("Min. Intensity"), this), 7, 2);
    grid->addWidget(minIntensity, 7, 3);
    grid->addWidget(new QLabel(tr("p. value"), this), 7, 4);
    grid->addWidget(minPValue, 7, 5);
    grid->addWidget(new QLabel(tr("Set Missing Values"), this), 8, 0);
    grid->addWidget(missingValue, 8, 1);
    grid->addWidget(new QLabel(tr("Min. Good Samples"), this), 8, 2);
    grid->addWidget(minGoodSamples, 8, 3);
    grid->addWidget(new QLabel(tr("FDR Correction"), this), 8, 4);
    grid->addWidget(correctionBox, 8, 5);

    connect(compareButton, &QPushButton::clicked, this, &CompareSamplesDialog::compareSamples);
    connect(resetButton, &QPushButton::clicked, this, &CompareSamplesDialog::resetSamples);
    connect(cancelButton, &QPushButton::clicked, this, &CompareSamplesDialog::cancel);
}

TableDockWidget* CompareSamplesDialog::table() const
{
    return table_.data();
}

void CompareSamplesDialog::setTable(TableDockWidget* table)
{
    if (!table)
        return;
    table_ = table;
    // A snapshot: groups the table gains later add no samples until setTable is called again. The
    // lists are not refilled here, so a dialog already on screen keeps its old names until
    // fillSetLists runs.
    samples_ = orbel::samplesOfGroups(table->getGroups());
}

void CompareSamplesDialog::showEvent(QShowEvent* event)
{
    // Each show rebuilds the lists and so drops the earlier selection. Without a table, or with
    // one that has no groups, the lists stay as they were.
    if (table_ && table_->groupCount() > 0) {
        fillSetLists();
        // Both lists hold the same names, so checking one is enough; with fewer than two sets
        // there is nothing to compare.
        if (filelist1->count() < 2)
            QMessageBox::information(this, windowTitle(),
                                     tr("Sets were not defined. Please map samples to sets in  the Samples Widget"));
    }
    QDialog::showEvent(event);
}

void CompareSamplesDialog::fillSetLists()
{
    filelist1->clear();
    filelist2->clear();
    const QStringList names = orbel::sampleSetNames(samples_);
    filelist1->addItems(names);
    filelist2->addItems(names);
    // Called directly so that the counts are right even if clearing the lists reports no selection
    // change.
    updateSampleList();
}

std::vector<mzSample*> CompareSamplesDialog::getSelectedSamples(QListWidget* list) const
{
    // Selection works on whole sets: the names are gathered first, then resolved to the samples
    // that belong to them.
    QStringList names;
    for (const QListWidgetItem* item : list->selectedItems())
        names << item->text();
    return orbel::samplesInSets(samples_, names);
}

std::vector<mzSample*> CompareSamplesDialog::getSampleSet1()
{
    return getSelectedSamples(filelist1);
}

std::vector<mzSample*> CompareSamplesDialog::getSampleSet2()
{
    return getSelectedSamples(filelist2);
}

void CompareSamplesDialog::updateSampleList()
{
    // Counts samples, not list entries: one selected set of six samples shows 6.
    fileCount1->setText(tr("%1 samples selected").arg(getSampleSet1().size()));
    fileCount2->setText(tr("%1 samples selected").arg(getSampleSet2().size()));
}

void CompareSamplesDialog::resetSamples()
{
    // Removes the set names themselves, not just the selection; they return with the next
    // fillSetLists, for example when the dialog is shown again.
    filelist1->clear();
    filelist2->clear();
    updateSampleList();
}

void CompareSamplesDialog::cancel()
{
    // Nothing is undone: results of earlier runs stay in the table's groups.
    close();
}

void CompareSamplesDialog::compareSamples()
{
    // Both sets need at least one sample, otherwise the click has no effect. compareSets called
    // directly checks only the table.
    if (table_ && !getSampleSet1().empty() && !getSampleSet2().empty())
        compareSets();
}

void CompareSamplesDialog::compareSets()
{
    if (!table_)
        return;
    const std::vector<mzSample*> set1 = getSampleSet1();
    const std::vector<mzSample*> set2 = getSampleSet2();
    orbel::CompareSetsOptions options;
    options.missingValue = float(missingValue->value());
    // Reseeding before each run discards the state the last run left in the generator; without it,
    // repeating a comparison would draw other permutations. A seed given to setRandomSeed also
    // takes effect here.
    random_.seed(seed_);
    options.correction = orbel::PValueCorrection(correctionBox->currentIndex());
    // Forwards the progress of the run as this dialog's signal, with a fixed label as its text.
    options.progress = [this](int done, int total) { emit setProgressBar(QStringLiteral("CompareSamples"), done, total); };
    orbel::compareGroups(table_->getGroups(), set1, set2, options, random_);
    // The table is refreshed after the groups have their results and before compared() goes out,
    // so receivers find both up to date.
    table_->updateTable();
    emit compared();
}
