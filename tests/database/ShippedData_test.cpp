// The data files the program ships: they load, their masses agree with the
// mass calculator, and ligand.db matches KNOWNS.csv.
#include "AdductFile.h"
#include "CompoundListFile.h"
#include "Database.h"

#include "TestPaths.h"
#include "mzMassCalculator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <regex>

namespace {

std::string dataFile(const char* name) { return (kelvratest::projectData() / name).string(); }

// Every element of a formula is one the calculator knows.
bool formulaParses(const std::string& formula) {
    auto composition = MassCalculator::getComposition(formula);
    // Text that yields no element at all would otherwise pass, since the loop would have nothing
    // to check.
    if (composition.empty()) return false;
    for (const auto& [symbol, count] : composition)
        if (symbol.empty() || count <= 0 || MassCalculator::getElementMass(symbol) <= 0) return false;
    return true;
}

// The composition of an adduct term: formulas as written, ACN for acetonitrile.
std::string termFormula(const std::string& term) { return term == "ACN" ? "C2H3N" : term; }

// The charge carries its sign, and mass is the total added to all molecules, not divided by the
// charge.
struct AdductForm {
    int nmol = 0;
    int charge = 0;
    double mass = 0;
};

// Reads a name such as [2M+HCOO]- or [M+H+Na]2+ into molecules, charge and the
// mass added to the molecules, electrons included.
bool parseAdductName(const std::string& name, AdductForm& form) {
    // The groups are the molecule count, all terms as one string, the charge number and its sign.
    // A repeated group would keep only its last match, so the terms are taken whole here and
    // walked with the second expression.
    static const std::regex whole(R"(\[(\d*)M((?:[+-]\d*[A-Za-z][A-Za-z0-9]*)*)\](\d*)([+-]))");
    static const std::regex term(R"(([+-])(\d*)([A-Za-z][A-Za-z0-9]*))");
    std::smatch m;
    if (!std::regex_match(name, m, whole)) return false;
    // A missing number means 1, for molecules, charge and terms alike.
    form.nmol = m[1].length() ? std::stoi(m[1]) : 1;
    const int z = m[3].length() ? std::stoi(m[3]) : 1;
    form.charge = m[4] == "+" ? z : -z;
    // The iterator points into the string it walks, so the terms need a named copy that lives
    // through the loop.
    const std::string terms = m[2];
    form.mass = 0;
    for (auto it = std::sregex_iterator(terms.begin(), terms.end(), term);
         it != std::sregex_iterator(); ++it) {
        const auto& t = *it;
        const int multiple = t[2].length() ? std::stoi(t[2]) : 1;
        const double mass = MassCalculator::computeNeutralMass(termFormula(t[3]));
        // For [M+K-2H]- the terms are +K and -2H, which add one potassium and take away two
        // hydrogen atoms.
        form.mass += (t[1] == "+" ? 1 : -1) * multiple * mass;
    }
    // each positive charge removes an electron, each negative one adds one
    const double electron =
        MassCalculator::computeNeutralMass("H") - MassCalculator::computeMass("", 1);
    // The terms were summed as neutral atoms, so the electrons are settled once for the whole ion.
    // [M+2H]2+ is two hydrogen atoms less two electrons, and for [M-2H]2- the charge of -2 turns
    // the subtraction into an addition.
    form.mass -= form.charge * electron;
    return true;
}

}  // namespace

