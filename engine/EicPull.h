#pragma once

#include <vector>

#include "mzSlice.h"

class EIC;
class mzSample;

// Parallel EIC extraction: one slice, one EIC per selected sample, the
// samples extracted side by side on plain threads while the caller waits.
// The workbench's chromatogram view and gallery call it from the GUI thread;
// it touches no Qt and holds no state between calls, so calls may overlap.

// Extracts the EIC of one slice from one sample
struct EicLoader {
    const mzSlice* slice = nullptr;
    int findPeaksFlag = 0;  // exactly 1: the EIC's peaks are found before it is returned
    int smoothingWindow = 0;
    float amuQ1 = 0;
    float amuQ3 = 0;

    // A new EIC the caller owns, or null: by SRM id when the slice has one,
    // by precursor and product when its compound has both, else by window
    EIC* operator()(mzSample* sample) const;
};

// One EIC per sample of the list that is non-null and selected, in list
// order; samples whose EIC is missing or has no points leave no entry.
// Extracted on up to `threads` threads (0: the machine's cores), the calling
// thread among them; returns when all are done. The caller owns the EICs.
std::vector<EIC*> pullEICs(const mzSlice* slice, const std::vector<mzSample*>& samples, int findPeaksFlag,
                           int smoothingWindow, float amuQ1, float amuQ3, unsigned threads = 0);
