/*
 * Derives a compound's masses from its formula: the neutral mass once at construction, the mass at
 * a charge anew per call.
 */
#include "Compound.h"

#include <utility>

#include "mzMassCalculator.h"

Compound::Compound(std::string id_, std::string name_, std::string formula_, int charge_)
    : id(std::move(id_)), name(std::move(name_)), formula(std::move(formula_)), charge(charge_) {
    mass = static_cast<float>(MassCalculator::computeNeutralMass(formula));
}

float Compound::adjustedMass(int z) const { return static_cast<float>(MassCalculator::computeMass(formula, z)); }
