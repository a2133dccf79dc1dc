#include "BatchSettings.h"

#include "Options.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <system_error>

const char* const trovixOptionTable[] = {
    "a?alignSamples",
    "b?minGoodGroupCount <int>",
    "c?matchRtFlag",
    "d?db <sting>",
    "e?processAllSlices",
    "f?fastProcess",
    "g:grouping_maxRtWindow <float>",
    "h?help",
    "i:minGroupIntensity <float>",
    "m?model <string>",
    "l?list  <string>",
    "o?outputdir <string>",
    "p?ppmMerge <float>",
    "r?rtStepSize <float>",
    "q:minQuality <float>",
    "v?ver",
    "w?minPeakWidth <int>",
    "y:?eicSmoothingWindow <int>",
    "z:minSignalBaseLineRatio <float>",
    nullptr,
};

namespace {

// Skips the blanks and a '+' sign that atoi/atof accept but from_chars does not.
const char* numberStart(const char* text) {
    while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
    if (*text == '+' && text[1] != '-' && text[1] != '+') ++text;
    return text;
}

}  // namespace

int leadingInt(const char* text) {
    if (!text) return 0;
    const char* p = numberStart(text);
    int value = 0;
    auto [end, ec] = std::from_chars(p, p + std::strlen(p), value);
    (void)end;
    return ec == std::errc() ? value : 0;
}

float leadingFloat(const char* text) {
    if (!text) return 0;
    const char* p = numberStart(text);
    float value = 0;
    auto [end, ec] = std::from_chars(p, p + std::strlen(p), value);
    (void)end;
    return ec == std::errc() ? value : 0;
}

namespace {

// Whether a value is a word of the command line of its own, not the end of an
// option's word (-ab, --alignSamples=yes)
bool wholeWord(int argc, const char* const* argv, const char* value) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] == value) return true;
    return false;
}

}  // namespace

int parseOptions(int argc, const char* const* argv, BatchSettings& s,
                 std::vector<std::string>& filenames, std::ostream& err) {
    const char* program = argc > 0 && argv[0] ? argv[0] : "trovix";
    Options options(program, trovixOptionTable, err);
    if (!options.isValid()) return 127;

    OptArgvIter iter(argc > 0 ? argc - 1 : 0, argc > 0 ? argv + 1 : argv);
    const char* value = nullptr;
    int c;
    while ((c = options.next(iter, value)) != 0) {
        if (c < 0) continue;  // unknown or ambiguous: the parser has said so
        const bool needsValue = std::strchr("bdgimopqrwyz", c) != nullptr;
        if (needsValue && !value) {
            err << options.programName() << ": no value for -" << static_cast<char>(c)
                << ", setting left unchanged.\n";
            continue;
        }
        // The flag-like options (all the others) take the next word as their
        // (unread) value: when that word is a file, it is not loaded, and the
        // user is told
        if (value && !needsValue && wholeWord(argc, argv, value)) {
            std::error_code ec;
            if (std::filesystem::is_regular_file(value, ec))
                err << options.programName() << ": -" << static_cast<char>(c) << " took " << value
                    << " as its value, so that file is not loaded; put -- before the file names to load it.\n";
        }
        switch (c) {
        case 'a': s.alignSamples = true; break;
        case 'b': s.minGoodGroupCount = leadingInt(value); break;
        case 'c': s.matchRtFlag = true; break;
        case 'd': s.db = value; break;
        case 'e': s.processAllSlices = true; break;
        case 'g': s.grouping_maxRtWindow = leadingFloat(value); break;
        case 'h':
            options.usage(err, "files ...");
            return 0;
        case 'i': s.minGroupIntensity = leadingFloat(value); break;
        case 'm': s.model = value; break;
        case 'o': s.outputdir = value; break;
        case 'p': s.ppmMerge = leadingFloat(value); break;
        case 'r': s.rtStepSize = leadingInt(value); break;
        case 'q': s.minQuality = leadingFloat(value); break;
        case 'w': s.minNoNoiseObs = leadingInt(value); break;
        case 'y': s.eic_smoothingWindow = leadingInt(value); break;
        case 'z': s.minSignalBaseLineRatio = leadingFloat(value); break;
        default: break;  // f, l and v have no effect
        }
    }

    err << "#Command:\t";
    for (int i = 1; i < argc; ++i) err << (argv[i] ? argv[i] : "") << ' ';
    err << '\n';

    for (int i = iter.index() + 1; i < argc; ++i)
        if (argv[i]) filenames.emplace_back(argv[i]);
    return -1;
}
