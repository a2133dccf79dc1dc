/*
 * Turns formula text into masses and searches the other way, from an observed m/z to candidate
 * formulas. Parsing yields a map of element counts, from which the neutral mass, the ion's m/z and
 * the labelled isotope forms are derived. The reverse search first converts the m/z to a neutral
 * mass, then tries combinations of C, H, N, O, P and S against it and collects heap-allocated
 * candidates ordered by ppm distance. Both directions use the same charge arithmetic, so a change
 * to one has to be mirrored in the other.
 */
#include "mzMassCalculator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>

#include "Diagnostics.h"
#include "mzUtils.h"

namespace {

constexpr float CARBON_MASS = 12.0f;
constexpr double HYDROGEN_MASS = 1.0078250321;
constexpr double NITROGEN_MASS = 14.0030740052;
constexpr double OXYGEN_MASS = 15.9949146221;
constexpr double SULFUR_MASS = 31.97207069;
constexpr double PHOSPHORUS_MASS = 30.97376151;

// Natural abundances of the light and the heavy isotope of each labelled element
constexpr double C12_ABUNDANCE = 0.98893, C13_ABUNDANCE = 0.01107;
constexpr double N14_ABUNDANCE = 0.996337, N15_ABUNDANCE = 0.003663;
constexpr double S32_ABUNDANCE = 0.9502, S34_ABUNDANCE = 0.0421;
constexpr double D_ABUNDANCE = 0.000115, H1_ABUNDANCE = 1.0 - D_ABUNDANCE;

// strchr also finds the terminating zero of its list, so '\0' is excluded first; otherwise a zero
// byte in the text would pass as a letter.
bool isElementStart(char c) { return c != '\0' && std::strchr("ABCDEFGHIKLMNOPRSTUVWXYZ", c) != nullptr; }
bool isSecondLetter(char c) { return c != '\0' && std::strchr("abcdefghiklmnoprstuy", c) != nullptr; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// C(n, k) in double: large molecules (60+ carbons) leave the 64-bit range of
// the exact form, while the abundance only needs a relative precision
double binomial(int n, int k) {
    if (k < 0 || k > n) return 0.0;
    // C(n, k) equals C(n, n - k), so the smaller k gives the shorter loop.
    k = std::min(k, n - k);
    double r = 1.0;
    // After step i, r holds C(n - k + i, i). For C(5, 2) it goes 1, 4, 10. Multiplying before
    // dividing keeps these intermediate values whole while they fit a double exactly.
    for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
    return r;
}

// Binomial probability that exactly this many of the element's atoms are the heavy isotope. Six
// carbons with one label give 6 * 0.98893^5 * 0.01107, about 0.063. An element missing from the
// formula yields 1 and so leaves the product in computeIsotopes unchanged.
double labelTerm(int count, int labels, double light, double heavy) {
    if (count <= 0) return 1.0;
    return binomial(count, labels) * std::pow(light, count - labels) * std::pow(heavy, labels);
}

int countOf(const std::map<std::string, int>& composition, const char* symbol) {
    const auto it = composition.find(symbol);
    return it == composition.end() ? 0 : it->second;
}

// Neutral target mass of an observed m/z: the exact inverse of computeMass
double neutralTarget(double mz, double charge) {
    // The sign of the charge picks the branch and z carries its size. An m/z of 181.070664 at
    // charge 1 loses 1.007276 and gives 180.063388; at charge -1 the same amount is added instead.
    const double z = std::fabs(charge);
    if (charge > 0) return z * mz - z * MassCalculator::HMASS + z * MassCalculator::HMASS / 1836;
    if (charge < 0) return z * mz + z * MassCalculator::HMASS - z * MassCalculator::HMASS / 1836;
    return mz;
}

}  // namespace

double MassCalculator::getElementMass(const std::string& symbol) {
    struct Element {
        const char* symbol;
        double mass;
    };
    static const Element elements[] = {
        {"H", HYDROGEN_MASS},   {"D", 2.01410178},    {"C", CARBON_MASS},   {"N", NITROGEN_MASS},
        {"O", OXYGEN_MASS},     {"S", SULFUR_MASS},   {"P", PHOSPHORUS_MASS}, {"F", 18.9984032},
        {"Na", 22.98976967},    {"Mg", 23.98504187},  {"Cl", 34.96885271},  {"K", 38.9637064864},
        {"Ca", 39.9625912},     {"Se", 79.916521},
    };
    for (const Element& e : elements)
        if (symbol == e.symbol) return e.mass;
    // A symbol outside the table weighs nothing, so in computeNeutralMass it neither fails nor
    // changes the sum.
    return 0.0;
}

std::map<std::string, int> MassCalculator::getComposition(const std::string& formula) {
    std::map<std::string, int> composition;
    const std::size_t len = formula.size();
    std::size_t pos = 0;
    while (pos < len) {
        std::string symbol;
        if (isElementStart(formula[pos])) {
            symbol += formula[pos];
            // A second letter is always taken when it fits, so "Cl" is read as one symbol and "CO"
            // as two. The increment leaves pos on the last letter of the symbol, which the step
            // below then passes.
            if (pos + 1 < len && isSecondLetter(formula[pos + 1])) symbol += formula[++pos];
        }
        // Step past the symbol (or the unrecognised character), then read the count
        ++pos;
        const std::size_t digitsStart = pos;
        while (pos < len && isDigit(formula[pos])) ++pos;
        // No digits means one atom: "CH4" gives C 1 and H 4.
        const int count = pos == digitsStart ? 1 : mzUtils::string2integer(formula.substr(digitsStart, pos - digitsStart));
        // Repeated elements add up; a sum beyond the int range (a damaged
        // formula) stays at the largest count instead of overflowing
        int& total = composition[symbol];
        // The addition is done in long long because two int counts can exceed the int range before
        // the limit is applied.
        const long long sum = static_cast<long long>(total) + count;
        total = sum > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(sum);
    }
    return composition;
}

double MassCalculator::computeNeutralMass(const std::string& formula) {
    double mass = 0;
    for (const auto& [symbol, count] : getComposition(formula)) mass += getElementMass(symbol) * count;
    return mass;
}

double MassCalculator::computeMass(const std::string& formula, int charge) {
    const double m = computeNeutralMass(formula);
    // Each positive charge adds a hydrogen without its electron. For C6H12O6, 180.063388 becomes
    // 181.070664 at charge 1 and 91.038970 at charge 2.
    if (charge > 0) return (m + charge * HMASS - charge * HMASS / 1836) / charge;
    if (charge < 0) {
        const int n = -charge;
        return (m - n * HMASS + n * HMASS / 1836) / n;
    }
    return m;
}

std::string MassCalculator::formulaString(int C, int H, int N, int O, int P, int S) {
    std::string out;
    const std::pair<const char*, int> parts[] = {{"C", C}, {"H", H}, {"N", N}, {"O", O}, {"P", P}, {"S", S}};
    for (const auto& [symbol, count] : parts) {
        // A count of 1 is written as the bare symbol, which getComposition reads back as 1, so one
        // carbon and four hydrogens become "CH4".
        if (count == 0) continue;
        out += symbol;
        if (count != 1) out += std::to_string(count);
    }
    return out;
}

void MassCalculator::enumerateMasses(double mz, double charge, double ppm, std::vector<Match*>& matches) {
    // The negated comparison also catches a NaN ppm, which "ppm <= 0" would let through.
    if (!(ppm > 0) || !std::isfinite(mz) || !std::isfinite(charge)) {
        diagnostics() << "enumerateMasses(" << mz << "," << charge << "," << ppm << "): ppm must be positive"
                      << std::endl;
        return;
    }
    const double target = neutralTarget(mz, charge);
    // An m/z smaller than the charge carrier's own share leaves no neutral mass to search for. The
    // vector is then returned untouched, without sorting.
    if (!(target > 0)) return;

    // A candidate mass m passes when |T - m| / (m / 1e6) < ppm, i.e. when m lies
    // in (T / (1 + e), T / (1 - e)); e = ppm / 1e6. Only the hydrogen counts
    // that can reach that window (plus one on each side against rounding) are
    // tested, with the same test as the full enumeration.
    const double e = ppm / 1e6;
    const double windowLow = target / (1 + e);
    // From e = 1 (a million ppm) upwards the divisor is zero or negative and the window has no
    // upper end. At 10 ppm, a target of 180.0634 gives about 180.0616 to 180.0652.
    const double windowHigh = e < 1 ? target / (1 - e) : INFINITY;

    for (int c = 0; c < 30; ++c) {
        if (12.0 * c > target) break;
        for (int n = 0; n < 30; ++n) {
            if (12.0 * c + 14.0 * n > target) break;
            for (int o = 0; o < 30; ++o) {
                if (12.0 * c + 14.0 * n + 16.0 * o > target) break;
                for (int p = 0; p < 6; ++p) {
                    for (int s = 0; s < 6; ++s) {
                        // Caps hydrogen by what the other atoms can carry. For C6O6 hLimit is 36,
                        // but the second bound, 2 * 6 + 3 = 15, is the tighter one.
                        const int hLimit = 4 * c + 4 * n + 2 * o + 3 * p + 3 * s;  // h < hLimit
                        // (2c + 2 + n + p - h) / 2 >= 0 with truncation: h <= 2c + n + p + 3
                        int hMax = std::min(hLimit - 1, 2 * c + n + p + 3);
                        const double base = CARBON_MASS * c + NITROGEN_MASS * n + OXYGEN_MASS * o +
                                            PHOSPHORUS_MASS * p + SULFUR_MASS * s;
                        if (base > windowHigh) continue;
                        // Solves for the hydrogen count that fills the gap between the other atoms
                        // and the window. For C6O6 at 180.0634 and 10 ppm, base is 167.9695, so
                        // the lower end is 11 - 1 = 10 and the upper end 13 + 1 = 14; of these
                        // only h = 12 passes the ppm test.
                        const double fromLow = std::floor((windowLow - base) / HYDROGEN_MASS) - 1;
                        // Compared as double before the cast below, so the value converted to int
                        // is never larger than hMax.
                        if (fromLow > hMax) continue;
                        const int hMin = fromLow > 0 ? static_cast<int>(fromLow) : 0;
                        if (std::isfinite(windowHigh)) {
                            const double fromHigh = std::ceil((windowHigh - base) / HYDROGEN_MASS) + 1;
                            if (fromHigh < hMax) hMax = static_cast<int>(fromHigh);
                        }
                        for (int h = hMin; h <= hMax; ++h) {
                            // Rings plus double bonds of the candidate; oxygen and sulfur do not
                            // change it. C6H12O6 gives (12 + 2 - 12) / 2 = 1.
                            const int r = (2 * c + 2 + n + p - h) / 2;
                            if (r < 0) continue;
                            const double mass = CARBON_MASS * c + NITROGEN_MASS * n + OXYGEN_MASS * o +
                                                PHOSPHORUS_MASS * p + SULFUR_MASS * s + HYDROGEN_MASS * h;
                            const double d = mzUtils::ppmDist(mass, target);
                            if (!(d < ppm)) continue;
                            // The raw pointer passes to whoever holds the vector, who has to
                            // delete it. compound stays null, which marks a formula candidate.
                            Match* match = new Match();
                            match->name = formulaString(c, h, n, o, p, s);
                            match->mass = mass;
                            match->diff = d;
                            matches.push_back(match);
                        }
                    }
                }
            }
        }
    }
    // Entries already in the vector are sorted too, so none of them may be null. Equal distances
    // keep their existing order.
    std::stable_sort(matches.begin(), matches.end(), [](const Match* a, const Match* b) { return a->diff < b->diff; });
}

std::vector<MassCalculator::Match*> MassCalculator::enumerateMasses(double mz, double charge, double ppm) {
    std::vector<Match*> matches;
    enumerateMasses(mz, charge, ppm, matches);
    return matches;
}

namespace {
// Most isotope forms computeIsotopes lists (a C1000N100S10 molecule has about 112,000).
constexpr long long kMaxIsotopeForms = 1000000;
}  // namespace

std::vector<Isotope> MassCalculator::computeIsotopes(const std::string& formula, int charge) {
    const std::map<std::string, int> composition = getComposition(formula);
    const int C = countOf(composition, "C");
    const int N = countOf(composition, "N");
    const int S = countOf(composition, "S");
    const int H = countOf(composition, "H");
    // A neutral formula uses 1, so label shifts are added undivided to the neutral mass.
    const double z = charge == 0 ? 1.0 : std::abs(charge);
    const double parentMass = computeMass(formula, charge);

    // Works from the label counts stored in each form, so it has to run after the forms are added.
    // The parent, with no labels, gets the product of the light isotopes' shares.
    auto setAbundances = [&](std::vector<Isotope>& forms) {
        for (Isotope& x : forms) {
            x.abundance = labelTerm(C, x.C13, C12_ABUNDANCE, C13_ABUNDANCE) *
                          labelTerm(N, x.N15, N14_ABUNDANCE, N15_ABUNDANCE) *
                          labelTerm(S, x.S34, S32_ABUNDANCE, S34_ABUNDANCE) *
                          labelTerm(H, x.H2, H1_ABUNDANCE, D_ABUNDANCE);
        }
    };
    std::vector<Isotope> isotopes;
    // One form per label count and per C13/N15 and C13/S34 pair: a formula from
    // an outside list with absurd counts must not ask for unbounded memory.
    const long long forms = 1LL + C + N + S + H + static_cast<long long>(C) * N + static_cast<long long>(C) * S;
    // Added before the size check, so the parent comes first in both the full and the shortened
    // result.
    isotopes.emplace_back("C12 PARENT", static_cast<float>(parentMass));
    // The sum starts from a long long and both products are widened, so even four counts at the
    // int limit fit. C6H12O6 has 1 + 6 + 12 = 19 forms.
    if (forms > kMaxIsotopeForms) {
        diagnostics() << "computeIsotopes: " << formula << " has " << forms
                      << " isotope forms; only the parent is given" << std::endl;
        setAbundances(isotopes);
        return isotopes;
    }
    isotopes.reserve(static_cast<std::size_t>(forms));
    auto labelled = [&](const std::string& name, int c13, int n15, int s34, int h2) {
        // A label moves the m/z by its mass difference divided by the charge: one 13C shifts an
        // ion of charge 2 by about 0.5017.
        const double mass = parentMass + (c13 * C13_MASS_DIFF + n15 * N15_MASS_DIFF + s34 * S34_MASS_DIFF +
                                          h2 * D_MASS_DIFF) / z;
        isotopes.emplace_back(name, static_cast<float>(mass), c13, n15, s34, h2);
    };
    for (int k = 1; k <= C; ++k) labelled("C13-label-" + std::to_string(k), k, 0, 0, 0);
    for (int k = 1; k <= N; ++k) labelled("N15-label-" + std::to_string(k), 0, k, 0, 0);
    for (int k = 1; k <= S; ++k) labelled("S34-label-" + std::to_string(k), 0, 0, k, 0);
    for (int k = 1; k <= H; ++k) labelled("D-label-" + std::to_string(k), 0, 0, 0, k);
    // Pairs start at one label of each kind, since the loops above already cover the
    // single-element forms. Any further kind of pair must also be added to the forms count.
    for (int c = 1; c <= C; ++c)
        for (int n = 1; n <= N; ++n)
            labelled("C13N15-label-" + std::to_string(c) + "-" + std::to_string(n), c, n, 0, 0);
    for (int c = 1; c <= C; ++c)
        for (int s = 1; s <= S; ++s)
            labelled("C13S34-label-" + std::to_string(c) + "-" + std::to_string(s), c, 0, s, 0);

    setAbundances(isotopes);
    return isotopes;
}
