#include "PeaksXml.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <limits>

#include "Compound.h"
#include "Peak.h"
#include "PeakGroup.h"
#include "mzSample.h"

namespace {

// Digits after the point (fixed) or after the first digit (exponent) that
// print any double exactly: at most 1074 fraction digits, 767 significant
constexpr int kExactDigits = 1080;

std::string charsText(double value, std::chars_format format, int precision) {
    // The longest fixed text: 309 integer digits, a sign, a point and the fraction
    const std::size_t size = static_cast<std::size_t>(precision) + 330;
    char small[400];
    std::string large(size > sizeof small ? size : 0, '\0');
    char* buf = size > sizeof small ? large.data() : small;
    const auto r = std::to_chars(buf, buf + size, value, format, precision);
    return std::string(buf, r.ptr);
}

// Adds one unit in the last digit of the digits (and point) in text[begin, end);
// true when the carry runs out of the first digit (9.99 gives 0.00)
bool incrementDigits(std::string& text, std::size_t begin, std::size_t end) {
    for (std::size_t i = end; i-- > begin;) {
        if (text[i] == '.') continue;
        if (text[i] != '9') {
            ++text[i];
            return false;
        }
        text[i] = '0';
    }
    return true;
}

// The value with `precision` digits, rounded to nearest with a tie away from
// zero: the standard conversion rounds a tie to even, the workbench's files
// have always rounded it away from zero.
std::string roundedText(double value, std::chars_format format, int precision) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) value = 0.0;  // a zero has no sign
    const bool scientific = format == std::chars_format::scientific;

    // A tie has an exact expansion that ends in 5 at the next digit; that
    // digit is checked first so that an exact expansion is rarely printed
    std::string longer = charsText(value, format, precision + 1);
    const std::size_t digitsEnd = scientific ? longer.find('e') : longer.size();
    bool tie = longer[digitsEnd - 1] == '5';
    if (tie) {
        // Up to that digit the exact text has the same sign, digits and exponent
        const std::string exact = charsText(value, format, precision + 1 + kExactDigits);
        const std::size_t exactEnd = scientific ? exact.find('e') : exact.size();
        tie = exact[digitsEnd - 1] == '5';
        for (std::size_t i = digitsEnd; i < exactEnd && tie; ++i) tie = exact[i] == '0';
    }
    if (!tie) return charsText(value, format, precision);

    // `longer` is exact: drop its 5 and round the magnitude up
    const std::size_t begin = longer[0] == '-' ? 1 : 0;
    std::string exponent = scientific ? longer.substr(digitsEnd) : std::string();
    longer.erase(digitsEnd - 1);
    if (incrementDigits(longer, begin, longer.size())) {
        longer.insert(begin, 1, '1');
        if (scientific) {
            // 9.9999995e+07 becomes 1.000000e+08: one digit before the point again
            const std::size_t point = longer.find('.');
            longer.erase(point, 1);
            longer.insert(point - 1, 1, '.');
            longer.pop_back();
            int e = std::stoi(exponent.substr(1)) + 1;
            const char sign = e < 0 ? '-' : '+';
            e = std::abs(e);
            exponent = std::string("e") + sign + (e < 10 ? "0" : "") + std::to_string(e);
        }
    }
    return longer + exponent;
}

// A float truncated toward zero; values outside the int range saturate and NaN gives 0
long long truncated(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0f) return std::numeric_limits<int>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int>::min();
    return static_cast<long long>(value);
}

bool allowedInXml(unsigned int codePoint) {
    return codePoint == 0x9 || codePoint == 0xA || codePoint == 0xD ||
           (codePoint >= 0x20 && codePoint != 0xFFFE && codePoint != 0xFFFF);
}

// The attributes of one element in the family's forms
class Attributes {
public:
    Attributes(PeaksXmlSink& sink, const PeaksXmlFormat& format) : sink_(sink), format_(format) {}

