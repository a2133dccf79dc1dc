// The options dialog against the settings store: every key it writes is the
// key it read, a tab change keeps the ionization mode, and the form's fields
// carry the keys as their object names.
#include "SettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "GuiTest.h"
#include "MainWindow.h"
#include "WorkbenchSettings.h"
#include "mzSample.h"

namespace {

// Every key the form writes, with a stored value that differs from the
// form's own value and from the first-start default
const struct {
    // Serves both as the key in the store and as the object name of the field that edits it, so
    // renaming either one breaks the link.
    const char* key;
    // A variant, because the entries mix whole numbers, fractions and text; the comparison below
    // picks its method by this type.
    QVariant stored;
} storedKeys[] = {
    {"eic_smoothingWindow", 7},
    {"grouping_maxRtWindow", 0.75},
    {"maxNaturalAbundanceErr", 42.5},
    {"maxIsotopeScanDiff", 12},
    {"minIsotopicCorrelation", 0.3},
    {"C13Labeled", 0},
    {"N15Labeled", 2},
    {"S34Labeled", 2},
    {"D2Labeled", 2},
    {"isotopeC13Correction", 0},
    {"minRtCorrelation", 0.6},
    {"minSampleCorrelation", 0.7},
    {"maxRtDiff", 1.5},
    {"amuQ1", 0.7},
    {"amuQ3", 0.9},
    {"baseline_quantile", 60},
    {"baseline_smoothing", 9},
    {"centroid_scan_flag", 2},
    {"scan_filter_min_intensity", 1500},
    {"scan_filter_min_quantile", 10},
    {"notes_server_url", QStringLiteral("https://notes.example.org/submit?")},
    {"pathway_server_url", QStringLiteral("https://pathways.example.org/search?term=")},
    {"search_server_url", QStringLiteral("https://search.example.org/cse?q=")},
    {"ionizationMode", -1},
};

void storeEveryKey()
{
    // Has to run before the main window is built, since the form takes its values from the store
    // at that time. The store object is local, so its values are written out when the function
    // returns.
    QSettings store(QLatin1String(orbel::settingsOrganisation), QLatin1String(orbel::settingsApplication));
    for (const auto& entry : storedKeys)
        store.setValue(QLatin1String(entry.key), entry.stored);
}

}  // namespace

TEST(SettingsForm, FormEventsStoreBackEveryKeyAsItWasRead)
{
    storeEveryKey();
    MainWindow window;
    SettingsForm* form = window.settingsForm;
    ASSERT_NE(form, nullptr);
    form->show();
    // The form opens on tab 3, so choosing tab 0 is a real change; Qt sends no signal when the
    // index stays the same.
    form->tabWidget->setCurrentIndex(0);  // a form event: the whole form is written
    form->getFormValues();
    for (const auto& entry : storedKeys) {
        const QVariant value = window.settings->value(QLatin1String(entry.key));
        // Numbers are compared as doubles because a store may hand them back as text or as another
        // numeric type, and 7 should match in any of these forms.
        if (entry.stored.typeId() == QMetaType::QString)
            EXPECT_EQ(value.toString(), entry.stored.toString()) << entry.key;
        else
            EXPECT_DOUBLE_EQ(value.toDouble(), entry.stored.toDouble()) << entry.key;
    }
    EXPECT_EQ(window.ionizationMode, -1);
    // The stored values also reach the static filters of mzSample: the flag 2 turns into true, and
    // the limits 1500 and 10 arrive unchanged.
    EXPECT_TRUE(mzSample::filter_centroidScans);
    EXPECT_EQ(mzSample::filter_minIntensity, 1500);
    EXPECT_EQ(mzSample::filter_intensityQuantile, 10);
    // These filters are static and outlive the window. Left as they are, they would still apply to
    // samples loaded by later tests in the same process.
    mzSample::filter_centroidScans = false;
    mzSample::filter_minIntensity = 0;
    mzSample::filter_intensityQuantile = 0;
}

TEST(SettingsForm, IonizationListWritesTheChosenMode)
{
    MainWindow window;
    SettingsForm* form = window.settingsForm;
    // Entries 2 and 3 stand for the positive and negative modes, while 0 and 1 both give mode 0.
    // The last step therefore changes the entry but not the mode.
    const struct {
        int index;
        int mode;
    } cases[] = {{2, 1}, {3, -1}, {1, 0}, {0, 0}};
    for (const auto& c : cases) {
        form->ionizationMode->setCurrentIndex(c.index);
        // The store and the window have to agree right after the choice, with no further form
        // event in between.
        EXPECT_EQ(window.settings->value(QStringLiteral("ionizationMode")).toInt(), c.mode) << c.index;
        EXPECT_EQ(window.ionizationMode, c.mode) << c.index;
    }
}

TEST(SettingsForm, ShowingTheFormKeepsADetectedMode)
{
    MainWindow window;
    window.setIonizationMode(1);  // as a loaded positive-mode sample does
    window.settingsForm->show();
    // A tab change writes the whole form, the ionization mode included. The form must already hold
    // the detected mode by then, or it would put its older value back over the 1.
    window.settingsForm->tabWidget->setCurrentIndex(1);
    EXPECT_EQ(window.ionizationMode, 1);
    EXPECT_EQ(window.settings->value(QStringLiteral("ionizationMode")).toInt(), 1);
}

TEST(SettingsForm, FieldsCarryTheirKeysAndClampStoredValues)
{
    {
        QSettings store(QLatin1String(orbel::settingsOrganisation), QLatin1String(orbel::settingsApplication));
        // Both values lie above what their fields accept: 500 is cut to 99 and 150 to 100 when the
        // form reads them.
        store.setValue(QStringLiteral("eic_smoothingWindow"), 500);
        store.setValue(QStringLiteral("baseline_quantile"), 150);
    }
    MainWindow window;
    SettingsForm* form = window.settingsForm;
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Options"));
    ASSERT_EQ(form->tabWidget->count(), 6);
    QStringList tabs;
    for (int i = 0; i < form->tabWidget->count(); ++i)
        tabs << form->tabWidget->tabText(i);
    EXPECT_EQ(tabs, QStringList({"Instrumentation", "File Import", "Peak Detection", "Isotope Detection",
                                 "Group Clustering", "Internet Links"}));
    EXPECT_EQ(form->tabWidget->currentIndex(), 3);
    // A key whose field is missing or named differently is reported here by name.
    for (const auto& entry : storedKeys)
        EXPECT_NE(form->findChild<QWidget*>(QLatin1String(entry.key)), nullptr) << entry.key;
    EXPECT_FALSE(form->instrumentType->isEnabled());

    EXPECT_EQ(form->eic_smoothingWindow->value(), 99);
    EXPECT_EQ(form->baseline_quantile->value(), 100);
    // Going from tab 3 to tab 2 is a form event, so the whole form is written and the clamped 99
    // replaces the stored 500.
    form->showPeakDetectionTab();
    EXPECT_EQ(form->tabWidget->currentIndex(), 2);
    EXPECT_EQ(window.settings->value(QStringLiteral("eic_smoothingWindow")).toInt(), 99);
    form->setIsotopeDetectionTab();
    EXPECT_EQ(form->tabWidget->currentIndex(), 3);
}
