#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>

// Writes a file through a temporary file beside it (named with the process id,
// so two processes writing into one folder stay apart) that is renamed over the
// target only when everything was written: a failed write never leaves a
// truncated file behind. The stream is binary and uses the classic locale.
// On failure returns false and puts the reason into `error`.
bool writeFileSafely(const std::filesystem::path& target, const std::function<void(std::ostream&)>& write,
                     std::string& error);
