/*
 * Finds what could explain an m/z at a given charge and ppm tolerance: enumerated formulas plus
 * known compounds, shown in one sortable table. A computation reads the inputs and enumerates
 * formulas, at once for a narrow mass window or on a worker thread for a wide one. A serial number
 * lets a result through only if no newer request came in between. The formulas then replace the
 * shared list of matches, the compounds are appended, and the table is filled from it; setMass
 * takes a shorter path that looks up compounds alone. Selecting a row passes its compound or
 * formula to the main window.
 */
#include "massCalcGui.h"

#include <QDoubleSpinBox>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <iterator>
#include <memory>
#include <utility>

#include "Compound.h"
#include "Database.h"
#include "WindowHub.h"
#include "mzUtils.h"

namespace {

// A table cell that shows a number with 4 decimals and sorts by its value,
// so that 10 ppm sorts after 2 ppm
class NumberItem : public QTableWidgetItem {
public:
    // The text is rounded but the full value is kept, so two cells that both read 2.0000 still
    // sort by their real difference.
    explicit NumberItem(double value) : QTableWidgetItem(QString::number(value, 'f', 4)), value_(value) {}
    bool operator<(const QTableWidgetItem& other) const override
    {
        if (const auto* number = dynamic_cast<const NumberItem*>(&other))
            return value_ < number->value_;
        // Against a cell that isn't a NumberItem there is no number to compare, so the base class
        // compares as usual.
        return QTableWidgetItem::operator<(other);
    }

private:
    double value_;
};

// The candidate formulas of an m/z, best first, as values: the calculator
// hands out pointers its caller owns, taken over here at once
std::vector<MassCalculator::Match> formulaMatches(double mz, double charge, double ppm)
{
    std::vector<MassCalculator::Match*> found;
    MassCalculator::enumerateMasses(mz, charge, ppm, found);
    std::vector<MassCalculator::Match> matches;
    // Reserving first means no push_back has to grow the vector while the remaining results are
    // still bare pointers. Each source object is deleted at the end of its turn, after its content
    // has moved out.
    matches.reserve(found.size());
    for (MassCalculator::Match* m : found) {
        const std::unique_ptr<MassCalculator::Match> owned(m);
        matches.push_back(std::move(*owned));
    }
    return matches;
}

// The charge as the formula code takes it: truncated toward zero
int wholeCharge(double charge)
{
    // Written as a negated range so that NaN, which fails both comparisons, also gives 0.
    // Converting NaN or a value too large for an int is undefined in C++. Inside the range, -1.9
    // becomes -1.
    if (!(charge > -1e6 && charge < 1e6))
        return 0;
    return static_cast<int>(charge);
}

}  // namespace

