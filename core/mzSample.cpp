/*
 * Loads one run and keeps its scans, indexes and ranges consistent. A load picks a reader from the
 * path, and a clean read is followed by sorting by retention time, indexing the filter lines and
 * measuring the ranges, in that order. Positions in the scan list serve as scan numbers, as index
 * entries and as the link to the saved retention times, so whatever reorders the list has to
 * update all three. A failure is signalled by a non-empty loadError, which also triggers the
 * removal of anything already read.
 */
#include "mzSample.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <new>
#include <numeric>
#include <system_error>

#include "Diagnostics.h"
#include "mzUtils.h"

// These defaults switch all three filters off: addScan applies the quantile and the minimum only
// when they are above 0.
std::atomic_bool mzSample::filter_centroidScans{false};
std::atomic_int mzSample::filter_intensityQuantile{0};
std::atomic_int mzSample::filter_minIntensity{-1};

mzSample::mzSample() = default;

mzSample::~mzSample() {
    for (Scan*& s : scans) {
        delete s;
        s = nullptr;
    }
    scans.clear();
}

namespace {

std::string lowerCopy(const std::string& s) {
    std::string out(s);
    // tolower is undefined for negative values, which a plain char may hold for non-ASCII bytes,
    // hence the cast to unsigned char.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool endsWith(const std::string& s, const std::string& suffix) {
    // The length test comes first, because size() is unsigned and the subtraction would wrap for a
    // string shorter than the suffix.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// Matching ignores case. "/mzxml/run1.cdf" gives "CDF" by its suffix, "/mzXML/run1.xml" gives
// "mzXML" by the text search, and a plain "run1.xml" falls through to "mzData".
std::string mzSample::readerForPath(const std::string& path) {
    const std::string lower = lowerCopy(path);
    // The suffix decides first, so a folder name cannot pick the reader.
    if (endsWith(lower, ".mzxml")) return "mzXML";
    if (endsWith(lower, ".mzdata") || endsWith(lower, ".mzdata.xml")) return "mzData";
    if (endsWith(lower, ".mzcsv")) return "mzCSV";
    if (endsWith(lower, ".cdf") || endsWith(lower, ".netcdf") || endsWith(lower, ".nc")) return "CDF";
    // Otherwise the first of these texts found anywhere in the path.
    if (lower.find("mzcsv") != std::string::npos) return "mzCSV";
    if (lower.find("mzdata") != std::string::npos) return "mzData";
    if (lower.find("mzxml") != std::string::npos) return "mzXML";
    if (lower.find("cdf") != std::string::npos) return "CDF";
    return "mzData";
}

void mzSample::loadSample(const char* filename, std::ostream& log) {
    // A named object, so it lasts until the load below has returned; a temporary would be gone
    // before the first message.
    DiagnosticsScope scope(log);
    loadSample(filename);
}

void mzSample::loadSample(const char* filename) {
    // A null name returns before anything is changed, including the loadError of an earlier load.
    if (!filename) return;
    const std::string path(filename);
    loadError.clear();
    fileName = path;
    // Readers write their own failures; what stops them from outside (a
    // missing file, an exception) is written here, in the same form.
    std::error_code ec;
    // The error_code form does not throw, which matters because this runs outside the try block. A
    // path whose status cannot be read also counts as not existing, and ec then supplies the
    // reason.
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status))
        loadError = ec ? ec.message() : "no such file";
    else if (!std::filesystem::is_regular_file(status))
        loadError = "not a regular file";
    if (!loadError.empty()) {
        diagnostics() << "Failed to load " << path << ": " << loadError << std::endl;
    } else {
        try {
            const std::string reader = readerForPath(path);
            if (reader == "mzCSV")
                parseMzCSV(filename);
            else if (reader == "mzXML")
                parseMzXML(filename);
            else if (reader == "CDF")
                parseCDF(filename, 1);
            else
                parseMzData(filename);
            if (loadError.empty()) {
                // Everything below, and every rt search later, needs the scans in rt order.
                sortScansByRt();
                // Stores scan positions, so it has to follow the sort.
                enumerateSRMScans();
                calculateMzRtRange();
            }
        } catch (const std::bad_alloc&) {
            // bad_alloc derives from std::exception, so its handler has to stay ahead of the
            // general one to be reached.
            loadError = "out of memory";  // short enough to need no allocation
            diagnostics() << "Failed to load " << path << ": " << loadError << std::endl;
        } catch (const std::exception& e) {
            loadError = e.what();
            // An empty what() would look like success and skip the cleanup below.
            if (loadError.empty()) loadError = "unexpected error";
            diagnostics() << "Failed to load " << path << ": " << loadError << std::endl;
        }
    }
    if (!loadError.empty()) {
        // A failed read leaves no part of a run behind
        for (Scan*& s : scans) {
            delete s;
            s = nullptr;
        }
        scans.clear();
        srmScans.clear();
        instrumentInfo.clear();
        minMz = maxMz = minRt = maxRt = minIntensity = maxIntensity = totalIntensity = 0;
    } else if (scans.empty()) {
        loadError = "no scans in the file";
    }

