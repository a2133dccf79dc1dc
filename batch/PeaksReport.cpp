#include "PeaksReport.h"

#include "SafeFile.h"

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

std::string peaksXMLText(const std::vector<mzSample*>& samples, const std::vector<PeakGroup>& groups) {
    pugi::xml_document doc;
    buildDocument(doc, samples, groups);
    std::ostringstream out;
    doc.save(out, "\t", pugi::format_default);
    return out.str();
}

bool writePeaksXML(const std::filesystem::path& path, const std::vector<mzSample*>& samples,
                   const std::vector<PeakGroup>& groups, std::ostream& err) {
    pugi::xml_document doc;
    buildDocument(doc, samples, groups);

    std::string error;
    if (writeFileSafely(path, [&](std::ostream& out) { doc.save(out, "\t", pugi::format_default); }, error))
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

    if (!writePeaksXML(s.outputdir / (setName + ".mzPeaks"), run.samples, run.allgroups, run.err())) {
        run.reportFailed = true;
        return false;
    }
    return true;
}
