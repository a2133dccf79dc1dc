#include "BatchRun.h"

#include <iostream>

#include "Compound.h"
#include "mzSample.h"

BatchRun::BatchRun() : log(&std::cerr) {}

BatchRun::~BatchRun() {
    freeSamples();
    for (Compound*& c : compounds) {
        delete c;
        c = nullptr;
    }
    compounds.clear();
}

void BatchRun::freeSamples() {
    for (mzSample*& sample : samples) {
        delete sample;
        sample = nullptr;
    }
    samples.clear();
    clearGroups();
}

void BatchRun::clearGroups() {
    allgroups.clear();
    keptByMz.clear();
}
