/*
 * Shows the compounds of one database at a time as a tree, narrows them by a search pattern, hands
 * the selected one to the main window and exports a database as CSV. A row is made when its
 * compound first matches and is then kept: a new database or filter hides and shows rows instead
 * of rebuilding the tree. compoundItem and itemCompound link compounds and rows in both
 * directions. The selector holds the current database; setDatabase stores the choice and adds the
 * category rows before showTable, which needs them as parents. Unsaved changes are remembered by
 * database name in alteredDatabase.
 */
#include "LigandWidget.h"

#include <QComboBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QIcon>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QToolBar>
#include <QToolButton>
#include <QHeaderView>
#include <QTreeWidget>

#include <algorithm>
#include <charconv>
#include <iostream>
#include <utility>
#include <ostream>
#include <vector>

#include "Compound.h"
#include "CompoundListFile.h"
#include "Database.h"
#include "FileDispatch.h"
#include "GalleryWidget.h"
#include "WindowHub.h"
#include "NumericTreeWidgetItem.h"
#include "SafeFile.h"
#include "TreeItemType.h"

namespace {

// The shortest text that reads back as the same float ("C" locale)
std::string numberText(float value)
{
    // The shortest form of a float takes about 16 characters at most, so the buffer always
    // suffices and the error code need not be looked at.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Charge 1 and -1 as the polarity signs; any other charge as its number, so
// that its size comes back
std::string polarityText(int charge)
{
    // Traced through: 1 gives +, -1 gives -, 2 gives 2, -2 gives -2, and 0 leaves the cell empty.
    if (charge == 1)
        return "+";
    if (charge == -1)
        return "-";
    if (charge == 0)
        return std::string();
    return std::to_string(charge);
}

void writeCell(std::ostream& out, const std::string& cell)
{
    out << compoundfile::quoteCell(cell) << ',';
}

}  // namespace

LigandWidget::LigandWidget(WindowHub* mw) : QDockWidget(mw), mainWindow(mw)
{
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    setFloating(false);
    setObjectName(QStringLiteral("Compounds"));

    treeWidget = new QTreeWidget(this);
    treeWidget->setObjectName(QStringLiteral("treeWidget"));
    // Sorting is off until showTable has filled the tree. The sortByColumn call below sets the
    // column and direction that the header holds when showTable switches sorting on.
    treeWidget->setSortingEnabled(false);
    treeWidget->setColumnCount(3);
    treeWidget->setHeaderLabels({tr("name"), tr("m/z"), tr("rt")});
    treeWidget->setRootIsDecorated(false);
    treeWidget->setUniformRowHeights(true);
    treeWidget->setHeaderHidden(false);
    // Rows can be dragged out to other widgets, but nothing can be dropped into the list.
    treeWidget->setDragDropMode(QAbstractItemView::DragOnly);
    treeWidget->sortByColumn(0, Qt::AscendingOrder);
    connect(treeWidget, &QTreeWidget::itemSelectionChanged, this, &LigandWidget::showLigand);

    auto* toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("compoundsToolBar"));
    toolBar->setFloatable(false);
    toolBar->setMovable(false);

    databaseSelect = new QComboBox(toolBar);
    databaseSelect->setObjectName(QStringLiteral("databaseSelect"));
    databaseSelect->setDuplicatesEnabled(false);
    databaseSelect->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);

    loadButton = new QToolButton(toolBar);
    loadButton->setIcon(QIcon(QStringLiteral(":/images/fileopen.png")));
    loadButton->setToolTip(tr("Load Custom Compound List"));

    saveButton = new QToolButton(toolBar);
    saveButton->setIcon(QIcon(QStringLiteral(":/images/filesave.png")));
    saveButton->setToolTip(tr("Save Compound List"));
    // There is nothing to save until setDatabaseAltered reports a change in the database shown.
    saveButton->setEnabled(false);

    galleryButton = new QToolButton(toolBar);
    galleryButton->setIcon(QIcon(QStringLiteral(":/images/gallery.png")));
    galleryButton->setToolTip(tr("Show Compounds in Gallery Widget"));

    // until the program's icons are compiled in, the buttons show their names
    for (auto [button, text] : {std::pair{loadButton, tr("Load")}, std::pair{saveButton, tr("Save")},
                                std::pair{galleryButton, tr("Gallery")}}) {
        button->setText(text);
        if (button->icon().availableSizes().isEmpty())
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    toolBar->addWidget(databaseSelect);
    toolBar->addWidget(loadButton);
    toolBar->addWidget(saveButton);
    toolBar->addWidget(galleryButton);

    // The tool bar takes the place of the dock's title bar, so the window title shows up only
    // where Qt uses it otherwise, such as in the dock's toggle action.
    setTitleBarWidget(toolBar);
    setWidget(treeWidget);
    setWindowTitle(tr("Compounds"));

    connect(galleryButton, &QToolButton::clicked, this, &LigandWidget::showGallery);
    connect(saveButton, &QToolButton::clicked, this, &LigandWidget::saveCompoundList);
    if (mainWindow) {
        connect(loadButton, &QToolButton::clicked, mainWindow, qOverload<>(&WindowHub::loadCompoundsFile));
        connect(this, &LigandWidget::compoundFocused, mainWindow, &WindowHub::setCompoundFocus);
        connect(this, &LigandWidget::urlChanged, mainWindow, qOverload<QString>(&WindowHub::setUrl));
    }
    // Filling the selector blocks its signals, so only a choice of the user
    // (or setDatabase) switches the shown database
    connect(databaseSelect, &QComboBox::currentTextChanged, this, &LigandWidget::setDatabase);
}

