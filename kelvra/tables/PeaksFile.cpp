#include "PeaksFile.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <limits>

#include "Compound.h"
#include "Database.h"
#include "Peak.h"
#include "PeakGroup.h"
#include "mzSample.h"

namespace {

// Text of a core record for an attribute: UTF-8 decoded (invalid bytes become
// U+FFFD), without the characters XML 1.0 cannot carry at all, which would make
// the file unreadable.
QString xmlText(const std::string& text) {
    QString s = QString::fromStdString(text);
    qsizetype out = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
        if (allowed) s[out++] = s.at(i);
    }
    s.truncate(out);
    return s;
}

QString f4(double value) { return QString::number(value, 'f', 4); }
QString e6(double value) { return QString::number(value, 'e', 6); }
QString integer(long long value) { return QString::number(value); }

void writePeak(QXmlStreamWriter& xml, const Peak& p) {
    xml.writeEmptyElement(QStringLiteral("Peak"));
    xml.writeAttribute(QStringLiteral("pos"), integer(p.pos));
    xml.writeAttribute(QStringLiteral("minpos"), integer(p.minpos));
    xml.writeAttribute(QStringLiteral("maxpos"), integer(p.maxpos));
    xml.writeAttribute(QStringLiteral("rt"), f4(p.rt));
    xml.writeAttribute(QStringLiteral("rtmin"), f4(p.rtmin));
    xml.writeAttribute(QStringLiteral("rtmax"), f4(p.rtmax));
    xml.writeAttribute(QStringLiteral("mzmin"), f4(p.mzmin));
    xml.writeAttribute(QStringLiteral("mzmax"), f4(p.mzmax));
    xml.writeAttribute(QStringLiteral("scan"), integer(p.scan));
    xml.writeAttribute(QStringLiteral("minscan"), integer(p.minscan));
    xml.writeAttribute(QStringLiteral("maxscan"), integer(p.maxscan));
    xml.writeAttribute(QStringLiteral("peakArea"), f4(p.peakArea));
    xml.writeAttribute(QStringLiteral("peakAreaCorrected"), f4(p.peakAreaCorrected));
    xml.writeAttribute(QStringLiteral("peakAreaTop"), f4(p.peakAreaTop));
    xml.writeAttribute(QStringLiteral("peakAreaFractional"), f4(p.peakAreaFractional));
    xml.writeAttribute(QStringLiteral("peakRank"), f4(p.peakRank));
    xml.writeAttribute(QStringLiteral("peakIntensity"), f4(p.peakIntensity));
    xml.writeAttribute(QStringLiteral("peakBaseLineLevel"), f4(p.peakBaseLineLevel));
    xml.writeAttribute(QStringLiteral("peakMz"), f4(p.peakMz));
    xml.writeAttribute(QStringLiteral("medianMz"), f4(p.medianMz));
    xml.writeAttribute(QStringLiteral("baseMz"), f4(p.baseMz));
    xml.writeAttribute(QStringLiteral("quality"), f4(p.quality));
    xml.writeAttribute(QStringLiteral("width"), integer(p.width));
    xml.writeAttribute(QStringLiteral("gaussFitSigma"), f4(p.gaussFitSigma));
    xml.writeAttribute(QStringLiteral("gaussFitR2"), f4(p.gaussFitR2));
    xml.writeAttribute(QStringLiteral("groupNum"), integer(p.groupNum));
    xml.writeAttribute(QStringLiteral("noNoiseObs"), integer(p.noNoiseObs));
    xml.writeAttribute(QStringLiteral("noNoiseFraction"), f4(p.noNoiseFraction));
    xml.writeAttribute(QStringLiteral("symmetry"), f4(p.symmetry));
    xml.writeAttribute(QStringLiteral("signalBaselineRatio"), f4(p.signalBaselineRatio));
    xml.writeAttribute(QStringLiteral("groupOverlap"), f4(p.groupOverlap));
    xml.writeAttribute(QStringLiteral("groupOverlapFrac"), f4(p.groupOverlapFrac));
    xml.writeAttribute(QStringLiteral("localMaxFlag"), integer(p.localMaxFlag ? 1 : 0));
    xml.writeAttribute(QStringLiteral("fromBlankSample"), integer(p.fromBlankSample ? 1 : 0));
    xml.writeAttribute(QStringLiteral("label"), integer(static_cast<signed char>(p.label)));
    // A peak whose sample is not loaded keeps an empty name, which no sample matches
    xml.writeAttribute(QStringLiteral("sample"), p.sample ? xmlText(p.sample->sampleName) : QString());
}

