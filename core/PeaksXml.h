#pragma once

// The elements of the peaks file family: a PeakGroups list of PeakGroup
// elements, each with its Peak elements and its child groups, and the samples
// list of the batch program's report. The workbench's .mzPeaks file and the
// batch report hold the same elements and attributes but write some numbers,
// the flags and the child groups differently: a PeaksXmlFormat says which.
//
// The writer decides the elements, their order and the text of every
// attribute; a PeaksXmlSink hands them to the caller's XML library, which
// lays the document out and escapes the text.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class PeakGroup;
class mzSample;

// Receives the elements of a peaks document in document order
class PeaksXmlSink {
public:
    virtual ~PeaksXmlSink() = default;
    // Opens an element inside the current one
    virtual void startElement(const char* name) = 0;
    // Adds an attribute to the element opened last; the value is valid UTF-8
    // holding only characters XML 1.0 can carry
    virtual void attribute(const char* name, const std::string& value) = 0;
    // Closes the current element
    virtual void endElement() = 0;
    // Adds an attribute whose text, size bytes at text, holds nothing to
    // escape (a number, nan, inf, true or false); as attribute() unless the
    // sink has a shorter way
    virtual void plainAttribute(const char* name, const char* text, std::size_t size) {
        attribute(name, std::string(text, size));
    }
};

// How one member of the family writes what differs
struct PeaksXmlFormat {
    // Reals with four digits after the point (123.4500, a group rank as its
    // exact integer 12.0000); otherwise six significant digits, the shorter of
    // fixed and exponent notation ("%g"), of the single-precision value
    bool fixedReals = true;
    // changeFoldRatio and changePValue truncated toward zero to integers;
    // otherwise the ratio as a real and the p-value in exponent notation
    // with six digits after the point (1.230000e-04)
    bool integerChanges = false;
    // localMaxFlag and fromBlankSample as true/false; otherwise 1/0
    bool flagWords = false;
    // compoundName after compoundId and compoundDB for a linked compound
    bool compoundName = true;
    // Child groups inside one children element after the peaks; otherwise
    // directly inside the parent's element
    bool childrenElement = true;
};

// The workbench's .mzPeaks file (root PeakGroups)
constexpr PeaksXmlFormat kPeaksFileFormat{true, false, false, true, true};
// The batch program's report (root Trovix)
constexpr PeaksXmlFormat kBatchReportFormat{false, true, true, false, false};

// Writes one PeakGroup element: its attributes, a Peak element per peak in
// peak order, then its child groups, recursively; nothing for a null group
void writePeakGroupXml(PeaksXmlSink& sink, const PeakGroup* group, const PeaksXmlFormat& format);

inline const PeakGroup* peakGroupOf(const PeakGroup& group) { return &group; }
inline const PeakGroup* peakGroupOf(const std::unique_ptr<PeakGroup>& group) { return group.get(); }

// Writes the PeakGroups element with every group in order; nothing at all
// without groups
template <typename Groups>
void writePeakGroupsXml(PeaksXmlSink& sink, const Groups& groups, const PeaksXmlFormat& format) {
    if (groups.empty()) return;
    sink.startElement("PeakGroups");
    for (const auto& group : groups) writePeakGroupXml(sink, peakGroupOf(group), format);
    sink.endElement();
}

// Writes the samples element with a sample element (attribute sampleName)
// per sample in order; null entries are skipped
void writeSamplesXml(PeaksXmlSink& sink, const std::vector<mzSample*>& samples);

// Four digits after the point, exact for any magnitude (3.5 gives 3.5000);
// a tie rounds away from zero, a zero is unsigned, and NaN and infinities are
// nan, inf and -inf
std::string fixed4Text(double value);
// Exponent notation with six digits after the point and an exponent of at
// least two digits (0.000123 gives 1.230000e-04); ties, zeros, NaN and
// infinities as for fixed4Text
std::string exponent6Text(double value);
// Six significant digits, the shorter of fixed and exponent notation ("%g"
// in the classic locale: 0.25, 1.6e+06); NaN keeps its sign (nan, -nan)
std::string general6Text(double value);
// The same text into out, which holds at least kGeneral6Room characters;
// returns its length
constexpr std::size_t kGeneral6Room = 32;
std::size_t general6Chars(double value, char* out);

// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD
std::string validUtf8(const std::string& text);
// The text as an XML attribute value: valid UTF-8 (as validUtf8) without the
// characters XML 1.0 cannot carry at all (control characters other than tab,
// line feed and carriage return, U+FFFE and U+FFFF), which would make the
// document unreadable
std::string xmlText(const std::string& text);
