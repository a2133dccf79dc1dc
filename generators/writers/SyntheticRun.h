#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One scan of an in-memory run, as the sample-file writers write it.
struct SyntheticScan {
    float rt = 0;                // retention time in minutes
    int mslevel = 1;             // MS level
    int polarity = 1;            // +1, -1 or 0 (not written)
    float precursorMz = 0;       // 0 when none
    float collisionEnergy = 0;   // 0 when none
    float basePeakMz = 0;        // 0: not written
    int parent = -1;             // index of the scan this one is nested in (mzXML), -1: top level
    std::string filterLine;      // empty: not written
    std::string scanType;        // empty: not written
    std::vector<double> mz;      // ascending unless a test wants otherwise
    std::vector<double> intensity;
};

// A compound of a generated run: a Gaussian elution peak at one m/z.
struct SyntheticCompound {
    std::string name;
    double mz = 0;       // m/z of the ion
    double rt = 0;       // apex retention time in minutes (before drift)
    double sigma = 0.05; // peak width (standard deviation) in minutes
    double height = 0;   // apex intensity
};

// An in-memory run: scans in file order plus what the generator put in.
struct SyntheticRun {
    std::string name;
    std::map<std::string, std::string> instrument;  // msManufacturer, msModel, ...
    std::vector<SyntheticScan> scans;
    std::vector<SyntheticCompound> compounds;       // with their drifted apex rts

    // Number of data points over all scans
    std::size_t pointCount() const;
    // Largest MS level present
    int maxMsLevel() const;
};

// Parameters of the generator; every run is a pure function of them.
struct SyntheticRunOptions {
    std::uint32_t seed = 1;
    double rtStart = 0.0;           // minutes
    double rtEnd = 10.0;            // minutes
    double scanInterval = 0.02;     // minutes between MS1 scans
    double mzMin = 100.0;
    double mzMax = 1000.0;
    int noisePoints = 40;           // random noise points per MS1 scan
    double noiseLevel = 200.0;      // mean noise intensity
    double mzJitterPpm = 2.0;       // m/z scatter of compound points
    int ms2Every = 5;               // an MS2 scan after every n-th MS1 scan (0: none)
    int ms2PerCycle = 1;            // MS2 scans after each such MS1 scan (data-dependent top-n)
    int ms2Points = 20;             // fragment points per MS2 scan
    double rtDrift = 0.0;           // constant rt shift of every compound (minutes)
    double rtDriftSlope = 0.0;      // extra shift proportional to the compound's rt
    int polarity = 1;               // +1 or -1
    std::vector<SyntheticCompound> compounds;  // empty: defaultCompounds()
};

// A handful of known compounds ([M+H]+ m/z) spread over 1-9 minutes.
std::vector<SyntheticCompound> defaultSyntheticCompounds();

// The run as some converters lay out a DDA run: every MS1 scan first, then every
// other scan, all of those nested in the last MS1 scan (mzXML). The scans keep
// their retention times, so the file does not ascend in rt.
SyntheticRun converterLayout(const SyntheticRun& run);

// Deterministic LC-MS run: MS1 scans with Gaussian compound peaks and noise,
// MS2 scans of the strongest ion, optional rt drift.
SyntheticRun generateSyntheticRun(const SyntheticRunOptions& options);
