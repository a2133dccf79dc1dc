#include "AdductWidget.h"

#include "GraphWidget.h"
#include "MainWindow.h"
#include "Peak.h"
#include "Scan.h"
#include "ScanSearch.h"
#include "mzLink.h"
#include "mzSample.h"

AdductWidget::AdductWidget(MainWindow* mw) : QDockWidget(static_cast<QWidget*>(nullptr)), mainwindow_(mw)
{
    setParent(mw);
    setObjectName(QStringLiteral("AdductWidget"));
    setWindowTitle(tr("Adducts"));
    graphWidget = new GraphWidget();
    graphWidget->layoutAlgorithm = GraphWidget::RadialLayout;
    graphWidget->nodeSizeFactor = 0.2f;
    graphWidget->labelSizeFactor = 1.6f;
    setWidget(graphWidget);
}

mzLink* AdductWidget::checkConnection(float centerMz, float mz, std::string note)
{
    if (!scan_ || !scan_->sample || !scan_->hasMz(mz, 5))
        return nullptr;
    auto* link = new mzLink(centerMz, mz, std::move(note));
    link->correlation = scan_->sample->correlation(centerMz, mz, 5, scan_->rt - 1, scan_->rt + 1);
    return link;
}

void AdductWidget::setPeak(Peak* peak)
{
    Scan* scan = orbel::apexScan(peak);
    if (!scan)
        return;
    scan_ = scan;
    graphWidget->clear();
}
