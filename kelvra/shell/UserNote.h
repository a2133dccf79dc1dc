#pragma once

// A note of the notes service about a feature: where it is and what it says.

#include <QString>

class UserNote {
public:
    int noteid = 0;
    float mz = 0;
    float mzmin = 0;
    float mzmax = 0;
    float rt = 0;  // minutes
    float intensity = 0;
    QString title;
    QString description;
};
