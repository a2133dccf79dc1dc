/*
 * Builds the tabbed options dialog and keeps three places in step: the widgets, a QSettings store
 * and the main window with its EIC, isotope and pathway views. Construction creates the widgets
 * with fallback values, overlays what the store holds, and only then wires the signals. From there
 * an edit runs through getFormValues, which writes the whole form to the store, pushes the
 * ionization mode to the main window and sets the scan filters on mzSample. Edits that affect
 * peaks or isotopes go through a recompute slot that saves first and then refreshes the views.
 * Each stored widget's object name doubles as its settings key.
 */
#include "SettingsForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

#include "EicWidget.h"
#include "IsotopeWidget.h"
#include "MainWindow.h"
#include "PathwayWidget.h"
#include "WorkbenchSettings.h"
#include "mzSample.h"

namespace {

// Builds a label parented to the given widget. The text is looked up in the SettingsForm
// translation context at run time, so callers pass the untranslated literal.
QLabel* caption(const char* text, const char* name, QWidget* parent)
{
    auto* label = new QLabel(SettingsForm::tr(text), parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// The key becomes the object name, which setFormValues later uses to look the value up in the
// store, so it has to match the literal that getFormValues writes. A fresh box holds 0, and
// setRange pulls that into the range: with limits 1 to 99, as for the smoothing window, the box
// starts at 1.
QSpinBox* spinBox(const char* key, int min, int max, QWidget* parent, const char* suffix = nullptr)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(key));
    box->setRange(min, max);
    if (suffix)
        box->setSuffix(SettingsForm::tr(suffix));
    return box;
}

// Same naming rule as spinBox, with a starting value that stands when the store has no entry for
// the key. The box keeps Qt's default of two decimals, so finer values are rounded when set.
QDoubleSpinBox* doubleBox(const char* key, double min, double max, double step, double value, QWidget* parent,
                          const char* suffix = nullptr)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(key));
    // The range has to be set before the value, because a new QDoubleSpinBox stops at 99.99. The
    // fallback of 100 for maxNaturalAbundanceErr would otherwise be cut to 99.99, and a negative
    // stored correlation depends on the wider range in the same way.
    box->setRange(min, max);
    box->setSingleStep(step);
    box->setValue(value);
    if (suffix)
        box->setSuffix(SettingsForm::tr(suffix));
    return box;
}

// The box starts unchecked, and that is what shows when the store has no entry for the key. The
// key is both object name and store key, as in spinBox.
QCheckBox* checkBox(const char* key, const char* text, QWidget* parent)
{
    auto* box = new QCheckBox(SettingsForm::tr(text), parent);
    box->setObjectName(QLatin1String(key));
    return box;
}

