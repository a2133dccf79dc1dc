#pragma once

#include "mzLink.h"

#include <functional>
#include <string>
#include <vector>

class Peak;

// The links that explain a chromatographic peak: candidates (covariants,
// isotopes, adducts, fragments) are measured against the peak's sample,
// named after the compounds they match, and kept when they move with it.
namespace orbel {

// Links whose correlation exceeds this are kept (exactly this is dropped)
inline constexpr float minLinkCorrelation = 0.5f;

// Gives every candidate its correlation (the peak's sample, 5 ppm, the
// peak's rt range widened by one minute on each side), appends " |" and the
// name compoundNameAt gives for its mz2 to its note (an empty name appends
// nothing), and returns those correlating above minLinkCorrelation, in
// candidate order. Nothing is kept for a peak without sample.
std::vector<mzLink> filterLinks(std::vector<mzLink> candidates, const Peak& peak,
                                const std::function<std::string(float mz)>& compoundNameAt);

// The links whose correlation exceeds minLinkCorrelation, in order
std::vector<mzLink> keepCorrelatedLinks(const std::vector<mzLink>& links);

}  // namespace orbel