massCalcGui::massCalcGui(WindowHub* mw) : QDockWidget(mw), mainWindow(mw)
{
    setObjectName(QStringLiteral("MassCalcWidget"));
    resize(405, 325);
    auto* contents = new QWidget(this);
    contents->setObjectName(QStringLiteral("dockWidgetContents"));
    auto* verticalLayout = new QVBoxLayout(contents);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    auto* horizontalLayout_5 = new QHBoxLayout();
    horizontalLayout_5->setObjectName(QStringLiteral("horizontalLayout_5"));
    lineEdit = new QLineEdit(contents);
    lineEdit->setObjectName(QStringLiteral("lineEdit"));
    auto* label = new QLabel(tr("m/z"), contents);
    label->setObjectName(QStringLiteral("label"));
    horizontalLayout_5->addWidget(lineEdit);
    horizontalLayout_5->addWidget(label);

    mTable = new QTableWidget(contents);
    mTable->setObjectName(QStringLiteral("mTable"));
    mTable->setColumnCount(3);
    mTable->setHorizontalHeaderLabels({tr("Formula/Compound"), tr("Mass"), tr("ppmDiff")});
    mTable->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    mTable->setMinimumSize(0, 0);
    mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mTable->setAlternatingRowColors(false);
    mTable->setSortingEnabled(true);
    mTable->horizontalHeader()->setStretchLastSection(false);
    mTable->verticalHeader()->setStretchLastSection(false);

    auto* horizontalLayout_4 = new QHBoxLayout();
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    auto* label_2 = new QLabel(tr("Ionization Mode"), contents);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setLayoutDirection(Qt::RightToLeft);
    ionization = new QDoubleSpinBox(contents);
    ionization->setObjectName(QStringLiteral("ionization"));
    ionization->setDecimals(0);
    ionization->setMinimum(-99);
    auto* label_3 = new QLabel(tr("ppm"), contents);
    label_3->setObjectName(QStringLiteral("label_3"));
    label_3->setLayoutDirection(Qt::RightToLeft);
    maxppmdiff = new QDoubleSpinBox(contents);
    maxppmdiff->setObjectName(QStringLiteral("maxppmdiff"));
    maxppmdiff->setMaximum(10000);
    computeButton = new QPushButton(tr("Compute"), contents);
    computeButton->setObjectName(QStringLiteral("computeButton"));
    horizontalLayout_4->addWidget(label_2);
    horizontalLayout_4->addWidget(ionization);
    horizontalLayout_4->addWidget(label_3);
    horizontalLayout_4->addWidget(maxppmdiff);
    horizontalLayout_4->addWidget(computeButton);

    verticalLayout->addLayout(horizontalLayout_5);
    verticalLayout->addWidget(mTable);
    verticalLayout->addLayout(horizontalLayout_4);
    setWidget(contents);
    setWindowTitle(tr("Compound Search"));

    mz = 0;
    // The start values are set before the signals are connected; otherwise each would call compute
    // while the window is still being built.
    setCharge(-1);
    setPPM(5);

    connect(computeButton, &QPushButton::clicked, this, &massCalcGui::compute);
    connect(lineEdit, &QLineEdit::returnPressed, this, &massCalcGui::compute);
    // A changed charge or tolerance searches again without a click. This also applies when
    // setCharge or setPPM changes the value in its box.
    connect(ionization, &QDoubleSpinBox::valueChanged, this, &massCalcGui::compute);
    connect(maxppmdiff, &QDoubleSpinBox::valueChanged, this, &massCalcGui::compute);
    connect(mTable, &QTableWidget::currentCellChanged, this, &massCalcGui::showCellInfo);
}

massCalcGui::~massCalcGui()
{
    // a search still running hands its formulas to nobody: it ends before the
    // window it reports to
    for (auto* running : pending) {
        // Disconnecting keeps a late finished signal from reaching a half-destroyed window. The
        // wait blocks until the worker is done, since the enumeration isn't cancelled; the
        // watchers are then deleted as children of this widget.
        running->disconnect(this);
        running->waitForFinished();
    }
}

bool massCalcGui::isSearching() const
{
    // Also true while only outdated searches are running, because a watcher stays in the list
    // until its work ends.
    return !pending.empty();
}

void massCalcGui::clearMatches()
{
    matches.clear();
}

void massCalcGui::setCharge(float value)
{
    ionization->setValue(value);
    charge = value;
}

void massCalcGui::setPPM(float value)
{
    maxppmdiff->setValue(value);
    ppm = value;
}

void massCalcGui::setMass(float value)
{
    // The same mass again changes nothing, so a table already filled by a formula search is kept.
    if (double(value) == mz)
        return;
    ++searchSerial;  // a formula search still running is now stale
    lineEdit->setText(QString::number(value, 'f', 5));
    mz = value;
    // The list is emptied first because getMatches appends. No formulas are enumerated here, and
    // setText doesn't emit returnPressed, so compute isn't started either.
    clearMatches();
    getMatches();
    showTable();
}

