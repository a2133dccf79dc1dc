#pragma once

#include <string>

class Compound;

// An m/z window and a retention-time window: the unit of EIC extraction, of
// mass-slice detection and of the navigation history.
class mzSlice {
public:
    // Every number 0, no compound, no SRM id
    mzSlice() = default;
    // Slice standing for an SRM filter line; every number 0
    explicit mzSlice(std::string srmId) : srmId(std::move(srmId)) {}
    // Slice of an m/z and rt window; mz and rt are the midpoints
    mzSlice(float mzmin, float mzmax, float rtmin, float rtmax)
        : mzmin(mzmin), mzmax(mzmax), rtmin(rtmin), rtmax(rtmax),
          mz(mzmin + (mzmax - mzmin) * 0.5f), rt(rtmin + (rtmax - rtmin) * 0.5f) {}

    float mzmin = 0, mzmax = 0;   // m/z window
    float rtmin = 0, rtmax = 0;   // retention-time window (minutes)
    float mz = 0, rt = 0;         // centre, or the m/z and rt of the feature that made it
    float ionCount = 0;           // intensity measure (mass slices: largest point intensity)
    Compound* compound = nullptr; // compound the slice was made for (not owned)
    std::string srmId;            // SRM filter line the slice stands for, or empty

    // Equal when both windows are equal
    bool operator==(const mzSlice& b) const {
        return mzmin == b.mzmin && mzmax == b.mzmax && rtmin == b.rtmin && rtmax == b.rtmax;
    }
    bool operator!=(const mzSlice& b) const { return !(*this == b); }

    // Larger ionCount first
    static bool compIonCount(const mzSlice* a, const mzSlice* b) { return a->ionCount > b->ionCount; }
};
