/*
 * Writes a run as mzXML, with scans either flat or nested inside their parent scan. Parent indexes
 * are first sorted into root and child lists, then an explicit stack walks each tree: a scan's
 * opening tag and peaks are written, then its children, then its closing tag. Peaks are
 * interleaved m/z and intensity pairs, packed into bytes, optionally compressed, and turned into
 * base64. The complete text is built in memory before it goes to the shared file helper.
 */
#include "MzXmlWriter.h"

#include "WriterFiles.h"

#include <zlib.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>
#include <vector>

#include "base64.h"

namespace {

// Shortest text that reads back as the same double ("C" locale).
void appendNumber(std::string& out, double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof(buf), v);
    out.append(buf, r.ptr);
}

void appendInt(std::string& out, long long v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof(buf), v);
    out.append(buf, r.ptr);
}

// Escapes the double quote as well, because the results go into double-quoted attributes.
void appendEscaped(std::string& out, const std::string& s) {
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
}

// Writes exactly sizeof(T) bytes at dst, which the caller must have allocated. The bytes are
// reversed only when the wanted order differs from the host's.
template <typename T>
void putValue(unsigned char* dst, T value, bool bigEndian) {
    unsigned char tmp[sizeof(T)];
    std::memcpy(tmp, &value, sizeof(T));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    const bool hostBig = true;
#else
    // Also the fallback when the compiler does not define __BYTE_ORDER__.
    const bool hostBig = false;
#endif
    if (bigEndian != hostBig) {
        for (std::size_t i = 0; i < sizeof(T); ++i) dst[i] = tmp[sizeof(T) - 1 - i];
    } else {
        std::memcpy(dst, tmp, sizeof(T));
    }
}

}  // namespace

// Base64 text of the scan's pairs in the order m/z, intensity, m/z, intensity. Any precision other
// than 64 means 4-byte floats. Points beyond the shorter array are ignored, matching the
// peaksCount written by toString.
std::string MzXmlWriter::encodePeaks(const SyntheticScan& scan) const {
    const std::size_t width = options_.precision == 64 ? 8 : 4;
    const std::size_t n = std::min(scan.mz.size(), scan.intensity.size());
    std::vector<unsigned char> bytes(n * 2 * width);
    for (std::size_t i = 0; i < n; ++i) {
        // A pair takes two widths, so with 4-byte values point 2 starts at byte 16 and its
        // intensity at byte 20.
        unsigned char* p = bytes.data() + 2 * i * width;
        if (width == 8) {
            putValue<double>(p, scan.mz[i], options_.networkOrder);
            putValue<double>(p + 8, scan.intensity[i], options_.networkOrder);
        } else {
            putValue<float>(p, static_cast<float>(scan.mz[i]), options_.networkOrder);
            putValue<float>(p + 4, static_cast<float>(scan.intensity[i]), options_.networkOrder);
        }
    }
    std::string text;
    if (options_.zlib) {
        // destLen goes in as the buffer's capacity and comes back as the compressed size, so only
        // that many bytes of packed are encoded.
        uLongf destLen = compressBound(static_cast<uLong>(bytes.size()));
        std::vector<unsigned char> packed(destLen);
        if (compress(packed.data(), &destLen, bytes.data(), static_cast<uLong>(bytes.size())) != Z_OK) {
            std::cerr << "MzXmlWriter: zlib compression failed" << std::endl;
            return std::string();
        }
        text = base64::encode(packed.data(), destLen);
    } else {
        text = base64::encode(bytes.data(), bytes.size());
    }
    // Text that fits in one line gets no line break at all; once wrapped, every line ends in CRLF,
    // including the last.
    if (options_.lineWidth > 0 && text.size() > static_cast<std::size_t>(options_.lineWidth)) {
        std::string wrapped;
        const std::size_t w = static_cast<std::size_t>(options_.lineWidth);
        // Room for two extra characters per line. 200 characters at width 76 make 3 lines and need
        // 206, which is 200 + 2 * 2 + 2.
        wrapped.reserve(text.size() + text.size() / w * 2 + 2);
        for (std::size_t i = 0; i < text.size(); i += w) {
            wrapped.append(text, i, w);
            wrapped += "\r\n";
        }
        text.swap(wrapped);
    }
    return text;
}

