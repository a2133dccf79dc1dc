#include "PeaksReport.h"

#include "SafeFile.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "BatchRun.h"
#include "ParallelRun.h"
#include "PeakGroup.h"
#include "PeaksXml.h"
#include "SliceProcessor.h"
#include "mzSample.h"

namespace {

// The shared writer's elements as nodes under a pugixml node
class NodeSink : public PeaksXmlSink {
public:
    explicit NodeSink(pugi::xml_node parent) : node_(parent) {}
    void startElement(const char* name) override { node_ = node_.append_child(name); }
    void attribute(const char* name, const std::string& value) override {
        node_.append_attribute(name).set_value(value.c_str());
    }
    void endElement() override { node_ = node_.parent(); }

private:
    pugi::xml_node node_;
};

// The shared writer's elements as the text pugixml prints for them
// (format_default, a tab per level) from the given depth on: start tags
// with their attributes, empty elements closed in the start tag, and the
// characters of an attribute value escaped the way pugixml escapes them
class TextSink : public PeaksXmlSink {
public:
    TextSink(std::string& out, unsigned depth) : out_(out), depth_(depth) {}
    void startElement(const char* name) override {
        if (startOpen_) out_ += ">\n";
        indent();
        out_ += '<';
        out_ += name;
        open_.push_back(name);
        startOpen_ = true;
    }
    void attribute(const char* name, const std::string& value) override {
        out_ += ' ';
        out_ += name;
        out_ += "=\"";
        escape(value);
        out_ += '"';
    }
    void plainAttribute(const char* name, const char* text, std::size_t size) override {
        // One append of the whole attribute
        char buf[128];
        const std::size_t nameSize = std::strlen(name);
        if (nameSize + size + 4 > sizeof buf) {
            attribute(name, std::string(text, size));
            return;
        }
        char* p = buf;
        *p++ = ' ';
        std::memcpy(p, name, nameSize);
        p += nameSize;
        *p++ = '=';
        *p++ = '"';
        std::memcpy(p, text, size);
        p += size;
        *p++ = '"';
        out_.append(buf, static_cast<std::size_t>(p - buf));
    }
    void endElement() override {
        const char* name = open_.back();
        open_.pop_back();
        if (startOpen_) {
            out_ += " />\n";
            startOpen_ = false;
            return;
        }
        indent();
        out_ += "</";
        out_ += name;
        out_ += ">\n";
    }

private:
    std::string& out_;
    unsigned depth_;
    std::vector<const char*> open_;
    bool startOpen_ = false;  // the start tag of the innermost element still takes attributes

    void indent() { out_.append(depth_ + open_.size(), '\t'); }

    void escape(const std::string& value) {
        std::size_t plain = 0;
        for (std::size_t i = 0; i < value.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(value[i]);
            const char* reference = nullptr;
            if (c == '&')
                reference = "&amp;";
            else if (c == '<')
                reference = "&lt;";
            else if (c == '"')
                reference = "&quot;";
            else if (c >= 32)
                continue;
            out_.append(value, plain, i - plain);
            plain = i + 1;
            if (reference) {
                out_ += reference;
            } else {
                // A control character as its two-digit decimal reference
                const char code[] = {'&', '#', static_cast<char>('0' + c / 10), static_cast<char>('0' + c % 10), ';'};
                out_.append(code, sizeof code);
            }
        }
        out_.append(value, plain, std::string::npos);
    }
};

void buildDocument(pugi::xml_document& doc, const std::vector<mzSample*>& samples,
                   const std::vector<PeakGroup>& groups) {
    NodeSink sink(doc.append_child("Trovix"));
    writeSamplesXml(sink, samples);
    writePeakGroupsXml(sink, groups, kBatchReportFormat);
}

}  // namespace

void writeSamplesXML(pugi::xml_node parent, const std::vector<mzSample*>& samples) {
    NodeSink sink(parent);
    writeSamplesXml(sink, samples);
}

void writePeakGroupXML(pugi::xml_node parent, const PeakGroup* group) {
    NodeSink sink(parent);
    writePeakGroupXml(sink, group, kBatchReportFormat);
}

namespace {

// Name of the stand-in for the group list in the frame of a threaded save;
// attribute values are escaped, so its element text cannot occur elsewhere
constexpr const char* kGroupsPlaceholder = "kelvraGroupsPlaceholder";

// Groups of one piece of a threaded save, at most; a piece closes earlier
// once its groups hold this many peaks, so that the pieces in flight hold a
// few megabytes of text whatever the number of samples
constexpr std::size_t kGroupsPerPiece = 64;
constexpr std::size_t kPeaksPerPiece = 2048;

// Peaks of a group and of its child groups
std::size_t peakCount(const PeakGroup& group) {
    std::size_t n = group.peaks.size();
    for (const PeakGroup& child : group.children) n += peakCount(child);
    return n;
}

// Where each piece of the groups begins, and the end
std::vector<std::size_t> pieceBounds(const std::vector<PeakGroup>& groups) {
    std::vector<std::size_t> bounds{0};
    std::size_t peaks = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        peaks += peakCount(groups[g]);
        if (g + 1 - bounds.back() >= kGroupsPerPiece || peaks >= kPeaksPerPiece) {
            bounds.push_back(g + 1);
            peaks = 0;
        }
    }
    if (bounds.back() != groups.size()) bounds.push_back(groups.size());
    return bounds;
}

// The document saved to out. A list of one piece is built and saved at once. A
// longer one goes in pieces: the frame (root and samples) is saved with a
// stand-in for the groups, and the groups' elements are printed piece by
// piece (on the threads, when there are several) at the depth they have in
// the document, then written in order in place of the stand-in: the same
// text, with only a few pieces held at a time.
void savePeaksXML(std::ostream& out, const std::vector<mzSample*>& samples, const std::vector<PeakGroup>& groups,
                  unsigned threads) {
    const std::vector<std::size_t> bounds = pieceBounds(groups);
    if (bounds.size() <= 2) {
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

    const std::size_t pieces = bounds.size() - 1;
    // The pieces' texts are printed into buffers that go back to a pool once
    // written: the pages of a few buffers serve the whole report, and a
    // buffer grows to the size of a piece once
    std::mutex poolMutex;
    std::vector<std::string> pool;
    auto piece = [&](std::size_t k) {
        std::string text;
        {
            std::lock_guard<std::mutex> lock(poolMutex);
            if (!pool.empty()) {
                text.swap(pool.back());
                pool.pop_back();
            }
        }
        text.clear();
        TextSink sink(text, 2);
        for (std::size_t g = bounds[k]; g < bounds[k + 1]; ++g) writePeakGroupXml(sink, &groups[g], kBatchReportFormat);
        return text;
    };
    auto write = [&](std::string& text) {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        std::lock_guard<std::mutex> lock(poolMutex);
        pool.push_back(std::move(text));
    };
    if (threads <= 1) {
        for (std::size_t k = 0; k < pieces; ++k) {
            std::string text = piece(k);
            write(text);
        }
    } else {
        runOrdered<std::string>(pieces, threads, 2 * static_cast<std::size_t>(threads), piece,
                                [&](std::size_t, std::string& text) {
                                    write(text);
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

    if (!writePeaksXML(s.outputdir / (setName + ".mzPeaks"), run.reportedSamples(), run.allgroups, run.err(),
                       run.threads)) {
        run.reportFailed = true;
        return false;
    }
    return true;
}
