#include "PeaksReport.h"

#include "SafeFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <ostream>
#include <sstream>
#include <system_error>
#include <unistd.h>

#include "BatchRun.h"
#include "Compound.h"
#include "Peak.h"
#include "ParallelRun.h"
#include "PeakGroup.h"
#include "SliceProcessor.h"
#include "mzSample.h"

namespace {

// Integers as "%d"
void setInt(pugi::xml_node node, const char* name, long long value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    *r.ptr = 0;
    node.append_attribute(name).set_value(buf);
}

// Reals as "%g" (six significant digits) in the classic locale, whatever
// precision the XML library would choose itself
void setReal(pugi::xml_node node, const char* name, double value) {
    char buf[40];
    if (std::isnan(value)) {
        node.append_attribute(name).set_value(std::signbit(value) ? "-nan" : "nan");
        return;
    }
    if (std::isinf(value)) {
        node.append_attribute(name).set_value(value < 0 ? "-inf" : "inf");
        return;
    }
    auto r = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::general, 6);
    *r.ptr = 0;
    node.append_attribute(name).set_value(buf);
}

void setText(pugi::xml_node node, const char* name, const std::string& value) {
    node.append_attribute(name).set_value(validUtf8(value).c_str());
}

void setBool(pugi::xml_node node, const char* name, bool value) {
    node.append_attribute(name).set_value(value ? "true" : "false");
}

// A float truncated toward zero; values outside the int range saturate and NaN gives 0
long long truncated(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0f) return std::numeric_limits<int>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int>::min();
    return static_cast<long long>(value);
}

void writePeakXML(pugi::xml_node parent, const Peak& p) {
    pugi::xml_node e = parent.append_child("Peak");
    setInt(e, "pos", p.pos);
    setInt(e, "minpos", p.minpos);
    setInt(e, "maxpos", p.maxpos);
    setReal(e, "rt", p.rt);
    setReal(e, "rtmin", p.rtmin);
    setReal(e, "rtmax", p.rtmax);
    setReal(e, "mzmin", p.mzmin);
    setReal(e, "mzmax", p.mzmax);
    setInt(e, "scan", p.scan);
    setInt(e, "minscan", p.minscan);
    setInt(e, "maxscan", p.maxscan);
    setReal(e, "peakArea", p.peakArea);
    setReal(e, "peakAreaCorrected", p.peakAreaCorrected);
    setReal(e, "peakAreaTop", p.peakAreaTop);
    setReal(e, "peakAreaFractional", p.peakAreaFractional);
    setReal(e, "peakRank", p.peakRank);
    setReal(e, "peakIntensity", p.peakIntensity);
    setReal(e, "peakBaseLineLevel", p.peakBaseLineLevel);
    setReal(e, "peakMz", p.peakMz);
    setReal(e, "medianMz", p.medianMz);
    setReal(e, "baseMz", p.baseMz);
    setReal(e, "quality", p.quality);
    setInt(e, "width", p.width);
    setReal(e, "gaussFitSigma", p.gaussFitSigma);
    setReal(e, "gaussFitR2", p.gaussFitR2);
    setInt(e, "groupNum", p.groupNum);
    setInt(e, "noNoiseObs", p.noNoiseObs);
    setReal(e, "noNoiseFraction", p.noNoiseFraction);
    setReal(e, "symmetry", p.symmetry);
    setReal(e, "signalBaselineRatio", p.signalBaselineRatio);
    setReal(e, "groupOverlap", p.groupOverlap);
    setReal(e, "groupOverlapFrac", p.groupOverlapFrac);
    setBool(e, "localMaxFlag", p.localMaxFlag);
    setBool(e, "fromBlankSample", p.fromBlankSample);
    setInt(e, "label", static_cast<signed char>(p.label));
    setText(e, "sample", p.sample ? p.sample->sampleName : std::string());
}

void buildDocument(pugi::xml_document& doc, const std::vector<mzSample*>& samples,
                   const std::vector<PeakGroup>& groups) {
    pugi::xml_node root = doc.append_child("Trovix");
    writeSamplesXML(root, samples);
    if (!groups.empty()) {
        pugi::xml_node list = root.append_child("PeakGroups");
        for (const PeakGroup& g : groups) writePeakGroupXML(list, &g);
    }
}

}  // namespace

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

void writeSamplesXML(pugi::xml_node parent, const std::vector<mzSample*>& samples) {
    pugi::xml_node list = parent.append_child("samples");
    for (const mzSample* sample : samples) {
        if (!sample) continue;
        setText(list.append_child("sample"), "sampleName", sample->sampleName);
    }
}

