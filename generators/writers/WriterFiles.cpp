/*
 * Passes the text as one raw write to writeFileSafely and, when that fails, prints its error to
 * stderr after the writer's name.
 */
#include "WriterFiles.h"

#include <iostream>

#include "SafeFile.h"

bool writeTextFileSafely(const std::string& text, const std::string& path, const char* writer) {
    std::string error;
    const bool written = writeFileSafely(
        path, [&](std::ostream& out) { out.write(text.data(), static_cast<std::streamsize>(text.size())); }, error);
    if (!written) std::cerr << writer << ": " << error << std::endl;
    return written;
}
