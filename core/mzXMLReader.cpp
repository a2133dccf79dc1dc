// mzXML reader: mzSample::parseMzXML and mzSample::parseMzXMLScan.
#include <fcntl.h>
#include <pugixml.hpp>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "base64.h"
#include "Diagnostics.h"
#include "mzSample.h"
#include "mzUtils.h"

namespace {

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Leading decimal number of the text ("C" locale); fallback when there is none.
double leadingNumber(const char* s, const char** rest, double fallback = 0) {
    while (*s && isSpace(*s)) ++s;
    if (*s == '+') ++s;  // from_chars does not take a plus sign
    double value = fallback;
    const char* end = s + std::strlen(s);
    auto result = std::from_chars(s, end, value);
    if (result.ec != std::errc()) {
        if (rest) *rest = s;
        return fallback;
    }
    if (rest) *rest = result.ptr;
    return value;
}

// Leading integer of the text; 0 when there is none.
int leadingInt(const char* s) {
    while (*s && isSpace(*s)) ++s;
    if (*s == '+') ++s;
    int value = 0;
    std::from_chars(s, s + std::strlen(s), value);
    return value;
}

// Seconds of an xs:duration ("PT1M30S", "P1DT2H", "-PT5S"), or of a plain
// number of seconds ("120", "59.5"). Fields of years and months count as 365
// and 30 days. Text that is neither gives 0.
double mzXmlDurationSeconds(const char* text) {
    const char* s = text;
    while (*s && isSpace(*s)) ++s;
    bool negative = false;
    if (*s == '-') {
        negative = true;
        ++s;
    }
    if (*s != 'P' && *s != 'p') {
        const double v = leadingNumber(text, nullptr);
        return v;
    }
    ++s;
    double seconds = 0;
    bool inTime = false;
    while (*s && !isSpace(*s)) {
        if (*s == 'T' || *s == 't') {
            inTime = true;
            ++s;
            continue;
        }
        const char* rest = s;
        const double v = leadingNumber(s, &rest, 0);
        if (rest == s) break;  // not a number: stop at what was read
        s = rest;
        const char unit = static_cast<char>(*s ? *s : 'S');
        switch (unit) {
            case 'Y': case 'y': seconds += v * 365 * 86400; break;
            case 'D': case 'd': seconds += v * 86400; break;
            case 'H': case 'h': seconds += v * 3600; break;
            case 'M': case 'm': seconds += inTime ? v * 60 : v * 30 * 86400; break;
            case 'S': case 's': seconds += v; break;
            default: seconds += v; break;
        }
        if (*s) ++s;
    }
    return negative ? -seconds : seconds;
}

// Polarity of a Thermo-style filter line ("FTMS + p ESI Full ms ..."): the first
// blank-separated token that is exactly "+" or "-"; 0 when there is none.
int polarityFromFilterLine(const std::string& filterLine) {
    const std::size_t n = filterLine.size();
    std::size_t i = 0;
    while (i < n) {
        while (i < n && isSpace(filterLine[i])) ++i;
        std::size_t j = i;
        while (j < n && !isSpace(filterLine[j])) ++j;
        if (j == i + 1) {
            if (filterLine[i] == '+') return 1;
            if (filterLine[i] == '-') return -1;
        }
        i = j;
    }
    return 0;
}

// Case-insensitive comparison of the first n characters of an attribute name.
inline bool nameMatches(const char* name, const char* key, std::size_t n) {
    return strncasecmp(name, key, n) == 0;
}

// Reusable decode buffers: one allocation per thread instead of one per scan.
struct DecodeBuffers {
    std::vector<unsigned char> raw;
    std::vector<unsigned char> inflated;
};

DecodeBuffers& decodeBuffers() {
    thread_local DecodeBuffers buffers;
    return buffers;
}

// Value i of a raw array of 4- or 8-byte IEEE numbers, big-endian when BigEndian.
template <int Width, bool BigEndian>
inline double rawValue(const unsigned char* data, std::size_t i) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    constexpr bool swap = !BigEndian;
#else
    constexpr bool swap = BigEndian;
#endif
    if constexpr (Width == 8) {
        std::uint64_t u;
        std::memcpy(&u, data + i * 8, 8);
        if constexpr (swap) u = __builtin_bswap64(u);
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    } else {
        std::uint32_t u;
        std::memcpy(&u, data + i * 4, 4);
        if constexpr (swap) u = __builtin_bswap32(u);
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
}

// Fills the scan with the pairs whose m/z and intensity are both above 0, in
// one pass straight into its vectors (sized for every pair, trimmed only when
// pairs were dropped). Returns whether the kept m/z values are ascending.
template <int Width, bool BigEndian>
bool convertPairs(const unsigned char* data, std::size_t pairs, Scan& scan) {
    scan.mz.resize(pairs);
    scan.intensity.resize(pairs);
    float* mz = scan.mz.data();
    float* in = scan.intensity.data();
    std::size_t kept = 0;
    bool ascending = true;
    float previous = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        const double m = rawValue<Width, BigEndian>(data, 2 * i);
        const double v = rawValue<Width, BigEndian>(data, 2 * i + 1);
        if (m > 0 && v > 0) {
            const float fm = static_cast<float>(m);
            if (fm < previous) ascending = false;
            previous = fm;
            mz[kept] = fm;
            in[kept] = static_cast<float>(v);
            ++kept;
        }
    }
    if (kept != pairs) {
        scan.mz.resize(kept);
        scan.intensity.resize(kept);
        scan.mz.shrink_to_fit();
        scan.intensity.shrink_to_fit();
    }
    return ascending;
}

}  // namespace