std::string MzXmlWriter::toString(const SyntheticRun& run) const {
    std::string out;
    // A pair of doubles is 16 bytes, or about 21.3 base64 characters, and a pair of floats half
    // that, hence 22 and 11. The 300 is an allowance for each scan's tags.
    out.reserve(run.pointCount() * (options_.precision == 64 ? 22 : 11) + run.scans.size() * 300 + 1024);
    out += "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    out += "<mzXML xmlns=\"http://sashimi.sourceforge.net/schema_revision/mzXML_3.2\">\n";
    out += " <msRun scanCount=\"";
    appendInt(out, static_cast<long long>(run.scans.size()));
    out += "\">\n";
    if (!run.instrument.empty()) {
        out += "  <msInstrument>\n";
        // Fixed output order, independent of the container's. Names missing from the run are
        // skipped, and other keys are not written.
        for (const char* name : {"msManufacturer", "msModel", "msIonisation", "msMassAnalyzer", "msDetector"}) {
            auto it = run.instrument.find(name);
            if (it == run.instrument.end()) continue;
            out += "   <";
            out += name;
            out += " category=\"";
            out += name;
            out += "\" value=\"";
            appendEscaped(out, it->second);
            out += "\"/>\n";
        }
        out += "  </msInstrument>\n";
    }

    // children[i]: scans nested in scan i (when nesting is on).
    const std::size_t n = run.scans.size();
    std::vector<std::vector<std::size_t>> children(n);
    std::vector<std::size_t> roots;
    for (std::size_t i = 0; i < n; ++i) {
        // parent is a zero-based index, negative for none. Requiring it to be below i rules out
        // cycles, so each scan is in exactly one list and gets written once. A scan pointing at
        // itself or a later one becomes a root.
        const int p = run.scans[i].parent;
        if (options_.nestScans && p >= 0 && static_cast<std::size_t>(p) < i)
            children[static_cast<std::size_t>(p)].push_back(i);
        else
            roots.push_back(i);
    }

    // Writes scan i and, inside it, its children (explicit stack of open elements).
    struct Frame {
        std::size_t scan;
        std::size_t next;  // next child to write
        // 0 for a root; sets the indentation of the tags.
        int depth;
    };
    // Writes everything of a scan except its closing tag, which the loop below adds after the
    // children. The number is the position in the run plus one, so nesting can put numbers out of
    // sequence: if scan 3 belongs to scan 1, the file reads 1, 3, 2.
    auto openScan = [&](std::size_t i, int depth) {
        const SyntheticScan& s = run.scans[i];
        const std::string indent(static_cast<std::size_t>(2 + 2 * depth), ' ');
        out += indent;
        out += "<scan num=\"";
        appendInt(out, static_cast<long long>(i + 1));
        out += "\" msLevel=\"";
        appendInt(out, s.mslevel);
        out += "\" peaksCount=\"";
        appendInt(out, static_cast<long long>(std::min(s.mz.size(), s.intensity.size())));
        out += "\"";
        if (s.polarity != 0) out += s.polarity > 0 ? " polarity=\"+\"" : " polarity=\"-\"";
        if (!s.scanType.empty()) {
            out += " scanType=\"";
            appendEscaped(out, s.scanType);
            out += "\"";
        }
        if (!s.filterLine.empty()) {
            out += " filterLine=\"";
            appendEscaped(out, s.filterLine);
            out += "\"";
        }
        out += " retentionTime=\"";
        // 1.5 minutes becomes PT90S as a duration, or plain 90 without it.
        if (options_.durationRt) out += "PT";
        appendNumber(out, static_cast<double>(s.rt) * 60.0);
        if (options_.durationRt) out += "S";
        out += "\"";
        // Zero or less stands for not known, here and for the collision energy and precursor
        // below, and the item is left out.
        if (s.basePeakMz > 0) {
            out += " basePeakMz=\"";
            appendNumber(out, s.basePeakMz);
            out += "\"";
        }
        if (s.collisionEnergy > 0) {
            out += " collisionEnergy=\"";
            appendNumber(out, s.collisionEnergy);
            out += "\"";
        }
        out += ">\n";
        if (s.precursorMz > 0) {
            out += indent;
            out += " <precursorMz precursorIntensity=\"0\">";
            appendNumber(out, s.precursorMz);
            out += "</precursorMz>\n";
        }
        out += indent;
        out += " <peaks";
        // Anything but 64 is declared as 32, the same rule encodePeaks uses to choose the width.
        if (options_.writePrecision) out += options_.precision == 64 ? " precision=\"64\"" : " precision=\"32\"";
        if (options_.writeByteOrder) out += options_.networkOrder ? " byteOrder=\"network\"" : " byteOrder=\"little\"";
        out += " contentType=\"m/z-int\" compressionType=\"";
        out += options_.zlib ? "zlib" : "none";
        out += "\">";
        out += encodePeaks(s);
        out += "</peaks>\n";
    };
    std::vector<Frame> stack;
    for (std::size_t root : roots) {
        openScan(root, 0);
        stack.push_back({root, 0, 0});
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next < children[f.scan].size()) {
                // Advance next before the push, so the walk resumes at the following sibling when
                // this frame is on top again.
                const std::size_t child = children[f.scan][f.next++];
                // Copied out of f first, since push_back may move the stack's storage and leave f
                // dangling.
                const int depth = f.depth + 1;
                openScan(child, depth);
                stack.push_back({child, 0, depth});
            } else {
                // All children are done. The indentation must use the same formula as openScan for
                // the tags to line up.
                out += std::string(static_cast<std::size_t>(2 + 2 * f.depth), ' ');
                out += "</scan>\n";
                stack.pop_back();
            }
        }
    }
    out += " </msRun>\n</mzXML>\n";
    return out;
}

bool MzXmlWriter::write(const SyntheticRun& run, const std::string& path) const {
    return writeTextFileSafely(toString(run), path, "MzXmlWriter");
}
