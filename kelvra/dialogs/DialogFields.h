#pragma once

// Named form fields for the job dialogs, which build their forms in code:
// the object names are the names other parts and the settings use.

#include <QLabel>
#include <QSpinBox>
#include <QString>

namespace jobsform {

// A spin box with its name, range, value and suffix
inline QSpinBox* spinBox(QWidget* parent, const char* name, int min, int max, int value,
                         const QString& suffix = QString())
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(min, max);
    box->setValue(value);
    box->setSuffix(suffix);
    return box;
}

// A label with its name and text
inline QLabel* label(QWidget* parent, const char* name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

}  // namespace jobsform
