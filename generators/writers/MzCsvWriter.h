#pragma once

#include <string>

#include "SyntheticRun.h"

// How MzCsvWriter lays out the lines.
struct MzCsvWriterOptions {
    bool crlf = false;          // CRLF line ends
    bool optionalColumns = true; // precursor m/z, polarity and filter line columns
};

// Writes an in-memory run as an mzCSV file: a header line, then one line per
// data point "scan,rt(seconds),mz,intensity,mslevel[,precursorMz,polarity,filterLine]".
class MzCsvWriter {
public:
    MzCsvWriter() = default;
    explicit MzCsvWriter(const MzCsvWriterOptions& options) : options_(options) {}

    // Write the run to path (through a temporary file renamed over it); false with a message on failure
    bool write(const SyntheticRun& run, const std::string& path) const;
    // The mzCSV text of the run
    std::string toString(const SyntheticRun& run) const;

private:
    MzCsvWriterOptions options_;
};
