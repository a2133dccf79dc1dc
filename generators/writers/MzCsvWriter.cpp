/*
 * Builds the whole text in memory and hands it to the shared file helper. Scans are walked in
 * order, and each point becomes one line made of its own numbers plus a tail built once per scan.
 * A scan without points leaves no line.
 */
#include "MzCsvWriter.h"

#include <algorithm>
#include <charconv>

#include "WriterFiles.h"

namespace {

// Shortest text that reads back as the same double, whatever the locale.
void appendNumber(std::string& out, double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof(buf), v);
    out.append(buf, r.ptr);
}

}  // namespace

std::string MzCsvWriter::toString(const SyntheticRun& run) const {
    const char* eol = options_.crlf ? "\r\n" : "\n";
    std::string out = "scan,rt,mz,intensity,mslevel";
    if (options_.optionalColumns) out += ",precursorMz,polarity,filterLine";
    out += eol;
    out.reserve(out.size() + run.pointCount() * 48);
    for (std::size_t i = 0; i < run.scans.size(); ++i) {
        const SyntheticScan& s = run.scans[i];
        // Unequal arrays are cut to the shorter one, so both indexes below stay in range.
        const std::size_t n = std::min(s.mz.size(), s.intensity.size());
        std::string tail;  // the columns after the intensity, the same on every line of the scan
        tail += ',';
        tail += std::to_string(s.mslevel);
        if (options_.optionalColumns) {
            tail += ',';
            appendNumber(tail, s.precursorMz);
            tail += ',';
            // Polarity 0 leaves the field empty but keeps its comma.
            tail += s.polarity > 0 ? "+" : s.polarity < 0 ? "-" : "";
            tail += ',';
            tail += s.filterLine;
        }
        for (std::size_t k = 0; k < n; ++k) {
            out += std::to_string(i + 1);
            out += ',';
            // rt is in minutes, so 1.5 is written as 90.
            appendNumber(out, s.rt * 60.0);
            out += ',';
            appendNumber(out, s.mz[k]);
            out += ',';
            appendNumber(out, s.intensity[k]);
            out += tail;
            out += eol;
        }
    }
    return out;
}

bool MzCsvWriter::write(const SyntheticRun& run, const std::string& path) const {
    return writeTextFileSafely(toString(run), path, "MzCsvWriter");
}
