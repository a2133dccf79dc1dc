// The main window's menus and toolbars: texts, order, shortcuts, checkable
// items, and the side bar's buttons following their docks both ways.
#include "MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "GuiTest.h"
#include "HeatMap.h"
#include "PeakGroup.h"
#include "ProjectDockWidget.h"
#include "Scan.h"
#include "mzSample.h"
#include "TableDockWidget.h"
#include "TreeDockWidget.h"

namespace {

// Compares the text exactly, so the title must carry its mnemonic ampersand: "&File" matches and
// "File" does not. Actions without a submenu are skipped, the first match wins, and the result is
// null when no title fits.
QMenu* menuTitled(MainWindow& window, const QString& title)
{
    for (QAction* action : window.menuBar()->actions())
        if (action->menu() && action->text() == title)
            return action->menu();
    return nullptr;
}

// The side bar's action whose tool tip is the given text
QAction* sideBarAction(MainWindow& window, const QString& tip)
{
    // The tool tip serves as the key and must match in full, shortcut hint included, as in "Show
    // Bookmarks (F10)". When two actions share a tip, the first in side bar order is returned;
    // without a match the result is null, so callers assert on it before use.
    for (QAction* action : window.sideBar->actions())
        if (action->toolTip() == tip)
            return action;
    return nullptr;
}

// Compares a toolbar's actions with a table: a null tip stands for a separator
struct ToolbarEntry {
    // When this is null, expectActions moves on before it reads the other fields, so a separator
    // row may leave the shortcut null too.
    const char* tip;
    // Portable key text as QKeySequence::toString() gives it, such as "Ctrl+D". An action without
    // a shortcut needs an empty string here, not null.
    const char* shortcut;
    bool checkable;
    bool checked;
};

// Checks the table against the front of the list: row i belongs to action i, and actions beyond
// the last row are accepted. A test that needs the exact number must compare the size itself. The
// function has to return void because ASSERT_GE leaves it by a plain return; the calling test then
// carries on with its next statement.
void expectActions(const QList<QAction*>& actions, const std::vector<ToolbarEntry>& entries)
{
    // Guards the at(i) calls below, which must not go past the end of the list.
    ASSERT_GE(actions.size(), int(entries.size()));
    for (int i = 0; i < int(entries.size()); ++i) {
        QAction* action = actions.at(i);
        const ToolbarEntry& entry = entries[std::size_t(i)];
        if (!entry.tip) {
            // The row number labels a failure here because a separator has no tip to print.
            EXPECT_TRUE(action->isSeparator()) << i;
            continue;
        }
        EXPECT_EQ(action->toolTip(), QLatin1String(entry.tip)) << i;
        EXPECT_EQ(action->shortcut().toString(), QLatin1String(entry.shortcut)) << entry.tip;
        EXPECT_EQ(action->isCheckable(), entry.checkable) << entry.tip;
        EXPECT_EQ(action->isChecked(), entry.checked) << entry.tip;
        EXPECT_TRUE(action->isEnabled()) << entry.tip;
    }
}

}  // namespace

TEST(MainWindowCommands, MenusHaveTheirItemsInOrder)
{
    MainWindow window;
    QStringList titles;
    for (QAction* action : window.menuBar()->actions())
        titles << action->text();
    EXPECT_EQ(titles, QStringList({"&File", "&Widgets"}));

    // One flat table covers both menus. The rows of a menu must stand in its own order, since each
    // row is compared with the next action of that menu rather than looked up by text.
    const struct {
        const char* menu;
        const char* text;
        const char* shortcut;
        bool checkable;
    } items[] = {
        {"&File", "&Load Samples|Projects|Peaks", "Ctrl+O", false},
        {"&File", "Load Classification Model", "", false},
        {"&File", "Load Compound List", "", false},
        {"&File", "Save Project", "Ctrl+S", false},
        {"&File", "Options", "", false},
        {"&File", "Report Bugs!", "", false},
        {"&File", "E&xit", "Ctrl+Q", false},
        {"&Widgets", "Hide Widgets", "F11", false},
        {"&Widgets", "Fragmentation", "", true},
    };
    // One position per menu, so rows of the two menus could even be mixed. After the nine rows,
    // fileIndex is 7 and widgetsIndex is 2.
    int fileIndex = 0;
    int widgetsIndex = 0;
    for (const auto& item : items) {
        QMenu* menu = menuTitled(window, QLatin1String(item.menu));
        ASSERT_NE(menu, nullptr) << item.menu;
        // Taken by reference so that the index++ below advances the counter of the right menu.
        // Every title other than "&File" counts as the widgets menu, so rows for a third menu
        // would need a counter of their own.
        int& index = QLatin1String(item.menu) == QLatin1String("&File") ? fileIndex : widgetsIndex;
        ASSERT_LT(index, menu->actions().size()) << item.text;
        QAction* action = menu->actions().at(index++);
        EXPECT_EQ(action->text(), QLatin1String(item.text));
        EXPECT_EQ(action->shortcut().toString(), QLatin1String(item.shortcut)) << item.text;
        EXPECT_EQ(action->isCheckable(), item.checkable) << item.text;
        EXPECT_TRUE(action->isEnabled()) << item.text;
    }
    // The counters now hold the number of rows checked, so equality with the menu's size proves
    // that no extra item follows the listed ones. The menu lookups can be used directly because
    // the loop has already asserted that both menus exist.
    EXPECT_EQ(menuTitled(window, QStringLiteral("&File"))->actions().size(), fileIndex);
    EXPECT_EQ(menuTitled(window, QStringLiteral("&Widgets"))->actions().size(), widgetsIndex);
    EXPECT_EQ(menuTitled(window, QStringLiteral("&File"))->actions().at(0)->toolTip(),
              QStringLiteral("Open an existing file"));
}