QString LigandWidget::getDatabaseName() const
{
    return databaseSelect->currentText();
}

void LigandWidget::setDatabaseAltered(QString database, bool altered)
{
    // The mark is kept for any database, but the button follows only when that database is the one
    // selected.
    alteredDatabase[database] = altered;
    if (databaseSelect->currentText() == database)
        saveButton->setEnabled(altered);
}

void LigandWidget::setCompoundFocus(Compound* c)
{
    if (!c)
        return;
    // A database missing from the selector gives -1. The selection then stays, and only the title
    // and the table are refreshed.
    const int index = databaseSelect->findText(QString::fromStdString(c->db), Qt::MatchExactly);
    if (index >= 0 && index != databaseSelect->currentIndex())
        databaseSelect->setCurrentIndex(index);  // runs setDatabase
    setWindowTitle(tr("Compounds: ") + QString::fromStdString(c->name));
    showTable();
}

void LigandWidget::updateDatabaseList()
{
    // Clearing the selector and adding its first entry both change the current text, and each
    // change would run setDatabase halfway through the refill. As the signals are blocked, the
    // shown table does not follow by itself.
    const QSignalBlocker blocker(databaseSelect);
    databaseSelect->clear();
    QSet<QString> seen;
    for (const Compound* c : DB.compoundsDB) {
        if (!c)
            continue;
        const QString name = QString::fromStdString(c->db);
        // Names are listed once, in the order of their first compound: databases A, A, B, A give
        // A, B. The first one becomes the current entry.
        if (seen.contains(name))
            continue;
        seen.insert(name);
        databaseSelect->addItem(QIcon(QStringLiteral(":/images/dbsearch.png")), name);
    }
}

void LigandWidget::setDatabase(QString database)
{
    const int index = databaseSelect->findText(database, Qt::MatchExactly);
    if (index >= 0 && index != databaseSelect->currentIndex()) {
        // The rest of this method does the work of a switch, so the selector's own signal is held
        // back; it would run everything twice.
        const QSignalBlocker blocker(databaseSelect);
        databaseSelect->setCurrentIndex(index);
    }
    // Read back from the selector instead of using the argument: an unknown name leaves the
    // selector alone, and the database really shown is then stored and announced.
    const QString current = databaseSelect->currentText();
    if (mainWindow && mainWindow->settings)
        mainWindow->settings->setValue(QStringLiteral("lastCompoundDatabase"), current);
    emit databaseChanged(current);
    // Has to come before showTable, which looks up a category row when it creates a compound's row
    // and puts the compound at the top level if there is none.
    addCategoryItems();
    showTable();
}

void LigandWidget::databaseIndexChanged(int)
{
    const QString current = databaseSelect->currentText();
    setDatabase(current);
    // Applies the stored mark again so that the save button fits the database now shown. A name
    // without a mark counts as unaltered.
    setDatabaseAltered(current, alteredDatabase.value(current, false));
}

void LigandWidget::setFilterString(QString text)
{
    if (text == filterString)
        return;
    filterString = text;
    setWindowTitle(tr("Compounds: ") + text);
    showTable();
}

void LigandWidget::updateTable()
{
    showTable();
}

void LigandWidget::addCategoryItems()
{
    const std::string db = databaseSelect->currentText().toStdString();
    for (const Compound* c : DB.compoundsDB) {
        if (!c || c->db != db)
            continue;
        for (const std::string& category : c->category) {
            const QString text = QString::fromStdString(category);
            // The lower-case key lets Amino Acids and amino acids share one row, labelled with the
            // spelling met first. Databases share these rows too.
            const QString key = text.toLower();
            if (categoryItem.contains(key))
                continue;
            auto* item = new QTreeWidgetItem(treeWidget, 0);
            item->setText(0, text);
            // showTable reveals the row once a matching compound belongs under it.
            item->setHidden(true);
            categoryItem.insert(key, item);
        }
    }
}

