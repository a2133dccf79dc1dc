#pragma once

#include <string>
#include <vector>

struct BatchRun;

// Loading of the inputs of a trovix run: the sample files named on the
// command line and the optional compound list.

// The sample name of a path: the part after its last '/' and, of that, after
// its last backslash; the extension stays
std::string sampleNameFromPath(const std::string& path);

// Load every file of run.filenames, in order, into run.samples. A file that
// yields no scan, for whatever reason (unreadable, damaged, out of memory), is
// dropped with one message naming it and the reason, and loading goes on.
// Returns the number of samples loaded.
int loadSamples(BatchRun& run);

// Append the compounds of one comma-separated compound list to run.compounds
// (sorted by mass afterwards). False, with a message saying why, when the file
// cannot be read or yields no compound (empty, a header alone, no row with an
// m/z or a formula): a run asked for compounds has nothing to report then.
bool loadCompoundCSVFile(BatchRun& run, const std::string& path);