QGroupBox* groupBox(const char* name, const char* title, QWidget* parent)
{
    auto* box = new QGroupBox(SettingsForm::tr(title), parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

// Passing the parent to the constructor installs the grid as that widget's layout, so callers need
// no setLayout call and the parent owns it.
QGridLayout* grid(const char* name, QWidget* parent)
{
    auto* layout = new QGridLayout(parent);
    layout->setObjectName(QLatin1String(name));
    return layout;
}

// A check state as the store keeps it: 0 unchecked, 2 checked
int checkState(const QCheckBox* box)
{
    // None of the boxes is made tristate, so the middle value 1 does not arise from user input.
    return int(box->checkState());
}

}  // namespace

// The order of the three calls matters. Loading needs the widgets to exist, and the signals must
// be connected last: once they are, each value changed by setFormValues would run getFormValues,
// which writes the whole form and would overwrite stored keys that have not been loaded yet. The
// settings pointer may be null, in which case loading and saving do nothing.
SettingsForm::SettingsForm(QSettings* settings, MainWindow* mw) : QDialog(mw), settings(settings), mainwindow(mw)
{
    buildForm();
    setFormValues();
    connectForm();
}

// Creates all pages and sets the fallback values that remain when the store lacks a key. Widgets
// and layouts hang off the dialog through their parents, so Qt deletes them with it. No signal is
// connected yet, so setting values here saves nothing.
void SettingsForm::buildForm()
{
    setObjectName(QStringLiteral("SettingsForm"));
    setWindowTitle(tr("Options"));
    resize(753, 191);
    QGridLayout* gridLayout = grid("gridLayout", this);
    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    gridLayout->addWidget(tabWidget, 0, 0);

    // Instrumentation
    auto* instrumentation = new QWidget(tabWidget);
    instrumentation->setObjectName(QStringLiteral("instrumentationOptions"));
    auto* horizontalLayout_2 = new QHBoxLayout(instrumentation);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    QGroupBox* groupBox_2 = groupBox("groupBox_2", "Instrumentation Type", instrumentation);
    horizontalLayout_2->addWidget(groupBox_2);
    QGridLayout* gridLayout_2 = grid("gridLayout_2", groupBox_2);
    ionizationMode = new QComboBox(groupBox_2);
    ionizationMode->setObjectName(QStringLiteral("ionizationMode"));
    // The wording matters beyond display: getFormValues looks for "+1" and "-1" in the selected
    // text, so translations must keep those markers. The positions matter too, since
    // showIonizationMode selects entries 0, 2 and 3 by index.
    ionizationMode->addItems({tr("Auto Detect"), tr("Neutral (0)"), tr("Positive (+1)"), tr("Negative (-1)")});
    instrumentType = new QComboBox(groupBox_2);
    instrumentType->setObjectName(QStringLiteral("instrumentType"));
    instrumentType->addItems({tr("Full Spectrum"), tr("Triple Quad")});
    instrumentType->setEnabled(false);
    amuQ1 = doubleBox("amuQ1", 0, 99.99, 1, 0.5, groupBox_2, " amu");
    amuQ3 = doubleBox("amuQ3", 0, 1e9, 1, 0.5, groupBox_2, " amu");
    gridLayout_2->addWidget(caption("Polarity / Ionization Mode:", "label_3", groupBox_2), 0, 0);
    gridLayout_2->addWidget(ionizationMode, 0, 1);
    gridLayout_2->addWidget(caption("Instrument Type:", "label_4", groupBox_2), 0, 2);
    gridLayout_2->addWidget(instrumentType, 0, 3);
    gridLayout_2->addWidget(caption("Q1 Accuracy", "label_7", groupBox_2), 4, 0);
    gridLayout_2->addWidget(amuQ1, 4, 1);
    gridLayout_2->addWidget(caption("Q3 Accuracy", "label_14", groupBox_2), 4, 2);
    gridLayout_2->addWidget(amuQ3, 4, 3);
    tabWidget->addTab(instrumentation, tr("Instrumentation"));

    // File import
    auto* fileImport = new QWidget(tabWidget);
    fileImport->setObjectName(QStringLiteral("tab"));
    QGridLayout* gridLayout_8 = grid("gridLayout_8", fileImport);
    centroid_scan_flag = checkBox("centroid_scan_flag", "Centroid Scans", fileImport);
    scan_filter_min_quantile = spinBox("scan_filter_min_quantile", 0, 99, fileImport, " %");
    // The upper limit of one billion still fits the int that QSpinBox works with, whose maximum is
    // 2147483647.
    scan_filter_min_intensity = spinBox("scan_filter_min_intensity", 0, 1000000000, fileImport, " ions");
    gridLayout_8->addWidget(centroid_scan_flag, 0, 0);
    gridLayout_8->addWidget(caption("Scan Filter Intensity Minimum Quantile Cutoff ", "label_16", fileImport), 1, 0);
    gridLayout_8->addWidget(scan_filter_min_quantile, 1, 1);
    // The expanding spacer takes up the spare width in the third column, which keeps the spin
    // boxes close to their captions when the dialog is widened.
    gridLayout_8->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);
    gridLayout_8->addWidget(caption("Scan Filter:  Minimum Intensity ", "label_15", fileImport), 2, 0);
    gridLayout_8->addWidget(scan_filter_min_intensity, 2, 1);
    tabWidget->addTab(fileImport, tr("File Import"));

    // Peak detection
    auto* peakDetect = new QWidget(tabWidget);
    peakDetect->setObjectName(QStringLiteral("peakDetectOptions"));
    QGridLayout* gridLayout_7 = grid("gridLayout_7", peakDetect);
    QGroupBox* groupBox_3 = groupBox("groupBox_3", "Peak Detection and Grouping Settings", peakDetect);
    QGridLayout* gridLayout1 = grid("gridLayout1", groupBox_3);
    eic_smoothingWindow = spinBox("eic_smoothingWindow", 1, 99, groupBox_3);
    grouping_maxRtWindow = doubleBox("grouping_maxRtWindow", 0, 1e9, 0.1, 0.25, groupBox_3);
    gridLayout1->addWidget(caption("EIC Smoothing Window ", "label_2", groupBox_3), 0, 0);
    gridLayout1->addWidget(eic_smoothingWindow, 0, 1);
    gridLayout1->addWidget(caption("scans", "label_5", groupBox_3), 0, 2);
    gridLayout1->addWidget(caption("Max Retention Time difference between Peaks", "label_6", groupBox_3), 2, 0);
    gridLayout1->addWidget(grouping_maxRtWindow, 2, 1);
    gridLayout1->addWidget(caption("min", "label_8", groupBox_3), 2, 2);
    QGroupBox* groupBox_7 = groupBox("groupBox_7", "Baseline Calculation", peakDetect);
    QGridLayout* gridLayout_6 = grid("gridLayout_6", groupBox_7);
    baseline_quantile = spinBox("baseline_quantile", 0, 100, groupBox_7, " %");
    // Set after spinBox has applied the 0 to 100 range. The default range of a QSpinBox ends at
    // 99, so widening it first is what makes the full percentage scale available.
    baseline_quantile->setValue(80);
    baseline_smoothing = spinBox("baseline_smoothing", 0, 1000000, groupBox_7, " scans");
    baseline_smoothing->setValue(5);
    gridLayout_6->addWidget(caption("Drop top x%  intensities from chromatogram", "label_21", groupBox_7), 0, 0);
    gridLayout_6->addWidget(baseline_quantile, 0, 1);
    gridLayout_6->addWidget(caption("Baseline Smooting ", "label_20", groupBox_7), 1, 0);
    gridLayout_6->addWidget(baseline_smoothing, 1, 1);
    recomputeEICButton = new QPushButton(tr("Recompute EIC"), peakDetect);
    recomputeEICButton->setObjectName(QStringLiteral("recomputeEICButton"));
    gridLayout_7->addWidget(groupBox_3, 0, 0);
    gridLayout_7->addWidget(groupBox_7, 1, 0);
    gridLayout_7->addWidget(recomputeEICButton, 2, 0);
    tabWidget->addTab(peakDetect, tr("Peak Detection"));

    // Isotope detection
    auto* isotopeDetect = new QWidget(tabWidget);
    isotopeDetect->setObjectName(QStringLiteral("isotopeDetectOptions"));
    auto* horizontalLayout = new QHBoxLayout(isotopeDetect);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    QGroupBox* labeled = groupBox("groupBox", "Samples Are Labeled? ", isotopeDetect);
    labeled->setFlat(false);
    QGridLayout* gridLayout_3 = grid("gridLayout_3", labeled);
    D2Labeled = checkBox("D2Labeled", "D2 Labeled", labeled);
    C13Labeled = checkBox("C13Labeled", "C13 Labeled ", labeled);
    N15Labeled = checkBox("N15Labeled", "N15  Labeled", labeled);
    S34Labeled = checkBox("S34Labeled", "S34 Labeled", labeled);
    gridLayout_3->addWidget(D2Labeled, 0, 0);
    gridLayout_3->addWidget(C13Labeled, 2, 0);
    gridLayout_3->addWidget(N15Labeled, 3, 0);
    gridLayout_3->addWidget(S34Labeled, 5, 0);
    QGroupBox* groupBox_4 = groupBox("groupBox_4", "Filter Isotopic Peaks based on these criteria", isotopeDetect);
    QGridLayout* gridLayout_4 = grid("gridLayout_4", groupBox_4);
    // Correlations run from -1 to 1, so the lower limit has to be set explicitly; the default
    // minimum of 0 would turn a stored -0.3 into 0.
    minIsotopicCorrelation = doubleBox("minIsotopicCorrelation", -1, 1, 0.1, 0.2, groupBox_4);
    maxIsotopeScanDiff = spinBox("maxIsotopeScanDiff", 0, 999999999, groupBox_4, " scans");
    maxIsotopeScanDiff->setValue(5);
    maxNaturalAbundanceErr = doubleBox("maxNaturalAbundanceErr", 0, 1e9, 1, 100, groupBox_4, " %");
    isotopeC13Correction = checkBox("isotopeC13Correction", "Correct for Natural C13 Isotope Abundance", groupBox_4);
    gridLayout_4->addWidget(caption("Minimum Isotope-parent correlation", "label", groupBox_4), 0, 0);
    gridLayout_4->addWidget(minIsotopicCorrelation, 0, 1);
    gridLayout_4->addWidget(caption("Isotope is within [X] scans of parent", "label_11", groupBox_4), 1, 0);
    gridLayout_4->addWidget(maxIsotopeScanDiff, 1, 1);
    gridLayout_4->addWidget(caption("Maximum %Error to Natural Abundance", "label_10", groupBox_4), 3, 0);
    gridLayout_4->addWidget(maxNaturalAbundanceErr, 3, 1);
    gridLayout_4->addWidget(isotopeC13Correction, 4, 0, 1, 2);
    horizontalLayout->addWidget(labeled);
    horizontalLayout->addWidget(groupBox_4);
    tabWidget->addTab(isotopeDetect, tr("Isotope Detection"));

    // Group clustering
    auto* clustering = new QWidget(tabWidget);
    clustering->setObjectName(QStringLiteral("clusteringOptions"));
    auto* verticalLayout = new QVBoxLayout(clustering);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    QGroupBox* groupBox_5 = groupBox("groupBox_5", "Group Clustering Options", clustering);
    QGridLayout* gridLayout_5 = grid("gridLayout_5", groupBox_5);
    minRtCorrelation = doubleBox("minRtCorrelation", -1, 1, 0.1, 0.5, groupBox_5);
    minSampleCorrelation = doubleBox("minSampleCorrelation", -1, 1, 0.1, 0.5, groupBox_5);
    maxRtDiff = doubleBox("maxRtDiff", 0, 1000, 1, 0.5, groupBox_5, " min");
    gridLayout_5->addWidget(caption("Minimum Retention Time Correlation ", "label_9", groupBox_5), 0, 0);
    gridLayout_5->addWidget(minRtCorrelation, 0, 1);
    gridLayout_5->addWidget(caption("Minimum Cross Sample Peak Size Correlation", "label_12", groupBox_5), 2, 0);
    gridLayout_5->addWidget(minSampleCorrelation, 2, 1);
    gridLayout_5->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 2);
    gridLayout_5->addWidget(caption("Maximum Retention Time Difference", "label_13", groupBox_5), 3, 0);
    gridLayout_5->addWidget(maxRtDiff, 3, 1);
    verticalLayout->addWidget(groupBox_5);
    tabWidget->addTab(clustering, tr("Group Clustering"));

    // Internet links
    auto* links = new QWidget(tabWidget);
    links->setObjectName(QStringLiteral("tab_2"));
    auto* horizontalLayout_3 = new QHBoxLayout(links);
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    QGroupBox* groupBox_6 = groupBox("groupBox_6", "Web Servers and Links", links);
    auto* formLayout_2 = new QFormLayout(groupBox_6);
    formLayout_2->setObjectName(QStringLiteral("formLayout_2"));
    // Makes a line edit that follows the same rule as the spin boxes: its object name is the store
    // key, and the given text stays in place when the store has no entry.
    const auto lineEdit = [groupBox_6](const char* key, const QString& text) {
        auto* edit = new QLineEdit(text, groupBox_6);
        edit->setObjectName(QLatin1String(key));
        return edit;
    };
    notes_server_url = lineEdit("notes_server_url", QString());
    search_server_url = lineEdit("search_server_url", tr("https://www.google.com/cse?cx=kelvra&ie=UTF-8&q="));
    pathway_server_url =
        lineEdit("pathway_server_url", tr("https://www.ncbi.nlm.nih.gov/sites/entrez?db=pccompound&term="));
    formLayout_2->addRow(caption("Remote Notes Server Url", "label_17", groupBox_6), notes_server_url);
    formLayout_2->addRow(caption("Chemical Name Search Url", "label_18", groupBox_6), search_server_url);
    formLayout_2->addRow(caption("Pathway Server Url", "label_19", groupBox_6), pathway_server_url);
    horizontalLayout_3->addWidget(groupBox_6);
    tabWidget->addTab(links, tr("Internet Links"));

    // Opens on the Isotope Detection page. Tabs count from 0 in the order they were added, so
    // adding or moving a page means updating this index and the ones in showPeakDetectionTab and
    // setIsotopeDetectionTab.
    tabWidget->setCurrentIndex(3);
}

