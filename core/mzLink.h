#pragma once

#include <string>

// A link between two m/z values with a note and the correlation of their ion
// traces: covariants, adducts, isotope forms and fragments.
class mzLink {
public:
    // Link with every number 0 and an empty note
    mzLink() = default;
    // Link of two m/z values with a note; every other number 0
    mzLink(float mz1, float mz2, std::string note) : mz1(mz1), mz2(mz2), note(std::move(note)) {}

    float mz1 = 0;           // first (reference) m/z
    float mz2 = 0;           // linked m/z
    std::string note;        // kind of link, e.g. "Covariant"
    float value1 = 0;        // covariants: apex index of the peak; isotope forms: expected abundance
    float value2 = 0;        // isotope forms: intensity seen at the form's mass
    float data1 = 0;         // spare numbers, 0 unless a caller sets them
    float data2 = 0;
    float correlation = 0;   // correlation of the two ion traces
};
