/*
 * Saves peak groups as XML and reads such XML back into a table. Writing wraps a Qt stream writer
 * in a sink for the shared writer, and savePeakTable() directs the result to a temporary file
 * first. Reading is one pass in read(): a stack of open elements tells which group a PeakGroup or
 * Peak tag belongs to, readGroupXML() and readPeakXML() fill in the values through the attribute
 * readers, and the closing tag of a group triggers groupStatistics(). Samples must be in the list
 * before reading, because peaks are tied to them by name at that moment.
 */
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
#include "PeaksXml.h"
#include "mzSample.h"

namespace {

// The shared writer's elements on a Qt stream writer
class StreamSink : public PeaksXmlSink {
public:
    // Keeps only a reference, so the writer must outlive the sink; the callers below create both
    // within one call.
    explicit StreamSink(QXmlStreamWriter& xml) : xml_(xml) {}
    void startElement(const char* name) override { xml_.writeStartElement(QLatin1StringView(name)); }
    void attribute(const char* name, const std::string& value) override {
        xml_.writeAttribute(QLatin1StringView(name), QString::fromStdString(value));
    }
    void endElement() override { xml_.writeEndElement(); }

private:
    QXmlStreamWriter& xml_;
};

// Attribute readers: an absent or unparsable value gives 0; numbers beyond the
// field's range are clamped, never converted out of range.
double realAttr(const QXmlStreamAttributes& a, QLatin1StringView name) {
    bool ok = false;
    const double v = a.value(name).toDouble(&ok);
    return ok ? v : 0.0;
}

// Converting a double beyond float's range is undefined in C++, so such values become an infinity
// of the same sign first: 1e39 gives +infinity. NaN fails both comparisons and stays NaN.
float floatAttr(const QXmlStreamAttributes& a, QLatin1StringView name) {
    const double v = realAttr(a, name);
    constexpr double top = std::numeric_limits<float>::max();
    if (v > top) return std::numeric_limits<float>::infinity();
    if (v < -top) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

double clampedReal(double v, double lo, double hi) {
    // NaN compares false with both limits and would otherwise reach the caller's integer cast,
    // which is undefined for it.
    if (std::isnan(v)) return 0.0;
    return v < lo ? lo : (v > hi ? hi : v);
}

int intAttr(const QXmlStreamAttributes& a, QLatin1StringView name) {
    const QStringView text = a.value(name);
    bool ok = false;
    // Integer text is tried first to keep it exact; 99999999999 parses here and is clamped to the
    // largest int. Text such as "1e+06" or "12.7" fails this parse and goes through the real
    // reader below, giving 1000000 and 12.
    const qlonglong n = text.toLongLong(&ok);
    constexpr int lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    if (ok) return n < lo ? lo : (n > hi ? hi : static_cast<int>(n));
    const double v = text.toDouble(&ok);
    return ok ? static_cast<int>(clampedReal(std::trunc(v), lo, hi)) : 0;
}

// The batch program writes its flags as "true" and "false", the workbench as 1 and 0
bool flagAttr(const QXmlStreamAttributes& a, QLatin1StringView name) {
    // The words match only in lower case. Other text goes through intAttr(), so an absent or
    // unreadable flag is false.
    const QStringView text = a.value(name);
    if (text == QLatin1StringView("true")) return true;
    if (text == QLatin1StringView("false")) return false;
    return intAttr(a, name) != 0;
}

char labelAttr(const QXmlStreamAttributes& a, QLatin1StringView name) {
    const int code = intAttr(a, name);
    // A code outside -128..127 becomes 0 instead of wrapping round: 200 gives 0, not -56. The step
    // through signed char makes negative codes convert alike whether plain char is signed or not.
    return static_cast<char>(static_cast<signed char>(code < -128 || code > 127 ? 0 : code));
}

std::string textAttr(const QXmlStreamAttributes& a, QLatin1StringView name) {
    return a.value(name).toString().toStdString();
}

}  // namespace

void writeGroupXML(QXmlStreamWriter& xml, const PeakGroup* group) {
    StreamSink sink(xml);
    writePeakGroupXml(sink, group, kPeaksFileFormat);
}

void writePeakTableXML(QXmlStreamWriter& xml, const PeakGroupList& groups) {
    StreamSink sink(xml);
    writePeakGroupsXml(sink, groups, kPeaksFileFormat);
}

bool savePeakTable(const QString& fileName, const PeakGroupList& groups, QString* error) {
    // QSaveFile writes beside the target and discards its temporary file unless commit() is
    // reached, so the early returns below leave the old file in place.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = QStringLiteral("File open ") + fileName + QStringLiteral(" failed");
        return false;
    }
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    writePeakTableXML(xml, groups);
    // Both the writer and the device are asked for errors, and this must come before commit(),
    // which puts the new content in place of the old.
    if (xml.hasError() || file.error() != QFileDevice::NoError) {
        if (error) *error = QStringLiteral("Writing ") + fileName + QStringLiteral(" failed: ") + file.errorString();
        file.cancelWriting();
        return false;
    }
    // The final replacement can fail too, even after all writes succeeded, so its result decides
    // what the caller is told.
    if (!file.commit()) {
        if (error) *error = QStringLiteral("Writing ") + fileName + QStringLiteral(" failed: ") + file.errorString();
        return false;
    }
    return true;
}

