/*
 * Flattens the scans of a run into two long point arrays plus per-scan tables, then stores them as
 * netCDF variables in a temporary file that replaces the target at the end. The order matters:
 * dimensions first, then variables and attributes, then nc_enddef, then data. After the file is
 * created, results go into one status collector, so the sequence runs on after a failure and the
 * first error decides the outcome once the file is closed. Scaling is done here, not by the
 * library, which only converts the doubles to the declared type.
 */
#include "NetCdfWriter.h"

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <vector>

namespace {

nc_type typeOf(NetCdfWriterOptions::Type t) {
    switch (t) {
        case NetCdfWriterOptions::Short: return NC_SHORT;
        case NetCdfWriterOptions::Long: return NC_INT;
        case NetCdfWriterOptions::Float: return NC_FLOAT;
        default: return NC_DOUBLE;
    }
}

const char* formatName(NetCdfWriterOptions::Type t) {
    switch (t) {
        case NetCdfWriterOptions::Short: return "Short";
        case NetCdfWriterOptions::Long: return "Long";
        case NetCdfWriterOptions::Float: return "Float";
        default: return "Double";
    }
}

// Stored value of x: integer types hold the rounded x / scale
std::vector<double> storedValues(const std::vector<double>& values, NetCdfWriterOptions::Type t, double scale,
                                 double offset) {
    std::vector<double> out(values.size());
    const bool integer = t == NetCdfWriterOptions::Short || t == NetCdfWriterOptions::Long;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The offset is removed before dividing, so a reader recovers x as stored * scale +
        // offset. With an integer type, scale 10 and offset 100, the value 1234 gives 113.4, is
        // stored as 113 and reads back as 1230. The scale must not be zero.
        const double v = (values[i] - offset) / scale;
        out[i] = integer ? std::round(v) : v;
    }
    return out;
}

// Collects the first netCDF error of a sequence of calls
struct NcStatus {
    int code = NC_NOERR;
    // Only the pointer is kept, so the text must outlive this object; the callers pass string
    // literals.
    const char* what = "";
    void operator()(int status, const char* call) {
        if (code == NC_NOERR && status != NC_NOERR) {
            code = status;
            what = call;
        }
    }
};

// The attribute name doubles as the name of the failed step in the error message.
void putText(NcStatus& st, int ncid, int varid, const char* name, const std::string& value) {
    st(nc_put_att_text(ncid, varid, name, value.size(), value.c_str()), name);
}

void putDouble(NcStatus& st, int ncid, int varid, const char* name, double value) {
    st(nc_put_att_double(ncid, varid, name, NC_DOUBLE, 1, &value), name);
}

}  // namespace

