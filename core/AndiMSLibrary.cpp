/*
 * Opens the netCDF shared object at run time and hands the reader a table of its function
 * pointers. A request goes through currentNetCdfLibrary(), which prefers an override over the
 * shared default object, and then functions(), which triggers the load and returns either the
 * table or the stored reason. The outcome of the first completed load, good or bad, is kept in the
 * object and answers later calls.
 */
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
    // Clears any older loader error, so that the reason reported below belongs to this dlsym call.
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
    // Null means that no override is in force.
    static std::atomic<NetCdfLibrary*> library{nullptr};
    return library;
}

}  // namespace

NetCdfLibrary::NetCdfLibrary(std::vector<std::string> names) : names_(std::move(names)) {}

void NetCdfLibrary::load() {
    // A failed load returns normally and so uses up the flag: later calls get the same error_
    // without a retry.
    std::call_once(once_, [this] {
        void* handle = nullptr;
        std::string tried;
        for (const std::string& name : names_) {
            // Local: the library's symbols serve only the calls made here
            handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle) break;
            // The reason is fetched before the next dlopen, since dlerror reports only the latest
            // failure. Two failed names give "reason1; reason2".
            tried += (tried.empty() ? "" : "; ") + loaderError();
        }
        const std::string first = names_.empty() ? std::string("libnetcdf") : names_.front();
        if (!handle) {
            error_ = "cannot read netCDF runs: " + first + " not found (" + tried + ")";
            return;
        }
        NetCdfFunctions f;
        std::string why;
        // Each function under its own name, into the member of that name
#define KELVRA_TAKE(function) take(handle, #function, f.function, first, why)
        // && stops at the first missing function, so why names that one.
        const bool all = KELVRA_TAKE(nc_open) && KELVRA_TAKE(nc_close) && KELVRA_TAKE(nc_strerror) &&
                         KELVRA_TAKE(nc_inq_path) && KELVRA_TAKE(nc_inq_nvars) && KELVRA_TAKE(nc_inq_type) &&
                         KELVRA_TAKE(nc_inq_att) && KELVRA_TAKE(nc_get_att_text) && KELVRA_TAKE(nc_get_att_double) &&
                         KELVRA_TAKE(nc_inq_dimid) && KELVRA_TAKE(nc_inq_dimlen) && KELVRA_TAKE(nc_inq_varid) &&
                         KELVRA_TAKE(nc_inq_var) && KELVRA_TAKE(nc_inq_vardimid) && KELVRA_TAKE(nc_get_vara_long) &&
                         KELVRA_TAKE(nc_get_vara_double);
#undef KELVRA_TAKE
        if (!all) {
            error_ = why;
            dlclose(handle);
            return;
        }
        // Set only once the table is complete, so callers never see a partly filled one.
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

// Keeps the override it displaces, so nested overrides must end in reverse order of their
// construction.
NetCdfLibraryOverride::NetCdfLibraryOverride(NetCdfLibrary& library)
    : previous_(overridden().exchange(&library)) {}

NetCdfLibraryOverride::~NetCdfLibraryOverride() { overridden().store(previous_); }

NetCdfLibrary& currentNetCdfLibrary() {
    NetCdfLibrary* library = overridden().load();
    return library ? *library : netcdfLibrary();
}