TEST(MainWindowCommands, FragmentationItemAndDockFollowEachOther)
{
    MainWindow window;
    // Relies on the fragmentation item being the last in its menu, the position
    // MenusHaveTheirItemsInOrder pins down. An item added after it would make this test drive the
    // wrong action.
    QAction* item = menuTitled(window, QStringLiteral("&Widgets"))->actions().last();
    // The dock has to start hidden, or the trigger below would hide it instead of showing it.
    ASSERT_FALSE(window.fragmentationPanel->isVisible());
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    EXPECT_TRUE(window.fragmentationPanel->isVisible());
    // Hiding and showing the dock directly, not through the item, tests the other direction: the
    // check mark must follow a change it did not cause.
    window.fragmentationPanel->hide();
    EXPECT_FALSE(item->isChecked());
    window.fragmentationPanel->show();
    EXPECT_TRUE(item->isChecked());
}

TEST(MainWindowCommands, MainToolbarButtonsAndSearchBox)
{
    MainWindow window;
    ASSERT_NE(window.mainToolBar, nullptr);
    EXPECT_EQ(window.mainToolBar->objectName(), QStringLiteral("mainToolBar"));
    QStringList texts;
    QStringList tips;
    // Only immediate children count, so tool buttons nested inside other widgets on the toolbar
    // stay out of the lists. The order of the texts below is the order in which findChildren
    // returns the buttons.
    for (QToolButton* button : window.mainToolBar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        if (button->text().isEmpty())
            continue;  // the toolbar's own extension button
        texts << button->text();
        tips << button->toolTip();
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon) << button->text().toStdString();
    }
    EXPECT_EQ(texts, QStringList({"Open", "Align", "Databases", "Peaks", "Match", "Options"}));
    EXPECT_EQ(tips, QStringList({"Read in Mass Spec. Files", "Align Samples", "Database Search", "Feature Detection",
                                 "Seach Spectra for Fragmentation Patterns", "Change Global Options"}));

    QStringList quantities;
    for (int i = 0; i < window.quantType->count(); ++i)
        quantities << window.quantType->itemText(i);
    EXPECT_EQ(quantities, QStringList({"AreaTop", "Area", "Height", "Retention Time", "Quality"}));
    EXPECT_EQ(window.getUserQuantType(), 0);
    // Index 3 is "Retention Time" in the list above. getUserQuantType() returns the position in
    // the combo box, so reordering the entries changes what a given number means to its callers.
    window.quantType->setCurrentIndex(3);
    EXPECT_EQ(window.getUserQuantType(), 3);

    EXPECT_DOUBLE_EQ(window.ppmWindowBox->maximum(), 100000.0);
    // The starting value is compared with the stored setting instead of a fixed number, so the
    // test does not depend on what the settings hold.
    EXPECT_DOUBLE_EQ(window.ppmWindowBox->value(), window.settings->value(QStringLiteral("ppmWindowBox")).toDouble());
    window.ppmWindowBox->setValue(12.5);
    EXPECT_DOUBLE_EQ(window.getUserPPM(), 12.5);
}

