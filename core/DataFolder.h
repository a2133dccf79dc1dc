#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Where a program finds the data files it ships (default.model, ADDUCTS.csv,
// KNOWNS.csv, ligand.db, ...) without being told: an installed program in the
// data folder beside it (<prefix>/bin/<program> -> <prefix>/share/kelvra), a
// program of the build tree also in the source tree's data folder and then in
// the build tree itself, where the build writes the files it generates.

// Data folders of a program at this path, in lookup order (they need not exist)
std::vector<std::filesystem::path> dataFoldersFor(const std::filesystem::path& program);
// Data folders of the running program (found through /proc/self/exe)
std::vector<std::filesystem::path> dataFolders();
// Places to look for a data file named by the user or by its default name, in
// order: the path as given (relative to the working directory), then, for a
// relative path, the same path inside each of the folders
std::vector<std::filesystem::path> dataFileCandidates(const std::string& name,
                                                      const std::vector<std::filesystem::path>& folders);
