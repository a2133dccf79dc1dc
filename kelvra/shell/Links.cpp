/*
 * Scores candidate links against a peak's sample, labels them and filters them by correlation. The
 * candidates are a copy, so the caller sees scores and notes only on the returned links.
 */
#include "Links.h"

#include "Peak.h"
#include "mzSample.h"

namespace orbel {

std::vector<mzLink> filterLinks(std::vector<mzLink> candidates, const Peak& peak,
                                const std::function<std::string(float mz)>& compoundNameAt)
{
    if (!peak.sample)
        return {};
    for (mzLink& link : candidates) {
        link.correlation = peak.sample->correlation(link.mz1, link.mz2, 5, peak.rtmin - 1, peak.rtmax + 1);
        // An empty function means no names are wanted; calling it would throw
        // std::bad_function_call.
        if (compoundNameAt) {
            const std::string name = compoundNameAt(link.mz2);
            if (!name.empty())
                link.note += " |" + name;
        }
    }
    return keepCorrelatedLinks(candidates);
}

std::vector<mzLink> keepCorrelatedLinks(const std::vector<mzLink>& links)
{
    std::vector<mzLink> kept;
    for (const mzLink& link : links) {
        if (link.correlation > minLinkCorrelation)
            kept.push_back(link);
    }
    return kept;
}

}  // namespace orbel
