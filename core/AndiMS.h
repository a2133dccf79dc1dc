#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A small reader of ANDI/MS (ASTM E1947) mass-spectrometry files over the
// netCDF-C library: the global records of a run and its scans one at a time.
// Every routine returns -1 on failure (and 0 on success) and writes nothing;
// all netCDF calls of the process go through one mutex, because the library
// is not thread-safe. The point arrays of a classic file are read from the
// file directly, outside the mutex, so that files decode in parallel. The
// library itself is loaded at the first ms_open_read (AndiMSLibrary.h); when
// it cannot be, every open fails and says why.

// Codes of the standard's enumerated attribute values
enum AndiCode {
    ANDI_EXPERIMENT_CENTROID = 0,
    ANDI_EXPERIMENT_CONTINUUM = 1,
    ANDI_EXPERIMENT_LIBRARY = 2,
    ANDI_POLARITY_POSITIVE = 52,
    ANDI_POLARITY_NEGATIVE = 53,
    ANDI_FORMAT_SHORT = 74,
    ANDI_FORMAT_LONG = 75,
    ANDI_FORMAT_FLOAT = 76,
    ANDI_FORMAT_DOUBLE = 77,
    ANDI_SCAN_MASS = 64,
    ANDI_SCAN_SELECTED_ION = 65,
    ANDI_SCAN_OTHER = 66,
};

// Value of a numeric item the file does not have
constexpr double ANDI_MISSING = -9999;

// Administrative information of the run
struct AndiAdminData {
    int experimentType = -1;           // ANDI_EXPERIMENT_*; -1 when absent or unknown
    long instrumentComponents = 0;     // length of the instrument_number dimension
    std::string experimentTitle;
};

// Sample information of the run
struct AndiSampleData {
    std::string sampleState;
};

// Test (method) information of the run
struct AndiTestData {
    int ionizationPolarity = ANDI_POLARITY_POSITIVE;  // the standard's default when absent
    int scanFunction = ANDI_SCAN_MASS;                // the standard's default when absent
};

// The two point arrays where they lie in a classic file, read without the
// library: the file open for reading, the offset and external type of each
struct AndiPointArrays;

// Raw-data globals: sizes, scale factors, formats, ranges and the per-scan
// index arrays (read once, bounded by the file's dimensions)
struct AndiRawGlobal {
    long scanCount = 0;    // length of scan_number
    long pointCount = 0;   // length of point_number (total stored points)
    double massFactor = ANDI_MISSING;        // scale_factor of mass_values
    double timeFactor = ANDI_MISSING;        // scale_factor of time_values (if present)
    double intensityFactor = ANDI_MISSING;   // scale_factor of intensity_values
    double intensityOffset = ANDI_MISSING;   // add_offset of intensity_values
    int massFormat = ANDI_FORMAT_SHORT;      // storage type of mass_values
    int intensityFormat = ANDI_FORMAT_LONG;  // storage type of intensity_values
    double massMin = ANDI_MISSING, massMax = ANDI_MISSING;
    double timeMin = ANDI_MISSING, timeMax = ANDI_MISSING;
    double intensityMin = ANDI_MISSING, intensityMax = ANDI_MISSING;
    double actualRunTime = ANDI_MISSING;
    std::string comments;                    // raw_data_comments

    // Per-scan arrays, one entry per scan
    std::vector<long> scanIndex;             // first point of each scan
    std::vector<double> acquisitionTime;     // scan_acquisition_time (seconds)
    std::vector<long> actualScanNumber;      // actual_scan_number (the index when absent)
    std::vector<long> storedPointCount;      // point_count as stored (may be stale); -1 when absent
    std::vector<long> flagCount;             // flag_count (0 when absent)

    // netCDF variable ids of the point arrays
    int massVar = -1;
    int intensityVar = -1;
    // The point arrays read from the file itself (null: through the library)
    std::shared_ptr<const AndiPointArrays> directPoints;
};

// One scan
struct AndiRawPerScan {
    long scanNumber = 0;          // set by the caller: 0-based index of the scan to read
    long actualScanNumber = 0;
    double acquisitionTime = 0;   // seconds
    long pointCount = 0;          // points of this scan, from the scan_index differences
    long storedPointCount = -1;   // point_count as the file has it
    long flagCount = 0;
    std::vector<double> masses;        // stored mass values (unscaled)
    std::vector<double> intensities;   // stored intensity values (unscaled)
    std::string error;                 // why the last read failed

    // Read-ahead of the point arrays: successive scans are served from one
    // block of at most kBlockPoints points (or one scan, when larger), so a run
    // of short scans costs a few library calls instead of two per scan.
    static constexpr long kBlockPoints = 1 << 16;
    int blockFile = -1;  // file the block was read from
    long blockStart = 0;
    std::vector<double> blockMasses;
    std::vector<double> blockIntensities;
    std::vector<unsigned char> blockBytes;  // stored bytes of a block read from the file itself
};

// Open a file for reading; the file id, or -1 (why in *error when given)
int ms_open_read(const char* filename, std::string* error = nullptr);
// Close a file opened with ms_open_read
int ms_close(int fileId);
// Mode 0: clear the global records to their defaults; mode 1: release their texts and arrays
void ms_init_global(int mode, AndiAdminData& admin, AndiSampleData& sample, AndiTestData& test,
                    AndiRawGlobal& raw);
// Fill the global records from the file's attributes, dimensions and per-scan variables
int ms_read_global(int fileId, AndiAdminData& admin, AndiSampleData& sample, AndiTestData& test,
                   AndiRawGlobal& raw, std::string* error = nullptr);
// Mode 0: clear the per-scan record (its arrays and read-ahead block are kept); mode 1: release them
void ms_init_per_scan(int mode, AndiRawPerScan& scan);
// Read scan scan.scanNumber: its values and its two point arrays
int ms_read_per_scan(int fileId, const AndiRawGlobal& raw, AndiRawPerScan& scan);
