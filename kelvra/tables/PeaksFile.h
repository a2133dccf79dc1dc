#pragma once

// Peak groups on disk: the .mzPeaks file of a peak-group table, root
// "PeakGroups" (also found inside project files), and the report of the batch
// program, root "Trovix", which reads back into a table the same way.
//
// Needs Qt Core only (no window), so it also builds without the GUI programs.

#include <QString>

#include <memory>
#include <string>
#include <vector>

class Database;
class PeakGroup;
class QIODevice;
class QXmlStreamReader;
class QXmlStreamWriter;
class mzSample;

// The groups of a table. Each group lives at a fixed address for as long as
// it is in the table: views hold pointers to them.
using PeakGroupList = std::vector<std::unique_ptr<PeakGroup>>;

// Deepest element nesting a peaks file may have; deeper files are refused
constexpr int kMaxPeaksFileDepth = 32;

// Writes the PeakGroups element with every group, or nothing without groups
void writePeakTableXML(QXmlStreamWriter& xml, const PeakGroupList& groups);
// Writes one PeakGroup element with its peaks and, recursively, its children;
// nothing for a null group
void writeGroupXML(QXmlStreamWriter& xml, const PeakGroup* group);

// Saves the groups to fileName through a temporary file that replaces the old
// file only once everything was written. An empty list gives an empty file.
// False with the reason in `error` when it could not be saved; the old file is
// then unchanged.
bool savePeakTable(const QString& fileName, const PeakGroupList& groups, QString* error = nullptr);

// What one load did
struct PeaksFileLoad {
    bool opened = false;     // the file could be opened
    bool complete = false;   // read to its end without an error
    int groupsAdded = 0;     // top-level groups appended to the table
    qint64 line = 0;         // where reading stopped early (1-based)
    qint64 column = 0;
    QString message;         // why it stopped early or could not open; empty otherwise
};

// Reads peaks-file text into a table. Loading appends: the groups already in
// the table stay. Peaks name their sample by `sampleName`; compounds are
// looked up in the database by id (or by name and database name).
class PeaksFileReader {
public:
    PeaksFileReader(PeakGroupList& groups, const std::vector<mzSample*>& samples, Database& db);

    // Opens and reads the file
    PeaksFileLoad loadPeakTable(const QString& infile);
    // Reads the device, which is open for reading
    PeaksFileLoad read(QIODevice& device);

    // Builds the group of the PeakGroup start tag at the reader and stores it
    // under parent (or in the table without one); returns the stored group
    PeakGroup* readGroupXML(QXmlStreamReader& xml, PeakGroup* parent);
    // Builds the peak of the Peak start tag at the reader and appends it to group
    void readPeakXML(QXmlStreamReader& xml, PeakGroup* group);

private:
    mzSample* sampleNamed(const QString& name) const;

    PeakGroupList& groups_;
    const std::vector<mzSample*>& samples_;
    Database& db_;
};

// The sample name of a loaded sample for a file or report name: the name
// without the sample file's suffix (ko15.CDF gives ko15)
std::string sampleNameStem(const std::string& name);
