/*
 * Turns base64 text into bytes and floats, bytes into base64 text, and zlib streams into raw
 * bytes. decodeBase64() chains decodeBytes(), which skips noise and stops at padding, with
 * readValue(), which assembles one number in the requested byte order. inflateZlib() stands apart:
 * it works on bytes that are already decoded, and its output can be read by readValue() in turn.
 * No state is shared between calls; the lookup table is built at compile time.
 */
#include "base64.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Both markers are negative so that OR-ing several table entries gives a negative result as soon
// as one of them is not an alphabet character.
constexpr signed char kInvalid = -1;
constexpr signed char kPad = -2;

// Decoding table: 0-63 for the alphabet, kPad for '=', kInvalid for the rest.
constexpr std::array<signed char, 256> makeTable() {
    std::array<signed char, 256> t{};
    for (auto& v : t) v = kInvalid;
    for (int i = 0; i < 26; ++i) {
        t['A' + i] = static_cast<signed char>(i);
        t['a' + i] = static_cast<signed char>(26 + i);
    }
    for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<signed char>(52 + i);
    t['+'] = 62;
    t['/'] = 63;
    t['='] = kPad;
    return t;
}
constexpr std::array<signed char, 256> kTable = makeTable();

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline bool hostIsBigEndian() {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return true;
#else
    return false;
#endif
}

}  // namespace

namespace base64 {

std::size_t decodeBytes(const char* text, std::size_t length, std::vector<unsigned char>& out) {
    // Decoded bytes are appended: what out already holds stays in front, and the return value
    // counts the new bytes alone.
    const std::size_t start = out.size();
    // Every 4 characters give at most 3 bytes; size once, trim at the end.
    out.resize(start + (length / 4) * 3 + 3);
    unsigned char* o = out.data() + start;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + length;

    std::uint32_t group = 0;
    int have = 0;  // characters in the current group
    while (p < end) {
        // Fast path: four alphabet characters in a row, no group pending.
        if (have == 0) {
            while (end - p >= 4) {
                const int a = kTable[p[0]], b = kTable[p[1]], c = kTable[p[2]], d = kTable[p[3]];
                if ((a | b | c | d) < 0) break;
                const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) |
                                        (std::uint32_t(c) << 6) | std::uint32_t(d);
                o[0] = static_cast<unsigned char>(v >> 16);
                o[1] = static_cast<unsigned char>(v >> 8);
                o[2] = static_cast<unsigned char>(v);
                o += 3;
                p += 4;
            }
            if (p >= end) break;
        }
        const int v = kTable[*p++];
        // Noise does not break a group: QU, a line break and JD decode to the same three bytes as
        // QUJD. Once the group is complete, the fast path takes over again.
        if (v == kInvalid) continue;  // line breaks, blanks and other noise
        if (v == kPad) {
            // Padding ends the data: two characters give one byte, three give two.
            if (have == 2) {
                *o++ = static_cast<unsigned char>(group >> 4);
            } else if (have == 3) {
                *o++ = static_cast<unsigned char>(group >> 10);
                *o++ = static_cast<unsigned char>(group >> 2);
            }
            // Emptied so that the tail handling after the loop does not write the same bytes
            // again. Whatever follows the first '=' is ignored.
            have = 0;
            group = 0;
            break;
        }
        // Each character adds 6 bits. Two make 12, of which the top 8 are a byte (>> 4); three
        // make 18, which hold two bytes (>> 10 and >> 2). A single leftover character has too few
        // bits and is dropped.
        group = (group << 6) | static_cast<std::uint32_t>(v);
        if (++have == 4) {
            o[0] = static_cast<unsigned char>(group >> 16);
            o[1] = static_cast<unsigned char>(group >> 8);
            o[2] = static_cast<unsigned char>(group);
            o += 3;
            have = 0;
            group = 0;
        }
    }
    // An unpadded tail: only whole bytes count.
    if (have == 2) {
        *o++ = static_cast<unsigned char>(group >> 4);
    } else if (have == 3) {
        *o++ = static_cast<unsigned char>(group >> 10);
        *o++ = static_cast<unsigned char>(group >> 2);
    }
    // Cuts the generous first size back: 10 characters reserve 9 bytes but fill at most 7.
    const std::size_t written = static_cast<std::size_t>(o - (out.data() + start));
    out.resize(start + written);
    return written;
}

