#pragma once

#include <string>

// Write text to path through a temporary file renamed over it; false with a
// message (naming the writer) on failure
bool writeTextFileSafely(const std::string& text, const std::string& path, const char* writer);