void mzSample::parseMzXMLScan(const pugi::xml_node& scan, int scannum) {
    float rt = 0;
    int mslevel = 1;
    int polarity = 0;
    float collisionEnergy = 0;
    float basePeakMz = 0;
    std::string filterLine;
    std::string scanType;

    for (pugi::xml_attribute attr = scan.first_attribute(); attr; attr = attr.next_attribute()) {
        const char* name = attr.name();
        const char* value = attr.value();
        // Dispatch on the first letter: only the names that can match are compared.
        switch (name[0] | 0x20) {
            case 'r':
                if (nameMatches(name, "retentionTime", 10))
                    rt = static_cast<float>(mzXmlDurationSeconds(value) / 60.0);
                break;
            case 'p':
                if (nameMatches(name, "polarity", 5)) polarity = value[0] == '+' ? 1 : (value[0] == '-' ? -1 : 0);
                break;
            case 'f':
                if (nameMatches(name, "filterLine", 9)) filterLine = value;
                break;
            case 'm':
                if (nameMatches(name, "mslevel", 5)) mslevel = leadingInt(value);
                break;
            case 'b':
                if (nameMatches(name, "basePeakMz", 9)) basePeakMz = static_cast<float>(leadingNumber(value, nullptr));
                break;
            case 'c':
                if (nameMatches(name, "collisionEnergy", 12))
                    collisionEnergy = static_cast<float>(leadingNumber(value, nullptr));
                break;
            case 's':
                if (nameMatches(name, "scanType", 8)) scanType = value;
                break;
            default:
                break;
        }
    }

    if (polarity == 0 && !filterLine.empty()) polarity = polarityFromFilterLine(filterLine);

    float precursorMz = 0;
    if (pugi::xml_node precursor = scan.child("precursorMz"))
        precursorMz = static_cast<float>(leadingNumber(precursor.child_value(), nullptr));

    pugi::xml_node peaks = scan.child("peaks");
    if (!peaks) return;
    const char* text = peaks.child_value();
    if (!text || !*text) return;

    if (mslevel <= 0) mslevel = 1;

    Scan* s = new Scan(this, scannum, mslevel, rt, precursorMz, polarity);
    if (!filterLine.empty()) s->filterLine = std::move(filterLine);
    if (!scanType.empty()) s->scanType = std::move(scanType);
    s->productMz = basePeakMz;
    s->collisionEnergy = collisionEnergy;

    // mzXML says the arrays are network order; some writers leave the attribute out.
    pugi::xml_attribute byteOrder = peaks.attribute("byteOrder");
    const bool network = !byteOrder || nameMatches(byteOrder.value(), "network", 5);
    // 32 bits is the schema's default precision.
    pugi::xml_attribute precisionAttr = peaks.attribute("precision");
    const int precision = precisionAttr ? leadingInt(precisionAttr.value()) : 32;
    const int width = precision / 8;
    const char* compression = peaks.attribute("compressionType").value();
    const bool zlib = strcasecmp(compression, "zlib") == 0;
    const bool uncompressed = !*compression || strcasecmp(compression, "none") == 0;

    bool ok = true;
    if (width != 4 && width != 8) {
        diagnostics() << "parseMzXMLScan: scan " << scannum << " has unsupported precision " << precision
                      << "; scan left empty" << std::endl;
        ok = false;
    } else if (!zlib && !uncompressed) {
        diagnostics() << "parseMzXMLScan: scan " << scannum << " has unsupported compressionType \""
                      << compression << "\"; scan left empty" << std::endl;
        ok = false;
    }

    if (ok) {
        DecodeBuffers& buf = decodeBuffers();
        buf.raw.clear();
        base64::decodeBytes(text, std::strlen(text), buf.raw);
        const std::vector<unsigned char>* bytes = &buf.raw;
        if (zlib) {
            // peaksCount tells the inflated size, so the output is sized once.
            const long long declared = scan.attribute("peaksCount").as_llong(0);
            const std::size_t expected = declared > 0 ? static_cast<std::size_t>(declared) * 2 * width : 0;
            std::string error;
            if (!base64::inflateZlib(buf.raw.data(), buf.raw.size(), buf.inflated, &error, expected)) {
                diagnostics() << "parseMzXMLScan: scan " << scannum << " zlib data could not be inflated ("
                              << error << "); scan left empty" << std::endl;
                ok = false;
            }
            bytes = &buf.inflated;
        }
        if (ok) {
            // Count from the decoded length: nothing beyond the data is read.
            const std::size_t pairs = bytes->size() / (2 * static_cast<std::size_t>(width));
            const bool ascending = width == 8 ? (network ? convertPairs<8, true>(bytes->data(), pairs, *s)
                                                         : convertPairs<8, false>(bytes->data(), pairs, *s))
                                              : (network ? convertPairs<4, true>(bytes->data(), pairs, *s)
                                                         : convertPairs<4, false>(bytes->data(), pairs, *s));
            if (!ascending && s->sortByMz())
                diagnostics() << "parseMzXMLScan: scan " << scannum << " m/z values not ascending; sorted"
                              << std::endl;
        }
    }

    if (s->filterLine.empty() && precursorMz > 0) {
        s->filterLine = s->scanType + ":" + mzUtils::float2string(precursorMz, 4) + " [" +
                        mzUtils::float2string(s->productMz, 4) + "]";
    }
    addScan(s);
}

