#pragma once

// Peak groups as two comma-separated spreadsheets: the group report (one row
// per group and per child group, one column per sample) and the peak report
// (one row per peak). Plain C++; each report is collected and written on
// closeFiles through a temporary file that replaces the old report only when
// everything was written.
//
// Use: construct, set userQuantType, open one or both reports, addGroup for
// each group, closeFiles. Rows for a report that is not open are skipped.
// Text cells that hold a comma, a double quote or a line break are quoted
// (RFC 4180).

#include <sstream>
#include <string>
#include <vector>

class PeakGroup;
class mzSample;

class CsvReportWriter {
public:
    // Keeps its own copy of the samples, sorted by sampleOrder (not owned)
    explicit CsvReportWriter(std::vector<mzSample*> samples);
    // Writes the reports still open; a failure is then only kept in error()
    ~CsvReportWriter();
    CsvReportWriter(const CsvReportWriter&) = delete;
    CsvReportWriter& operator=(const CsvReportWriter&) = delete;

    // Starts the group report for fileName, with its header; nothing without
    // samples (false then). A report already open is written first.
    bool openGroupReport(const std::string& fileName);
    // The same for the peak report
    bool openPeakReport(const std::string& fileName);

    // Numbers the group, writes its group rows (its children follow) and its peak rows
    void addGroup(PeakGroup* group);
    // The group row, then the rows of its child groups, depth first; each takes
    // the next number. Children take the group's metaGroupId.
    void writeGroupInfo(PeakGroup* group);
    // One peak row per peak of the group (not of its children)
    void writePeakInfo(PeakGroup* group, int groupNumber);

    // Writes each open report to its file. False when one could not be
    // written; error() says which and why, and the old file is unchanged.
    bool closeFiles();
    const std::string& error() const { return error_; }

    // PeakGroup::QType of the per-sample cells of the group report
    int userQuantType = 0;

private:
    struct Report {
        std::string fileName;
        std::ostringstream text;
        bool open = false;
    };
    bool openReport(Report& report, const std::string& fileName, const std::string& header);
    bool closeReport(Report& report);

    int groupCount = 0;
    std::vector<mzSample*> samples;
    Report groupReport;
    Report peakReport;
    std::string error_;
};

// A text as one CSV cell: quoted, with doubled quotes, when it holds a comma,
// a double quote or a line break; unchanged otherwise
std::string csvField(const std::string& text);