// Connects each edit either to getFormValues, which just saves, or to a recompute slot, which
// saves and then refreshes views. The slots take no arguments, so the values carried by the
// signals are dropped and the widgets are read afresh.
void SettingsForm::connectForm()
{
    connect(tabWidget, &QTabWidget::currentChanged, this, &SettingsForm::getFormValues);
    connect(recomputeEICButton, &QPushButton::clicked, this, &SettingsForm::recomputeEIC);
    // These values shape the EIC traces, so a change recomputes them at once. Spin boxes track the
    // keyboard by default: typing 12 into an emptied box reports 1 and then 12, and each report
    // triggers a recompute.
    for (QSpinBox* box : {eic_smoothingWindow, baseline_smoothing, baseline_quantile})
        connect(box, &QSpinBox::valueChanged, this, &SettingsForm::recomputeEIC);
    connect(grouping_maxRtWindow, &QDoubleSpinBox::valueChanged, this, &SettingsForm::recomputeEIC);
    connect(ionizationMode, &QComboBox::currentIndexChanged, this, &SettingsForm::getFormValues);
    for (QDoubleSpinBox* box : {minRtCorrelation, minSampleCorrelation, maxRtDiff, amuQ1, amuQ3})
        connect(box, &QDoubleSpinBox::valueChanged, this, &SettingsForm::getFormValues);
    connect(isotopeC13Correction, &QCheckBox::toggled, this, &SettingsForm::getFormValues);
    for (QCheckBox* box : {C13Labeled, N15Labeled, S34Labeled, D2Labeled, isotopeC13Correction})
        connect(box, &QCheckBox::toggled, this, &SettingsForm::recomputeIsotopes);
    for (QDoubleSpinBox* box : {maxNaturalAbundanceErr, minIsotopicCorrelation})
        connect(box, &QDoubleSpinBox::valueChanged, this, &SettingsForm::recomputeIsotopes);
    connect(maxIsotopeScanDiff, &QSpinBox::valueChanged, this, &SettingsForm::recomputeIsotopes);
    for (QLineEdit* edit : {notes_server_url, search_server_url, pathway_server_url})
        connect(edit, &QLineEdit::textChanged, this, &SettingsForm::getFormValues);
    connect(centroid_scan_flag, &QCheckBox::toggled, this, &SettingsForm::getFormValues);
    for (QSpinBox* box : {scan_filter_min_quantile, scan_filter_min_intensity})
        connect(box, &QSpinBox::valueChanged, this, &SettingsForm::getFormValues);
}

