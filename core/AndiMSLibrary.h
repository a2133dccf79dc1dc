#pragma once

#include <netcdf.h>

#include <mutex>
#include <string>
#include <vector>

// The netCDF-C library under the ANDI/MS reader, loaded from its shared
// object at the first netCDF read instead of being linked into the programs.
// The library brings some forty shared libraries with it (HDF5, curl, TLS,
// Kerberos, LDAP, ICU): linked, every process would map and relocate them at
// start, while most runs are mzXML or mzML and never read a netCDF file.
// netcdf.h gives the types and constants; the functions come from here.

// The netCDF-C functions the reader calls, by their own names
struct NetCdfFunctions {
    decltype(&::nc_open) nc_open = nullptr;
    decltype(&::nc_close) nc_close = nullptr;
    decltype(&::nc_strerror) nc_strerror = nullptr;
    decltype(&::nc_inq_path) nc_inq_path = nullptr;
    decltype(&::nc_inq_nvars) nc_inq_nvars = nullptr;
    decltype(&::nc_inq_type) nc_inq_type = nullptr;
    decltype(&::nc_inq_att) nc_inq_att = nullptr;
    decltype(&::nc_get_att_text) nc_get_att_text = nullptr;
    decltype(&::nc_get_att_double) nc_get_att_double = nullptr;
    decltype(&::nc_inq_dimid) nc_inq_dimid = nullptr;
    decltype(&::nc_inq_dimlen) nc_inq_dimlen = nullptr;
    decltype(&::nc_inq_varid) nc_inq_varid = nullptr;
    decltype(&::nc_inq_var) nc_inq_var = nullptr;
    decltype(&::nc_inq_vardimid) nc_inq_vardimid = nullptr;
    decltype(&::nc_get_vara_long) nc_get_vara_long = nullptr;
    decltype(&::nc_get_vara_double) nc_get_vara_double = nullptr;
};

// One way to the library: the first of its names that the dynamic loader
// finds, loaded once, at the first call that needs it, by whichever thread
// comes first (the others wait for it). It stays loaded for the process.
class NetCdfLibrary {
public:
    explicit NetCdfLibrary(std::vector<std::string> names);
    NetCdfLibrary(const NetCdfLibrary&) = delete;
    NetCdfLibrary& operator=(const NetCdfLibrary&) = delete;

    // The functions, or null when the library cannot be loaded; then why
    // (when given) reads "cannot read netCDF runs: NAME not found (...)"
    const NetCdfFunctions* functions(std::string* why = nullptr);

private:
    void load();

    std::vector<std::string> names_;
    std::once_flag once_;
    NetCdfFunctions functions_;
    bool loaded_ = false;
    std::string error_;
};

// The library the reader uses: the installed libnetcdf (libnetcdf.so.19, or
// libnetcdf.so)
NetCdfLibrary& netcdfLibrary();

// For tests: while one lives, the reader takes the given library (one made
// with a name that does not exist, say) in place of the installed one
class NetCdfLibraryOverride {
public:
    explicit NetCdfLibraryOverride(NetCdfLibrary& library);
    ~NetCdfLibraryOverride();
    NetCdfLibraryOverride(const NetCdfLibraryOverride&) = delete;
    NetCdfLibraryOverride& operator=(const NetCdfLibraryOverride&) = delete;

private:
    NetCdfLibrary* previous_;
};

// The library the reader takes now: netcdfLibrary(), or an override's
NetCdfLibrary& currentNetCdfLibrary();