namespace {

// The whole file in an anonymous memory mapping, parsed in place. Text that the
// reader has finished with can be handed back to the system page by page
// (release), so a large run does not hold its file text and its decoded points
// at the same time.
class FileText {
public:
    FileText() = default;
    ~FileText() {
        if (data_ && mapped_)
            munmap(data_, mapped_);
        else
            std::free(data_);
    }
    FileText(const FileText&) = delete;
    FileText& operator=(const FileText&) = delete;

    // Read the file; false with a reason in error
    bool read(const char* path, std::string& error) {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = std::strerror(errno);
            return false;
        }
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            error = "not a regular file";
            close(fd);
            return false;
        }
        size_ = static_cast<std::size_t>(st.st_size);
        if (size_ < kMapThreshold) {
            // Small files: the heap, whose pages are already mapped, is faster.
            data_ = static_cast<char*>(std::malloc(size_ + 1));
            if (!data_) {
                error = "out of memory";
                close(fd);
                return false;
            }
        } else {
            mapped_ = size_ + 1;
            void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
            if (p == MAP_FAILED) {
                error = std::strerror(errno);
                close(fd);
                return false;
            }
            data_ = static_cast<char*>(p);
        }
        std::size_t done = 0;
        while (done < size_) {
            const ssize_t n = ::read(fd, data_ + done, size_ - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = n < 0 ? std::strerror(errno) : "file shrank while reading";
                close(fd);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        close(fd);
        return true;
    }

    char* data() { return data_; }
    std::size_t size() const { return size_; }

    // Give back the whole pages that lie before p (a pointer into the text).
    void releaseBefore(const char* p) {
        if (!mapped_ || p < data_ || p > data_ + size_) return;  // heap text, or not ours (a converted copy)
        static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t end = static_cast<std::size_t>(p - data_) / page * page;
        // In steps of at least 1 MB, so that small scans cost no system calls.
        if (end < released_ + (std::size_t(1) << 20)) return;
        madvise(data_ + released_, end - released_, MADV_DONTNEED);
        released_ = end;
    }

private:
    static constexpr std::size_t kMapThreshold = std::size_t(2) << 20;
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
    std::size_t released_ = 0;
};

}  // namespace