// Shows a mode by its sign: 1 selects entry 2, -1 selects entry 3 and 0 selects Auto Detect at
// entry 0.
void SettingsForm::showIonizationMode(int mode)
{
    // Without the blocker, changing the index would fire currentIndexChanged, and getFormValues
    // would save the form and send the mode back to the main window. The block ends when the
    // function returns.
    const QSignalBlocker blocker(ionizationMode);
    ionizationMode->setCurrentIndex(mode > 0 ? 2 : mode < 0 ? 3 : 0);
}

// Copies stored values into the widgets, using each widget's object name as the key. The spin
// boxes clamp to their ranges, so a stored smoothing window of 150 shows as 99, and the next save
// writes 99 back.
void SettingsForm::setFormValues()
{
    qDebug() << "SettingsForm::setFormValues()";
    if (!settings)
        return;
    // A key the store lacks keeps the form's own value: writing the form back
    // must never store a value that was not shown.
    const auto has = [this](const QString& key) { return settings->contains(key); };
    // Whole-number settings are read as doubles and cut toward zero, so a stored 7.9 loads as 7
    // rather than being rounded to 8.
    for (QSpinBox* box : {eic_smoothingWindow, maxIsotopeScanDiff, baseline_smoothing, baseline_quantile,
                          scan_filter_min_intensity, scan_filter_min_quantile})
        if (has(box->objectName()))
            box->setValue(int(std::trunc(orbel::settingDouble(*settings, box->objectName()))));
    // These boxes round to two decimals on loading: a stored 0.257 shows as 0.26, which is also
    // what the next save writes.
    for (QDoubleSpinBox* box : {grouping_maxRtWindow, maxNaturalAbundanceErr, minIsotopicCorrelation, minRtCorrelation,
                                minSampleCorrelation, maxRtDiff, amuQ1, amuQ3})
        if (has(box->objectName()))
            box->setValue(orbel::settingDouble(*settings, box->objectName()));
    for (QCheckBox* box :
         {C13Labeled, N15Labeled, S34Labeled, D2Labeled, isotopeC13Correction, centroid_scan_flag})
        if (has(box->objectName()))
            box->setChecked(orbel::settingBool(*settings, box->objectName()));
    for (QLineEdit* edit : {notes_server_url, pathway_server_url, search_server_url})
        if (has(edit->objectName()))
            edit->setText(orbel::settingString(*settings, edit->objectName()));
    if (has(QStringLiteral("ionizationMode")))
        showIonizationMode(orbel::settingInt(*settings, QStringLiteral("ionizationMode")));
}