    // Numbers and flag words hold nothing to escape
    void integer(const char* name, long long value) {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, value);
        sink_.plainAttribute(name, buf, static_cast<std::size_t>(r.ptr - buf));
    }
    void real(const char* name, float value) {
        if (format_.fixedReals) {
            const std::string text = fixed4Text(value);
            sink_.plainAttribute(name, text.data(), text.size());
            return;
        }
        char buf[kGeneral6Room];
        sink_.plainAttribute(name, buf, general6Chars(value, buf));
    }
    void flag(const char* name, bool value) {
        if (format_.flagWords)
            value ? sink_.plainAttribute(name, "true", 4) : sink_.plainAttribute(name, "false", 5);
        else
            sink_.plainAttribute(name, value ? "1" : "0", 1);
    }
    // A label character by its code as a signed char (103 for g)
    void label(const char* name, char value) { integer(name, static_cast<signed char>(value)); }
    void text(const char* name, const std::string& value) { sink_.attribute(name, xmlText(value)); }

private:
    PeaksXmlSink& sink_;
    const PeaksXmlFormat& format_;
};

void writePeakXml(PeaksXmlSink& sink, const Peak& p, const PeaksXmlFormat& format) {
    sink.startElement("Peak");
    Attributes a(sink, format);
    a.integer("pos", p.pos);
    a.integer("minpos", p.minpos);
    a.integer("maxpos", p.maxpos);
    a.real("rt", p.rt);
    a.real("rtmin", p.rtmin);
    a.real("rtmax", p.rtmax);
    a.real("mzmin", p.mzmin);
    a.real("mzmax", p.mzmax);
    a.integer("scan", p.scan);
    a.integer("minscan", p.minscan);
    a.integer("maxscan", p.maxscan);
    a.real("peakArea", p.peakArea);
    a.real("peakAreaCorrected", p.peakAreaCorrected);
    a.real("peakAreaTop", p.peakAreaTop);
    a.real("peakAreaFractional", p.peakAreaFractional);
    a.real("peakRank", p.peakRank);
    a.real("peakIntensity", p.peakIntensity);
    a.real("peakBaseLineLevel", p.peakBaseLineLevel);
    a.real("peakMz", p.peakMz);
    a.real("medianMz", p.medianMz);
    a.real("baseMz", p.baseMz);
    a.real("quality", p.quality);
    a.integer("width", p.width);
    a.real("gaussFitSigma", p.gaussFitSigma);
    a.real("gaussFitR2", p.gaussFitR2);
    a.integer("groupNum", p.groupNum);
    a.integer("noNoiseObs", p.noNoiseObs);
    a.real("noNoiseFraction", p.noNoiseFraction);
    a.real("symmetry", p.symmetry);
    a.real("signalBaselineRatio", p.signalBaselineRatio);
    a.real("groupOverlap", p.groupOverlap);
    a.real("groupOverlapFrac", p.groupOverlapFrac);
    a.flag("localMaxFlag", p.localMaxFlag);
    a.flag("fromBlankSample", p.fromBlankSample);
    a.label("label", p.label);
    // A peak whose sample is not loaded keeps an empty name, which no sample matches
    a.text("sample", p.sample ? p.sample->sampleName : std::string());
    sink.endElement();
}

}  // namespace

std::string fixed4Text(double value) {
    // A value that rounds to zero is written as a zero, which has no sign: read back
    // as -0 it would be saved as "0.0000" the next time
    std::string text = roundedText(value, std::chars_format::fixed, 4);
    if (text == "-0.0000") text.erase(0, 1);
    return text;
}

std::string exponent6Text(double value) { return roundedText(value, std::chars_format::scientific, 6); }