void mzSample::parseMzXML(const char* filename) {
    FileText text;  // outlives the document, which points into it
    std::string readError;
    if (!text.read(filename, readError)) {
        loadError = readError;
        diagnostics() << "Failed to load " << filename << ": " << readError << std::endl;
        return;
    }
    pugi::xml_document doc;
    pugi::xml_parse_result result =
        doc.load_buffer_inplace(text.data(), text.size(), pugi::parse_minimal, pugi::encoding_auto);
    if (!result) {
        loadError = std::string(result.description()) + " at offset " + std::to_string(result.offset);
        diagnostics() << "Failed to load " << filename << ": " << loadError << std::endl;
        return;
    }

    pugi::xml_node msRun = doc.document_element().child("msRun");
    if (!msRun) {
        loadError = "no <msRun> section";
        diagnostics() << "parseMzXML: can't find <msRun> section in " << filename << std::endl;
        return;
    }

    const std::size_t scansBefore = scans.size();
    try {
        if (pugi::xml_node instrument = msRun.child("msInstrument")) {
            for (const char* name : {"msManufacturer", "msModel", "msIonisation", "msMassAnalyzer", "msDetector"})
                instrumentInfo[name] = instrument.child(name).attribute("value").value();
        }

        // Scans nest (MS2 inside MS1, MS3 inside MS2, ...); walk them in document
        // order without recursion so that a deeply nested file cannot exhaust the stack.
        int number = 0;
        std::vector<pugi::xml_node> pending;
        for (pugi::xml_node top = msRun.child("scan"); top; top = top.next_sibling("scan")) {
            // Everything before this scan has been read (names and values point
            // into the text, in document order).
            text.releaseBefore(top.name());
            pending.push_back(top);
            while (!pending.empty()) {
                pugi::xml_node node = pending.back();
                pending.pop_back();
                parseMzXMLScan(node, ++number);
                const std::size_t mark = pending.size();
                for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
                    if (child.type() == pugi::node_element && strncasecmp(child.name(), "scan", 4) == 0)
                        pending.push_back(child);
                }
                std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(mark), pending.end());
            }
        }
    } catch (const std::exception& e) {
        // A run read in part is not a run: drop what was added.
        diagnostics() << "Failed to load file: " << filename << " " << e.what() << std::endl;
        loadError = e.what();
        for (std::size_t i = scansBefore; i < scans.size(); ++i) delete scans[i];
        scans.resize(scansBefore);
    }
}