    // Only the file's own name counts: a folder called "blanks" marks nothing.
    const std::string name = lowerCopy(std::filesystem::path(path).filename().string());
    // Also reached after a failed load, so the mark depends on the name alone. The shortened text
    // matches "Blank" and "blan_01" alike.
    if (name.find("blan") != std::string::npos) {
        isBlank = true;
        diagnostics() << "Found Blank: " << lowerCopy(path) << std::endl;
    }
}

// The sample takes ownership, as its destructor deletes the scan. Filtering happens before the
// scan is stored, with centroiding ahead of the two intensity filters.
void mzSample::addScan(Scan* scan) {
    if (!scan) return;
    if (filter_centroidScans) scan->simpleCentroid();
    // The atomic is read once, so the value tested is the value used even if another thread
    // changes the setting in between.
    const int quantile = filter_intensityQuantile;
    if (quantile > 0) scan->quantileFilter(quantile);
    const int minIntensity = filter_minIntensity;
    if (minIntensity > 0) scan->intensityFilter(minIntensity);
    scans.push_back(scan);
    scan->scannum = static_cast<int>(scans.size()) - 1;
}

bool mzSample::sortScansByRt() {
    // A NaN rt sorts last, so the order stays a strict weak one.
    auto key = [](const Scan* s) { return std::isnan(s->rt) ? std::numeric_limits<float>::infinity() : s->rt; };
    auto before = [&](const Scan* a, const Scan* b) { return key(a) < key(b); };
    if (std::is_sorted(scans.begin(), scans.end(), before)) return false;

    // Sorts positions instead of the scans, so the same permutation can be applied to the saved
    // retention times. Scans with rt 3, 1, 2 give the order 1, 2, 0, and all three count as moved.
    std::vector<std::size_t> order(scans.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return before(scans[a], scans[b]); });
    std::size_t moved = 0;
    std::deque<Scan*> sorted;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i] != i) ++moved;
        sorted.push_back(scans[order[i]]);
        sorted.back()->scannum = static_cast<int>(i);
    }
    scans.swap(sorted);
    // With differing sizes the saved times no longer pair up with the scans one to one, so they
    // are left as they are.
    if (originalRetentionTimes.size() == order.size()) {
        std::vector<float> rts(order.size());
        for (std::size_t i = 0; i < order.size(); ++i) rts[i] = originalRetentionTimes[order[i]];
        originalRetentionTimes.swap(rts);
    }
    diagnostics() << "sortScansByRt: " << (fileName.empty() ? sampleName : fileName)
                  << ": scans not in retention-time order; sorted by rt (" << moved << " of " << scans.size()
                  << " scans moved)" << std::endl;
    // The old entries point at positions from before the sort. An index that was not built yet is
    // left unbuilt.
    if (!srmScans.empty()) enumerateSRMScans();
    return true;
}

Scan* mzSample::getScan(int index) const {
    // The negative test has to precede the cast, which would turn -1 into a huge unsigned number.
    if (index < 0 || static_cast<std::size_t>(index) >= scans.size()) {
        diagnostics() << "Warning bad scan number " << index << std::endl;
        return nullptr;
    }
    return scans[static_cast<std::size_t>(index)];
}

