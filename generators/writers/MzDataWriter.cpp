/*
 * Turns a run into mzData XML in one pass, appending to a single string that is then passed to the
 * shared file helper. Each scan gives one spectrum: its settings and retention time, an optional
 * precursor, then the m/z and intensity arrays as two separate base64 blocks. The options change
 * only how values are encoded and which parts are left out; the run itself is not modified.
 */
#include "MzDataWriter.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include "WriterFiles.h"
#include "base64.h"

namespace {

// Locale-independent shortest form. The buffer has ample room, since a double needs at most 24
// characters this way.
void appendNumber(std::string& out, double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof(buf), v);
    out.append(buf, r.ptr);
}

// Appends the bytes of one value in host order, reversed when bigEndian is set. On a little-endian
// host 1.0f is stored as 00 00 80 3F and comes out as 3F 80 00 00.
template <typename T>
void appendValue(std::vector<unsigned char>& bytes, T value, bool bigEndian) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));
    if (bigEndian) std::reverse(b, b + sizeof(T));
    bytes.insert(bytes.end(), b, b + sizeof(T));
}

// base64 of n values in the chosen width and byte order
std::string encodeArray(const std::vector<double>& values, std::size_t n, int precision, bool bigEndian) {
    // The caller must keep n within values.size(). Only a precision of 64 gives doubles; any other
    // number narrows the values to 4-byte floats.
    std::vector<unsigned char> bytes;
    bytes.reserve(n * (precision == 64 ? 8 : 4));
    for (std::size_t i = 0; i < n; ++i) {
        if (precision == 64)
            appendValue<double>(bytes, values[i], bigEndian);
        else
            appendValue<float>(bytes, static_cast<float>(values[i]), bigEndian);
    }
    return base64::encode(bytes.data(), bytes.size());
}

// Leaves quotes as they are, so it suits element text such as the sample name but not attribute
// values.
void appendEscaped(std::string& out, const std::string& text) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
}

}  // namespace

std::string MzDataWriter::toString(const SyntheticRun& run) const {
    const MzDataWriterOptions& o = options_;
    std::string out;
    // A point takes 8 or 16 raw bytes, about 11 or 22 characters in base64, so 24 covers both
    // widths. The string still grows if the spectrum headers need more.
    out.reserve(run.pointCount() * 24 + 4096);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<mzData version=\"1.05\">\n";
    out += "  <description><admin><sampleName>";
    appendEscaped(out, run.name);
    out += "</sampleName></admin></description>\n";
    out += "  <spectrumList count=\"" + std::to_string(run.scans.size()) + "\">\n";
    const char* endian = o.bigEndian ? "big" : "little";
    for (std::size_t i = 0; i < run.scans.size(); ++i) {
        const SyntheticScan& s = run.scans[i];
        out += "    <spectrum id=\"" + std::to_string(i + 1) + "\">\n      <spectrumDesc><spectrumSettings>";
        out += "<spectrumInstrument msLevel=\"" + std::to_string(s.mslevel) + "\">";
        // Polarity 0 counts as unknown and writes no cvParam.
        if (o.writePolarity && s.polarity != 0) {
            out += "<cvParam cvLabel=\"psi\" accession=\"PSI:1000037\" name=\"Polarity\" value=\"";
            out += s.polarity > 0 ? "positive" : "negative";
            out += "\"/>";
        }
        // Each case leaves its value attribute open, and the line after the switch closes it
        // together with the enclosing elements. A new unit must end the same way.
        switch (o.rtUnit) {
            case MzDataWriterOptions::TimeInMinutes:
                out += "<cvParam cvLabel=\"psi\" accession=\"PSI:1000038\" name=\"TimeInMinutes\" value=\"";
                appendNumber(out, s.rt);
                break;
            case MzDataWriterOptions::TimeInSeconds:
                out += "<cvParam cvLabel=\"psi\" accession=\"PSI:1000039\" name=\"TimeInSeconds\" value=\"";
                appendNumber(out, s.rt * 60.0);
                break;
            case MzDataWriterOptions::TimeInSecondsSpaced:
                out += "<cvParam cvLabel=\"psi\" accession=\"PSI:1000039\" name=\"Time In Seconds\" value=\"";
                appendNumber(out, s.rt * 60.0);
                break;
        }
        out += "\"/></spectrumInstrument></spectrumSettings>";
        // A precursor m/z of 0 means none. The precursor's level is taken as one below the scan's,
        // so an MS2 scan names level 1.
        if (s.precursorMz > 0) {
            out += "<precursorList count=\"1\"><precursor msLevel=\"" + std::to_string(s.mslevel - 1) +
                   "\"><ionSelection><cvParam cvLabel=\"psi\" accession=\"PSI:1000040\" name=\"MassToChargeRatio\" "
                   "value=\"";
            appendNumber(out, s.precursorMz);
            out += "\"/></ionSelection></precursor></precursorList>";
        }
        out += "</spectrumDesc>\n";
        const std::size_t n = std::min(s.mz.size(), s.intensity.size());
        // Negative settings drop nothing, and the inner min keeps the unsigned subtraction from
        // wrapping. With n = 5, dropping 2 leaves 3 and dropping 9 leaves 0.
        const std::size_t ni = n - std::min<std::size_t>(n, static_cast<std::size_t>(std::max(0, o.droppedIntensities)));
        // Leaving the attribute out does not change the encoding of the bytes.
        const std::string precision =
            o.writePrecision ? " precision=\"" + std::to_string(o.precision) + "\"" : std::string();
        // length counts values, not base64 characters.
        out += "      <mzArrayBinary><data" + precision + " endian=\"" + endian + "\" length=\"" +
               std::to_string(n) + "\">";
        out += encodeArray(s.mz, n, o.precision, o.bigEndian);
        out += "</data></mzArrayBinary>\n";
        // Uses ni, so with dropped intensities this array is declared and encoded shorter than the
        // m/z array.
        out += "      <intenArrayBinary><data" + precision + " endian=\"" + endian + "\" length=\"" +
               std::to_string(ni) + "\">";
        out += encodeArray(s.intensity, ni, o.precision, o.bigEndian);
        out += "</data></intenArrayBinary>\n    </spectrum>\n";
    }
    out += "  </spectrumList>\n</mzData>\n";
    return out;
}

bool MzDataWriter::write(const SyntheticRun& run, const std::string& path) const {
    return writeTextFileSafely(toString(run), path, "MzDataWriter");
}
