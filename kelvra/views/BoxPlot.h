#pragma once

// The per-set summary of a peak group in the chromatogram view: the samples'
// values pooled by sample set, a dot per member and a translucent bar from
// the set's smallest to its largest value, with the set's mean.

#include <QColor>
#include <QString>
#include <QStringList>

#include "BarPlot.h"

class BoxPlot : public GroupPlot {
    Q_OBJECT

public:
    BoxPlot(QGraphicsItem* parent, QGraphicsScene* scene);

    // The set names of a sample's set text: parts split at tabs, '*', '|',
    // white space, ',' and ';', empty parts dropped
    static QStringList setNames(const QString& setName);
    // Mix of a set's colour with a member's: packed RGB values summed (wrapping) and halved
    static QColor mixColors(const QColor& old, const QColor& member);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void addEntries(const std::vector<mzSample*>& samples, const std::vector<float>& values) override;
    qsizetype rowCount() const override;
};
