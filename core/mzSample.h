#pragma once

#include <atomic>
#include <deque>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Scan.h"

class EIC;
namespace pugi {
class xml_node;
}

// One loaded LC-MS run: its scans (owned), names, display settings, ranges over
// all data points, the SRM index and the retention times from before alignment.
class mzSample {
public:
    // Empty sample with the default settings
    mzSample();
    // Deletes every scan
    ~mzSample();
    // A sample owns raw scan pointers; it is never copied
    mzSample(const mzSample&) = delete;
    mzSample& operator=(const mzSample&) = delete;

    std::deque<Scan*> scans;   // scans in file order; a scan's position is its scan number
    std::string sampleName;    // display name, set by whoever loads the sample
    std::string fileName;      // the path given to loadSample
    // Why the last loadSample gave no usable sample (the sample is then empty);
    // empty after a load that gave scans. Readers set it where they fail.
    std::string loadError;
    bool isSelected = true;    // shown and used in the views
    bool isBlank = false;      // blank (control) run
    float color[4] = {0, 0, 0, 1};  // drawing colour: red, green, blue, alpha
    float minMz = 0, maxMz = 0;
    float minRt = 0, maxRt = 0;
    float maxIntensity = 0, minIntensity = 0;
    float totalIntensity = 0;  // sum of all point intensities (summed in double)
    int sampleOrder = 0;
    float normalizationConstant = 1;
    std::string setName = "A";
    std::map<std::string, std::vector<int>> srmScans;       // filter line -> scan indexes
    std::once_flag srmIndexOnce;  // getEIC(srmId) builds an empty srmScans once, under this flag
    std::map<std::string, std::string> instrumentInfo;      // from the mzXML msInstrument element
    std::vector<float> originalRetentionTimes;              // rts before alignment

    // Class-wide scan filters, applied by addScan (atomic: written by the GUI, read by loaders)
    static std::atomic_bool filter_centroidScans;
    static std::atomic_int filter_intensityQuantile;
    static std::atomic_int filter_minIntensity;

    // Reader chosen for a path: "mzCSV", "mzData", "mzXML" or "CDF"
    static std::string readerForPath(const std::string& path);

    // Read a sample file with the reader chosen from its name. Whatever the
    // reader meets (a parse error, a bound, an exception such as
    // std::bad_alloc) ends in a whole sample or an empty one with loadError
    // set; nothing is thrown and no scans of a failed read stay behind.
    void loadSample(const char* filename);
    // The same, with the reader's messages written to log instead of this
    // thread's diagnostics sink
    void loadSample(const char* filename, std::ostream& log);
    // Read an mzXML file
    void parseMzXML(const char* filename);
    // Build one scan from an mzXML scan element and add it
    void parseMzXMLScan(const pugi::xml_node& scan, int scannum);
    // Read an mzData file
    void parseMzData(const char* filename);
    // Read an mzCSV file
    void parseMzCSV(const char* filename);
    // Read an ANDI/MS netCDF file; returns a success flag
    int parseCDF(const char* filename, int is_verbose);

    // Filter and append one scan (null is ignored); sets its scannum
    void addScan(Scan* scan);
    // Put the scans in ascending retention-time order (stable) when a reader left them
    // out of order, with one message; renumbers them and keeps originalRetentionTimes and
    // a built srmScans in step. True when it had to sort. loadSample calls it right after
    // the reader; a reader of its own calls it before anything searches the scans.
    bool sortScansByRt();
    // Scan at an index; null with a warning when the index is outside the list
    Scan* getScan(int index) const;
    // Recompute the m/z, rt and intensity ranges
    void calculateMzRtRange();
    // Rebuild srmScans from the filter lines
    void enumerateSRMScans();
    // Remember the current retention times (only the first call takes effect)
    void saveOriginalRetentionTimes();
    // Put back the remembered retention times
    void restoreOriginalRetentionTimes();
    // Mean rt step between successive MS1 scans
    float getAverageFullScanTime() const;
    // Write the number of scans and the rt and m/z ranges to the error stream
    void summary() const;
    // Pearson correlation of the MS1 traces of two m/z values
    float correlation(float mz1, float mz2, float ppm, float rtmin, float rtmax);

    // EIC of an m/z and rt window at one MS level (caller owns the result)
    EIC* getEIC(float mzmin, float mzmax, float rtmin, float rtmax, int mslevel);
    // EIC of an SRM transition (caller owns the result)
    EIC* getEIC(float precursorMz, float collisionEnergy, float productMz, float amuQ1, float amuQ3);
    // EIC of the scans carrying an SRM filter line (caller owns the result)
    EIC* getEIC(std::string srmId);
    // Total-ion chromatogram of one MS level (caller owns the result)
    EIC* getTIC(float, float, int mslevel);

    // Ordering of samples by sampleOrder
    static bool compSampleOrder(const mzSample* a, const mzSample* b) {
        return a->sampleOrder < b->sampleOrder;
    }
};