// Saves the complete form, not just the field that changed, so a new setting has to be added both
// here and in setFormValues, under the same key. With no store it returns at once, and then
// neither the main window's mode nor the scan filters are updated.
void SettingsForm::getFormValues()
{
    if (!settings)
        return;
    qDebug() << "SettingsForm::getFormValues() ";
    settings->setValue(QStringLiteral("eic_smoothingWindow"), eic_smoothingWindow->value());
    settings->setValue(QStringLiteral("grouping_maxRtWindow"), grouping_maxRtWindow->value());
    settings->setValue(QStringLiteral("maxNaturalAbundanceErr"), maxNaturalAbundanceErr->value());
    settings->setValue(QStringLiteral("maxIsotopeScanDiff"), maxIsotopeScanDiff->value());
    settings->setValue(QStringLiteral("minIsotopicCorrelation"), minIsotopicCorrelation->value());
    settings->setValue(QStringLiteral("C13Labeled"), checkState(C13Labeled));
    settings->setValue(QStringLiteral("N15Labeled"), checkState(N15Labeled));
    settings->setValue(QStringLiteral("S34Labeled"), checkState(S34Labeled));
    settings->setValue(QStringLiteral("D2Labeled"), checkState(D2Labeled));
    settings->setValue(QStringLiteral("isotopeC13Correction"), checkState(isotopeC13Correction));
    settings->setValue(QStringLiteral("minRtCorrelation"), minRtCorrelation->value());
    settings->setValue(QStringLiteral("minSampleCorrelation"), minSampleCorrelation->value());
    settings->setValue(QStringLiteral("maxRtDiff"), maxRtDiff->value());
    settings->setValue(QStringLiteral("amuQ1"), amuQ1->value());
    settings->setValue(QStringLiteral("amuQ3"), amuQ3->value());
    settings->setValue(QStringLiteral("baseline_quantile"), baseline_quantile->value());
    settings->setValue(QStringLiteral("baseline_smoothing"), baseline_smoothing->value());
    settings->setValue(QStringLiteral("centroid_scan_flag"), checkState(centroid_scan_flag));
    settings->setValue(QStringLiteral("scan_filter_min_intensity"), scan_filter_min_intensity->value());
    settings->setValue(QStringLiteral("scan_filter_min_quantile"), scan_filter_min_quantile->value());
    settings->setValue(QStringLiteral("notes_server_url"), notes_server_url->text());
    settings->setValue(QStringLiteral("pathway_server_url"), pathway_server_url->text());
    settings->setValue(QStringLiteral("search_server_url"), search_server_url->text());

    // The mode comes from the marker in the selected text: "Positive (+1)" gives 1, "Negative
    // (-1)" gives -1, and both "Auto Detect" and "Neutral (0)" give 0. The main window receives it
    // on every save, even when another field was edited, which is why the list has to show the
    // mode in force.
    const QString modeText = ionizationMode->currentText();
    const int mode = modeText.contains(QLatin1String("+1")) ? 1 : modeText.contains(QLatin1String("-1")) ? -1 : 0;
    if (mainwindow)
        mainwindow->setIonizationMode(mode);
    settings->setValue(QStringLiteral("ionizationMode"), mode);

    // The filters are static to mzSample rather than held per sample, so these assignments apply
    // program-wide. The quantile is passed on as the percentage shown, 0 to 99, without scaling to
    // a fraction.
    mzSample::filter_centroidScans = centroid_scan_flag->isChecked();
    mzSample::filter_minIntensity = scan_filter_min_intensity->value();
    mzSample::filter_intensityQuantile = scan_filter_min_quantile->value();
}