QTreeWidgetItem* LigandWidget::makeCompoundItem(Compound* c, QTreeWidgetItem* parent)
{
    // The parent is settled here for good, as later calls of showTable only hide or show the row.
    // A null parent puts it at the top level.
    NumericTreeWidgetItem* item = parent ? new NumericTreeWidgetItem(parent, CompoundType)
                                         : new NumericTreeWidgetItem(treeWidget, CompoundType);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled);
    item->setText(0, QString::fromStdString(c->name));
    item->setData(0, Qt::UserRole, QString::fromStdString(c->db));
    // Six significant digits, not decimals: 180.06339 shows as 180.063 and 1234.5678 as 1234.57.
    item->setText(1, QString::number(c->mass, 'g', 6));
    item->setData(1, Qt::UserRole, QString::fromStdString(c->id));
    item->setText(2, QString::number(c->expectedRt, 'g', 6));

    // The detail rows are not entered in itemCompound, which is how showLigand tells them from
    // compound rows.
    auto detail = [item](const QString& label, const QString& value) {
        auto* row = new QTreeWidgetItem(item, 0);
        row->setText(0, label);
        row->setText(1, value);
    };
    // Zero or empty means not given for these fields, and such a field gets no row.
    if (c->charge != 0)
        detail(tr("Charge"), QString::number(c->charge, 'f', 3));
    if (!c->formula.empty())
        detail(tr("Formula"), QString::fromStdString(c->formula));
    if (c->precursorMz != 0)
        detail(tr("Precursor Mz"), QString::number(c->precursorMz, 'f', 3));
    if (c->productMz != 0)
        detail(tr("Product Mz"), QString::number(c->productMz, 'f', 3));
    if (c->collisionEnergy != 0)
        detail(tr("Collision Energy"), QString::number(c->collisionEnergy, 'f', 3));

    // Both maps are filled together: showTable finds the row of a compound, showLigand the
    // compound of a row. They hold plain pointers, so an entry is good only while both its
    // compound and its row exist.
    compoundItem.insert(c, item);
    itemCompound.insert(item, c);
    return item;
}

void LigandWidget::showTable()
{
    treeWidget->setColumnCount(3);
    treeWidget->setHeaderLabels({tr("name"), tr("m/z"), tr("rt")});
    // With sorting on, new rows and text changes could move rows during the fill. It is switched
    // on again once, at the end.
    treeWidget->setSortingEnabled(false);

    const QString database = databaseSelect->currentText();
    // The filter is a regular expression, so a dot matches any character. Case does not matter.
    const QRegularExpression pattern(filterString, QRegularExpression::CaseInsensitiveOption);
    // A half-typed pattern such as a lone opening bracket is invalid. The rows then stay as they
    // were until the pattern can be read.
    if (!filterString.isEmpty() && !pattern.isValid())
        return;
    std::cerr << "ligandwidget::showTable() " << database.toStdString() << std::endl;

    // All category rows start hidden, and each match below reveals its own, so a category without
    // matches does not stay behind as an empty heading.
    for (QTreeWidgetItem* item : std::as_const(categoryItem))
        item->setHidden(true);

    const std::string db = database.toStdString();
    for (Compound* c : DB.compoundsDB) {
        if (!c)
            continue;
        QTreeWidgetItem* item = compoundItem.value(c, nullptr);
        const bool match = c->db == db &&
                           (filterString.isEmpty() ||
                            QString::fromStdString(c->name).contains(pattern) ||
                            QString::fromStdString(c->id).contains(pattern) ||
                            QString::fromStdString(c->formula).contains(pattern));
        // A compound that has never matched has no row and gets none here, so databases that are
        // never shown add no compound rows.
        if (!match) {
            if (item)
                item->setHidden(true);
            continue;
        }
        QTreeWidgetItem* parent = nullptr;
        if (!c->category.empty()) {
            // Only the first category places a compound: one with Lipids and Acids goes under
            // Lipids. The key must be lowered in the same way as in addCategoryItems, or the row
            // is not found.
            parent = categoryItem.value(QString::fromStdString(c->category.front()).toLower(), nullptr);
            if (parent) {
                parent->setHidden(false);
                parent->setExpanded(true);
            }
        }
        if (item)
            item->setHidden(false);
        else
            makeCompoundItem(c, parent);
    }
    // Switching sorting on also sorts at once, by the column and direction the header holds, so a
    // column the user clicked stays in force.
    treeWidget->setSortingEnabled(true);
    // m/z and rt always whole; the name takes the rest of the dock's width
    QHeaderView* header = treeWidget->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
}