void writePeakGroupXML(pugi::xml_node parent, const PeakGroup* g) {
    if (!g) return;
    pugi::xml_node e = parent.append_child("PeakGroup");
    setInt(e, "groupId", g->groupId);
    setText(e, "tagString", g->tagString);
    setInt(e, "metaGroupId", g->metaGroupId);
    setReal(e, "expectedRtDiff", g->expectedRtDiff);
    setReal(e, "groupRank", static_cast<float>(g->groupRank));
    setInt(e, "label", static_cast<signed char>(g->label));
    setInt(e, "type", g->type);
    setInt(e, "changeFoldRatio", truncated(g->changeFoldRatio));
    setInt(e, "changePValue", truncated(g->changePValue));
    if (!g->srmId.empty()) setText(e, "srmId", g->srmId);
    if (g->compound) {
        setText(e, "compoundId", g->compound->id);
        setText(e, "compoundDB", g->compound->db);
    }
    for (const Peak& p : g->peaks) writePeakXML(e, p);
    for (const PeakGroup& child : g->children) writePeakGroupXML(e, &child);
}

namespace {

// Name of the stand-in for the group list in the frame of a threaded save;
// attribute values are escaped, so its element text cannot occur elsewhere
constexpr const char* kGroupsPlaceholder = "kelvraGroupsPlaceholder";

// Groups of one piece of a threaded save
constexpr std::size_t kGroupsPerPiece = 64;

// The document saved to out. A short list is built and saved at once. A
// longer one goes in pieces: the frame (root and samples) is saved with a
// stand-in for the groups, and the groups' elements are built and printed
// piece by piece (on the threads, when there are several) at the depth they
// have in the document, then written in order in place of the stand-in: the
// same text, with only a few pieces held at a time.
void savePeaksXML(std::ostream& out, const std::vector<mzSample*>& samples, const std::vector<PeakGroup>& groups,
                  unsigned threads) {
    if (groups.size() <= kGroupsPerPiece) {
        pugi::xml_document doc;
        buildDocument(doc, samples, groups);
        doc.save(out, "\t", pugi::format_default);
        return;
    }

    std::string frame;
    {
        pugi::xml_document doc;
        pugi::xml_node root = doc.append_child("Trovix");
        writeSamplesXML(root, samples);
        root.append_child("PeakGroups").append_child(kGroupsPlaceholder);
        std::ostringstream text;
        doc.save(text, "\t", pugi::format_default);
        frame = text.str();
    }
    const std::string placeholder = std::string("\t\t<") + kGroupsPlaceholder + " />\n";
    const std::size_t at = frame.find(placeholder);
    out.write(frame.data(), static_cast<std::streamsize>(at));

    const std::size_t pieces = (groups.size() + kGroupsPerPiece - 1) / kGroupsPerPiece;
    auto piece = [&](std::size_t k) {
        pugi::xml_document doc;
        pugi::xml_node list = doc.append_child("PeakGroups");
        const std::size_t end = std::min(groups.size(), (k + 1) * kGroupsPerPiece);
        for (std::size_t g = k * kGroupsPerPiece; g < end; ++g) writePeakGroupXML(list, &groups[g]);
        std::ostringstream text;
        for (pugi::xml_node group : list.children()) group.print(text, "\t", pugi::format_default, pugi::encoding_auto, 2);
        return text.str();
    };
    if (threads <= 1) {
        for (std::size_t k = 0; k < pieces; ++k) {
            const std::string text = piece(k);
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
        }
    } else {
        runOrdered<std::string>(pieces, threads, 2 * static_cast<std::size_t>(threads), piece,
                                [&](std::size_t, std::string& text) {
                                    out.write(text.data(), static_cast<std::streamsize>(text.size()));
                                    return true;
                                });
    }
    const std::size_t rest = at + placeholder.size();
    out.write(frame.data() + rest, static_cast<std::streamsize>(frame.size() - rest));
}

}  // namespace

std::string peaksXMLText(const std::vector<mzSample*>& samples, const std::vector<PeakGroup>& groups,
                         unsigned threads) {
    std::ostringstream out;
    savePeaksXML(out, samples, groups, threads);
    return out.str();
}

bool writePeaksXML(const std::filesystem::path& path, const std::vector<mzSample*>& samples,
                   const std::vector<PeakGroup>& groups, std::ostream& err, unsigned threads) {
    std::string error;
    if (writeFileSafely(path, [&](std::ostream& out) { savePeaksXML(out, samples, groups, threads); }, error))
        return true;
    err << "writePeaksXML(): cannot write " << path.string() << '\n';
    return false;
}

bool writeReport(BatchRun& run, const std::string& setName) {
    BatchSettings& s = run.settings;
    if (!s.writeReportFlag) return true;

    std::error_code ec;
    if (!s.outputdir.empty() && !std::filesystem::is_directory(s.outputdir, ec)) {
        run.err() << "Creating path: " << s.outputdir.string() << '\n';
        std::filesystem::create_directories(s.outputdir, ec);
        if (ec || !std::filesystem::is_directory(s.outputdir)) {
            run.err() << "writeReport(): cannot create " << s.outputdir.string() << '\n';
            run.reportFailed = true;
            return false;
        }
    }

    run.err() << "writeReport() " << run.allgroups.size() << " groups ";
    if (s.reduceGroupsFlag)
        reduceGroups(run);
    else
        run.err() << '\n';

    if (!writePeaksXML(s.outputdir / (setName + ".mzPeaks"), run.samples, run.allgroups, run.err(), run.threads)) {
        run.reportFailed = true;
        return false;
    }
    return true;
}
