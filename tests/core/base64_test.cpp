/*
 * Encodes known values as base64, in both widths and byte orders, with and without line breaks and
 * zlib, and checks that decoding returns them. packValues builds the raw bytes independently of
 * the decoder, and decodeAll goes through the separate steps of decoding, inflating and reading
 * values, while decodeBase64 does the uncompressed case in one call. Further tests cover bad
 * widths, stray bytes, padding and cut-off compressed data.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "base64.h"

namespace {

// Raw bytes of the values at the given width and byte order.
std::vector<unsigned char> packValues(const std::vector<double>& values, int width, bool bigEndian) {
    std::vector<unsigned char> bytes(values.size() * width);
    for (std::size_t i = 0; i < values.size(); ++i) {
        unsigned char tmp[8];
        if (width == 8) {
            std::memcpy(tmp, &values[i], 8);
        } else {
            const float f = static_cast<float>(values[i]);
            std::memcpy(tmp, &f, 4);
        }
        // Big-endian output takes the host bytes from the back: 1.0f lies in memory as 00 00 80 3F
        // and is written as 3F 80 00 00.
        for (int b = 0; b < width; ++b)
            bytes[i * width + b] = bigEndian ? tmp[width - 1 - b] : tmp[b];  // host is little-endian
    }
    return bytes;
}

std::string wrap(const std::string& text, std::size_t width) {
    std::string out;
    // A break and two blanks follow every piece, the last one included, so the decoder also meets
    // white space after the padding.
    for (std::size_t i = 0; i < text.size(); i += width) out += text.substr(i, width) + "\r\n  ";
    return out;
}

// decodeBytes, inflate when asked, then read the values.
std::vector<float> decodeAll(const std::string& text, int width, bool network, bool zlib) {
    std::vector<unsigned char> raw;
    base64::decodeBytes(text.data(), text.size(), raw);
    std::vector<unsigned char> inflated;
    // Points at whichever buffer holds the final bytes. Both buffers live until the return, so
    // nothing needs to be copied.
    const std::vector<unsigned char>* bytes = &raw;
    if (zlib) {
        std::string error;
        EXPECT_TRUE(base64::inflateZlib(raw.data(), raw.size(), inflated, &error)) << error;
        bytes = &inflated;
    }
    // The division drops a remainder, so leftover bytes that do not fill a value are never read.
    std::vector<float> values(bytes->size() / width);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(base64::readValue(bytes->data(), i, width, network));
    return values;
}

struct RoundTripCase {
    int width;
    bool network;
    bool wrapped;
    bool zlib;
};

class Base64RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(Base64RoundTrip, DecodesWhatWasEncoded) {
    const RoundTripCase c = GetParam();
    // Seven values: 28 or 56 bytes, so the base64 text ends in padding.
    const std::vector<double> values = {100.125, 1.5e6, 250.0625, 0.0, 1234.5678, 3.25e-3, 999.875};
    const auto bytes = packValues(values, c.width, c.network);
    std::string text;
    if (c.zlib) {
        // Goes in as the capacity of the buffer and comes back as the size used, so len and not
        // packed.size() is encoded below.
        uLongf len = compressBound(bytes.size());
        std::vector<unsigned char> packed(len);
        ASSERT_EQ(compress(packed.data(), &len, bytes.data(), bytes.size()), Z_OK);
        text = base64::encode(packed.data(), len);
    } else {
        text = base64::encode(bytes.data(), bytes.size());
    }
    // 19 is not a multiple of 4, so breaks fall inside the groups of four characters and not just
    // between them.
    if (c.wrapped) text = wrap(text, 19);

    const std::vector<float> decoded =
        c.zlib ? decodeAll(text, c.width, c.network, true) : decodeBase64(text, c.width, c.network);
    ASSERT_EQ(decoded.size(), values.size());
    // Exact equality holds even for 1234.5678, which no float represents exactly, because both
    // sides round the same double to float once.
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(decoded[i], static_cast<float>(values[i])) << i;
}

// Without compression, width, byte order and wrapping are fully crossed. With it, each width is
// tried big-endian unwrapped and little-endian wrapped.
INSTANTIATE_TEST_SUITE_P(AllLayouts, Base64RoundTrip,
                         ::testing::Values(RoundTripCase{4, true, false, false}, RoundTripCase{4, false, false, false},
                                           RoundTripCase{8, true, false, false}, RoundTripCase{8, false, false, false},
                                           RoundTripCase{4, true, true, false}, RoundTripCase{4, false, true, false},
                                           RoundTripCase{8, true, true, false}, RoundTripCase{8, false, true, false},
                                           RoundTripCase{4, true, false, true}, RoundTripCase{4, false, true, true},
                                           RoundTripCase{8, true, false, true}, RoundTripCase{8, false, true, true}));

TEST(Base64, WidthZeroGivesNothing) {
    // The text is not empty, so the empty result comes from the width alone, which could not serve
    // as a divisor.
    EXPECT_TRUE(decodeBase64("AAAAAAAAAAA=", 0, true).empty());
    EXPECT_TRUE(decodeBase64("AAAAAAAAAAA=", -4, true).empty());
}

TEST(Base64, SixAsAndPaddingGiveOneZero) {
    const std::vector<float> v = decodeBase64("AAAAAA==", 4, true);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0], 0.0f);
}

TEST(Base64, LineBreaksAddNoPhantomValues) {
    // 1.0f big-endian is 3F 80 00 00 -> "P4AAAA=="; with many breaks still one value.
    const std::vector<float> v = decodeBase64("P4\n\nAA\r\nAA\n==\n\n\n\n\n\n", 4, true);
    // The text has 19 characters with its breaks. A count taken from that length would allow 14
    // bytes and so three values; it must come from the bytes decoded.
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0], 1.0f);
}

TEST(Base64, IncompleteValueIsNotRead) {
    // Six bytes: one whole 32-bit value and two stray bytes.
    const unsigned char bytes[6] = {0x3F, 0x80, 0, 0, 0x40, 0};
    const std::vector<float> v = decodeBase64(base64::encode(bytes, 6), 4, true);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0], 1.0f);
}

TEST(Base64, EncodeMatchesKnownText) {
    // One, two and three bytes cover the three endings of a group, and four bytes a full group
    // followed by a partial one.
    const unsigned char text[] = {'M', 'a', 'n', 'y'};
    EXPECT_EQ(base64::encode(text, 1), "TQ==");
    EXPECT_EQ(base64::encode(text, 2), "TWE=");
    EXPECT_EQ(base64::encode(text, 3), "TWFu");
    EXPECT_EQ(base64::encode(text, 4), "TWFueQ==");
}

TEST(Base64, TruncatedZlibIsAnError) {
    std::vector<unsigned char> data(400, 7);
    uLongf len = compressBound(data.size());
    std::vector<unsigned char> packed(len);
    ASSERT_EQ(compress(packed.data(), &len, data.data(), data.size()), Z_OK);
    std::vector<unsigned char> out;
    std::string error;
    // Half of the stream still inflates for a while, so the output must be emptied again when the
    // end is missing.
    EXPECT_FALSE(base64::inflateZlib(packed.data(), len / 2, out, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(base64::inflateZlib(packed.data(), len, out, &error, 16));  // a low size hint grows
    EXPECT_EQ(out, data);
}

}  // namespace
