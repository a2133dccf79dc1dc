#pragma once

#include <deque>
#include <map>
#include <string>

class Compound;

// One reaction of the compound/pathway database, with its participants.
class Reaction {
public:
    std::string db;
    std::string id;
    // The reaction id as well.
    std::string name;
    // Participants in row order; a compound named twice on one side stands there twice.
    std::deque<Compound*> reactants;
    std::deque<Compound*> products;
    // Coefficient of each participant, both sides in one table.
    std::map<Compound*, int> stoichiometry;
    bool reversible = false;
};
