/*
 * Builds the panel by placing a slider and then a label in one row. Both are children of the
 * panel, so Qt deletes them with it; users reach them through the public pointers, and no range or
 * signal is set here.
 */
#include "AnimationControl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

AnimationControl::AnimationControl(QWidget* parent) : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("AnimationControl"));
    resize(368, 38);
    setWindowTitle(QStringLiteral("AnimationControl"));
    horizontalLayout = new QHBoxLayout(this);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    slider = new QSlider(Qt::Horizontal, this);
    slider->setObjectName(QStringLiteral("slider"));
    slider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The slider stops growing at 250 pixels, so extra width goes to the label.
    slider->setMaximumSize(250, 16777215);
    slider->setTickInterval(1);
    slider->setToolTip(tr("Animation Control"));
    horizontalLayout->addWidget(slider);
    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    titleLabel->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    titleLabel->setOpenExternalLinks(false);
    horizontalLayout->addWidget(titleLabel);
}
