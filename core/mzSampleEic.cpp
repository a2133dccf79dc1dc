// Chromatogram extraction from a sample: the three getEIC forms, getTIC and
// the correlation of two MS1 traces.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>

#include "EIC.h"
#include "Diagnostics.h"
#include "mzSample.h"
#include "mzUtils.h"

namespace {

// New EIC bound to the sample, every number 0 and every vector empty
EIC* newEIC(mzSample* sample) {
    EIC* e = new EIC();
    e->sampleName = sample->sampleName;
    e->sample = sample;
    return e;
}

// The most intense point of a scan (strictly more intense replaces, so the
// lowest m/z wins a tie; points of intensity <= 0 are never chosen)
inline void mostIntensePoint(const Scan* scan, float& intensity, float& mz) {
    intensity = 0;
    mz = 0;
    const std::size_t n = std::min(scan->intensity.size(), scan->mz.size());
    const float* in = scan->intensity.data();
    for (std::size_t k = 0; k < n; ++k) {
        if (in[k] > intensity) {
            intensity = in[k];
            mz = scan->mz[k];
        }
    }
}

// Append one point to an EIC and update its totals
inline void appendPoint(EIC* e, const Scan* scan, float intensity, float mz) {
    e->scannum.push_back(scan->scannum);
    e->rt.push_back(scan->rt);
    e->intensity.push_back(intensity);
    e->mz.push_back(mz);
    e->totalIntensity += intensity;
    if (intensity > e->maxIntensity) e->maxIntensity = intensity;
}

// rtmin/rtmax from the first and last point, then the normalisation constant, which
// scales the maximum and the total with the points (a scaled sample's EIC must not report
// a maximum below its own points)
void finishEIC(EIC* e, float normalizationConstant) {
    if (!e->rt.empty()) {
        e->rtmin = e->rt.front();
        e->rtmax = e->rt.back();
    }
    if (normalizationConstant != 1) {
        for (float& v : e->intensity) v *= normalizationConstant;
        e->maxIntensity *= normalizationConstant;
        e->totalIntensity *= normalizationConstant;
    }
}

}  // namespace

EIC* mzSample::getEIC(float mzmin, float mzmax, float rtmin, float rtmax, int mslevel) {
    rtmin = std::max(rtmin, minRt);
    rtmax = std::min(rtmax, maxRt);
    mzmin = std::max(mzmin, minMz);
    mzmax = std::min(mzmax, maxMz);

    EIC* e = newEIC(this);
    e->mzmin = mzmin;
    e->mzmax = mzmax;

    const std::size_t scanCount = scans.size();
    if (scanCount == 0) return e;

    // First scan whose rt is not below rtmin - 0.1
    const float rtStart = rtmin - 0.1f;
    auto first = std::lower_bound(scans.begin(), scans.end(), rtStart,
                                  [](const Scan* s, float rt) { return s->rt < rt; });
    if (first == scans.end()) return e;

    // Room for the expected number of points; an inverted or empty rt window
    // (rtmax < rtmin after clamping) reserves nothing.
    const float sampleSpan = maxRt - minRt;
    const float requestedSpan = rtmax - rtmin;
    std::size_t room = 0;
    if (requestedSpan >= 0) {
        room = scanCount;
        if (sampleSpan > 0 && requestedSpan <= sampleSpan) {
            const double expected = std::round(static_cast<double>(scanCount) * requestedSpan / sampleSpan + 10);
            room = std::min(scanCount, static_cast<std::size_t>(expected));
        }
    }
    if (room > 0) {
        e->scannum.reserve(room);
        e->rt.reserve(room);
        e->intensity.reserve(room);
        e->mz.reserve(room);
    }

    for (auto it = first; it != scans.end(); ++it) {
        const Scan* scan = *it;
        if (scan->mslevel != mslevel) continue;
        if (scan->rt < rtmin) continue;
        if (scan->rt > rtmax) break;

        // Binary search for the first point not below mzmin, then walk the window
        const float* mzBegin = scan->mz.data();
        const std::size_t n = std::min(scan->mz.size(), scan->intensity.size());
        const float* mzEnd = mzBegin + n;
        const float* p = std::lower_bound(mzBegin, mzEnd, mzmin);
        const float* in = scan->intensity.data();
        float bestIntensity = 0;
        float bestMz = 0;
        for (; p != mzEnd && *p <= mzmax; ++p) {
            const float v = in[p - mzBegin];
            if (v > bestIntensity) {
                bestIntensity = v;
                bestMz = *p;
            }
        }
        appendPoint(e, scan, bestIntensity, bestMz);
    }

    finishEIC(e, normalizationConstant);

    if (e->rt.empty()) {
        diagnostics() << "getEIC(mzrange,rtrange,mslevel): is empty" << mzmin << " " << mzmax << " " << rtmin << " "
                      << rtmax << std::endl;
    }
    return e;
}

