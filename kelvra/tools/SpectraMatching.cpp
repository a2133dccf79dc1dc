/*
 * Turns typed fragment masses into a query and counts, scan by scan, how many of them are present.
 * A click on Find first parses the widgets into the level, the precursor and two parallel lists,
 * then walks the visible samples. The search reads those stored values and not the widgets, so
 * parsing has to come first. A scan with a non-zero score becomes a row that carries a pointer to
 * it, and selecting the row hands the scan and the stored lists to the spectrum view.
 */
#include "SpectraMatching.h"

#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>

#include "WindowHub.h"
#include "NumericTreeWidgetItem.h"
#include "Scan.h"
#include "SpectraWidget.h"
#include "mzSample.h"
#include "mzUtils.h"

namespace {

// A number typed by the user: the "C" form first, then the user's own locale
double typedNumber(const QString& text)
{
    // Unreadable text, the empty text included, comes back as 0. Callers treat that as no value: a
    // precursor of 0 switches its filter off and a fragment of 0 is dropped.
    bool ok = false;
    double value = QLocale::c().toDouble(text, &ok);
    if (!ok)
        value = text.toDouble(&ok);
    return ok ? value : 0;
}

// Narrows to float before the value enters the lists of doubles, so a typed 100.1 is kept as about
// 100.0999985.
float typedFloat(const QString& text)
{
    return float(typedNumber(text.simplified()));
}

}  // namespace

SpectraMatching::SpectraMatching(WindowHub* mw) : QDialog(mw), mainwindow(mw)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("SpectraMatchingForm"));
    resize(615, 359);

    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    fragmentsText = new QPlainTextEdit(this);
    fragmentsText->setObjectName(QStringLiteral("fragmentsText"));
    fragmentsText->setBackgroundVisible(false);
    label = new QLabel(tr("Precurrsor m/z "), this);
    label->setObjectName(QStringLiteral("label"));
    findButton = new QPushButton(tr("Find"), this);
    findButton->setObjectName(QStringLiteral("findButton"));
    label_2 = new QLabel(tr("List of mz values(or list of mz intensity pairs) seperated by commas "), this);
    label_2->setObjectName(QStringLiteral("label_2"));
    precursorMz = new QLineEdit(this);
    precursorMz->setObjectName(QStringLiteral("precursorMz"));
    label_3 = new QLabel(tr("Scan Type:"), this);
    label_3->setObjectName(QStringLiteral("label_3"));
    scanTypeComboBox = new QComboBox(this);
    scanTypeComboBox->setObjectName(QStringLiteral("scanTypeComboBox"));
    scanTypeComboBox->addItems({QStringLiteral("any"), QStringLiteral("ms1"), QStringLiteral("ms2"),
                                QStringLiteral("ms3"), QStringLiteral("ms4"), QStringLiteral("ms5"),
                                QStringLiteral("ms6"), QStringLiteral("ms7"), QStringLiteral("ms8")});
    resultTable = new QTreeWidget(this);
    resultTable->setObjectName(QStringLiteral("resultTable"));
    resultTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultTable->setAlternatingRowColors(false);
    resultTable->setHeaderLabels({tr("Scan#"), tr("Score")});

    gridLayout->addWidget(fragmentsText, 6, 0, 1, 1);
    gridLayout->addWidget(label, 2, 0, 1, 1);
    gridLayout->addWidget(findButton, 7, 3, 1, 1);
    gridLayout->addWidget(label_2, 4, 0, 1, 1);
    gridLayout->addWidget(precursorMz, 3, 0, 1, 1);
    gridLayout->addWidget(label_3, 2, 2, 1, 1);
    gridLayout->addWidget(scanTypeComboBox, 3, 2, 1, 1);
    gridLayout->addWidget(resultTable, 6, 1, 1, 3);
    setWindowTitle(tr("Spectra Matching"));

    connect(resultTable, &QTreeWidget::itemSelectionChanged, this, &SpectraMatching::showScan);
    connect(findButton, &QPushButton::clicked, this, &SpectraMatching::findMatches);
}

// The form is read first because doSearch and scoreScan work from the members alone. Calling
// doSearch by itself repeats the search with the values read last.
void SpectraMatching::findMatches()
{
    getFormValues();
    doSearch();
}