namespace {

// The three digits of every number below 1000, leading zeros included
struct ThreeDigits {
    char text[1000][3];
    constexpr ThreeDigits() : text() {
        for (int i = 0; i < 1000; ++i) {
            text[i][0] = static_cast<char>('0' + i / 100);
            text[i][1] = static_cast<char>('0' + i / 10 % 10);
            text[i][2] = static_cast<char>('0' + i % 10);
        }
    }
};
constexpr ThreeDigits kThreeDigits;

// Powers of ten a double holds exactly
constexpr double kExactTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The six significant digits of |value| (100000 to 999999) and the decimal
// exponent of the first, rounded as the exact binary value rounds; false
// where one product cannot tell (a value off the exactly held scales, or
// one whose seventh digit onwards lies too close to a half), and the exact
// conversion must decide
bool sixDigits(double value, long& digits, int& exponent) {
    const double a = std::fabs(value);
    if (!(a >= 1e-16 && a < 1e22)) return false;
    // The binary exponent as frexp gives it (a is a normal number here),
    // read from the bits
    std::uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const int e = static_cast<int>((bits >> 52) & 0x7FF) - 1022;
    // floor(log10(a)) or one below it
    const double estimate = (e - 1) * 0.30102999566398120;
    exponent = static_cast<int>(estimate);
    if (exponent > estimate) --exponent;
    // A product that lands on the other side of 10^5 or 10^6 than the exact
    // value gives the same digits, or a few rounds back and forth and the
    // exact conversion
    for (int tries = 0; tries < 4; ++tries) {
        const int k = 5 - exponent;  // the scale that puts six digits before the point
        if (k > 22 || k < -22) return false;
        // One correctly rounded product or quotient of exact operands: off
        // the exact value by far less than 1e-6 below 10^6
        const double scaled = k >= 0 ? a * kExactTens[k] : a / kExactTens[-k];
        if (scaled < 1e5) {
            --exponent;
            continue;
        }
        if (scaled >= 1e6) {
            ++exponent;
            continue;
        }
        const double whole = static_cast<double>(static_cast<long>(scaled));  // floor: 1e5 <= scaled < 1e6
        const double fraction = scaled - whole;  // exact
        if (fraction > 0.5 - 1e-6 && fraction < 0.5 + 1e-6) return false;
        digits = static_cast<long>(whole) + (fraction > 0.5 ? 1 : 0);
        if (digits == 1000000) {
            digits = 100000;
            ++exponent;
        }
        return true;
    }
    return false;
}

}  // namespace

std::string general6Text(double value) {
    char buf[kGeneral6Room];
    return std::string(buf, general6Chars(value, buf));
}

std::size_t general6Chars(double value, char* out) {
    auto word = [out](const char* text) {
        std::size_t n = 0;
        for (; text[n]; ++n) out[n] = text[n];
        return n;
    };
    if (std::isnan(value)) return word(std::signbit(value) ? "-nan" : "nan");
    if (std::isinf(value)) return word(value < 0 ? "-inf" : "inf");
    if (value == 0) return word(std::signbit(value) ? "-0" : "0");
    long digits = 0;
    int exponent = 0;
    if (sixDigits(value, digits, exponent)) {
        // "%g": fixed notation for exponents -4 to 5, else exponent notation;
        // trailing zeros of the fraction dropped, and a point left bare
        char d[6];
        const long high = digits / 1000, low = digits % 1000;
        std::memcpy(d, kThreeDigits.text[high], 3);
        std::memcpy(d + 3, kThreeDigits.text[low], 3);
        int last = 5;
        while (last > 0 && d[last] == '0') --last;  // the last significant digit
        char* p = out;
        if (value < 0) *p++ = '-';
        if (exponent >= 0 && exponent <= 5) {
            for (int i = 0; i <= exponent; ++i) *p++ = d[i];
            if (last > exponent) {
                *p++ = '.';
                for (int i = exponent + 1; i <= last; ++i) *p++ = d[i];
            }
        } else if (exponent < 0 && exponent >= -4) {
            *p++ = '0';
            *p++ = '.';
            for (int i = -1; i > exponent; --i) *p++ = '0';
            for (int i = 0; i <= last; ++i) *p++ = d[i];
        } else {
            *p++ = d[0];
            if (last > 0) {
                *p++ = '.';
                for (int i = 1; i <= last; ++i) *p++ = d[i];
            }
            *p++ = 'e';
            *p++ = exponent < 0 ? '-' : '+';
            const int x = std::abs(exponent);
            if (x >= 10) *p++ = static_cast<char>('0' + x / 10);
            else *p++ = '0';
            *p++ = static_cast<char>('0' + x % 10);
        }
        return static_cast<std::size_t>(p - out);
    }
    const auto r = std::to_chars(out, out + kGeneral6Room, value, std::chars_format::general, 6);
    return static_cast<std::size_t>(r.ptr - out);
}