// Attribute readers: an absent or unparsable value gives 0; numbers beyond the
// field's range are clamped, never converted out of range.
double realAttr(const QXmlStreamAttributes& a, QLatin1StringView name) {
    bool ok = false;
    const double v = a.value(name).toDouble(&ok);
    return ok ? v : 0.0;
}

float floatAttr(const QXmlStreamAttributes& a, QLatin1StringView name) {
    const double v = realAttr(a, name);
    constexpr double top = std::numeric_limits<float>::max();
    if (v > top) return std::numeric_limits<float>::infinity();
    if (v < -top) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

double clampedReal(double v, double lo, double hi) {
    if (std::isnan(v)) return 0.0;
    return v < lo ? lo : (v > hi ? hi : v);
}

int intAttr(const QXmlStreamAttributes& a, QLatin1StringView name) {
    const QStringView text = a.value(name);
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    constexpr int lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    if (ok) return n < lo ? lo : (n > hi ? hi : static_cast<int>(n));
    const double v = text.toDouble(&ok);
    return ok ? static_cast<int>(clampedReal(std::trunc(v), lo, hi)) : 0;
}

// The batch program writes its flags as "true" and "false", the workbench as 1 and 0
bool flagAttr(const QXmlStreamAttributes& a, QLatin1StringView name) {
    const QStringView text = a.value(name);
    if (text == QLatin1StringView("true")) return true;
    if (text == QLatin1StringView("false")) return false;
    return intAttr(a, name) != 0;
}

char labelAttr(const QXmlStreamAttributes& a, QLatin1StringView name) {
    const int code = intAttr(a, name);
    return static_cast<char>(static_cast<signed char>(code < -128 || code > 127 ? 0 : code));
}

std::string textAttr(const QXmlStreamAttributes& a, QLatin1StringView name) {
    return a.value(name).toString().toStdString();
}

}  // namespace

void writeGroupXML(QXmlStreamWriter& xml, const PeakGroup* g) {
    if (!g) return;
    xml.writeStartElement(QStringLiteral("PeakGroup"));
    xml.writeAttribute(QStringLiteral("groupId"), integer(g->groupId));
    xml.writeAttribute(QStringLiteral("tagString"), xmlText(g->tagString));
    xml.writeAttribute(QStringLiteral("metaGroupId"), integer(g->metaGroupId));
    xml.writeAttribute(QStringLiteral("expectedRtDiff"), f4(g->expectedRtDiff));
    xml.writeAttribute(QStringLiteral("groupRank"), f4(static_cast<double>(g->groupRank)));
    xml.writeAttribute(QStringLiteral("label"), integer(static_cast<signed char>(g->label)));
    xml.writeAttribute(QStringLiteral("type"), integer(g->type));
    xml.writeAttribute(QStringLiteral("changeFoldRatio"), f4(g->changeFoldRatio));
    xml.writeAttribute(QStringLiteral("changePValue"), e6(g->changePValue));
    if (!g->srmId.empty()) xml.writeAttribute(QStringLiteral("srmId"), xmlText(g->srmId));
    if (g->compound) {
        xml.writeAttribute(QStringLiteral("compoundId"), xmlText(g->compound->id));
        xml.writeAttribute(QStringLiteral("compoundDB"), xmlText(g->compound->db));
        xml.writeAttribute(QStringLiteral("compoundName"), xmlText(g->compound->name));
    }
    for (const Peak& p : g->peaks) writePeak(xml, p);
    if (!g->children.empty()) {
        xml.writeStartElement(QStringLiteral("children"));
        for (const PeakGroup& child : g->children) writeGroupXML(xml, &child);
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

void writePeakTableXML(QXmlStreamWriter& xml, const PeakGroupList& groups) {
    if (groups.empty()) return;
    xml.writeStartElement(QStringLiteral("PeakGroups"));
    for (const auto& g : groups) writeGroupXML(xml, g.get());
    xml.writeEndElement();
}

bool savePeakTable(const QString& fileName, const PeakGroupList& groups, QString* error) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = QStringLiteral("File open ") + fileName + QStringLiteral(" failed");
        return false;
    }
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    writePeakTableXML(xml, groups);
    if (xml.hasError() || file.error() != QFileDevice::NoError) {
        if (error) *error = QStringLiteral("Writing ") + fileName + QStringLiteral(" failed: ") + file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error) *error = QStringLiteral("Writing ") + fileName + QStringLiteral(" failed: ") + file.errorString();
        return false;
    }
    return true;
}