bool NetCdfWriter::write(const SyntheticRun& run, const std::string& path) const {
    const NetCdfWriterOptions& o = options_;
    const std::string tmp = path + ".tmp";
    const std::size_t nscans = run.scans.size();
    std::vector<int> scanIndex(nscans), pointCount(nscans), flagCount(nscans), actual(nscans);
    std::vector<double> times(nscans);
    std::vector<double> mz, intensity;
    mz.reserve(run.pointCount());
    intensity.reserve(run.pointCount());
    double mzLo = 0, mzHi = 0, inLo = 0, inHi = 0;
    for (std::size_t i = 0; i < nscans; ++i) {
        const SyntheticScan& s = run.scans[i];
        // Offset of the scan's first point in the flattened arrays, taken before its points are
        // appended. Scans of 3, 0 and 2 points give 0, 3 and 3.
        scanIndex[i] = static_cast<int>(mz.size());
        // Surplus entries of the longer array are dropped, which keeps mz and intensity paired.
        const std::size_t n = std::min(s.mz.size(), s.intensity.size());
        // The factor changes only this table, not the points written: 10 points with factor 1.5
        // are announced as 15.
        pointCount[i] = static_cast<int>(std::lround(n * o.pointCountFactor));
        flagCount[i] = o.flaggedScans.count(static_cast<int>(i)) ? 1 : 0;
        actual[i] = static_cast<int>(i) + 1;
        times[i] = s.rt * 60.0;
        for (std::size_t k = 0; k < n; ++k) {
            // The first point of the run seeds the ranges; starting from 0 would leave the minimum
            // at 0 for positive data.
            if (mz.empty()) {
                mzLo = mzHi = s.mz[k];
                inLo = inHi = s.intensity[k];
            }
            mzLo = std::min(mzLo, s.mz[k]);
            mzHi = std::max(mzHi, s.mz[k]);
            inLo = std::min(inLo, s.intensity[k]);
            inHi = std::max(inHi, s.intensity[k]);
            mz.push_back(s.mz[k]);
            intensity.push_back(s.intensity[k]);
        }
    }
    // Scaled copies are made, so the ranges found above stay in unscaled units.
    const std::vector<double> storedMz = storedValues(mz, o.massType, o.massScale, 0);
    const std::vector<double> storedIntensity =
        storedValues(intensity, o.intensityType, o.intensityScale, o.intensityOffset);

    NcStatus st;
    int ncid = -1;
    st(nc_create(tmp.c_str(), NC_CLOBBER, &ncid), "nc_create");
    if (st.code != NC_NOERR) {
        std::cerr << "NetCdfWriter: cannot create " << tmp << ": " << nc_strerror(st.code) << std::endl;
        return false;
    }
    int scanDim = -1, pointDim = -1;
    st(nc_def_dim(ncid, "scan_number", nscans, &scanDim), "scan_number");
    st(nc_def_dim(ncid, "point_number", o.unlimitedPoints ? NC_UNLIMITED : mz.size(), &pointDim), "point_number");
    int instrumentDim = -1;
    st(nc_def_dim(ncid, "instrument_number", 1, &instrumentDim), "instrument_number");

    int vTime, vActual, vIndex, vCount, vFlags, vMass, vIntensity;
    st(nc_def_var(ncid, "scan_acquisition_time", NC_DOUBLE, 1, &scanDim, &vTime), "scan_acquisition_time");
    st(nc_def_var(ncid, "actual_scan_number", NC_INT, 1, &scanDim, &vActual), "actual_scan_number");
    st(nc_def_var(ncid, "scan_index", NC_INT, 1, &scanDim, &vIndex), "scan_index");
    if (o.writePointCount) st(nc_def_var(ncid, "point_count", NC_INT, 1, &scanDim, &vCount), "point_count");
    st(nc_def_var(ncid, "flag_count", NC_INT, 1, &scanDim, &vFlags), "flag_count");
    st(nc_def_var(ncid, "mass_values", typeOf(o.massType), 1, &pointDim, &vMass), "mass_values");
    st(nc_def_var(ncid, "intensity_values", typeOf(o.intensityType), 1, &pointDim, &vIntensity), "intensity_values");

    putText(st, ncid, vMass, "units", "M/Z");
    // The stored values are scaled either way; this only decides whether the file tells readers
    // how to undo it.
    if (o.writeScaleAttributes) {
        putDouble(st, ncid, vMass, "scale_factor", o.massScale);
        putDouble(st, ncid, vIntensity, "scale_factor", o.intensityScale);
        putDouble(st, ncid, vIntensity, "add_offset", o.intensityOffset);
    }
    const int g = NC_GLOBAL;
    putText(st, ncid, g, "ms_template_revision", "1.0.1");
    putText(st, ncid, g, "experiment_title", run.name);
    if (!o.experimentType.empty()) putText(st, ncid, g, "experiment_type", o.experimentType);
    if (o.writePolarity) {
        const int polarity = nscans ? run.scans.front().polarity : 1;
        putText(st, ncid, g, "test_ionization_polarity", polarity < 0 ? "Negative Polarity" : "Positive Polarity");
    }
    if (!o.scanFunction.empty()) putText(st, ncid, g, "test_scan_function", o.scanFunction);
    if (o.writeFormatAttributes) {
        putText(st, ncid, g, "raw_data_mass_format", formatName(o.massType));
        putText(st, ncid, g, "raw_data_intensity_format", formatName(o.intensityType));
        putText(st, ncid, g, "raw_data_time_format", "Double");
    }
    putText(st, ncid, g, "units", "Seconds");
    if (o.writeGlobalRanges) {
        putDouble(st, ncid, g, "global_mass_min", mzLo);
        putDouble(st, ncid, g, "global_mass_max", mzHi);
        putDouble(st, ncid, g, "global_intensity_min", inLo);
        putDouble(st, ncid, g, "global_intensity_max", inHi);
        putDouble(st, ncid, g, "global_time_min", nscans ? times.front() : 0);
        putDouble(st, ncid, g, "global_time_max", nscans ? times.back() : 0);
        putDouble(st, ncid, g, "actual_run_time_length", nscans ? times.back() - times.front() : 0);
    }
    // Leaves define mode; a classic file rejects data writes before this point.
    st(nc_enddef(ncid), "nc_enddef");

    if (nscans > 0) {
        st(nc_put_var_double(ncid, vTime, times.data()), "write scan_acquisition_time");
        st(nc_put_var_int(ncid, vActual, actual.data()), "write actual_scan_number");
        st(nc_put_var_int(ncid, vIndex, scanIndex.data()), "write scan_index");
        if (o.writePointCount) st(nc_put_var_int(ncid, vCount, pointCount.data()), "write point_count");
        st(nc_put_var_int(ncid, vFlags, flagCount.data()), "write flag_count");
    }
    if (!mz.empty()) {
        // An explicit start and count are needed when point_number is the record dimension: it
        // still has length 0 here, so a whole-variable write would store nothing. A value that
        // does not fit the declared type makes the call return an error, which fails the write.
        const std::size_t start = 0, count = mz.size();
        st(nc_put_vara_double(ncid, vMass, &start, &count, storedMz.data()), "write mass_values");
        st(nc_put_vara_double(ncid, vIntensity, &start, &count, storedIntensity.data()), "write intensity_values");
    }
    // Closes even after an error to release the handle, and before the status check because
    // closing flushes buffered data and can itself fail.
    const int closed = nc_close(ncid);
    st(closed, "nc_close");
    std::error_code ec;
    if (st.code != NC_NOERR) {
        std::cerr << "NetCdfWriter: " << st.what << " failed for " << tmp << ": " << nc_strerror(st.code) << std::endl;
        std::filesystem::remove(tmp, ec);
        return false;
    }
    // The target is touched only here, so an earlier failure leaves an existing file at path as it
    // was.
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::cerr << "NetCdfWriter: cannot rename " << tmp << " to " << path << ": " << ec.message() << std::endl;
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}