bool inflateZlib(const unsigned char* data, std::size_t length, std::vector<unsigned char>& out,
                 std::string* error, std::size_t expectedSize) {
    out.clear();
    z_stream zs;
    std::memset(&zs, 0, sizeof(zs));
    if (inflateInit(&zs) != Z_OK) {
        if (error) *error = "inflateInit failed";
        return false;
    }
    // The expected size comes from the file (mzXML's peaksCount): deflate
    // expands at most 1032 times, so a larger figure is not believed.
    const std::size_t inflateBound = length > (std::numeric_limits<std::size_t>::max() - 1024) / 1032
                                          ? std::numeric_limits<std::size_t>::max()
                                          : length * 1032 + 1024;
    if (expectedSize > inflateBound) expectedSize = inflateBound;
    // Just a first guess, since the buffer grows on demand: 100 input bytes without an expected
    // size start with 400. It must not be 0, or the doubling below would never make room.
    std::size_t capacity = expectedSize > 0 ? expectedSize : (length < 64 ? 256 : length * 4);
    out.resize(capacity);
    // zlib may declare next_in without const, but inflate() does not write to its input.
    zs.next_in = const_cast<Bytef*>(data);
    std::size_t inLeft = length;
    std::size_t produced = 0;
    int rc = Z_OK;
    while (true) {
        // zlib counts in uInt, which can be narrower than size_t, so larger buffers are passed in
        // pieces. inflate() advances next_in itself; the amount available is set anew on each
        // pass.
        const uInt inChunk =
            static_cast<uInt>(std::min<std::size_t>(inLeft, std::numeric_limits<uInt>::max()));
        zs.avail_in = inChunk;
        if (produced == out.size()) out.resize(out.size() * 2);
        const uInt outChunk = static_cast<uInt>(
            std::min<std::size_t>(out.size() - produced, std::numeric_limits<uInt>::max()));
        // Set again on every pass, because the resize may have moved the buffer.
        zs.next_out = out.data() + produced;
        zs.avail_out = outChunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        // avail_in and avail_out now hold what was left over, so the differences are the bytes
        // consumed and produced.
        inLeft -= inChunk - zs.avail_in;
        produced += outChunk - zs.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_BUF_ERROR && zs.avail_out != 0) {
            // No progress possible with output room left: the input is cut short.
            rc = Z_DATA_ERROR;
            break;
        }
        // Z_BUF_ERROR with the output full is no failure: the next pass enlarges the buffer or
        // offers the next piece of it.
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
        if (inLeft == 0 && zs.avail_in == 0 && zs.avail_out != 0) {
            rc = Z_DATA_ERROR;  // input exhausted before the end of the stream
            break;
        }
    }
    // Fetched before inflateEnd() releases the stream's state.
    const char* msg = zs.msg;
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        if (error) *error = msg ? msg : "truncated zlib stream";
        out.clear();
        return false;
    }
    // Success cuts the buffer to the bytes really produced, whatever size was expected.
    out.resize(produced);
    return true;
}

double readValue(const unsigned char* bytes, std::size_t i, int bytesPerValue, bool networkOrder) {
    // Bytes are swapped when data and host differ: network order on a little-endian host, or
    // little-endian data on a big-endian one.
    const bool swap = networkOrder != hostIsBigEndian();
    if (bytesPerValue == 8) {
        std::uint64_t u;
        // memcpy avoids misaligned access, and swapping the integer before it becomes a
        // floating-point value keeps the bit pattern intact. The caller must make sure that value
        // i lies within the data.
        std::memcpy(&u, bytes + i * 8, 8);
        if (swap) u = __builtin_bswap64(u);
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    // Every width other than 8 is read as 4 bytes, so callers have to rule out other widths first.
    std::uint32_t u;
    std::memcpy(&u, bytes + i * 4, 4);
    if (swap) u = __builtin_bswap32(u);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

std::string encode(const unsigned char* data, std::size_t length) {
    std::string s;
    // Rounds up to whole groups of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    s.resize((length + 2) / 3 * 4);
    char* o = s.data();
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const std::uint32_t v = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8) | data[i + 2];
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    if (i < length) {
        // One leftover byte gives two characters and two '=', two leftover bytes give three
        // characters and one '='. The missing bytes count as zero bits.
        std::uint32_t v = std::uint32_t(data[i]) << 16;
        if (i + 1 < length) v |= std::uint32_t(data[i + 1]) << 8;
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    return s;
}

}  // namespace base64

std::vector<float> decodeBase64(const std::string& text, int bytesPerValue, bool networkOrder) {
    std::vector<float> values;
    // Also protects the division by bytesPerValue below.
    if (bytesPerValue <= 0) return values;
    std::vector<unsigned char> bytes;
    const std::size_t n = base64::decodeBytes(text.data(), text.size(), bytes);
    // The count comes from the decoded bytes, so line breaks in the text add nothing
    // and no value is read past the data.
    const std::size_t count = n / static_cast<std::size_t>(bytesPerValue);
    if (bytesPerValue != 4 && bytesPerValue != 8) {
        // A width with no matching float type still yields the right number of values, each 0.
        values.assign(count, 0.0f);
        return values;
    }
    // 8-byte values are narrowed to float here, so they lose precision beyond about 7 digits.
    values.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = static_cast<float>(base64::readValue(bytes.data(), i, bytesPerValue, networkOrder));
    return values;
}
