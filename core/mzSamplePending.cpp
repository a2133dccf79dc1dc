// Placeholder bodies for mzSample operations that are not implemented yet, so
// that every program links. Each one goes away when the real function lands.
#include <iostream>

#include "mzSample.h"

void mzSample::parseMzData(const char* filename) {
    std::cerr << "parseMzData: reader not available yet for " << filename << std::endl;
}

void mzSample::parseMzCSV(const char* filename) {
    std::cerr << "parseMzCSV: reader not available yet for " << filename << std::endl;
}
