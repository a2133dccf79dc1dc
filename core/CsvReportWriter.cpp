/*
 * Turns peak groups into CSV text held in two memory buffers and reaches the disk only when a
 * report closes. Adding a group first writes its group rows, which advances the shared group
 * counter and descends into the children, then its peak rows under the number the group itself
 * got. The sorted sample list sets both the header's sample columns and the order in which
 * intensities are requested. Closing gathers failures in one error text.
 */
#include "CsvReportWriter.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <locale>

#include "Compound.h"
#include "PeakGroup.h"
#include "SafeFile.h"
#include "mzSample.h"
#include "mzUtils.h"

namespace {

const char* const kGroupHeader =
    "label,metaGroupId,groupId,goodPeakCount,medMz,medRt,maxQuality,note,compound,compoundId,expectedRtDiff,"
    "ppmDiff,parent";
const char* const kPeakHeader =
    "groupId,compound,compoundId,sample,peakMz,medianMz,baseMz,rt,rtmin,rtmax,quality,peakIntensity,peakArea,"
    "peakAreaTop,peakAreaCorrected,noNoiseObs,signalBaseLineRatio,fromBlankSample";

// A single-precision value in general notation with n significant digits (%g)
struct Real {
    float value;
    int digits;
};
// The precision set here stays on the stream, so each float brings its own: 12345.6 prints as
// 12345.6 with 7 digits and as 1.23e+04 with 3.
std::ostream& operator<<(std::ostream& out, Real r) {
    return out << std::setprecision(r.digits) << r.value;
}

}  // namespace

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        // Doubling an inner quote keeps it from ending the cell: a"b,c becomes "a""b,c".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

CsvReportWriter::CsvReportWriter(std::vector<mzSample*> list) : samples(std::move(list)) {
    // Nulls must go because openGroupReport reads sampleName through every pointer; the stable
    // sort then keeps samples of equal order as given.
    samples.erase(std::remove(samples.begin(), samples.end(), nullptr), samples.end());
    std::stable_sort(samples.begin(), samples.end(), mzSample::compSampleOrder);
}

CsvReportWriter::~CsvReportWriter() { closeFiles(); }

bool CsvReportWriter::openReport(Report& report, const std::string& fileName, const std::string& header) {
    if (samples.empty()) return false;
    if (report.open) closeReport(report);
    report.fileName = fileName;
    report.text.str(std::string());
    report.text.clear();
    // The classic locale keeps numbers free of decimal commas and digit grouping, which would
    // split a cell in two.
    report.text.imbue(std::locale::classic());
    report.open = true;
    report.text << header << '\n';
    return true;
}

bool CsvReportWriter::openGroupReport(const std::string& fileName) {
    std::string header = kGroupHeader;
    for (const mzSample* s : samples) header += ',' + csvField(s->sampleName);
    return openReport(groupReport, fileName, header);
}

bool CsvReportWriter::openPeakReport(const std::string& fileName) {
    return openReport(peakReport, fileName, kPeakHeader);
}

void CsvReportWriter::addGroup(PeakGroup* group) {
    if (!group) return;
    // Taken before writeGroupInfo, which counts the children too: with the group report open, a
    // first group with two children is 1, they are 2 and 3, and the next group is 4.
    const int number = groupCount + 1;
    writeGroupInfo(group);
    writePeakInfo(group, number);
}

void CsvReportWriter::writeGroupInfo(PeakGroup* group) {
    if (!group) return;
    ++groupCount;
    // Counting comes before this check so that peak rows get a new number per group even without a
    // group report; children are then not counted.
    if (!groupReport.open) return;
    std::ostream& out = groupReport.text;
    const std::vector<float> values =
        group->getOrderedIntensityVector(samples, static_cast<PeakGroup::QType>(userQuantType));

    std::string compoundName, compoundId;
    float expectedRtDiff = 0, ppmDiff = 0;
    if (const Compound* c = group->compound) {
        compoundName = c->name;
        compoundId = c->id;
        expectedRtDiff = group->expectedRtDiff;
        // A compound without a known mass has no mass error to report
        if (c->mass != 0) {
            const double ppm = mzUtils::ppmDist(static_cast<double>(c->mass), static_cast<double>(group->meanMz));
            // An infinite or NaN distance is written as 0 to keep the cell numeric.
            ppmDiff = std::isfinite(ppm) ? static_cast<float>(ppm) : 0.0f;
        }
    }
    const float parentMz = group->parent ? group->parent->meanMz : group->meanMz;

    out << (group->label ? csvField(std::string(1, group->label)) : std::string()) << ',' << group->metaGroupId
        << ',' << groupCount << ',' << group->goodPeakCount << ", " << Real{group->meanMz, 7} << ','
        << Real{group->meanRt, 7} << ',' << Real{group->maxQuality, 7} << ','
        << csvField(group->srmId + group->tagString) << ',' << csvField(compoundName) << ','
        << csvField(compoundId) << ',' << Real{expectedRtDiff, 7} << ',' << Real{ppmDiff, 7} << ','
        << Real{parentMz, 7};
    for (float v : values) out << ',' << Real{v, 7};
    out << '\n';

    // Setting the id before the call hands the top group's metaGroupId down to every depth; this
    // changes the caller's groups.
    for (PeakGroup& child : group->children) {
        child.metaGroupId = group->metaGroupId;
        writeGroupInfo(&child);
    }
}

void CsvReportWriter::writePeakInfo(PeakGroup* group, int groupNumber) {
    if (!group || !peakReport.open) return;
    std::ostream& out = peakReport.text;
    std::string compoundName, compoundId;
    if (const Compound* c = group->compound) {
        compoundName = csvField(c->name);
        compoundId = csvField(c->id);
    }
    for (const Peak& p : group->peaks) {
        out << groupNumber << ',' << compoundName << ',' << compoundId << ','
            << (p.sample ? csvField(p.sample->sampleName) : std::string()) << ',' << Real{p.peakMz, 8} << ','
            << Real{p.medianMz, 8} << ',' << Real{p.baseMz, 8} << ',' << Real{p.rt, 3} << ','
            << Real{p.rtmin, 3} << ',' << Real{p.rtmax, 3} << ',' << Real{p.quality, 3} << ','
            << Real{p.peakIntensity, 3} << ',' << Real{p.peakArea, 3} << ',' << Real{p.peakAreaTop, 3} << ','
            << Real{p.peakAreaCorrected, 3} << ',' << p.noNoiseObs << ',' << Real{p.signalBaselineRatio, 3}
            << ',' << (p.fromBlankSample ? 1 : 0) << ",\n";
    }
}

bool CsvReportWriter::closeReport(Report& report) {
    if (!report.open) return true;
    // Cleared before the write, so a later close or the destructor does not try a failed report
    // again; its text is dropped.
    report.open = false;
    const std::string text = report.text.str();
    report.text.str(std::string());
    std::string why;
    if (writeFileSafely(report.fileName, [&](std::ostream& out) { out << text; }, why)) return true;
    if (!error_.empty()) error_ += '\n';
    error_ += "cannot write " + report.fileName + (why.empty() ? std::string() : ": " + why);
    return false;
}

bool CsvReportWriter::closeFiles() {
    // Two separate statements, so a failed group report does not keep the peak report from being
    // written.
    const bool groupsWritten = closeReport(groupReport);
    const bool peaksWritten = closeReport(peakReport);
    return groupsWritten && peaksWritten;
}
