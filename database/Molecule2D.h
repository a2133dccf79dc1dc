#pragma once

#include <QPointF>
#include <QString>

#include <string>
#include <vector>

// 2-D drawing of one species: one atom label per point, same order.
class Molecule2D {
public:
    QString speciesId;
    std::vector<QPointF> coord;
    std::vector<std::string> atoms;
};
