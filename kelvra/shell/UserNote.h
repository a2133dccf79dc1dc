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
    QString compound_name;
    QString compound_id;
    QString srm_id;
    QString title;
    QString description;
    QString author;   // as the notes service writes it
    QString pubDate;  // as the notes service writes it
    QString guid;
    QString link;
};
