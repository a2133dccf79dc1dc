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

int mzSample::parseCDF(const char* filename, int) {
    std::cerr << "parseCDF: reader not available yet for " << filename << std::endl;
    return 0;
}

EIC* mzSample::getEIC(float, float, float, float, int) {
    std::cerr << "getEIC(mzrange,rtrange,mslevel): not available yet" << std::endl;
    return nullptr;
}

EIC* mzSample::getEIC(float, float, float, float, float) {
    std::cerr << "getEIC(Q1,CE,Q3): not available yet" << std::endl;
    return nullptr;
}

EIC* mzSample::getEIC(std::string) {
    std::cerr << "getEIC(SRM STRING): not available yet" << std::endl;
    return nullptr;
}

EIC* mzSample::getTIC(float, float, int) {
    std::cerr << "getTIC: not available yet" << std::endl;
    return nullptr;
}

float mzSample::correlation(float, float, float, float, float) {
    std::cerr << "correlation: not available yet" << std::endl;
    return 0;
}