TEST(MainWindowCommands, SideBarButtonsInOrderWithShortcuts)
{
    MainWindow window;
    // The rows below expect every button unchecked, which holds only once all docks are hidden.
    window.hideDockWidgets();
    expectActions(window.sideBar->actions(), {
                                                 {"Show Samples Widget (F2)", "F2", true, false},
                                                 {"Show Compound Widget (F3)", "F3", true, false},
                                                 {"Show Spectra Widget (F4)", "F4", true, false},
                                                 {"Show Isotopes Widget (F5)", "F5", true, false},
                                                 {"Show Match Compound Widget (F6)", "F6", true, false},
                                                 {"Find Covariants Widget (F7)", "F7", true, false},
                                                 {"Show Pathway Widget (F8)", "F8", true, false},
                                                 {"Show Notes Widget (F9)", "F9", true, false},
                                                 {"Show SRM List (F12)", "F12", true, false},
                                                 {"Show Gallery Widget", "", true, false},
                                                 {"Show Scatter Plot Widget", "", true, false},
                                                 {"Show Heat Map Widget", "", true, false},
                                                 {nullptr, nullptr, false, false},
                                                 {"Show Bookmarks (F10)", "F10", true, false},
                                             });
    // expectActions tolerates extra actions at the end, so the exact size is checked here:
    // thirteen buttons and one separator.
    EXPECT_EQ(window.sideBar->actions().size(), 14);

    // Object names of the docks, parallel to the side bar's actions. The null at index 12 stands
    // for the separator and keeps "Bookmarked Groups" at index 13; a new button needs its entry at
    // the same position in both lists.
    const char* const docks[] = {"Samples",    "Compounds",     "Spectra",    "isotopesWidget", "MassCalcWidget",
                                 "Covariants", "PathwayViewer", "NotesWidget", "SRM List",      "Gallery",
                                 "Scatter Plot", "HeatMap",     nullptr,      "Bookmarked Groups"};
    for (int i = 0; i < int(std::size(docks)); ++i) {
        if (!docks[i])
            continue;
        auto* dock = window.findChild<QDockWidget*>(QLatin1String(docks[i]));
        ASSERT_NE(dock, nullptr) << docks[i];
        // Clears the docks before each trigger, so the button starts unchecked and the trigger
        // shows its dock. A dock left open would be toggled shut.
        window.hideDockWidgets();
        window.sideBar->actions().at(i)->trigger();
        EXPECT_TRUE(dock->isVisible()) << docks[i];
    }
}

TEST(MainWindowCommands, SideBarButtonsAndDocksFollowEachOtherBothWays)
{
    MainWindow window;
    const char* const tips[] = {"Show Samples Widget (F2)", "Show Spectra Widget (F4)", "Show Notes Widget (F9)",
                                "Show Scatter Plot Widget", "Show Bookmarks (F10)"};
    for (const char* tip : tips) {
        QAction* action = sideBarAction(window, QLatin1String(tip));
        ASSERT_NE(action, nullptr) << tip;
        // Fetches the real button the toolbar made for the action, so that click() takes the same
        // path as a user's mouse instead of calling the action directly.
        auto* button = qobject_cast<QToolButton*>(window.sideBar->widgetForAction(action));
        ASSERT_NE(button, nullptr) << tip;
        window.hideDockWidgets();
        EXPECT_FALSE(action->isChecked()) << tip;

        button->click();  // the button shows its dock
        // The dock is found by its effect, not by name: everything was hidden just before the
        // click, so the dock visible now is the one the button opened. If several were visible,
        // the last one found would be taken.
        QDockWidget* dock = nullptr;
        for (QDockWidget* candidate : window.findChildren<QDockWidget*>())
            if (candidate->isVisible())
                dock = candidate;
        ASSERT_NE(dock, nullptr) << tip;
        EXPECT_TRUE(action->isChecked()) << tip;

        dock->hide();  // the dock unchecks its button
        EXPECT_FALSE(action->isChecked()) << tip;
        dock->show();
        EXPECT_TRUE(action->isChecked()) << tip;
        button->click();  // and the button hides it again
        EXPECT_FALSE(dock->isVisible()) << tip;
    }
}

TEST(MainWindowCommands, PathwayListFollowsThePathwayMap)
{
    MainWindow window;
    // Starts with the list hidden, so that its appearance can only come from showing the pathway
    // map.
    window.pathwayPanel->hide();
    window.pathwayDockWidget->show();
    EXPECT_TRUE(window.pathwayPanel->isVisible());
    window.pathwayDockWidget->hide();
    EXPECT_FALSE(window.pathwayPanel->isVisible());
}