std::string validUtf8(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    // Fast path: most names are plain ASCII or already valid
    std::string out;
    bool changed = false;
    while (i < n) {
        unsigned char c = s[i];
        std::size_t len = 0;
        unsigned int cp = 0;
        if (c < 0x80) {
            len = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        }
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Reject overlong forms, surrogates and values beyond U+10FFFF
        if (ok && len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok && len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ok = false;
        if (ok) {
            if (changed) out.append(text, i, len);
            i += len;
        } else {
            if (!changed) {
                out.reserve(n + 8);
                out.assign(text, 0, i);
                changed = true;
            }
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return changed ? out : text;
}

std::string xmlText(const std::string& text) {
    std::string s = validUtf8(text);
    // In valid UTF-8 a control character is a byte of its own, and U+FFFE and
    // U+FFFF are EF BF BE and EF BF BF
    std::size_t out = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 1;
        bool keep = c >= 0x80 || allowedInXml(c);
        if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF) {
            len = 3;
            const auto last = static_cast<unsigned char>(s[i + 2]);
            keep = last != 0xBE && last != 0xBF;
        }
        if (keep && out != i) s.replace(out, len, s, i, len);
        if (keep) out += len;
        i += len;
    }
    s.resize(out);
    return s;
}

void writePeakGroupXml(PeaksXmlSink& sink, const PeakGroup* g, const PeaksXmlFormat& format) {
    if (!g) return;
    sink.startElement("PeakGroup");
    Attributes a(sink, format);
    a.integer("groupId", g->groupId);
    a.text("tagString", g->tagString);
    a.integer("metaGroupId", g->metaGroupId);
    a.real("expectedRtDiff", g->expectedRtDiff);
    // The rank is unsigned: its exact value in the fixed form; the report has
    // always written its single-precision value
    sink.attribute("groupRank", format.fixedReals ? fixed4Text(static_cast<double>(g->groupRank))
                                                  : general6Text(static_cast<float>(g->groupRank)));
    a.label("label", g->label);
    a.integer("type", g->type);
    if (format.integerChanges) {
        a.integer("changeFoldRatio", truncated(g->changeFoldRatio));
        a.integer("changePValue", truncated(g->changePValue));
    } else {
        a.real("changeFoldRatio", g->changeFoldRatio);
        sink.attribute("changePValue", exponent6Text(g->changePValue));
    }
    if (!g->srmId.empty()) a.text("srmId", g->srmId);
    if (g->compound) {
        a.text("compoundId", g->compound->id);
        a.text("compoundDB", g->compound->db);
        if (format.compoundName) a.text("compoundName", g->compound->name);
    }
    for (const Peak& p : g->peaks) writePeakXml(sink, p, format);
    if (!g->children.empty()) {
        if (format.childrenElement) sink.startElement("children");
        for (const PeakGroup& child : g->children) writePeakGroupXml(sink, &child, format);
        if (format.childrenElement) sink.endElement();
    }
    sink.endElement();
}

void writeSamplesXml(PeaksXmlSink& sink, const std::vector<mzSample*>& samples) {
    sink.startElement("samples");
    for (const mzSample* sample : samples) {
        if (!sample) continue;
        sink.startElement("sample");
        sink.attribute("sampleName", xmlText(sample->sampleName));
        sink.endElement();
    }
    sink.endElement();
}
