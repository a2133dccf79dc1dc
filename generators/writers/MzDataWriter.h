#pragma once

#include <string>

#include "SyntheticRun.h"

// How MzDataWriter encodes the arrays and the retention time.
struct MzDataWriterOptions {
    enum RtUnit { TimeInMinutes, TimeInSeconds, TimeInSecondsSpaced };
    int precision = 32;            // 32 or 64 bits per value
    bool bigEndian = false;        // endian="big" (mzData's usual order is little)
    RtUnit rtUnit = TimeInMinutes; // cvParam "TimeInMinutes", "TimeInSeconds" or "Time In Seconds"
    bool writePolarity = true;     // cvParam "Polarity"
    bool writePrecision = true;    // false: leave out the precision attribute
    int droppedIntensities = 0;    // leave out this many intensities at the end of every spectrum
};

// Writes an in-memory run as an mzData 1.05 file.
class MzDataWriter {
public:
    MzDataWriter() = default;
    explicit MzDataWriter(const MzDataWriterOptions& options) : options_(options) {}

    // Write the run to path (through a temporary file renamed over it); false with a message on failure
    bool write(const SyntheticRun& run, const std::string& path) const;
    // The mzData text of the run
    std::string toString(const SyntheticRun& run) const;

private:
    MzDataWriterOptions options_;
};