TEST(MainWindowCommands, EicToolbarTipsShortcutsAndToggles)
{
    MainWindow window;
    ASSERT_NE(window.eicToolBar, nullptr);
    // Some tips name a key, such as (0), (G) and (B), while the expected shortcut of the action is
    // empty; the two columns are checked independently. Tips are compared letter for letter,
    // "Ctr+P" included. The size is not checked, so actions after "Show TICs" would pass
    // unnoticed.
    expectActions(window.eicToolBar->actions(),
                  {
                      {"Zoom out (0)", "", false, false},
                      {"Bookmark Group (Ctrl+D)", "Ctrl+D", false, false},
                      {"Copy Group Information to Clipboard (Ctrl+C)", "Ctrl+C", false, false},
                      {"Bookmark as Good Group (G)", "", false, false},
                      {"Bookmark as Bad Group (B)", "", false, false},
                      {nullptr, nullptr, false, false},
                      {"History Back (Ctrl+Left)", "Ctrl+Left", false, false},
                      {"History Forward (Ctrl+Right)", "Ctrl+Right", false, false},
                      {nullptr, nullptr, false, false},
                      {"Save EIC Image to PDF file", "", false, false},
                      {"Copy EIC Image to Clipboard", "", false, false},
                      {"Print EIC (Ctr+P)", "Ctrl+P", false, false},
                      {nullptr, nullptr, false, false},
                      {"Auto Zoom. Always center chromatogram on expected retention time!", "", true, true},
                      {"Show TICs", "", true, true},
                  });
}

TEST(MainWindowCommands, HeatMapDockSitsInADockAreaHidden)
{
    MainWindow window;
    EXPECT_FALSE(window.heatMapDockWidget->isVisible());
    EXPECT_FALSE(window.heatMapDockWidget->isFloating());
    // QMainWindow reports a real area only for a dock that was added to its layout, so this also
    // shows that the hidden dock has a place to open in.
    EXPECT_EQ(window.dockWidgetArea(window.heatMapDockWidget), Qt::BottomDockWidgetArea);
}

TEST(MainWindowCommands, PeaksTablesKeepTheirTitleAndAUniqueName)
{
    MainWindow window;
    // Both tables get the same title on purpose. The titles must stay equal while the object names
    // differ, because QMainWindow identifies docks by object name when it saves and restores its
    // layout.
    TableDockWidget* first = window.addPeaksTable(QStringLiteral("Group Set a.mzPeaks"));
    TableDockWidget* second = window.addPeaksTable(QStringLiteral("Group Set a.mzPeaks"));
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Group Set a.mzPeaks"));
    EXPECT_EQ(second->windowTitle(), QStringLiteral("Group Set a.mzPeaks"));
    EXPECT_NE(first->objectName(), second->objectName());
    EXPECT_NE(first->objectName(), window.bookmarkedPeaks->objectName());
    EXPECT_EQ(window.groupTables.size(), 2);
    EXPECT_EQ(window.dockWidgetArea(second), Qt::BottomDockWidgetArea);

    // Both tables' buttons carry the same tip, so the second one is picked by position: the newest
    // table's button is last. Its reaction to hiding and showing that table confirms the pairing.
    QAction* button = window.sideBar->actions().last();
    EXPECT_EQ(button->toolTip(), QStringLiteral("Group Set a.mzPeaks"));
    second->hide();
    EXPECT_FALSE(button->isChecked());
    button->trigger();
    EXPECT_TRUE(second->isVisible());
}

// A result table docked beside the SRM list in a window of the user's size
// gets about half of the window's width, not its minimum
TEST(MainWindowCommands, ANewPeaksTableIsWideEnoughToRead)
{
    MainWindow window;
    window.resize(1400, 900);
    window.show();
    // Waits until the SRM dock is laid out, since the new table is to share the space beside it.
    ASSERT_TRUE(guitest::processEventsUntil([&] { return window.srmDockWidget->isVisible(); }));
    // The limit of a third leaves slack below the intended half: at a width of 1400 the integer
    // division asks for at least 466 pixels.
    TableDockWidget* table = window.addPeaksTable(QStringLiteral("Detected Features"));
    // The width is given once the dock is laid out, on the next turn of the event loop
    EXPECT_TRUE(guitest::processEventsUntil([&] { return table->width() >= window.width() / 3; }))
        << table->width() << " of " << window.width();
}

