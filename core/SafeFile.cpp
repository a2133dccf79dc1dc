/*
 * Writes the content to a temporary file and renames it over the target only after a successful
 * close, so a failed write leaves the previous target in place.
 */
#include "SafeFile.h"

#include <fstream>
#include <locale>
#include <system_error>
#include <unistd.h>

bool writeFileSafely(const std::filesystem::path& target, const std::function<void(std::ostream&)>& write,
                     std::string& error) {
    std::filesystem::path temporary = target;
    temporary += ".tmp-" + std::to_string(::getpid());
    std::error_code ec;
    {
        std::ofstream out(temporary, std::ios::out | std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot open " + temporary.string() + " for writing";
            return false;
        }
        out.imbue(std::locale::classic());
        write(out);
        // Closing flushes buffered data, so a late write error shows only in the check after it.
        out.close();
        if (!out) {
            error = "writing " + temporary.string() + " failed";
            std::filesystem::remove(temporary, ec);
            return false;
        }
    }
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        error = "cannot replace " + target.string() + ": " + ec.message();
        // Reuses ec, so the message has to be built first.
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}
