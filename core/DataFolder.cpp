#include "DataFolder.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// True when path lies inside folder (both made canonical as far as they exist)
bool isInside(const fs::path& path, const fs::path& folder) {
    std::error_code ec;
    const fs::path rel = fs::weakly_canonical(path, ec).lexically_relative(fs::weakly_canonical(folder, ec));
    return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

std::vector<fs::path> dataFoldersFor(const fs::path& program) {
    std::vector<fs::path> folders;
    if (program.empty()) return folders;
    folders.push_back((program.parent_path() / KELVRA_INSTALLED_DATA_FROM_BIN).lexically_normal());
    // The source tree's data only for programs of the build tree: an installed
    // program must not pick up files of a checkout that happens to be there.
    // What the build generates from it (ligand.db) sits at the top of the build tree.
    if (isInside(program, KELVRA_BUILD_TREE)) {
        folders.push_back(fs::path(KELVRA_SOURCE_DATA_DIR));
        folders.push_back(fs::weakly_canonical(fs::path(KELVRA_BUILD_TREE)));
    }
    return folders;
}

std::vector<fs::path> dataFolders() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return dataFoldersFor(ec ? fs::path() : self);
}

std::vector<fs::path> dataFileCandidates(const std::string& name, const std::vector<fs::path>& folders) {
    std::vector<fs::path> candidates;
    if (name.empty()) return candidates;
    const fs::path given(name);
    candidates.push_back(given);
    if (given.is_relative())
        for (const fs::path& folder : folders) {
            const fs::path inside = folder / given;
            if (std::find(candidates.begin(), candidates.end(), inside) == candidates.end())
                candidates.push_back(inside);
        }
    return candidates;
}