// The heat map and the gallery, docked beside the SRM list, open wide enough
// to read; the samples dock at the side keeps its width
TEST(MainWindowCommands, ResultViewsOpenWideEnoughToRead)
{
    MainWindow window;
    window.resize(1400, 900);
    window.show();
    ASSERT_TRUE(guitest::processEventsUntil([&] { return window.srmDockWidget->isVisible(); }));
    // The casts give the braced list a single element type, which the range loop needs.
    for (QDockWidget* dock : {static_cast<QDockWidget*>(window.heatMapDockWidget),
                              static_cast<QDockWidget*>(window.galleryDockWidget)}) {
        dock->show();
        // A floating dock has a size of its own, so the width check below would say nothing about
        // the layout.
        ASSERT_FALSE(dock->isFloating()) << dock->objectName().toStdString();
        EXPECT_TRUE(guitest::processEventsUntil([&] { return dock->width() >= window.width() / 4; }))
            << dock->objectName().toStdString() << ": " << dock->width() << " of " << window.width();
        // Hidden again so that the next dock is measured without this one taking part of the
        // width.
        dock->hide();
    }
    // A side dock stays as narrow as it was laid out
    window.projectDockWidget->show();
    ASSERT_TRUE(guitest::processEventsUntil([&] { return window.projectDockWidget->isVisible(); }));
    // The check below could already hold before a delayed resize arrives, so waiting for it would
    // prove nothing. Pending events are run first to give such a resize its chance.
    QApplication::processEvents();
    EXPECT_LT(window.projectDockWidget->width(), window.width() / 4);
}

// F12 (the side bar's "SRM List" action) rebuilds the list, as a click does
TEST(MainWindowCommands, SrmListActionRebuildsTheList)
{
    MainWindow window;
    auto* sample = new mzSample();
    sample->sampleName = "srm";
    // Four scans share two filter lines: scans 0 and 2 have the 179.0 line, scans 1 and 3 the
    // 181.0 line. The list should therefore end with two top-level items, not four.
    for (int i = 0; i < 4; ++i) {
        auto* scan = new Scan(sample, i, 2, 0.1f * float(i), 181.0f, 1);
        scan->filterLine = i % 2 ? "+ SRM ms2 181.0@cid30.00 [163.5-164.5]" : "+ SRM ms2 179.0@cid30.00 [88.5-89.5]";
        scan->mz = {164.0f};
        scan->intensity = {1000.0f};
        sample->addScan(scan);
    }
    // Comes after the loop so that all four scans are in the sample when they are enumerated.
    sample->enumerateSRMScans();
    ASSERT_TRUE(window.addSample(sample));
    QAction* srm = nullptr;
    for (QAction* action : window.sideBar->actions())
        if (action->toolTip() == QLatin1String("Show SRM List (F12)"))
            srm = action;
    ASSERT_TRUE(srm);
    EXPECT_EQ(srm->shortcut().toString(), QStringLiteral("F12"));
    // Adding the sample leaves the list empty, so the two items found after the trigger must come
    // from the trigger itself.
    ASSERT_EQ(window.srmDockWidget->treeWidget->topLevelItemCount(), 0);
    srm->trigger();  // what the shortcut does
    EXPECT_EQ(window.srmDockWidget->treeWidget->topLevelItemCount(), 2);
}

// The heat map is reached from a table's button and from the side bar; from
// the side bar, before any table asked for it, it shows the newest table.
TEST(MainWindowCommands, HeatMapOpensFromATableAndFromTheSideBar)
{
    MainWindow window;
    window.show();
    // The order of these two calls matters: the side bar part expects the table added last.
    TableDockWidget* older = window.addPeaksTable(QStringLiteral("older"));
    TableDockWidget* newest = window.addPeaksTable(QStringLiteral("newest"));
    // Only the newest table gets a group, with a single peak; the older one stays empty.
    PeakGroup group;
    group.meanMz = 300;
    group.peaks.emplace_back();
    newest->addPeakGroup(&group);
    // The toggle opens the dock only from the hidden state; on a visible dock it would close it.
    ASSERT_FALSE(window.heatMapDockWidget->isVisible());
    QAction* toggle = sideBarAction(window, QStringLiteral("Show Heat Map Widget"));
    ASSERT_NE(toggle, nullptr);
    toggle->trigger();
    EXPECT_TRUE(window.heatMapDockWidget->isVisible());
    EXPECT_EQ(window.heatmap->table(), newest);

    // A table's own button points the heat map at that table
    window.hideDockWidgets();
    QToolButton* button = nullptr;
    // Searches inside the older table only, since the tip alone does not tell which table a button
    // belongs to.
    for (QToolButton* b : older->findChildren<QToolButton*>())
        if (b->toolTip() == QLatin1String("Show HeatMap"))
            button = b;
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_TRUE(window.heatMapDockWidget->isVisible());
    // The table whose button was clicked replaces the newest one shown before, even though it
    // holds no groups.
    EXPECT_EQ(window.heatmap->table(), older);
}