std::string sampleNameStem(const std::string& name) {
    std::string s = name;
    const std::size_t slash = s.find_last_of('/');
    if (slash != std::string::npos) s.erase(0, slash + 1);
    for (std::size_t at; (at = s.find(".mzCSV")) != std::string::npos;) s.erase(at, 6);
    for (const char* tail : {".mzdata", ".mzXML", ".xml", ".cdf", ".raw"}) {
        const std::size_t at = s.find(tail);
        if (at != std::string::npos) s.erase(at);
    }
    // The batch program keeps the suffix whatever its case (ko15.CDF)
    for (const char* tail : {".CDF", ".mzData", ".mzxml", ".MZXML", ".netcdf", ".nc"}) {
        const std::size_t at = s.rfind(tail);
        if (at != std::string::npos && at + std::char_traits<char>::length(tail) == s.size()) s.erase(at);
    }
    return s;
}

PeaksFileReader::PeaksFileReader(PeakGroupList& groups, const std::vector<mzSample*>& samples, Database& db)
    : groups_(groups), samples_(samples), db_(db) {}

mzSample* PeaksFileReader::sampleNamed(const QString& name) const {
    if (name.isEmpty()) return nullptr;
    const std::string wanted = name.toStdString();
    for (mzSample* s : samples_)
        if (s && s->sampleName == wanted) return s;
    // A report of the batch program names its samples with the file's suffix
    const std::string stem = sampleNameStem(wanted);
    if (stem.empty() || stem == wanted) return nullptr;
    for (mzSample* s : samples_)
        if (s && s->sampleName == stem) return s;
    return nullptr;
}

PeakGroup* PeaksFileReader::readGroupXML(QXmlStreamReader& xml, PeakGroup* parent) {
    const QXmlStreamAttributes a = xml.attributes();
    PeakGroup g;
    g.groupId = intAttr(a, QLatin1StringView("groupId"));
    g.tagString = textAttr(a, QLatin1StringView("tagString"));
    g.metaGroupId = intAttr(a, QLatin1StringView("metaGroupId"));
    g.expectedRtDiff = floatAttr(a, QLatin1StringView("expectedRtDiff"));
    // Written as a real (12.0000, or 1e+06 by the batch program): clamped to
    // the unsigned range before the fraction is cut off
    g.groupRank = static_cast<unsigned int>(
        clampedReal(realAttr(a, QLatin1StringView("groupRank")), 0.0, std::numeric_limits<unsigned int>::max()));
    g.label = labelAttr(a, QLatin1StringView("label"));
    g.type = intAttr(a, QLatin1StringView("type"));
    g.changeFoldRatio = floatAttr(a, QLatin1StringView("changeFoldRatio"));
    g.changePValue = floatAttr(a, QLatin1StringView("changePValue"));
    const std::string srmId = textAttr(a, QLatin1StringView("srmId"));
    if (!srmId.empty()) g.srmId = srmId;

    const std::string compoundId = textAttr(a, QLatin1StringView("compoundId"));
    {
        auto lock = db_.readLock();
        if (!compoundId.empty()) {
            g.compound = db_.findSpeciesById(compoundId);
        } else {
            const std::string name = textAttr(a, QLatin1StringView("compoundName"));
            const std::string dbName = textAttr(a, QLatin1StringView("compoundDB"));
            if (!name.empty() && !dbName.empty()) {
                const std::vector<Compound*> found = db_.findSpeciesByName(name, dbName);
                if (!found.empty()) g.compound = found.front();
            }
        }
    }

    if (parent) {
        parent->children.push_back(std::move(g));
        PeakGroup& stored = parent->children.back();
        stored.parent = parent;
        return &stored;
    }
    groups_.push_back(std::make_unique<PeakGroup>(std::move(g)));
    PeakGroup* stored = groups_.back().get();
    stored->groupId = static_cast<int>(groups_.size());
    return stored;
}