// Works in stages: the path goes first, then the suffixes. With "/data/ko15.mzXML" the path step
// leaves "ko15.mzXML" and the suffix step "ko15". A name that is nothing but a suffix gives an
// empty string, which callers must expect.
std::string sampleNameStem(const std::string& name) {
    std::string s = name;
    const std::size_t slash = s.find_last_of('/');
    if (slash != std::string::npos) s.erase(0, slash + 1);
    // Removes this suffix wherever it stands and keeps the text after it. The search restarts from
    // the front, so an occurrence formed by joining the two remaining halves is removed as well.
    for (std::size_t at; (at = s.find(".mzCSV")) != std::string::npos;) s.erase(at, 6);
    for (const char* tail : {".mzdata", ".mzXML", ".xml", ".cdf", ".raw"}) {
        // These suffixes cut the name at their first occurrence, together with whatever follows:
        // "ko15.mzXML.gz" becomes "ko15".
        const std::size_t at = s.find(tail);
        if (at != std::string::npos) s.erase(at);
    }
    // The batch program keeps the suffix whatever its case (ko15.CDF)
    for (const char* tail : {".CDF", ".mzData", ".mzxml", ".MZXML", ".netcdf", ".nc"}) {
        // This second list cuts only at the very end of the name, so "a.ncx" keeps its ".nc". The
        // length test is what rejects a match in the middle.
        const std::size_t at = s.rfind(tail);
        if (at != std::string::npos && at + std::char_traits<char>::length(tail) == s.size()) s.erase(at);
    }
    return s;
}

PeaksFileReader::PeaksFileReader(PeakGroupList& groups, const std::vector<mzSample*>& samples, Database& db)
    : groups_(groups), samples_(samples), db_(db) {}

// An exact name wins over a shortened one, so a sample whose real name contains a suffix is still
// found. Among samples with equal names the first in the list is taken; null entries are skipped.
mzSample* PeaksFileReader::sampleNamed(const QString& name) const {
    if (name.isEmpty()) return nullptr;
    const std::string wanted = name.toStdString();
    for (mzSample* s : samples_)
        if (s && s->sampleName == wanted) return s;
    // A report of the batch program names its samples with the file's suffix
    const std::string stem = sampleNameStem(wanted);
    // An empty stem must not match a sample without a name, and an unchanged stem would only
    // repeat the search above.
    if (stem.empty() || stem == wanted) return nullptr;
    for (mzSample* s : samples_)
        if (s && s->sampleName == stem) return s;
    return nullptr;
}

// Fills a local group first and moves it into its final place at the end, so the table or parent
// never holds a half-read group. The peaks are not read here; their own tags follow later in the
// stream.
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
    // An absent srmId leaves the member as the PeakGroup constructor set it.
    if (!srmId.empty()) g.srmId = srmId;

    const std::string compoundId = textAttr(a, QLatin1StringView("compoundId"));
    {
        // The lock spans both lookups and is released at the end of this block, before the group
        // is stored.
        auto lock = db_.readLock();
        // An id takes precedence: if it is present but unknown to the database, the name is not
        // tried. The fallback needs both name and database name, and takes the first compound
        // found.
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
        // read() has popped an earlier sibling from its stack by the time the next one is appended
        // here, so the stack holds only ancestors of the new child.
        parent->children.push_back(std::move(g));
        PeakGroup& stored = parent->children.back();
        stored.parent = parent;
        return &stored;
    }
    groups_.push_back(std::make_unique<PeakGroup>(std::move(g)));
    PeakGroup* stored = groups_.back().get();
    // A top-level group is renumbered by its position, so ids from the file cannot repeat ids
    // already in the table: with three groups present, the first one loaded gets 4. Children keep
    // the id from the file.
    stored->groupId = static_cast<int>(groups_.size());
    return stored;
}

void PeaksFileReader::readPeakXML(QXmlStreamReader& xml, PeakGroup* group) {
    // A Peak tag outside any group has nowhere to go and is dropped without an error.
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
    // Stays null when no loaded sample matches; the peak is kept all the same.
    p.sample = sampleNamed(a.value(QLatin1StringView("sample")).toString());
    // Relies on readGroupXML() having set the final groupId before the group's first peak is read.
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
    // Skips the null entries of wrapper elements, so a Peak inside a list element still finds its
    // group.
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
            // Tested before the push: with 32 elements open, the next start tag raises the error
            // and ends the loop. This also bounds how deep groups can nest.
            if (open.size() >= static_cast<std::size_t>(kMaxPeaksFileDepth)) {
                xml.raiseError(QStringLiteral("elements nested deeper than %1 levels").arg(kMaxPeaksFileDepth));
                break;
            }
            const QStringView name = xml.name();
            PeakGroup* group = nullptr;
            if (name == QLatin1StringView("PeakGroup")) {
                // The parent is looked up before this element is pushed, otherwise the group would
                // find itself.
                group = readGroupXML(xml, innermostGroup());
            } else if (name == QLatin1StringView("Peak")) {
                readPeakXML(xml, innermostGroup());
            }
            open.push_back(group);
        } else if (token == QXmlStreamReader::EndElement) {
            if (!open.empty()) {
                // Children close before their parent, so their statistics have been computed when
                // the parent's turn comes. An empty-element tag also reports an end, which keeps
                // pushes and pops paired.
                if (PeakGroup* g = open.back()) g->groupStatistics();
                open.pop_back();
            }
        }
    }

    // A document that ends before any element counts as complete, since saving an empty table
    // produces just such a file. Other errors set the position and message, while groups already
    // appended stay in the table.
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
    // Covers the whole table, including groups that were there before this load.
    for (auto& g : groups_) g->groupStatistics();
    load.groupsAdded = static_cast<int>(groups_.size() - before);
    return load;
}
