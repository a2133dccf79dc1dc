#pragma once

#include <string>
#include <vector>

#include "PeakGroup.h"

class Reaction;

// One entry of a compound library: identity, formula and mass, expected
// retention time, SRM transition, library spectrum and categories, plus the
// peak group found for it by the last search.
class Compound {
public:
    // Build a compound; mass is the neutral mass of the formula
    Compound(std::string id, std::string name, std::string formula, int charge);

    PeakGroup group;                   // peak group of the last database search
    bool hasGroup = false;             // set by the code that empties group (unlinked); never reset
    std::vector<Reaction*> reactions;  // reactions it takes part in (not owned)

    std::string id;
    std::string name;
    std::string formula;
    std::string srmId;
    float expectedRt = -1;  // minutes; -1 means none
    int charge = 0;
    float mass = 0;  // monoisotopic neutral mass; 0 when the formula holds no known element
    std::string db;  // library the compound came from
    float precursorMz = 0;
    float productMz = 0;
    float collisionEnergy = 0;
    std::vector<float> fragmentMzs;
    std::vector<float> fragmentIntensities;
    std::vector<std::string> category;

    // m/z of the formula at a charge (0 gives the neutral mass); the charge field is not consulted
    float adjustedMass(int charge) const;

    // Lighter compound first
    static bool compMass(const Compound* a, const Compound* b) { return a->mass < b->mass; }
};
