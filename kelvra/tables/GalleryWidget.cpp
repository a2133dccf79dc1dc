#include "GalleryWidget.h"

#include <QGraphicsScene>

#include "MainWindow.h"

GalleryWidget::GalleryWidget(MainWindow* mw) : QGraphicsView(static_cast<QWidget*>(nullptr)), mainwindow_(mw)
{
    setObjectName(QStringLiteral("Gallery"));
    setScene(new QGraphicsScene(this));
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void GalleryWidget::addEicPlots(std::vector<mzLink>& links)
{
    tileCount_ += int(links.size());
}

void GalleryWidget::addEicPlots(std::vector<Compound*>& compounds)
{
    tileCount_ += int(compounds.size());
}

void GalleryWidget::addEicPlots(std::vector<PeakGroup*>& groups)
{
    tileCount_ += int(groups.size());
}

void GalleryWidget::clear()
{
    scene()->clear();
    tileCount_ = 0;
}
