#include "LigandWidget.h"

#include <QComboBox>
#include <QSettings>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <set>

#include "Compound.h"
#include "Database.h"
#include "MainWindow.h"

LigandWidget::LigandWidget(MainWindow* mw) : QDockWidget(mw), mainwindow_(mw)
{
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    setFloating(false);
    setObjectName(QStringLiteral("Compounds"));
    setWindowTitle(tr("Compounds"));

    auto* contents = new QWidget(this);
    auto* layout = new QVBoxLayout(contents);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* toolBar = new QToolBar(contents);
    toolBar->setFloatable(false);
    toolBar->setMovable(false);
    databaseSelect = new QComboBox(toolBar);
    databaseSelect->setObjectName(QStringLiteral("databaseSelect"));
    databaseSelect->setDuplicatesEnabled(false);
    databaseSelect->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
    toolBar->addWidget(databaseSelect);
    treeWidget = new QTreeWidget(contents);
    treeWidget->setObjectName(QStringLiteral("treeWidget"));
    treeWidget->setColumnCount(3);
    treeWidget->setHeaderLabels({tr("Compound"), tr("m/z"), tr("rt")});
    treeWidget->setRootIsDecorated(false);
    treeWidget->setUniformRowHeights(true);
    layout->addWidget(toolBar);
    layout->addWidget(treeWidget);
    setWidget(contents);

    connect(databaseSelect, &QComboBox::currentTextChanged, this, &LigandWidget::setDatabase);
}

QString LigandWidget::getDatabaseName() const
{
    return databaseSelect->currentText();
}

void LigandWidget::setDatabaseAltered(QString database, bool altered)
{
    if (altered)
        altered_.insert(database);
    else
        altered_.remove(database);
}

void LigandWidget::setCompoundFocus(Compound* c)
{
    if (!c)
        return;
    for (int i = 0; i < treeWidget->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = treeWidget->topLevelItem(i);
        if (item->data(0, Qt::UserRole).value<Compound*>() == c) {
            treeWidget->setCurrentItem(item);
            treeWidget->scrollToItem(item);
            return;
        }
    }
}

void LigandWidget::updateDatabaseList()
{
    std::set<std::string> names;
    for (const Compound* c : DB.compoundsDB)
        if (c)
            names.insert(c->db);
    const QString current = databaseSelect->currentText();
    const QSignalBlocker blocker(databaseSelect);
    databaseSelect->clear();
    for (const std::string& name : names)
        databaseSelect->addItem(QString::fromStdString(name));
    const int index = databaseSelect->findText(current);
    if (index >= 0)
        databaseSelect->setCurrentIndex(index);
}

void LigandWidget::setDatabase(QString database)
{
    const int index = databaseSelect->findText(database);
    if (index >= 0 && index != databaseSelect->currentIndex()) {
        const QSignalBlocker blocker(databaseSelect);
        databaseSelect->setCurrentIndex(index);
    }
    if (mainwindow_ && mainwindow_->settings)
        mainwindow_->settings->setValue(QStringLiteral("lastCompoundDatabase"), database);
    showTable();
    emit databaseChanged(database);
}

void LigandWidget::setFilterString(QString text)
{
    filterString_ = text;
    int shown = 0;
    for (int i = 0; i < treeWidget->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = treeWidget->topLevelItem(i);
        bool match = text.isEmpty();
        for (int column = 0; !match && column < item->columnCount(); ++column)
            match = item->text(column).contains(text, Qt::CaseInsensitive);
        item->setHidden(!match);
        shown += match ? 1 : 0;
    }
    setWindowTitle(tr("Compounds: ") + QString::number(shown));
}

void LigandWidget::showTable()
{
    treeWidget->clear();
    const std::string db = getDatabaseName().toStdString();
    for (Compound* c : DB.compoundsDB) {
        if (!c || c->db != db)
            continue;
        auto* item = new QTreeWidgetItem(treeWidget);
        item->setText(0, QString::fromStdString(c->name));
        item->setText(1, QString::number(c->mass, 'f', 4));
        if (c->expectedRt > 0)
            item->setText(2, QString::number(c->expectedRt, 'f', 2));
        item->setData(0, Qt::UserRole, QVariant::fromValue(c));
    }
    setFilterString(filterString_);
}

void LigandWidget::selectPreviousItem()
{
    QTreeWidgetItem* item = treeWidget->currentItem();
    if (!item)
        return;
    if (QTreeWidgetItem* above = treeWidget->itemAbove(item))
        treeWidget->setCurrentItem(above);
}

void LigandWidget::selectNextItem()
{
    QTreeWidgetItem* item = treeWidget->currentItem();
    if (!item)
        return;
    if (QTreeWidgetItem* below = treeWidget->itemBelow(item))
        treeWidget->setCurrentItem(below);
}
