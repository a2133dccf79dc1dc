/*
 * Replaces a text file through a temporary sibling: the text goes to path plus .tmp, which is
 * renamed over path only after writing and closing have succeeded.
 */
#include "WriterFiles.h"

#include <filesystem>
#include <fstream>
#include <iostream>

bool writeTextFileSafely(const std::string& text, const std::string& path, const char* writer) {
    const std::string tmp = path + ".tmp";
    std::error_code ec;
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) {
            std::cerr << writer << ": cannot open " << tmp << " for writing" << std::endl;
            return false;
        }
        f.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closing flushes what the stream still buffers, so a full disk may show up only here; the
        // check has to follow it.
        f.close();
        if (!f) {
            std::cerr << writer << ": writing " << tmp << " failed" << std::endl;
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::cerr << writer << ": cannot rename " << tmp << " to " << path << ": " << ec.message() << std::endl;
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}
