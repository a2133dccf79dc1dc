#pragma once

#include "mzSlice.h"

#include <QString>

#include <vector>

class Database;
class Peak;
class Scan;
class mzSample;

// Searches over the scans of the loaded samples: the SRM transitions of
// triple-quadrupole runs and the fragmentation scans of a precursor m/z.
namespace orbel {

// Precursor m/z written in an SRM filter line: a number right after a sign
// ("-500.300", not the upper end of a range "100.1-100.2"), else the number
// after "ms2"; 0 when the line has neither
float filterLinePrecursorMz(const QString& filterLine);
// Product m/z of an SRM filter line: the midpoint of its range "a-b"; 0 without one
float filterLineProductMz(const QString& filterLine);
// Polarity of a filter line: +1 when it begins with "+", else -1
int filterLinePolarity(const QString& filterLine);

// One new slice per distinct filter line of the samples' scans (samples and
// scans in order, empty lines skipped), srmId the filter line. When the
// transition (the scan's precursor and product m/z, else the filter line's)
// names a compound of the database at the charge (ionizationMode when not 0,
// else the scan's polarity, else the line's), the slice carries the compound
// and its expected rt, and the compound's srmId becomes the filter line.
// The caller owns the slices.
std::vector<mzSlice*> getSrmSlices(const std::vector<mzSample*>& samples, int ionizationMode, Database& db);

// The scans above MS level 1 whose precursor lies within 10 ppm of pmz
// (measured relative to the precursor; exactly 10 ppm does not count), all
// samples and scans in order
// The apex scan of a peak; null for a null peak, a peak without sample or a
// scan number its sample lacks
Scan* apexScan(const Peak* peak);
std::vector<Scan*> findFragmentationScans(const std::vector<mzSample*>& samples, float pmz);

}  // namespace orbel