void massCalcGui::compute()
{
    bool isNumber = false;
    mz = QLocale::c().toDouble(lineEdit->text().trimmed(), &isNumber);
    if (!isNumber)
        mz = lineEdit->text().trimmed().toDouble(&isNumber);  // the user's own locale
    if (!isNumber)
        mz = 0;
    // Charge and tolerance are stored even when the m/z can't be read; in that case mz becomes 0
    // and the table stays as it was.
    charge = ionization->value();
    ppm = maxppmdiff->value();
    if (!isNumber)
        return;
    std::cerr << "massCalcGui:: compute() " << charge << " " << mz << std::endl;
    const unsigned serial = ++searchSerial;
    if (mainWindow)
        mainWindow->setStatusText(tr("Searching for formulas.."));

    // The worker gets copies, so it never touches members that the user may change while it runs.
    const double searchMz = mz, searchCharge = charge, searchPPM = ppm;
    auto enumerate = [searchMz, searchCharge, searchPPM] {
        return formulaMatches(searchMz, searchCharge, searchPPM);
    };
    // The product is the tolerance in m/z units: 200 at 5 ppm gives 0.001. Up to the limit the
    // search runs right here and the table is filled before compute returns.
    if (std::fabs(searchMz) * searchPPM / 1e6 <= kBackgroundWindow) {
        finishCompute(enumerate());
        return;
    }
    auto* running = new QFutureWatcher<std::vector<MassCalculator::Match>>(this);
    pending.push_back(running);
    // Connected before setFuture, so that even a search that ends at once is reported.
    connect(running, &QFutureWatcherBase::finished, this, [this, running, serial] {
        // The watcher leaves the list and is scheduled for deletion before the serial is checked,
        // so outdated searches are tidied up as well and isSearching stays right.
        pending.erase(std::remove(pending.begin(), pending.end(), running), pending.end());
        running->deleteLater();
        // A newer compute or setMass has raised the serial; showing this result would replace the
        // newer one.
        if (serial != searchSerial)
            return;
        // hundreds of thousands of formulas: moved out, not copied
        finishCompute(running->future().takeResult());
    });
    running->setFuture(QtConcurrent::run(enumerate));
}

void massCalcGui::finishCompute(std::vector<MassCalculator::Match> formulas)
{
    clearMatches();
    // The count is taken before the list is cut and moved, because the status text reports the
    // full number.
    const size_t found = formulas.size();
    if (formulas.size() > kMaxFormulaRows)  // sorted by distance: drop the farthest
        formulas.resize(kMaxFormulaRows);
    matches = std::move(formulas);
    getMatches();
    // What getMatches added is the final size less the formulas kept: with 12 formulas under the
    // limit and 15 rows there are 3 compounds, and the status says 15.
    const size_t compounds = matches.size() - std::min(found, kMaxFormulaRows);
    QString status = tr("Found %1 formulas").arg(found + compounds);
    if (found > kMaxFormulaRows)
        status += tr(", showing the %1 closest").arg(kMaxFormulaRows);
    if (mainWindow)
        mainWindow->setStatusText(status);
    showTable();
}

std::set<Compound*> massCalcGui::findMathchingCompounds(float mzValue, float ppmValue, float chargeValue)
{
    // The compounds sorted by mass are kept between calls and rebuilt when their number differs
    // from the database's. The stable sort leaves equal masses in database order.
    if (massSortedCompounds.size() != DB.compoundsDB.size()) {
        massSortedCompounds.assign(DB.compoundsDB.begin(), DB.compoundsDB.end());
        massSortedCompounds.erase(std::remove(massSortedCompounds.begin(), massSortedCompounds.end(), nullptr),
                                  massSortedCompounds.end());
        std::stable_sort(massSortedCompounds.begin(), massSortedCompounds.end(), Compound::compMass);
    }
    std::set<Compound*> found;
    const int z = wholeCharge(chargeValue);
    // Only a slice of the list is visited: for m/z 180 it starts at a stored mass of 178 and ends
    // after the first compound whose computed m/z is above 182. The search relies on the list
    // being sorted by the stored mass, while the tolerance is tested on the m/z computed from the
    // formula at this charge.
    auto first = std::lower_bound(massSortedCompounds.begin(), massSortedCompounds.end(), mzValue - 2.0f,
                                  [](const Compound* c, float mass) { return c->mass < mass; });
    for (auto it = first; it != massSortedCompounds.end(); ++it) {
        Compound* c = *it;
        const double formulaMz = MassCalculator::computeMass(c->formula, z);
        // The comparison is strict: a compound exactly at the tolerance is left out.
        if (mzUtils::ppmDist(formulaMz, double(mzValue)) < ppmValue)
            found.insert(c);
        if (formulaMz > mzValue + 2.0)
            break;
    }
    return found;
}

