#pragma once

#include <string>

#include "SyntheticRun.h"

// How MzXmlWriter encodes the peak arrays and lays out the scans.
struct MzXmlWriterOptions {
    int precision = 32;          // 32 or 64 bits per value
    bool networkOrder = true;    // big-endian (mzXML's network order) or little-endian
    bool zlib = false;           // compressionType="zlib"
    bool nestScans = true;       // write a scan inside the scan named by its parent index
    int lineWidth = 0;           // > 0: break the base64 text into lines of this many characters
    bool writePrecision = true;  // false: leave out the precision attribute
    bool writeByteOrder = true;  // false: leave out the byteOrder attribute
    bool durationRt = true;      // retentionTime as "PT<seconds>S"; false: plain seconds
};

// Writes an in-memory run as an mzXML file.
class MzXmlWriter {
public:
    MzXmlWriter() = default;
    explicit MzXmlWriter(const MzXmlWriterOptions& options) : options_(options) {}

    // Write the run to path (through a temporary file renamed over it); false with a message on failure
    bool write(const SyntheticRun& run, const std::string& path) const;
    // The mzXML text of the run
    std::string toString(const SyntheticRun& run) const;
    // base64 text of one scan's peak pairs with these options
    std::string encodePeaks(const SyntheticScan& scan) const;

private:
    MzXmlWriterOptions options_;
};
