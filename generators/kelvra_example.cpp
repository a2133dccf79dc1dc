// Writes the bundled example (generated LC-MS runs with known compounds, and
// those compounds as a compound list) and prints a summary of loaded runs.
//
//   kelvra_example FOLDER              write the example runs and compounds.csv into FOLDER
//   kelvra_example --summary PATH...   load runs (files or folders) and print a summary
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <locale>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "MzXmlWriter.h"
#include "SyntheticRun.h"
#include "mzSample.h"

namespace fs = std::filesystem;

namespace {

// One row fixes both the content and the file layout of a run: writeExample hands seed and rtDrift
// to the generator and the last three fields to the mzXML writer.
struct ExampleRun {
    const char* file;
    std::uint32_t seed;
    double rtDrift;  // minutes
    int precision;
    bool zlib;
    bool networkOrder;
};

// Three runs of the same compounds with small rt drifts, each written with a
// different array layout so that the example exercises the decoder too.
const ExampleRun kRuns[] = {
    {"sample_01.mzXML", 1, 0.00, 32, false, true},
    {"sample_02.mzXML", 2, 0.04, 64, true, true},
    {"sample_03.mzXML", 3, -0.03, 32, true, false},
};

// Neutral formulas of the generator's default compounds.
std::string formulaOf(const std::string& name) {
    // Built on the first call and kept. The lookup is by exact spelling, so a compound missing
    // here still gets its row in the list, with an empty formula cell.
    static const std::map<std::string, std::string> formulas = {
        {"glycine", "C2H5NO2"},        {"alanine", "C3H7NO2"},       {"creatinine", "C4H7N3O"},
        {"leucine", "C6H13NO2"},       {"phenylalanine", "C9H11NO2"}, {"tryptophan", "C11H12N2O2"},
        {"glucose", "C6H12O6"},        {"glutathione", "C10H17N3O6S"},
    };
    auto it = formulas.find(name);
    return it == formulas.end() ? std::string() : it->second;
}

// The known compounds of the runs as a compound list (m/z of the [M+H]+ ion,
// retention time before drift, in minutes).
bool writeCompounds(const fs::path& path) {
    // The list is written beside its target and renamed at the end, so a write that fails halfway
    // leaves an earlier compounds.csv as it was.
    const fs::path tmp = path.string() + ".tmp";
    {
        std::ofstream f(tmp, std::ios::trunc);
        // A global locale with a decimal comma would otherwise split the numbers into extra
        // columns.
        f.imbue(std::locale::classic());
        // Ten significant digits; the stream's default of six would turn 181.0707 into 181.071.
        f.precision(10);
        f << "id,name,formula,mz,rt\n";
        // The name serves as id too. Cells are written without quotes, so names and formulas must
        // hold no commas.
        for (const SyntheticCompound& c : defaultSyntheticCompounds())
            f << c.name << "," << c.name << "," << formulaOf(c.name) << "," << c.mz << "," << c.rt << "\n";
        // Closing flushes the buffer, so a full disk may show only here; the stream is therefore
        // tested after it.
        f.close();
        if (!f) {
            std::cerr << "kelvra_example: writing " << tmp.string() << " failed" << std::endl;
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        std::cerr << "kelvra_example: cannot rename " << tmp.string() << ": " << ec.message() << std::endl;
        return false;
    }
    std::cerr << "kelvra_example: wrote " << path.string() << std::endl;
    return true;
}

// Returns the exit status. The first failure ends it and leaves the runs already written in place;
// the compound list comes last, after every run has succeeded.
int writeExample(const fs::path& folder) {
    std::error_code ec;
    // A folder that exists already is no error.
    fs::create_directories(folder, ec);
    if (ec) {
        std::cerr << "kelvra_example: cannot create " << folder << ": " << ec.message() << std::endl;
        return 1;
    }
    for (const ExampleRun& r : kRuns) {
        SyntheticRunOptions o;
        o.seed = r.seed;
        o.rtDrift = r.rtDrift;
        SyntheticRun run = generateSyntheticRun(o);
        run.name = fs::path(r.file).stem().string();
        MzXmlWriterOptions w;
        w.precision = r.precision;
        w.zlib = r.zlib;
        w.networkOrder = r.networkOrder;
        const fs::path path = folder / r.file;
        if (!MzXmlWriter(w).write(run, path.string())) return 1;
        std::cerr << "kelvra_example: wrote " << path.string() << " (" << run.scans.size() << " scans, "
                  << run.pointCount() << " points)" << std::endl;
    }
    return writeCompounds(folder / "compounds.csv") ? 0 : 1;
}

// Applied only to what is found inside a folder; a file named on the command line is tried
// whatever its extension. Only the last suffix counts, so run.mzXML.gz is passed over.
bool isSampleFile(const fs::path& p) {
    std::string ext = p.extension().string();
    // std::tolower is undefined for negative values, hence the unsigned char.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".mzxml" || ext == ".mzdata" || ext == ".mzcsv" || ext == ".cdf" || ext == ".nc" ||
           ext == ".netcdf" || ext == ".xml";
}

int summarize(const std::vector<std::string>& args) {
    std::vector<fs::path> files;
    for (const std::string& a : args) {
        std::error_code ec;
        // A path that does not exist gives false here and goes on to the loader as a file.
        if (fs::is_directory(a, ec)) {
            std::vector<fs::path> inside;
            for (const auto& e : fs::directory_iterator(a, ec))
                if (e.is_regular_file() && isSampleFile(e.path())) inside.push_back(e.path());
            // Directory order is unspecified. Sorting inside each folder makes the table
            // repeatable while the arguments keep their own order.
            std::sort(inside.begin(), inside.end());
            files.insert(files.end(), inside.begin(), inside.end());
        } else {
            files.emplace_back(a);
        }
    }
    if (files.empty()) {
        std::cerr << "kelvra_example: no sample files given" << std::endl;
        return 1;
    }
    int loaded = 0;
    std::printf("%-20s %7s %-22s %-17s %-19s %10s %14s\n", "sample", "scans", "MS levels", "rt (min)", "m/z",
                "points", "total int.");
    for (const fs::path& f : files) {
        // Declared inside the loop, so each run is released before the next is loaded.
        mzSample sample;
        sample.loadSample(f.string().c_str());
        sample.sampleName = f.stem().string();
        // No scans counts as a failed load: the run gets its row and the others still follow.
        if (sample.scans.empty()) {
            std::printf("%-20s not loaded\n", sample.sampleName.c_str());
            continue;
        }
        ++loaded;
        // Ordered by level, so 120 MS1 and 30 MS2 scans read "MS1:120 MS2:30".
        std::map<int, int> levels;
        std::size_t points = 0;
        for (const Scan* s : sample.scans) {
            ++levels[s->mslevel];
            points += s->mz.size();
        }
        std::string levelText;
        for (const auto& [level, count] : levels) {
            if (!levelText.empty()) levelText += " ";
            levelText += "MS" + std::to_string(level) + ":" + std::to_string(count);
        }
        char rt[64], mz[64];
        std::snprintf(rt, sizeof(rt), "%.3f-%.3f", sample.minRt, sample.maxRt);
        std::snprintf(mz, sizeof(mz), "%.4f-%.4f", sample.minMz, sample.maxMz);
        // The column widths repeat those of the heading above; change both together.
        std::printf("%-20s %7zu %-22s %-17s %-19s %10zu %14.6g\n", sample.sampleName.c_str(), sample.scans.size(),
                    levelText.c_str(), rt, mz, points, static_cast<double>(sample.totalIntensity));
    }
    // One loaded run is enough for success: two of three gives 0, none gives 1.
    return loaded > 0 ? 0 : 1;
}

void usage() {
    std::cerr << "usage: kelvra_example FOLDER             write the example runs into FOLDER\n"
                 "       kelvra_example --summary PATH...  load sample files or folders and print a summary\n";
}

}  // namespace

// Exit status: 0 for success or requested help, 1 when the work fails, 2 for wrong usage.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "-h" || args[0] == "--help") {
        usage();
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "--summary") return summarize(std::vector<std::string>(args.begin() + 1, args.end()));
    if (args.size() != 1) {
        usage();
        return 2;
    }
    return writeExample(args[0]);
}
