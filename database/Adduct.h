#pragma once

#include <string>

// One adduct form of a molecule (ADDUCTS.csv) or one fragment (FRAGMENTS.csv).
//
// An adduct ion of a neutral molecule M has the m/z (nmol * M + mass) / |charge|,
// and the molecule behind an observed m/z is (|charge| * mz - mass) / nmol.
// Both files are taken as written: a record with nmol 0 or charge 0 is kept, so
// any code that divides by either must test isDegenerate() first and skip it.
// A fragment of charge 0 is a neutral loss; fragments are only ever added to or
// subtracted from an m/z, so their charge 0 is normal there.
class Adduct {
public:
    std::string name;
    // Number of molecules in the ion.
    int nmol = 1;
    // Mass of the adduct or fragment part (electrons included for adducts).
    float mass = 0;
    float charge = 1;
    // True for the plain (de)protonated form: |mass| within 0.01 of a hydrogen atom.
    bool isParent = false;

    // True when nmol or charge is 0, so that no m/z or parent mass can be derived.
    bool isDegenerate() const { return nmol == 0 || charge == 0; }
};