void mzSample::calculateMzRtRange() {
    if (scans.empty()) {
        diagnostics() << "sample has no data" << std::endl;
        return;
    }
    // Taking the ends of the list is enough only because the scans are in rt order; sortScansByRt
    // must have run first.
    minRt = scans.front()->rt;
    maxRt = scans.back()->rt;
    float lowMz = std::numeric_limits<float>::max();
    float highMz = 0;
    float lowIntensity = std::numeric_limits<float>::max();
    float highIntensity = 0;
    double total = 0;  // a float sum loses the small points of a large run
    for (const Scan* scan : scans) {
        const std::size_t n = scan->mz.size();
        const float* mzs = scan->mz.data();
        const float* ints = scan->intensity.data();
        // One bound serves both arrays, so each scan needs at least as many intensities as m/z
        // values.
        for (std::size_t i = 0; i < n; ++i) {
            const float m = mzs[i];
            const float v = ints[i];
            total += v;
            // Points with an m/z of 0 or less, or of 1e9 and above, are kept out of the matching
            // m/z limit, but their intensities still count in the total and the intensity range.
            if (m > 0 && m < lowMz) lowMz = m;
            if (m > highMz && m < 1e9f) highMz = m;
            if (v < lowIntensity) lowIntensity = v;
            if (v > highIntensity) highIntensity = v;
        }
    }
    minMz = lowMz;
    maxMz = highMz;
    minIntensity = lowIntensity;
    maxIntensity = highIntensity;
    totalIntensity = static_cast<float>(total);
    if (minRt <= 0) minRt = 0;
    // Limits only the reported range: a last scan at 12000 gives maxRt 10000, while its own rt
    // stays.
    if (maxRt >= 10000) maxRt = 10000;
    diagnostics() << "calculateMzRtRange() rt=" << minRt << "-" << maxRt << " mz=" << minMz << "-" << maxMz
                  << std::endl;
}

void mzSample::enumerateSRMScans() {
    srmScans.clear();
    for (std::size_t i = 0; i < scans.size(); ++i) {
        const Scan* scan = scans[i];
        // Scans are visited in list order, so the indexes under each filter line ascend. Scans
        // without a filter line are not indexed.
        if (scan && !scan->filterLine.empty()) srmScans[scan->filterLine].push_back(static_cast<int>(i));
    }
    diagnostics() << "enumerateSRMScans: " << srmScans.size() << std::endl;
}

void mzSample::saveOriginalRetentionTimes() {
    // Keeps the first snapshot, so a second call after alignment cannot replace the original times
    // with shifted ones.
    if (!originalRetentionTimes.empty()) return;
    originalRetentionTimes.reserve(scans.size());
    for (const Scan* scan : scans) originalRetentionTimes.push_back(scan->rt);
}

void mzSample::restoreOriginalRetentionTimes() {
    if (originalRetentionTimes.empty()) return;
    // Scans added after the snapshot have no saved time and keep their current rt. The snapshot
    // itself stays, so restoring can be repeated.
    const std::size_t n = std::min(originalRetentionTimes.size(), scans.size());
    for (std::size_t i = 0; i < n; ++i) scans[i]->rt = originalRetentionTimes[i];
}

float mzSample::getAverageFullScanTime() const {
    if (scans.size() < 2) return 0;
    double sum = 0;
    int count = 0;
    const Scan* previous = nullptr;
    // The first scan of the sample never takes part.
    for (std::size_t i = 1; i < scans.size(); ++i) {
        const Scan* scan = scans[i];
        // Skipped scans leave previous alone, so a step runs from one MS1 scan to the next across
        // whatever lies between. MS1 scans at 1.0, 1.5 and 2.5 give (0.5 + 1.0) / 2 = 0.75; with
        // fewer than two of them the result is 0.
        if (scan->mslevel != 1) continue;
        if (previous) {
            sum += scan->rt - previous->rt;
            ++count;
        }
        previous = scan;
    }
    return count > 0 ? static_cast<float>(sum / count) : 0.0f;
}

// Prints the stored ranges, which are only as current as the last calculateMzRtRange.
void mzSample::summary() const {
    diagnostics() << "Num of obs:" << scans.size() << std::endl;
    diagnostics() << "Rt range:" << minRt << " " << maxRt << std::endl;
    diagnostics() << "Mz range:" << minMz << " " << maxMz << std::endl;
}
