/*
 * Builds a small training window with two buttons and a two-by-two table of test counts above an
 * accuracy field. The constructor fills the fields with placeholder names; later either a test's
 * numbers or the reason why there was no test replaces them, and both paths show the window.
 */
#include "TrainDialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "TableTraining.h"

namespace {

// Makes one framed, coloured cell of the count table. The status tip keeps the initial text, such
// as "FN", so the cell can still be identified once a number has replaced that text.
QLabel* countLabel(const QString& name, const QString& text, const QString& tip, const char* colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setToolTip(tip);
    label->setStatusTip(text);
    label->setMaximumWidth(100);
    label->setFrameShape(QFrame::Box);
    QFont font = label->font();
    font.setPointSize(16);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("background-color: %1").arg(QLatin1String(colour)));
    return label;
}

}  // namespace

TrainDialog::TrainDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TrainingDialog"));
    setWindowTitle(tr("Model Accuracy Dialog"));
    resize(308, 242);
    // Being non-modal, the dialog leaves the table usable while it is open.
    setModal(false);

    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    trainButton = new QPushButton(tr("Train"), this);
    trainButton->setObjectName(QStringLiteral("trainButton"));
    saveButton = new QPushButton(tr("Save Model"), this);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    grid->addWidget(trainButton, 0, 1);
    grid->addWidget(saveButton, 0, 2);

    auto* box = new QGroupBox(tr("Training Accuracy"), this);
    box->setObjectName(QStringLiteral("groupBox_2"));
    auto* counts = new QGridLayout(box);
    counts->setObjectName(QStringLiteral("gridLayout_3"));
    counts->addWidget(new QLabel(tr("Quality < 0.5"), box), 1, 1);
    counts->addWidget(new QLabel(tr("Quality > 0.5"), box), 1, 2);
    counts->addWidget(new QLabel(tr("Good Peaks"), box), 2, 0);
    counts->addWidget(new QLabel(tr("Bad Peak"), box), 3, 0);
    counts->addWidget(new QLabel(tr("% Accuracy"), box), 7, 0);
    // Rows are the label and columns the side of 0.5 the quality falls on, so a good peak below
    // 0.5 lands in FN at row 2, column 1. The two kinds of disagreement share one colour and the
    // two kinds of agreement the other.
    FN = countLabel(QStringLiteral("FN"), QStringLiteral("FN"), tr("False Negatives"), "rgb(255, 170, 127)", box);
    TP = countLabel(QStringLiteral("TP"), QStringLiteral("TP"), tr("True Positives"), "rgb(170, 170, 255)", box);
    TN = countLabel(QStringLiteral("TN"), QStringLiteral("TN"), tr("True Negatives"), "rgb(170, 170, 255)", box);
    FP = countLabel(QStringLiteral("FP"), QStringLiteral("FP"), tr("False Positives"), "rgb(255, 170, 127)", box);
    counts->addWidget(FN, 2, 1);
    counts->addWidget(TP, 2, 2);
    counts->addWidget(TN, 3, 1);
    counts->addWidget(FP, 3, 2);
    accuracy = new QLabel(QStringLiteral("ACCURACY"), box);
    accuracy->setObjectName(QStringLiteral("accuracy"));
    accuracy->setFrameShape(QFrame::Box);
    QFont font = accuracy->font();
    font.setPointSize(16);
    accuracy->setFont(font);
    counts->addWidget(accuracy, 7, 1, 1, 2);
    grid->addWidget(box, 2, 1, 1, 2);
}

void TrainDialog::showCounts(const AccuracyCounts& counts)
{
    FN->setText(QString::number(counts.fn));
    FP->setText(QString::number(counts.fp));
    TN->setText(QString::number(counts.tn));
    TP->setText(QString::number(counts.tp));
    // The accuracy arrives as a fraction: 0.875 is shown as "87.50".
    accuracy->setText(QString::number(counts.accuracy * 100, 'f', 2));
    // Clears the reason that an earlier showTooFewLabels may have left as the tool tip.
    setToolTip(QString());
    show();
}

void TrainDialog::showTooFewLabels(const QString& why)
{
    accuracy->setText(tr("too few labels"));
    for (QLabel* count : {FN, FP, TN, TP})
        count->setText(QStringLiteral("-"));
    setToolTip(why);
    show();
}