EIC* mzSample::getEIC(float precursorMz, float collisionEnergy, float productMz, float amuQ1, float amuQ3) {
    EIC* e = newEIC(this);
    for (const Scan* scan : scans) {
        if (scan->mslevel < 2) continue;
        if (precursorMz != 0 && !(std::abs(scan->precursorMz - precursorMz) <= amuQ1)) continue;
        if (productMz != 0 && !(std::abs(scan->productMz - productMz) <= amuQ3)) continue;
        float intensity, mz;
        mostIntensePoint(scan, intensity, mz);
        appendPoint(e, scan, intensity, mz);
    }
    finishEIC(e, normalizationConstant);

    if (e->rt.empty()) {
        diagnostics() << "getEIC(Q1,CE,Q3): is empty" << precursorMz << " " << collisionEnergy << " " << productMz
                      << std::endl;
    }
    diagnostics() << "getEIC(Q1,CE,Q3): srm" << precursorMz << " " << e->rt.size() << std::endl;
    return e;
}

EIC* mzSample::getEIC(std::string srmId) {
    // The index is normally built at load; a sample filled by hand gets it
    // here, once, even when two threads extract from it at the same time.
    std::call_once(srmIndexOnce, [this] {
        if (srmScans.empty()) enumerateSRMScans();
    });

    EIC* e = newEIC(this);
    auto found = srmScans.find(srmId);
    if (found != srmScans.end()) {
        const std::vector<int>& indexes = found->second;
        e->scannum.reserve(indexes.size());
        e->rt.reserve(indexes.size());
        e->intensity.reserve(indexes.size());
        e->mz.reserve(indexes.size());
        for (int index : indexes) {
            if (index < 0 || static_cast<std::size_t>(index) >= scans.size()) continue;
            const Scan* scan = scans[static_cast<std::size_t>(index)];
            float intensity, mz;
            mostIntensePoint(scan, intensity, mz);
            appendPoint(e, scan, intensity, mz);
        }
    }
    finishEIC(e, normalizationConstant);

    if (e->rt.empty()) diagnostics() << "getEIC(SRM STRING): is empty" << srmId << std::endl;
    diagnostics() << "getEIC: srm" << srmId << " " << e->rt.size() << std::endl;
    return e;
}

EIC* mzSample::getTIC(float, float, int mslevel) {
    EIC* e = newEIC(this);
    for (const Scan* scan : scans) {
        if (scan->mslevel != mslevel) continue;
        // A 64-bit running sum rounded after every addition: a scan of a few
        // points of 1e9 would overflow 32 bits.
        long long sum = 0;
        for (float v : scan->intensity) sum = std::llround(static_cast<double>(sum) + v);
        const float value = static_cast<float>(sum);
        e->scannum.push_back(scan->scannum);
        e->rt.push_back(scan->rt);
        e->intensity.push_back(value);
        e->totalIntensity += value;
        if (value > e->maxIntensity) e->maxIntensity = value;
    }
    if (!e->rt.empty()) {
        e->rtmin = e->rt.front();
        e->rtmax = e->rt.back();
    }
    return e;
}

float mzSample::correlation(float mz1, float mz2, float ppm, float rtmin, float rtmax) {
    const float d1 = mz1 * ppm / 1e6f;
    const float d2 = mz2 * ppm / 1e6f;
    std::unique_ptr<EIC> e1(getEIC(mz1 - d1, mz1 + d1, rtmin, rtmax, 1));
    std::unique_ptr<EIC> e2(getEIC(mz2 - d2, mz2 + d2, rtmin, rtmax, 1));
    return mzUtils::correlation(e1->intensity, e2->intensity);
}