// Appends to the matches without clearing them, so callers prepare the list first. The name field
// takes the formula, as in the enumerated rows, and the compound pointer is what tells the two
// kinds apart.
void massCalcGui::getMatches()
{
    const int z = wholeCharge(charge);
    std::vector<MassCalculator::Match> rows;
    for (Compound* c : findMathchingCompounds(float(mz), float(ppm), float(charge))) {
        MassCalculator::Match m;
        m.name = c->formula;
        m.mass = MassCalculator::computeMass(c->formula, z);
        m.diff = mzUtils::ppmDist(m.mass, mz);
        m.compound = c;
        rows.push_back(std::move(m));
    }
    // a stable order whatever the set's: closest first, then by name and id
    std::sort(rows.begin(), rows.end(), [](const MassCalculator::Match& a, const MassCalculator::Match& b) {
        if (a.diff != b.diff)
            return a.diff < b.diff;
        if (a.compound->name != b.compound->name)
            return a.compound->name < b.compound->name;
        return a.compound->id < b.compound->id;
    });
    // The compounds go in as a block behind the formulas; the table's own sorting later mixes them
    // by the chosen column.
    matches.insert(matches.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
}

void massCalcGui::showTable()
{
    mTable->setUpdatesEnabled(false);
    mTable->clear();
    mTable->setColumnCount(5);
    mTable->setRowCount(int(matches.size()));
    // clear() removes the header texts too, so they are set again on each fill.
    mTable->setHorizontalHeaderLabels({tr("Formula"), tr("Compound"), tr("Mass"), tr("ppmDiff"), tr("DB")});
    // Sorting has to be off while the cells are set: with it on, a new item in the sorted column
    // could move its row, and the remaining cells of that match would land in another row.
    mTable->setSortingEnabled(false);
    if (!tableFilled) {  // the closest candidates first until the user picks another column
        mTable->horizontalHeader()->setSortIndicator(3, Qt::AscendingOrder);
        tableFilled = true;
    }
    for (int row = 0; row < int(matches.size()); ++row) {
        const MassCalculator::Match* m = &matches[size_t(row)];
        auto* formula = new QTableWidgetItem(QString::fromStdString(m->name));
        QString name, db;
        if (m->compound) {
            // The pointer is stored in the first column because sorting moves rows: a table row no
            // longer equals an index into the matches.
            formula->setData(Qt::UserRole, QVariant::fromValue(m->compound));
            name = QString::fromStdString(m->compound->name);
            db = QString::fromStdString(m->compound->db);
        }
        mTable->setItem(row, 0, formula);
        mTable->setItem(row, 1, new QTableWidgetItem(name));
        mTable->setItem(row, 2, new NumberItem(m->mass));
        mTable->setItem(row, 3, new NumberItem(m->diff));
        mTable->setItem(row, 4, new QTableWidgetItem(db));
    }
    // Turning sorting on again sorts at once by the header's current column, which keeps the
    // user's choice from one search to the next.
    mTable->setSortingEnabled(true);
    mTable->setUpdatesEnabled(true);
    mTable->update();
}

void massCalcGui::showCellInfo(int row, int col, int, int)
{
    // When the current cell goes away, as on clearing the table, the signal arrives with -1 for
    // row and column.
    if (row < 0 || col < 0 || row >= mTable->rowCount())
        return;
    // The first column is read whichever cell was picked, since it holds both the formula and the
    // compound pointer. With a compound the focus goes to it; without one the formula text is
    // passed on.
    QTableWidgetItem* item = mTable->item(row, 0);
    if (!item)
        return;
    if (Compound* c = item->data(Qt::UserRole).value<Compound*>()) {
        if (mainWindow)
            mainWindow->setCompoundFocus(c);
        return;
    }
    const QString formula = item->text();
    if (!formula.isEmpty() && mainWindow)
        mainWindow->setFormulaFocus(formula);
}