TEST(ShippedData, EveryAdductAgreesWithTheMassCalculator) {
    auto adducts = compoundfile::readAdducts(dataFile("ADDUCTS.csv"));
    ASSERT_GE(adducts.size(), 11u);
    std::map<std::string, int> seen;
    for (const auto& adduct : adducts) {
        AdductForm form;
        ASSERT_TRUE(parseAdductName(adduct->name, form)) << adduct->name;
        EXPECT_EQ(adduct->nmol, form.nmol) << adduct->name;
        EXPECT_FLOAT_EQ(adduct->charge, form.charge) << adduct->name;
        EXPECT_NEAR(adduct->mass, form.mass, 1e-5) << adduct->name;
        EXPECT_FALSE(adduct->isDegenerate()) << adduct->name;
        ++seen[adduct->name];
    }
    // A count of exactly 1 catches both gaps and repeats, because looking up a missing name in the
    // map gives 0.
    for (const char* required : {"[M+H]+", "[M+Na]+", "[M+K]+", "[M+NH4]+", "[M+2H]2+", "[2M+H]+",
                                 "[M-H]-", "[M+Cl]-", "[M+HCOO]-", "[M-2H]2-", "[2M-H]-"})
        EXPECT_EQ(seen[required], 1) << required;

    // The ion of glucose through [M+H]+ and [M-2H]2- is the calculator's m/z at that charge.
    const double glucose = MassCalculator::computeNeutralMass("C6H12O6");
    for (const auto& adduct : adducts) {
        if (adduct->name == "[M+H]+" || adduct->name == "[M-2H]2-") {
            // The added mass is for the whole ion, so the division comes last. For [M-2H]2- that
            // is (180.063 - 2.015) / 2, about 89.024.
            const double mz = (adduct->nmol * glucose + adduct->mass) / std::fabs(adduct->charge);
            EXPECT_NEAR(mz, MassCalculator::computeMass("C6H12O6", static_cast<int>(adduct->charge)),
                        1e-5)
                << adduct->name;
        }
    }
}

TEST(ShippedData, PotassiumAdductsCarryTheMassOf39K) {
    // These numbers are written out instead of taken from the calculator, so an error shared by
    // the calculator and the file would still show. The average mass of potassium, about 39.098,
    // would miss by more than 0.1.
    const double k39 = 38.9637064864, hydrogen = 1.0078250321, electron = 1.007825032 / 1836;
    const std::map<std::string, double> expected = {
        {"[M+K]+", k39 - electron}, {"[2M+K]+", k39 - electron}, {"[M+K-2H]-", k39 - 2 * hydrogen + electron}};
    std::map<std::string, int> seen;
    for (const auto& adduct : compoundfile::readAdducts(dataFile("ADDUCTS.csv"))) {
        auto it = expected.find(adduct->name);
        if (it == expected.end()) continue;
        EXPECT_NEAR(adduct->mass, it->second, 1e-6) << adduct->name;  // the file holds six decimals
        ++seen[adduct->name];
    }
    for (const auto& [name, mass] : expected) EXPECT_EQ(seen[name], 1) << name;
}

TEST(ShippedData, EveryFragmentIsTheMassOfItsFormula) {
    auto fragments = compoundfile::readFragments(dataFile("FRAGMENTS.csv"));
    ASSERT_GE(fragments.size(), 8u);
    for (const auto& fragment : fragments) {
        // The fragment's name doubles as its formula, so it must parse before a mass worked out
        // from it means anything.
        ASSERT_TRUE(formulaParses(fragment->name)) << fragment->name;
        EXPECT_NEAR(fragment->mass, MassCalculator::computeNeutralMass(fragment->name), 1e-5)
            << fragment->name;
        EXPECT_FLOAT_EQ(fragment->charge, 0) << fragment->name;
    }
}

