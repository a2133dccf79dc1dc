// ANDI/MS netCDF reader: mzSample::parseCDF.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include "AndiMS.h"
#include "Diagnostics.h"
#include "mzSample.h"

namespace {

// An absent number of the file reads as ANDI_MISSING
inline bool isMissing(double value) { return std::lround(value) == static_cast<long>(ANDI_MISSING); }

// Text formatted as printf does, for the diagnostics sink
template <class... Args>
std::string printed(const char* format, Args... args) {
    // With no buffer, snprintf only measures: it returns the length without the terminator, or a
    // negative value when formatting fails, so both a failure and an empty result give an empty
    // string.
    const int length = std::snprintf(nullptr, 0, format, args...);
    if (length <= 0) return std::string();
    // One character more than the measured length, because snprintf also writes a terminator; the
    // resize after the second call drops it.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The run summary, with the other diagnostics (standard output belongs to
// the programs: the batch program writes nothing there)
void printSummary(const AndiAdminData& admin, const AndiRawGlobal& raw) {
    std::ostream& out = diagnostics();
    switch (admin.experimentType) {
        case ANDI_EXPERIMENT_CENTROID: out << "Centroid"; break;
        case ANDI_EXPERIMENT_CONTINUUM: out << "Continuum"; break;
        case ANDI_EXPERIMENT_LIBRARY: out << "Library"; break;
        default: out << printed("Unknown: '%d'", static_cast<int>(admin.experimentType)); break;
    }
    out << "\n\n-- Instrument Information --";
    out << printed("\nNumber_inst_comp\t%ld", static_cast<long>(admin.instrumentComponents));
    out << "\n\n-- Raw Data Information --";
    out << printed("\nNumber of scans\t\t%ld", static_cast<long>(raw.scanCount));
    out << printed("\nMass Range\t\t%.2f > %.2f", raw.massMin, raw.massMax);
    out << printed("\nInty Range\t\t%.2f > %.2f", raw.intensityMin, raw.intensityMax);
    out << printed("\nTime Range\t\t%.2f > %.2f", raw.timeMin, raw.timeMax);
    out << printed("\nActual Run Time\t\t%.2f (%.2f min)", raw.actualRunTime, raw.actualRunTime / 60);
    out << "\nComments \t\t" << raw.comments.c_str() << '\n' << std::flush;
}

}  // namespace

// Returns 1 when each scan was read and 0 otherwise, with the reason in loadError. Scans added
// before a failing one stay in the sample, so a result of 0 does not mean that the sample is
// empty.
int mzSample::parseCDF(const char* filename, int is_verbose) {
    std::string why;
    const int fileId = ms_open_read(filename, &why);
    if (fileId == -1) {
        diagnostics() << "\nopen_cdf_ms: ms_open_read failed!" << std::endl;
        loadError = why.empty() ? "cannot open the file" : why;
        diagnostics() << "parseCDF: " << filename << ": " << loadError << std::endl;
        return 0;
    }

    // These four structures go through ms_init_global with 0 before the read and with 1 on both
    // ways out after it, each time followed by ms_close; a new early return has to do the same.
    AndiAdminData admin;
    AndiSampleData sampleData;
    AndiTestData test;
    AndiRawGlobal raw;
    ms_init_global(0, admin, sampleData, test, raw);
    if (ms_read_global(fileId, admin, sampleData, test, raw, &why) == -1) {
        diagnostics() << "\nopen_cdf_ms: ms_read_global failed!" << std::endl;
        loadError = why.empty() ? "cannot read the global attributes" : why;
        diagnostics() << "parseCDF: " << filename << ": " << loadError << std::endl;
        ms_init_global(1, admin, sampleData, test, raw);
        ms_close(fileId);
        return 0;
    }

    if (is_verbose) printSummary(admin, raw);

    // A missing factor becomes 1 and a missing offset 0, which leave the stored numbers unchanged.
    // With factor 0.5 and offset 10, a stored intensity of 200 becomes 110.
    const double massFactor = isMissing(raw.massFactor) ? 1 : raw.massFactor;
    const double intensityFactor = isMissing(raw.intensityFactor) ? 1 : raw.intensityFactor;
    const double intensityOffset = isMissing(raw.intensityOffset) ? 0 : raw.intensityOffset;

    // The missing marker is ruled out before the sign test, so an absent limit cannot raise the
    // warning.
    if ((!isMissing(raw.massMin) && raw.massMin < 0) || (!isMissing(raw.massMax) && raw.massMax < 0))
        diagnostics() << "\n*** WARNING: Negative mass reported! Use '-v' for details.\n\n";

    const int polarity = test.ionizationPolarity == ANDI_POLARITY_POSITIVE ? 1 : -1;
    const int mslevel = test.scanFunction - 63;
    const bool centroided = admin.experimentType == ANDI_EXPERIMENT_CENTROID;

    AndiRawPerScan perScan;
    long staleCounts = 0;
    long emptyScans = 0;
    bool ok = true;
    for (long i = 0; i < raw.scanCount; ++i) {
        ms_init_per_scan(0, perScan);
        // The index goes in through the structure itself, so it is set after the init call and
        // before the read.
        perScan.scanNumber = i;
        if (ms_read_per_scan(fileId, raw, perScan) == -1) {
            diagnostics() << "\nreadchro: ms_read_per_scan failed (scan " << i << ")!\n";
            loadError = "scan " + std::to_string(i) + ": " +
                        (perScan.error.empty() ? std::string("cannot be read") : perScan.error);
            diagnostics() << "parseCDF: " << filename << ": " << loadError << std::endl;
            // Leaves the loop instead of returning, so that the cleanup after the loop also runs
            // for a failed scan.
            ok = false;
            break;
        }
        // A negative stored count is not compared, so it does not add to the disagreements.
        if (perScan.storedPointCount >= 0 && perScan.storedPointCount != perScan.pointCount) ++staleCounts;
        // An empty scan stays in the run as an empty scan; later scans follow it.
        if (perScan.pointCount == 0) ++emptyScans;

        // Retention times are minutes in every reader; the file stores seconds.
        Scan* scan = new Scan(this, static_cast<int>(perScan.actualScanNumber), mslevel,
                              static_cast<float>(perScan.acquisitionTime / 60.0), 0, polarity);
        scan->centroided = centroided;
        // pointCount must not be negative here, since the cast would turn it into a huge size. For
        // 0 both vectors stay empty and the loop below does nothing.
        const std::size_t n = static_cast<std::size_t>(perScan.pointCount);
        scan->mz.resize(n);
        scan->intensity.resize(n);
        // Order is judged on the scaled float values that are kept, not on the doubles from the
        // file. Equal neighbours, such as two masses that round to the same float, still count as
        // ascending.
        bool ascending = true;
        for (std::size_t k = 0; k < n; ++k) {
            scan->mz[k] = static_cast<float>(perScan.masses[k] * massFactor);
            scan->intensity[k] = static_cast<float>(perScan.intensities[k] * intensityFactor + intensityOffset);
            if (k > 0 && scan->mz[k] < scan->mz[k - 1]) ascending = false;
        }
        // Extraction searches each scan's m/z by bisection
        if (!ascending && scan->sortByMz())
            diagnostics() << "parseCDF: scan " << i << " m/z values not ascending; sorted" << std::endl;
        if (perScan.flagCount > 0)
            diagnostics() << "\nWarning: There are flags in scan " << i << " (ignored).\n";
        // Handed over only after its points are filled in and ordered, so addScan sees the
        // complete scan.
        addScan(scan);
    }
    // Reached after a failed read as well, since that path only breaks out of the loop.
    ms_init_per_scan(1, perScan);

    // Both conditions are counted in the loop and reported once per file, which keeps a long run
    // from writing a line for each scan.
    if (staleCounts > 0)
        diagnostics() << "parseCDF: " << filename << ": point_count disagrees with scan_index in " << staleCounts
                      << " scans; points counted from scan_index" << std::endl;
    if (emptyScans > 0) diagnostics() << "parseCDF: " << filename << ": " << emptyScans << " empty scans" << std::endl;

    ms_init_global(1, admin, sampleData, test, raw);
    ms_close(fileId);
    return ok ? 1 : 0;
}
