#pragma once

// The .kelvra project file: the loaded samples with their display settings,
// the project description and the bookmarked groups. Plain functions, no
// window: the sample dock gathers what they need and applies what they read.

#include <QString>

#include <functional>
#include <vector>

class QIODevice;
class QXmlStreamWriter;
class mzSample;

// One sample entry of a project file; empty texts mean the attribute was absent
struct ProjectSample {
    QString name;
    QString fileName;
    QString setName;
    QString sampleOrder;
    QString isSelected;
    bool hasColor = false;
    float color[4] = {0, 0, 0, 0};  // red, green, blue, alpha
};

// What reading a project file gave
struct ProjectContents {
    bool opened = false;    // the file could be opened
    bool complete = false;  // read to its end without an XML error
    std::vector<ProjectSample> samples;
    QString description;
    QString message;        // why it could not be opened or stopped early
};

// Writes the bookmarked groups (a PeakGroups element, nothing without groups)
using ProjectGroupWriter = std::function<void(QXmlStreamWriter&)>;

// Writes the project through a temporary file that replaces fileName only
// once everything was written; false with the reason in `error` otherwise
// (the old file is then unchanged)
bool writeProjectFile(const QString& fileName, const std::vector<mzSample*>& samples, const QString& description,
                      const ProjectGroupWriter& writeGroups, QString* error = nullptr);
// Writes the project element to an open device
void writeProjectXML(QXmlStreamWriter& xml, const std::vector<mzSample*>& samples, const QString& description,
                     const ProjectGroupWriter& writeGroups);

// Reads the sample entries and the description; stops at the first XML
// error, keeping what was read
ProjectContents readProjectFile(const QString& fileName);
ProjectContents readProjectXML(QIODevice& device);

// Where a project's sample file is: the recorded name when it exists, else
// the file's own name in each search folder in turn; the last candidate when
// none exists (empty without a name)
QString findProjectSampleFile(const QString& recorded, const QStringList& searchFolders);