TEST(ShippedData, KnownsLoadWithParsingFormulas) {
    std::ifstream in(dataFile("KNOWNS.csv"));
    ASSERT_TRUE(in.is_open());
    size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;

    Database db;
    const int count = db.loadCompoundCSVFile(dataFile("KNOWNS.csv"));
    EXPECT_GE(count, 200);
    // One line is the header and every other line must give a compound, so a blank or comment line
    // added to KNOWNS.csv would fail here.
    EXPECT_EQ(static_cast<size_t>(count), lines - 1);
    auto knowns = db.getKnowns();
    ASSERT_EQ(knowns.size(), static_cast<size_t>(count));  // ids are unique
    for (Compound* c : knowns) {
        EXPECT_TRUE(formulaParses(c->formula)) << c->id << " " << c->formula;
        EXPECT_NEAR(c->mass, MassCalculator::computeNeutralMass(c->formula), 1e-3) << c->id;
        EXPECT_FALSE(c->name.empty()) << c->id;
        EXPECT_FALSE(c->category.empty()) << c->id;
        EXPECT_FLOAT_EQ(c->expectedRt, 0) << c->id;  // no retention times shipped
    }
    // The name holds a comma, so it is found only if its cell was quoted in the file and read back
    // whole.
    EXPECT_EQ(db.findSpeciesByName("D-Fructose 1,6-bisphosphate", "KNOWNS").size(), 1u);
    EXPECT_EQ(db.loadCompoundCSVFile(dataFile("KNOWNS.csv")), count);
    EXPECT_EQ(db.compoundsDB.size(), static_cast<size_t>(count));
}

TEST(ShippedData, LigandDatabaseHoldsTheKnownsAndBalancedPathways) {
    const auto ligand = kelvratest::buildDir() / "ligand.db";
    if (!std::filesystem::exists(ligand)) GTEST_SKIP() << ligand << " was not built";
    Database db;
    ASSERT_TRUE(db.connect(ligand.string()));
    db.loadDatabase();
    db.loadRetentionTimes("user_method");

    std::vector<Compound*> knowns;
    // These compounds belong to the test and are deleted in the loop, each after its comparison.
    appendCompoundList(dataFile("KNOWNS.csv"), knowns, std::cerr);
    ASSERT_EQ(db.compoundsDB.size(), knowns.size());
    for (Compound* k : knowns) {
        Compound* species = db.findSpeciesById(k->id);
        ASSERT_NE(species, nullptr) << k->id;
        EXPECT_EQ(species->name, k->name) << k->id;
        EXPECT_EQ(species->formula, k->formula) << k->id;
        // Still -1 after loading the times for user_method, so the built file brings none for that
        // method.
        EXPECT_FLOAT_EQ(species->expectedRt, -1) << k->id;
        delete k;
    }

    std::map<std::string, size_t> perPathway;
    for (Pathway* p : db.pathwaysDB) perPathway[p->name] = p->reactions.size();
    EXPECT_EQ(perPathway["Glycolysis"], 11u);
    EXPECT_EQ(perPathway["TCA cycle"], 10u);
    EXPECT_EQ(perPathway["Pentose phosphate pathway"], 8u);

    // Every element but hydrogen (protons are left out) balances in every reaction.
    for (Reaction* r : db.reactionsDB) {
        ASSERT_FALSE(r->reactants.empty()) << r->id;
        ASSERT_FALSE(r->products.empty()) << r->id;
        std::map<std::string, int> balance;
        // Reactants count positive and products negative, each times its coefficient. A C6
        // compound going to two C3 compounds with coefficient 1 gives 6 - 3 - 3 = 0 for carbon.
        auto add = [&](const std::deque<Compound*>& side, int sign) {
            for (Compound* c : side)
                for (const auto& [symbol, count] : MassCalculator::getComposition(c->formula))
                    balance[symbol] += sign * count * r->stoichiometry.at(c);
        };
        add(r->reactants, 1);
        add(r->products, -1);
        for (const auto& [symbol, net] : balance) {
            if (symbol != "H") {
                EXPECT_EQ(net, 0) << r->id << " " << symbol;
            }
        }
        // Hydrogen may be off by up to two per reaction. If no compound in the reaction has
        // hydrogen, the lookup adds an entry of 0 and passes.
        EXPECT_LE(std::abs(balance["H"]), 2) << r->id;
    }
    EXPECT_EQ(db.getPathwayReactionIds("KP0002").size(), 10u);
    // Pyruvate, C3H4O3, has three carbons and three oxygens, so six atoms means that its hydrogens
    // are not stored.
    EXPECT_EQ(db.getMolecularCoordinates("KLV0098")->atoms.size(), 6u);  // pyruvate
}
