#include "Peak.h"

#include "EIC.h"
#include "mzSample.h"

Peak::Peak() = default;

Peak::Peak(EIC* eic, int pos)
    : pos(pos), minpos(pos), maxpos(pos), eic(eic), sample(eic ? eic->sample : nullptr) {}

bool Peak::compSampleOrder(const Peak& a, const Peak& b) {
    if (!a.sample || !b.sample) return a.sample != nullptr && b.sample == nullptr;
    return a.sample->sampleOrder < b.sample->sampleOrder;
}

std::mt19937& shuffleGenerator() {
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}

void seedShuffle(unsigned int seed) { shuffleGenerator().seed(seed); }