// Saving comes first so that the store already holds the edited values when the EIC is recomputed,
// and the replot follows so that it draws the new result. Without a main window or EIC widget the
// values are still saved.
void SettingsForm::recomputeEIC()
{
    getFormValues();
    if (mainwindow && mainwindow->eicWidget) {
        mainwindow->eicWidget->recompute();
        mainwindow->eicWidget->replot();
    }
}

// Saves, then refreshes whichever dependent views are in use. The isotope panel is handed the
// selected group again only while the EIC view is visible and a group is selected. The pathway
// view is checked separately, so it recalculates even when no group is selected, provided it is
// visible.
void SettingsForm::recomputeIsotopes()
{
    getFormValues();
    if (!mainwindow)
        return;
    if (mainwindow->eicWidget && mainwindow->eicWidget->isVisible() && mainwindow->isotopeWidget) {
        PeakGroup* group = mainwindow->eicWidget->getSelectedGroup();
        qDebug() << "recomputeIsotopes() " << static_cast<void*>(group);
        if (group)
            mainwindow->isotopeWidget->setPeakGroup(group);
    }
    if (mainwindow->pathwayWidget && mainwindow->pathwayWidget->isVisible())
        mainwindow->pathwayWidget->recalculateConcentrations();
}

// Index 2 is the Peak Detection page, the third one added in buildForm. If this changes the
// current page, currentChanged also saves the form.
void SettingsForm::showPeakDetectionTab()
{
    tabWidget->setCurrentIndex(2);
}

