// Focus routing of the main window: the search box, m/z values, formulas and
// the pathway list filter.
#include "MainWindow.h"

#include <QLineEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "GuiTest.h"
#include "IsotopeWidget.h"
#include "Pathway.h"
#include "SuggestPopup.h"
#include "TreeDockWidget.h"

TEST(MainWindowRouting, SearchTextFiltersNamesAndFocusesFormulas)
{
    MainWindow window;
    Pathway glycolysis;
    glycolysis.id = "map00010";
    glycolysis.name = "Glycolysis";
    Pathway tca;
    tca.id = "map00020";
    tca.name = "Citrate cycle";
    std::deque<Pathway*> pathways = {&glycolysis, &tca};
    window.pathwayPanel->setInfo(pathways);
    QTreeWidget* tree = window.pathwayPanel->treeWidget;
    const auto hidden = [tree] {
        int count = 0;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            count += tree->topLevelItem(i)->isHidden() ? 1 : 0;
        return count;
    };

    const struct {
        const char* text;
        int hiddenPathways;
        const char* formula;  // what the isotope dock holds afterwards
    } cases[] = {
        {"glyco", 1, ""},            // a name: filters
        {"181.07", 1, ""},           // a number: neither filters nor focuses
        {"", 0, ""},                 // empty: clears the filters
        {"C6H12O6", 0, "C6H12O6"},   // a formula (no two letters in a row): focuses only
    };
    for (const auto& c : cases) {
        window.doSearch(QLatin1String(c.text));
        EXPECT_EQ(hidden(), c.hiddenPathways) << c.text;
        EXPECT_EQ(window.isotopeWidget->currentFormula(), QLatin1String(c.formula)) << c.text;
    }
}

TEST(MainWindowRouting, ReturnInTheSearchBoxKeepsTheTextAndRecordsTheValue)
{
    MainWindow window;
    const struct {
        const char* typed;
        const char* recorded;
    } cases[] = {{"181.07", "181.07001"}, {"glucose", "0.00000"}};
    for (const auto& c : cases) {
        window.searchText->setText(QLatin1String(c.typed));
        window.setMzValue();
        EXPECT_EQ(window.searchText->text(), QLatin1String(c.typed));
        EXPECT_TRUE(window.suggestPopup->getHistory().contains(QLatin1String(c.recorded))) << c.typed;
    }
    window.setMzValue(200.5f);
    EXPECT_EQ(window.searchText->text(), QStringLiteral("200.50000000"));
}