void PeaksFileReader::readPeakXML(QXmlStreamReader& xml, PeakGroup* group) {
    if (!group) return;
    const QXmlStreamAttributes a = xml.attributes();
    auto i = [&](const char* name) { return intAttr(a, QLatin1StringView(name)); };
    auto f = [&](const char* name) { return floatAttr(a, QLatin1StringView(name)); };
    Peak p;
    p.pos = i("pos");
    p.minpos = i("minpos");
    p.maxpos = i("maxpos");
    p.rt = f("rt");
    p.rtmin = f("rtmin");
    p.rtmax = f("rtmax");
    p.mzmin = f("mzmin");
    p.mzmax = f("mzmax");
    p.scan = i("scan");
    p.minscan = i("minscan");
    p.maxscan = i("maxscan");
    p.peakArea = f("peakArea");
    p.peakAreaCorrected = f("peakAreaCorrected");
    p.peakAreaTop = f("peakAreaTop");
    p.peakAreaFractional = f("peakAreaFractional");
    p.peakRank = f("peakRank");
    p.peakIntensity = f("peakIntensity");
    p.peakBaseLineLevel = f("peakBaseLineLevel");
    p.peakMz = f("peakMz");
    p.medianMz = f("medianMz");
    p.baseMz = f("baseMz");
    p.quality = f("quality");
    p.width = i("width");
    p.gaussFitSigma = f("gaussFitSigma");
    p.gaussFitR2 = f("gaussFitR2");
    p.noNoiseObs = i("noNoiseObs");
    p.noNoiseFraction = f("noNoiseFraction");
    p.symmetry = f("symmetry");
    p.signalBaselineRatio = f("signalBaselineRatio");
    p.groupOverlap = f("groupOverlap");
    p.groupOverlapFrac = f("groupOverlapFrac");
    p.localMaxFlag = flagAttr(a, QLatin1StringView("localMaxFlag"));
    p.fromBlankSample = flagAttr(a, QLatin1StringView("fromBlankSample"));
    p.label = labelAttr(a, QLatin1StringView("label"));
    p.sample = sampleNamed(a.value(QLatin1StringView("sample")).toString());
    p.groupNum = group->groupId;
    group->peaks.push_back(p);
}

PeaksFileLoad PeaksFileReader::loadPeakTable(const QString& infile) {
    QFile file(infile);
    if (!file.open(QIODevice::ReadOnly)) {
        PeaksFileLoad load;
        load.message = QStringLiteral("File open: ") + infile + QStringLiteral(" failed");
        return load;
    }
    return read(file);
}

PeaksFileLoad PeaksFileReader::read(QIODevice& device) {
    PeaksFileLoad load;
    load.opened = true;
    const std::size_t before = groups_.size();

    // One entry per open element: the group of a PeakGroup element, null for
    // any other element. A PeakGroup belongs to the innermost open group,
    // whether it sits in a children element (the workbench) or directly in its
    // parent (the batch program).
    std::vector<PeakGroup*> open;
    auto innermostGroup = [&]() -> PeakGroup* {
        for (auto it = open.rbegin(); it != open.rend(); ++it)
            if (*it) return *it;
        return nullptr;
    };
    bool sawElement = false;

    QXmlStreamReader xml(&device);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            sawElement = true;
            if (open.size() >= static_cast<std::size_t>(kMaxPeaksFileDepth)) {
                xml.raiseError(QStringLiteral("elements nested deeper than %1 levels").arg(kMaxPeaksFileDepth));
                break;
            }
            const QStringView name = xml.name();
            PeakGroup* group = nullptr;
            if (name == QLatin1StringView("PeakGroup")) {
                group = readGroupXML(xml, innermostGroup());
            } else if (name == QLatin1StringView("Peak")) {
                readPeakXML(xml, innermostGroup());
            }
            open.push_back(group);
        } else if (token == QXmlStreamReader::EndElement) {
            if (!open.empty()) {
                if (PeakGroup* g = open.back()) g->groupStatistics();
                open.pop_back();
            }
        }
    }

    if (xml.hasError() && !(xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && !sawElement)) {
        load.line = xml.lineNumber();
        load.column = xml.columnNumber();
        load.message = QStringLiteral("Reading stopped at line %1, column %2: %3")
                           .arg(load.line)
                           .arg(load.column)
                           .arg(xml.errorString());
        // Groups whose elements were still open get their statistics all the same
        for (auto it = open.rbegin(); it != open.rend(); ++it)
            if (*it) (*it)->groupStatistics();
    } else {
        load.complete = true;
    }
    for (auto& g : groups_) g->groupStatistics();
    load.groupsAdded = static_cast<int>(groups_.size() - before);
    return load;
}
