#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Decode a base64 array of 32-bit (bytesPerValue 4) or 64-bit (8) IEEE values,
// big-endian when networkOrder is set; any other width gives an empty vector.
std::vector<float> decodeBase64(const std::string& text, int bytesPerValue, bool networkOrder);

namespace base64 {

// Decode base64 text into bytes, skipping characters outside the alphabet
// (line breaks, blanks). Appends to out; returns the number of bytes appended.
std::size_t decodeBytes(const char* text, std::size_t length, std::vector<unsigned char>& out);

// Inflate zlib-compressed bytes into out (replacing its content); false with a
// message in error when the data are not a complete zlib stream. expectedSize
// (0: unknown) sizes the output once when the caller knows it.
bool inflateZlib(const unsigned char* data, std::size_t length, std::vector<unsigned char>& out,
                 std::string* error, std::size_t expectedSize = 0);

// Read the i-th value of width 4 or 8 from raw bytes, in the given byte order.
double readValue(const unsigned char* bytes, std::size_t i, int bytesPerValue, bool networkOrder);

// Encode bytes as base64 text (no line breaks), for writers.
std::string encode(const unsigned char* data, std::size_t length);

}  // namespace base64