void SettingsForm::setIsotopeDetectionTab()
{
    tabWidget->setCurrentIndex(3);
}

// Saves after the base class has handled the release. Only releases that reach the dialog itself
// arrive here; those a child widget accepts are covered by the connections in connectForm.
void SettingsForm::mouseReleaseEvent(QMouseEvent* event)
{
    QDialog::mouseReleaseEvent(event);
    getFormValues();
}

// The base class acts first, including on Escape, which rejects the dialog. The values are saved
// afterwards in that case too, so Escape does not discard edits.
void SettingsForm::keyPressEvent(QKeyEvent* event)
{
    QDialog::keyPressEvent(event);
    getFormValues();
}

// Saves while the form is closing, before the base class deals with the event.
void SettingsForm::closeEvent(QCloseEvent* event)
{
    getFormValues();
    QDialog::closeEvent(event);
}

// The main window's mode takes precedence over the stored one here. If the form was built with a
// stored 0 and the mode has since become -1, the list moves to entry 3, and the next save sends -1
// instead of resetting the mode to 0.
void SettingsForm::showEvent(QShowEvent* event)
{
    // The mode may have been detected from loaded samples since the form was
    // built; the list shows the mode in force so that a form event keeps it.
    if (mainwindow)
        showIonizationMode(mainwindow->ionizationMode);
    QDialog::showEvent(event);
}
