// mzCSV reader: mzSample::parseMzCSV. One data point per line:
// scan,rt(seconds),mz,intensity,mslevel[,precursorMz[,polarity[,filterLine]]]
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "mzSample.h"
#include "Diagnostics.h"

namespace {

constexpr std::size_t kColumns = 8;  // columns beyond the eighth are ignored

// Split a line at commas into at most kColumns fields; returns the number of
// columns the line has (counting those beyond the eighth). Empty fields are
// kept, so the columns after them stay in place.
std::size_t splitColumns(std::string_view line, std::string_view (&fields)[kColumns]) {
    std::size_t n = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        const std::string_view field = line.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                           : comma - start);
        if (n < kColumns) fields[n] = field;
        ++n;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return n;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Number of a field ("C" locale); an empty or non-numeric field reads as 0
template <typename T>
T numberOf(std::string_view field) {
    field = trimmed(field);
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    T value = 0;
    if (std::from_chars(field.data(), field.data() + field.size(), value).ec != std::errc()) return 0;
    return value;
}

}  // namespace

void mzSample::parseMzCSV(const char* filename) {
    diagnostics() << "Loading " << filename << std::endl;
    std::ifstream in(filename, std::ios::binary);
    if (!in) {
        loadError = std::strerror(errno);
        diagnostics() << "Unable to open file " << filename << ": " << loadError << std::endl;
        return;
    }

    std::string line;
    std::string_view fields[kColumns];
    long lineNumber = 0;
    bool haveScan = false;
    int lastScanNumber = 0;
    int scanCount = 0;
    Scan* scan = nullptr;
    const std::size_t firstScan = scans.size();
    while (std::getline(in, line)) {
        ++lineNumber;
        if (lineNumber == 1) continue;  // the header
        std::string_view text(line);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);  // CRLF line ends
        const std::size_t columns = splitColumns(text, fields);
        if (columns < 5) continue;

        const int scanNumber = numberOf<int>(fields[0]);
        if (!haveScan || scanNumber != lastScanNumber) {
            haveScan = true;
            lastScanNumber = scanNumber;
            const float rtSeconds = numberOf<float>(fields[1]);
            int mslevel = numberOf<int>(fields[4]);
            if (mslevel <= 0) mslevel = 1;
            const float precursorMz = columns >= 6 ? numberOf<float>(fields[5]) : 0;
            std::string_view polarityText = columns >= 7 ? trimmed(fields[6]) : std::string_view();
            if (polarityText.empty() && columns >= 8) polarityText = fields[7];
            const int polarity = polarityText.empty() ? 0 : polarityText[0] == '+' ? 1 : polarityText[0] == '-' ? -1 : 0;

            scan = new Scan(this, ++scanCount, mslevel, rtSeconds / 60, precursorMz, polarity);
            if (mslevel > 1) scan->productMz = numberOf<float>(fields[2]);
            // Added before it has points, so the sample's scan filters leave it as it is
            addScan(scan);
            if (columns >= 8) scan->filterLine = std::string(fields[7]);
        }
        scan->mz.push_back(numberOf<float>(fields[2]));
        scan->intensity.push_back(numberOf<float>(fields[3]));
    }

    // Extraction searches each scan's m/z by bisection: points listed out of
    // order are sorted (as pairs)
    for (std::size_t i = firstScan; i < scans.size(); ++i) {
        const std::vector<float>& mz = scans[i]->mz;
        bool ascending = true;
        for (std::size_t k = 1; k < mz.size() && ascending; ++k) ascending = mz[k] >= mz[k - 1];
        if (!ascending && scans[i]->sortByMz())
            diagnostics() << "parseMzCSV: scan " << i << " m/z values not ascending; sorted" << std::endl;
    }
}