void SpectraMatching::getFormValues()
{
    qDebug() << "SpectraMatching::getFormValues() ";
    precursorMzValue = typedNumber(precursorMz->text().trimmed());
    msLevel = 0;
    const QString scanType = scanTypeComboBox->currentText();
    // The level is the third character, so "ms3" gives 3; only one digit is read. "any" leaves 0,
    // which scoreScan takes as no filter.
    if (scanType != QLatin1String("any") && scanType.size() >= 3)
        msLevel = QString(scanType.at(2)).toInt();

    // Both lists are cleared together and appended to together below, so one index means the same
    // fragment in each.
    mzList.clear();
    intensityList.clear();
    const QString text = fragmentsText->toPlainText();
    // Inside the brackets the bar is an ordinary character, so it separates values just as the
    // semicolon, the comma and the line breaks do.
    static const QRegularExpression separators(QStringLiteral("[;|,|\n|\r]"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Without a separator, blanks part one m/z from the next: "100 200" is two fragments. A single
    // separator anywhere changes the reading: "100 200, 150 50" is m/z 100 with intensity 200 and
    // m/z 150 with intensity 50.
    if (!text.contains(separators)) {
        for (const QString& field : text.split(blanks)) {
            const float mz = typedFloat(field);
            if (mz > 0) {
                mzList << mz;
                intensityList << 0;  // one intensity per fragment, as the spectrum view draws pairs
            }
        }
    } else {
        for (const QString& rawPart : text.split(separators)) {
            // Folding runs of blanks lets the field count tell a pair from a lone m/z. A part with
            // three or more fields is skipped; the empty part after a trailing comma is one field
            // that reads as 0 and is dropped.
            const QString part = rawPart.simplified();
            qDebug() << "Pair:" << part;
            const QStringList fields = part.split(blanks);
            if (fields.size() == 2) {
                const float mz = typedFloat(fields.at(0));
                const float intensity = typedFloat(fields.at(1));
                // A pair needs both numbers above 0: "100 0" is dropped whole, not kept as an m/z
                // without intensity.
                if (mz > 0 && intensity > 0) {
                    mzList << mz;
                    intensityList << intensity;
                }
            } else if (fields.size() == 1) {
                const float mz = typedFloat(fields.at(0));
                if (mz > 0) {
                    mzList << mz;
                    intensityList << 0;
                }
            }
        }
    }
    qDebug() << msLevel << precursorMzValue << mzList << intensityList;
}

// The score is the number of listed fragments found in the scan, from 0 to the length of the list;
// a value typed twice counts twice. A scan that a filter rejects also gets 0, so doSearch needs
// one test to leave out both kinds.
double SpectraMatching::scoreScan(Scan* scan)
{
    if (!scan)
        return 0;
    if (msLevel > 0 && scan->mslevel != msLevel)
        return 0;
    // At m/z 500, 100 ppm is 0.05, so scans with a precursor from about 499.95 to 500.05 pass.
    if (precursorMzValue > 0 && mzUtils::ppmDist(precursorMzValue, double(scan->precursorMz)) > 100)
        return 0;
    if (mzList.isEmpty())
        return 0;
    int found = 0;
    for (double mz : std::as_const(mzList))
        if (scan->hasMz(float(mz), 100))
            ++found;
    return found;
}

void SpectraMatching::doSearch()
{
    resultTable->clear();
    if (!mainwindow)
        return;
    for (mzSample* sample : mainwindow->getVisibleSamples()) {
        if (!sample)
            continue;
        for (Scan* scan : sample->scans) {
            const double score = scoreScan(scan);
            if (score == 0)
                continue;
            auto* item = new NumericTreeWidgetItem(resultTable, 0);
            item->setText(0, QString::number(scan->scannum));
            item->setText(1, QString::number(score, 'f', 2));
            // The row holds a plain pointer and owns nothing: the scan must outlive the row, since
            // showScan reads it back on selection.
            item->setData(0, Qt::UserRole, QVariant::fromValue(scan));
        }
    }
    resultTable->sortByColumn(1, Qt::DescendingOrder);
}

void SpectraMatching::showScan()
{
    qDebug() << "showScan()";
    if (!mainwindow || !mainwindow->spectraWidget)
        return;
    for (QTreeWidgetItem* item : resultTable->selectedItems()) {
        Scan* scan = item->data(0, Qt::UserRole).value<Scan*>();
        if (!scan)
            continue;
        mainwindow->spectraWidget->setScan(scan);
        // These are the lists of the last getFormValues, so reading the form again without a new
        // search changes what is drawn over the rows already listed.
        mainwindow->spectraWidget->overlaySpectra(mzList, intensityList);
    }
}
