#pragma once

#include <set>
#include <string>

#include "SyntheticRun.h"

// How NetCdfWriter lays out an ANDI/MS file. The point arrays are stored in
// one of the standard's four types; integer types store value / scale.
struct NetCdfWriterOptions {
    enum Type { Short, Long, Float, Double };
    Type massType = Float;
    Type intensityType = Float;
    double massScale = 1;          // scale_factor of mass_values
    double intensityScale = 1;     // scale_factor of intensity_values
    double intensityOffset = 0;    // add_offset of intensity_values
    bool writeScaleAttributes = true;   // false: no scale_factor / add_offset attributes
    bool writeFormatAttributes = true;  // false: no raw_data_*_format attributes
    bool writePolarity = true;          // test_ionization_polarity from the first scan's polarity
    std::string scanFunction = "Mass Scan";                     // empty: attribute left out
    std::string experimentType = "Centroided Mass Spectrum";    // empty: attribute left out
    bool writeGlobalRanges = true;      // global_mass_min/max etc. from the data
    bool writePointCount = true;        // the point_count variable
    double pointCountFactor = 1;        // point_count = round(true count * factor): > 1 makes it stale
    std::set<int> flaggedScans;         // scans whose flag_count is 1
    bool unlimitedPoints = false;       // point_number as the record dimension
};

// Writes an in-memory run as an ANDI/MS netCDF (classic) file through the
// netCDF-C library. Retention times are written in seconds.
class NetCdfWriter {
public:
    NetCdfWriter() = default;
    explicit NetCdfWriter(const NetCdfWriterOptions& options) : options_(options) {}

    // Write the run to path (through a temporary file renamed over it); false with a message on failure
    bool write(const SyntheticRun& run, const std::string& path) const;

private:
    NetCdfWriterOptions options_;
};
