#pragma once

#include <map>
#include <string>
#include <vector>

class Compound;

// One labelled form of a formula: its m/z at a charge and natural abundance
struct Isotope {
    std::string name;      // "C12 PARENT" or a label name such as "C13-label-2"
    double mass = 0;       // m/z of this form at the requested charge
    double abundance = 0;  // expected natural abundance (0 to 1)
    int N15 = 0;           // number of 15N labels
    int C13 = 0;           // number of 13C labels
    int S34 = 0;           // number of 34S labels
    int H2 = 0;            // number of deuterium labels

    Isotope() = default;
    Isotope(const std::string& name, double mass, int c13 = 0, int n15 = 0, int s34 = 0, int h2 = 0)
        : name(name), mass(mass), N15(n15), C13(c13), S34(s34), H2(h2) {}
};

// Formula masses without state: element masses, formula parsing, neutral and
// ion masses, labelled isotope forms and candidate formulas for an m/z.
// Every operation depends only on its arguments.
class MassCalculator {
public:
    // One candidate of a formula or compound search; owned by the vector it is returned in
    struct Match {
        std::string name;            // formula text, or the compound's name
        double mass = 0;             // the candidate's mass
        double diff = 0;             // distance from the target in ppm
        Compound* compound = nullptr;  // library compound; null for formula candidates
    };

    static constexpr double HMASS = 1.007825032;          // hydrogen mass used for charges
    static constexpr double EMASS = HMASS / 1836;          // electron mass approximation
    static constexpr double PROTON = HMASS - EMASS;        // charge carrier of one positive charge
    static constexpr double C13_MASS_DIFF = 1.0033548378;  // 13C - 12C
    static constexpr double N15_MASS_DIFF = 0.9970348464;  // 15N - 14N
    static constexpr double S34_MASS_DIFF = 1.9957959;     // 34S - 32S
    static constexpr double D_MASS_DIFF = 1.0062767479;    // D - H

    // Monoisotopic mass of an element symbol (case-sensitive); 0 when unknown
    static double getElementMass(const std::string& symbol);
    // Element counts of a formula; unknown characters count under the empty symbol
    static std::map<std::string, int> getComposition(const std::string& formula);
    // Neutral monoisotopic mass of a formula; 0 for an empty formula
    static double computeNeutralMass(const std::string& formula);
    // m/z of the formula's ion at a charge (protons added or removed); neutral mass at 0
    static double computeMass(const std::string& formula, int charge);
    // Formula text in the order C, H, N, O, P, S; zero counts omitted
    static std::string formulaString(int C, int H, int N, int O, int P, int S);
    // Append candidate formulas of an observed m/z within ppm and sort the whole vector by diff;
    // nothing is appended when ppm <= 0
    static void enumerateMasses(double mz, double charge, double ppm, std::vector<Match*>& matches);
    // Candidate formulas of an observed m/z within ppm, best first (caller owns them)
    static std::vector<Match*> enumerateMasses(double mz, double charge, double ppm);
    // The parent and the labelled forms of a formula at a charge
    static std::vector<Isotope> computeIsotopes(const std::string& formula, int charge);
};
