/*
 * Reads comma-separated adduct and fragment lists into Adduct records. Both public readers share
 * one line loop, readRecords, and differ only in the line parser they pass to it. A parser writes
 * to the record only after its checks pass, and a line it refuses is dropped without a message.
 */
#include "AdductFile.h"

#include "CompoundListFile.h"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace compoundfile {

namespace {

// Hydrogen atom mass of the charge arithmetic; a mass this close is the parent form.
constexpr double kHydrogenMass = 1.007825032;

using LineParser = bool (*)(std::string_view, Adduct&);

// The integer part of a count read as a number; false when it does not fit an
// int (a corrupt line must not turn into undefined arithmetic).
bool truncatedInt(float value, int& out) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // The upper bound is 2^31, exact as a float, where INT_MAX would round up.
    if (!(value > -2147483648.0f && value < 2147483648.0f)) return false;
    out = static_cast<int>(value);
    return true;
}

std::vector<std::unique_ptr<Adduct>> readRecords(const std::string& path, LineParser parse) {
    std::vector<std::unique_ptr<Adduct>> records;
    std::error_code ec;
    // On Linux a stream can open a directory, so that is ruled out first. An unopenable path gives
    // the same empty list as an empty file.
    if (std::filesystem::is_directory(path, ec)) return records;
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) return records;
    std::string line;
    bool first = true;
    while (readLine(in, line)) {
        if (first) {
            // Must precede the '#' test, or a mark would hide a comment on the first line.
            stripByteOrderMark(line);
            first = false;
        }
        if (!line.empty() && line[0] == '#') continue;
        auto record = std::make_unique<Adduct>();
        if (parse(line, *record)) records.push_back(std::move(record));
    }
    return records;
}

}  // namespace

bool parseAdductLine(std::string_view line, Adduct& adduct) {
    std::vector<std::string> fields;
    splitPlain(line, ',', fields);
    if (fields.size() < 4 || fields[0].empty()) return false;
    int nmol = 0, charge = 0;
    // Truncation comes before the sign test, so -0.5 becomes 0 and is kept.
    if (!truncatedInt(leadingFloat(fields[1]), nmol) || nmol < 0) return false;
    if (!truncatedInt(leadingFloat(fields[2]), charge)) return false;
    adduct.name = fields[0];
    adduct.nmol = nmol;
    adduct.charge = static_cast<float>(charge);
    adduct.mass = leadingFloat(fields[3]);
    // The sign is dropped so gain and loss both match: 1.00728 and -1.00728 each differ by about
    // 0.0005.
    adduct.isParent = std::fabs(std::fabs(adduct.mass) - kHydrogenMass) < 0.01;
    return true;
}

bool parseFragmentLine(std::string_view line, Adduct& fragment) {
    std::vector<std::string> fields;
    splitPlain(line, ',', fields);
    if (fields.size() < 3 || fields[0].empty()) return false;
    const float mass = leadingFloat(fields[1]);
    // Unlike adducts, fragments cannot have negative mass, and their charge keeps its fraction.
    if (mass < 0) return false;
    fragment.name = fields[0];
    fragment.mass = mass;
    fragment.charge = leadingFloat(fields[2]);
    fragment.nmol = 1;
    fragment.isParent = false;
    return true;
}

std::vector<std::unique_ptr<Adduct>> readAdducts(const std::string& path) {
    return readRecords(path, parseAdductLine);
}

std::vector<std::unique_ptr<Adduct>> readFragments(const std::string& path) {
    return readRecords(path, parseFragmentLine);
}

}  // namespace compoundfile
