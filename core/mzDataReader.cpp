// mzData reader: mzSample::parseMzData.
#include <pugixml.hpp>
#include <strings.h>

#include <charconv>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "base64.h"
#include "Diagnostics.h"
#include "mzSample.h"

namespace {

// Leading number of an attribute text ("C" locale); 0 when there is none
double numberOf(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') ++s;
    // from_chars does not accept a leading plus sign, so "+1.5" would otherwise read as 0.
    if (*s == '+') ++s;
    // from_chars leaves value alone when it finds no number or one out of range, so this 0 is the
    // result in those cases.
    double value = 0;
    std::from_chars(s, s + std::strlen(s), value);
    return value;
}

// Reading stops at the first character that is not a digit, so "32.0" gives 32.
int intOf(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') ++s;
    if (*s == '+') ++s;
    int value = 0;
    std::from_chars(s, s + std::strlen(s), value);
    return value;
}

// Copying through b avoids unaligned reads from p. Only big-endian input is reversed, which takes
// the host to be little-endian: bytes 3F 80 00 00 become 00 00 80 3F, the float 1.
template <int Width>
inline double readIEEE(const unsigned char* p, bool bigEndian) {
    unsigned char b[Width];
    if (bigEndian) {
        for (int i = 0; i < Width; ++i) b[i] = p[Width - 1 - i];
    } else {
        std::memcpy(b, p, Width);
    }
    if constexpr (Width == 4) {
        float f;
        std::memcpy(&f, b, 4);
        return f;
    } else {
        double d;
        std::memcpy(&d, b, 8);
        return d;
    }
}

// Decode one binary array element ("data" with "precision" and "endian") into
// out. An absent element or precision, or a width other than 32/64 bits,
// gives an empty array.
void decodeArray(const pugi::xml_node& data, std::vector<unsigned char>& raw, std::vector<float>& out) {
    out.clear();
    if (!data) return;
    const int precision = intOf(data.attribute("precision").value());
    const int width = precision / 8;
    if (width != 4 && width != 8) return;
    // mzData states the byte order of each array; little-endian is the common case.
    const bool bigEndian = strcasecmp(data.attribute("endian").value(), "big") == 0;
    const char* text = data.child_value();
    // raw is scratch space that the caller reuses for each array; decodeBytes appends, so values
    // of the previous array would come first without this.
    raw.clear();
    base64::decodeBytes(text, std::strlen(text), raw);
    // Bytes that do not fill a whole value are dropped: 10 bytes of width 4 give 2 values.
    const std::size_t n = raw.size() / static_cast<std::size_t>(width);
    out.resize(n);
    const unsigned char* p = raw.data();
    if (width == 4) {
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(readIEEE<4>(p + 4 * i, bigEndian));
    } else {
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(readIEEE<8>(p + 8 * i, bigEndian));
    }
}

}  // namespace

// Returns nothing; a file that cannot be loaded is reported through loadError and adds no scans.
void mzSample::parseMzData(const char* filename) {
    pugi::xml_document doc;
    // Option 0 is pugixml's minimal parsing: declarations and comments make no nodes, so the first
    // child taken below is the root element.
    const pugi::xml_parse_result result = doc.load_file(filename, 0);
    if (!result) {
        loadError = result.description();
        // The offset is a position in the parsed text and means nothing when the file could not be
        // read.
        if (result.status != pugi::status_file_not_found && result.status != pugi::status_io_error)
            loadError += " at offset " + std::to_string(result.offset);
        diagnostics() << "Failed to load " << filename << ": " << loadError << std::endl;
        return;
    }

    // A missing element gives a null node, so the loop then makes no passes and no error is set.
    pugi::xml_node spectrumList = doc.first_child().child("spectrumList");
    std::vector<unsigned char> raw;
    int count = 0;
    for (pugi::xml_node spectrum = spectrumList.child("spectrum"); spectrum;
         spectrum = spectrum.next_sibling("spectrum")) {
        // Also serves as the scan number, so scans are numbered from 1 in file order.
        ++count;
        // When this path is absent, the attributes read as empty text, the level becomes 1 and the
        // time stays 0.
        pugi::xml_node instrument = spectrum.first_element_by_path("spectrumDesc/spectrumSettings/spectrumInstrument", '/');
        int mslevel = intOf(instrument.attribute("msLevel").value());

        float rt = 0;
        int polarity = 0;
        for (pugi::xml_node param = instrument.child("cvParam"); param; param = param.next_sibling("cvParam")) {
            const char* name = param.attribute("name").value();
            const char* value = param.attribute("value").value();
            // Only the first 10 characters count, in either case, so a longer name with the same
            // start also matches.
            if (strncasecmp(name, "TimeInMinutes", 10) == 0) {
                // Minutes are kept as they are, while the branch below turns 90 seconds into 1.5.
                // If several parameters match, the last one wins.
                rt = static_cast<float>(numberOf(value));
            } else if (strncasecmp(name, "time in seconds", 10) == 0 || strcasecmp(name, "TimeInSeconds") == 0) {
                // "TimeInSeconds" is the PSI name that converters write
                rt = static_cast<float>(numberOf(value) / 60);
            } else if (strncasecmp(name, "polarity", 5) == 0) {
                polarity = (value[0] == 'p' || value[0] == 'P') ? 1 : -1;
            }
        }
        if (mslevel <= 0) mslevel = 1;

        // Added before it has points, so the sample's scan filters leave it as it is
        Scan* scan = new Scan(this, count, mslevel, rt, 0, polarity);
        addScan(scan);

        // Both calls write straight into the scan the sample already holds, so the pointer must
        // stay valid after addScan.
        decodeArray(spectrum.child("intenArrayBinary").child("data"), raw, scan->intensity);
        decodeArray(spectrum.child("mzArrayBinary").child("data"), raw, scan->mz);

        // Points are pairs by index, so the longer array is cut: 100 m/z and 98 intensity values
        // keep the first 98. If one array is absent, the scan ends up empty.
        if (scan->mz.size() != scan->intensity.size()) {
            const std::size_t n = std::min(scan->mz.size(), scan->intensity.size());
            diagnostics() << "parseMzData: spectrum " << count << " has " << scan->mz.size() << " m/z and "
                          << scan->intensity.size() << " intensity values; keeping " << n << std::endl;
            scan->mz.resize(n);
            scan->intensity.resize(n);
        }
        // Checked after the cut, because sorting needs both arrays to have the same length.
        bool ascending = true;
        for (std::size_t k = 1; k < scan->mz.size() && ascending; ++k) ascending = scan->mz[k] >= scan->mz[k - 1];
        // Extraction searches each scan's m/z by bisection
        if (!ascending && scan->sortByMz())
            diagnostics() << "parseMzData: spectrum " << count << " m/z values not ascending; sorted" << std::endl;
    }
}
