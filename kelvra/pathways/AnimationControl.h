#pragma once

// The small panel of the pathway map's animation: a slider over the samples
// and a title label.

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QSlider;

class AnimationControl : public QWidget {
    Q_OBJECT

public:
    explicit AnimationControl(QWidget* parent);

    QHBoxLayout* horizontalLayout = nullptr;
    QSlider* slider = nullptr;
    QLabel* titleLabel = nullptr;
};
