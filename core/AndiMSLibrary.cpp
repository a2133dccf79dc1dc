#include "AndiMSLibrary.h"

#include <dlfcn.h>

#include <atomic>
#include <utility>

namespace {

// The dynamic loader's reason for the last failure, or a stand-in
std::string loaderError() {
    const char* why = dlerror();
    return why ? why : "no reason given";
}

// Each function by its name; false (why set) at the first one missing
template <typename F>
bool take(void* handle, const char* name, F& out, const std::string& library, std::string& why) {
    dlerror();
    void* symbol = dlsym(handle, name);
    if (!symbol) {
        why = "cannot read netCDF runs: " + library + " has no " + name + " (" + loaderError() + ")";
        return false;
    }
    out = reinterpret_cast<F>(symbol);
    return true;
}

std::atomic<NetCdfLibrary*>& overridden() {
    static std::atomic<NetCdfLibrary*> library{nullptr};
    return library;
}

}  // namespace

NetCdfLibrary::NetCdfLibrary(std::vector<std::string> names) : names_(std::move(names)) {}

void NetCdfLibrary::load() {
    std::call_once(once_, [this] {
        void* handle = nullptr;
        std::string tried;
        for (const std::string& name : names_) {
            // Local: the library's symbols serve only the calls made here
            handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle) break;
            tried += (tried.empty() ? "" : "; ") + loaderError();
        }
        const std::string first = names_.empty() ? std::string("libnetcdf") : names_.front();
        if (!handle) {
            error_ = "cannot read netCDF runs: " + first + " not found (" + tried + ")";
            return;
        }
        NetCdfFunctions f;
        std::string why;
        const bool all =
            take(handle, "nc_open", f.nc_open, first, why) && take(handle, "nc_close", f.nc_close, first, why) &&
            take(handle, "nc_strerror", f.nc_strerror, first, why) &&
            take(handle, "nc_inq_path", f.nc_inq_path, first, why) &&
            take(handle, "nc_inq_nvars", f.nc_inq_nvars, first, why) &&
            take(handle, "nc_inq_type", f.nc_inq_type, first, why) &&
            take(handle, "nc_inq_att", f.nc_inq_att, first, why) &&
            take(handle, "nc_get_att_text", f.nc_get_att_text, first, why) &&
            take(handle, "nc_get_att_double", f.nc_get_att_double, first, why) &&
            take(handle, "nc_inq_dimid", f.nc_inq_dimid, first, why) &&
            take(handle, "nc_inq_dimlen", f.nc_inq_dimlen, first, why) &&
            take(handle, "nc_inq_varid", f.nc_inq_varid, first, why) &&
            take(handle, "nc_inq_var", f.nc_inq_var, first, why) &&
            take(handle, "nc_inq_vardimid", f.nc_inq_vardimid, first, why) &&
            take(handle, "nc_get_vara_long", f.nc_get_vara_long, first, why) &&
            take(handle, "nc_get_vara_double", f.nc_get_vara_double, first, why);
        if (!all) {
            error_ = why;
            dlclose(handle);
            return;
        }
        functions_ = f;
        loaded_ = true;
    });
}

const NetCdfFunctions* NetCdfLibrary::functions(std::string* why) {
    load();
    if (loaded_) return &functions_;
    if (why) *why = error_;
    return nullptr;
}

NetCdfLibrary& netcdfLibrary() {
    static NetCdfLibrary library({"libnetcdf.so.19", "libnetcdf.so"});
    return library;
}

NetCdfLibraryOverride::NetCdfLibraryOverride(NetCdfLibrary& library)
    : previous_(overridden().exchange(&library)) {}

NetCdfLibraryOverride::~NetCdfLibraryOverride() { overridden().store(previous_); }

NetCdfLibrary& currentNetCdfLibrary() {
    NetCdfLibrary* library = overridden().load();
    return library ? *library : netcdfLibrary();
}