void LigandWidget::showLigand()
{
    if (!mainWindow)
        return;
    for (QTreeWidgetItem* item : treeWidget->selectedItems()) {
        // Category and detail rows are not in this map and are passed over. The first compound row
        // found decides, and the loop ends there.
        auto found = itemCompound.constFind(item);
        if (found == itemCompound.constEnd())
            continue;
        if (found.value())
            mainWindow->setCompoundFocus(found.value());
        return;
    }
}

void LigandWidget::showGallery()
{
    std::vector<Compound*> shown;
    for (auto it = compoundItem.cbegin(); it != compoundItem.cend(); ++it)
        if (!it.value()->isHidden())
            shown.push_back(it.key());
    // With nothing to show, the gallery keeps its present plots instead of being emptied.
    if (shown.empty() || !mainWindow || !mainWindow->galleryWidget)
        return;
    mainWindow->galleryWidget->clear();
    mainWindow->galleryWidget->addEicPlots(shown);
    if (mainWindow->galleryDockWidget)
        mainWindow->galleryDockWidget->setVisible(true);
}

bool LigandWidget::writeCompoundList(const QString& database, const QString& fileName, QString& error)
{
    const std::string db = database.toStdString();
    // A database name without compounds leaves this list empty, and the file then holds just the
    // header line.
    std::vector<const Compound*> compounds;
    for (const Compound* c : DB.compoundsSnapshot())
        if (c && c->db == db)
            compounds.push_back(c);
    std::string reason;
    // The lambda reads the list by reference, so it has to be run before this call returns. A
    // failure comes back as false with its cause in reason.
    const bool written = writeFileSafely(
        orbel::corePath(fileName),
        [&compounds](std::ostream& out) {
            // The cells below are written by position, so a new or moved column has to be changed
            // here and there alike.
            out << "polarity,compound,precursorMz,collisionEnergy,productMz,expectedRt,id,formula,srmId,category\n";
            for (const Compound* c : compounds) {
                std::string categories;
                for (size_t i = 0; i < c->category.size(); ++i)
                    categories += (i ? ";" : "") + c->category[i];
                writeCell(out, polarityText(c->charge));
                writeCell(out, c->name);
                // The table shows rounded numbers, but the file gets the full float, so values
                // survive saving and loading unchanged.
                writeCell(out, numberText(c->precursorMz));
                writeCell(out, numberText(c->collisionEnergy));
                writeCell(out, numberText(c->productMz));
                writeCell(out, numberText(c->expectedRt));
                writeCell(out, c->id);
                writeCell(out, c->formula);
                writeCell(out, c->srmId);
                writeCell(out, categories);
                out << '\n';
            }
        },
        reason);
    // error is written only on failure; on success the caller's text is untouched.
    if (!written)
        error = QString::fromStdString(reason);
    return written;
}

void LigandWidget::saveCompoundList()
{
    // Taken before the dialog opens, so the exported compounds and the mark cleared at the end
    // belong to the same database.
    const QString database = databaseSelect->currentText();
    QString fileName = QFileDialog::getSaveFileName(this, tr("Export Compounds to Filename"),
                                                    database + QStringLiteral(".csv"), tr("CSV (*.csv)"));
    // An empty name means the dialog was cancelled.
    if (fileName.isEmpty())
        return;
    // list.CSV is kept as it is, while list.txt becomes list.txt.csv.
    if (!fileName.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        fileName += QStringLiteral(".csv");
    QString error;
    if (!writeCompoundList(database, fileName, error)) {
        // the database stays marked as altered: nothing of it was saved
        if (mainWindow)
            mainWindow->setStatusText(tr("Could not save %1: %2").arg(fileName, error));
        std::cerr << "Could not save " << fileName.toStdString() << ": " << error.toStdString() << std::endl;
        return;
    }
    // Reached only after a successful write. It also disables the save button if this database is
    // still the one selected.
    setDatabaseAltered(database, false);
}

void LigandWidget::selectPreviousItem()
{
    QTreeWidgetItem* item = treeWidget->currentItem();
    if (!item)
        return;
    // itemAbove follows the rows as displayed: hidden ones are skipped, while category rows and
    // open detail rows count as steps. On the first row it gives null and the current row stays.
    if (QTreeWidgetItem* above = treeWidget->itemAbove(item))
        treeWidget->setCurrentItem(above);
}

void LigandWidget::selectNextItem()
{
    QTreeWidgetItem* item = treeWidget->currentItem();
    if (!item)
        return;
    // Below an expanded compound comes its first detail row, not the next compound. Landing there
    // leaves the compound focus as it was, because showLigand finds no compound for that row.
    if (QTreeWidgetItem* below = treeWidget->itemBelow(item))
        treeWidget->setCurrentItem(below);
}
