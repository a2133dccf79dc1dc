#pragma once

#include "Adduct.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Readers of ADDUCTS.csv (name,nmol,charge,mass) and FRAGMENTS.csv
// (name,mass,charge). Lines starting with '#' are comments; there is no header
// line; fields are cut at every comma without unquoting or trimming, and
// fields past those listed are ignored.
namespace compoundfile {

// Parses one ADDUCTS.csv line: needs four fields, a non-empty name and a number
// of molecules of 0 or more (truncated toward zero, as is the charge).
bool parseAdductLine(std::string_view line, Adduct& adduct);

// Parses one FRAGMENTS.csv line: needs three fields, a non-empty name and a
// mass of 0 or more; the charge is kept as written, nmol is 1.
bool parseFragmentLine(std::string_view line, Adduct& fragment);

// Every adduct of the file in file order; empty when the file cannot be read.
std::vector<std::unique_ptr<Adduct>> readAdducts(const std::string& path);

// Every fragment of the file in file order; empty when the file cannot be read.
std::vector<std::unique_ptr<Adduct>> readFragments(const std::string& path);

}  // namespace compoundfile
