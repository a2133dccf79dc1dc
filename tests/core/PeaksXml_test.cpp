#include "PeaksXml.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(PeaksXml, NumberForms) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* fixed4;
        const char* exponent6;
        const char* general6;
    };
    const Case cases[] = {
        {3.5, "3.5000", "3.500000e+00", "3.5"},
        {0.000123f, "0.0001", "1.230000e-04", "0.000123"},
        {56, "56.0000", "5.600000e+01", "56"},
        {1600000, "1600000.0000", "1.600000e+06", "1.6e+06"},
        // Ties round away from zero in the fixed and exponent forms
        {0.03125, "0.0313", "3.125000e-02", "0.03125"},
        {-0.15625, "-0.1563", "-1.562500e-01", "-0.15625"},
        {0.96875, "0.9688", "9.687500e-01", "0.96875"},
        {0.00048828125, "0.0005", "4.882813e-04", "0.000488281"},
        {-12345.625, "-12345.6250", "-1.234563e+04", "-12345.6"},
        {99999985, "99999985.0000", "9.999999e+07", "1e+08"},
        // A tie whose rounding carries into a new leading digit
        {99999995, "99999995.0000", "1.000000e+08", "1e+08"},
        {-99999995, "-99999995.0000", "-1.000000e+08", "-1e+08"},
        // Near a tie
        {999.99995 - 1e-11, "999.9999", "9.999999e+02", "1000"},
        {0.0000999999995, "0.0001", "1.000000e-04", "0.0001"},
        {0.0312499999, "0.0312", "3.125000e-02", "0.03125"},
        {0.0312500001, "0.0313", "3.125000e-02", "0.03125"},
        // Zeros have no sign, nor has a tiny negative value in the fixed form, where
        // it reads back as zero; the other forms keep it
        {0.0, "0.0000", "0.000000e+00", "0"},
        {-0.0, "0.0000", "0.000000e+00", "-0"},
        {-1e-45, "0.0000", "-1.000000e-45", "-1e-45"},
        {-0.00004999, "0.0000", "-4.999000e-05", "-4.999e-05"},
        {-0.00005, "-0.0001", "-5.000000e-05", "-5e-05"},
        {std::numeric_limits<float>::max(), "340282346638528859811704183484516925440.0000", "3.402823e+38",
         "3.40282e+38"},
        {1e100, "10000000000000000159028911097599180468360808563945281389781327557747838772170381060813469985856815104.0000",
         "1.000000e+100", "1e+100"},
        {std::numeric_limits<double>::denorm_min(), "0.0000", "4.940656e-324", "4.94066e-324"},
        {nan, "nan", "nan", "nan"},
        {-nan, "nan", "nan", "-nan"},
        {inf, "inf", "inf", "inf"},
        {-inf, "-inf", "-inf", "-inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.general6);
        EXPECT_EQ(fixed4Text(c.value), c.fixed4);
        EXPECT_EQ(exponent6Text(c.value), c.exponent6);
        EXPECT_EQ(general6Text(c.value), c.general6);
    }
}

// The six-digit text is mostly made from one scaled product; it must be the
// exact conversion's text for every value, and above all for the values whose
// digits sit at a rounding tie or at a change of the exponent
TEST(PeaksXml, GeneralTextIsTheExactConversion) {
    auto exact = [](double v) {
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
        return std::string(buf, r.ptr);
    };
    std::vector<double> values;
    std::mt19937_64 random(45);
    // Floats of every sign and scale, as the reports hold them
    for (int i = 0; i < 200000; ++i) {
        std::uint32_t bits = static_cast<std::uint32_t>(random());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        if (std::isfinite(f)) values.push_back(f);
    }
    // Doubles around the decimal scales the fast form works on
    std::uniform_real_distribution<double> unit(1.0, 10.0);
    for (int e = -18; e <= 23; ++e)
        for (int i = 0; i < 2000; ++i) values.push_back(unit(random) * std::pow(10.0, e));
    // Seven-digit values with a tie in the last place, the powers of ten and
    // the values that round up into the next exponent, with their neighbours
    for (int e = -17; e <= 22; ++e) {
        const double scale = std::pow(10.0, e - 6);
        for (double m : {1000005.0, 1234565.0, 9999995.0, 1000000.0, 9999999.0, 9999994.0, 999999.5, 5000005.0}) {
            double v = m * scale;
            for (int k = 0; k < 4; ++k) v = std::nextafter(v, 0.0);
            for (int k = 0; k < 9; ++k, v = std::nextafter(v, HUGE_VAL)) {
                values.push_back(v);
                values.push_back(-v);
                values.push_back(static_cast<float>(v));
            }
        }
    }
    for (float f : {0.5f, 0.25f, 12.5f, 1.5e-5f, 99999.95f, 999999.5f, 0.000099999995f, 1e-16f, 1e22f, 3e-17f})
        values.push_back(f);
    std::size_t differing = 0;
    for (double v : values) {
        const std::string fast = general6Text(v), plain = exact(v);
        if (fast != plain && ++differing <= 10) ADD_FAILURE() << v << ": " << fast << " against " << plain;
    }
    EXPECT_EQ(differing, 0u);
}

TEST(PeaksXml, TextKeepsOnlyWhatXmlCanCarry) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain.mzXML", "plain.mzXML"},
        {"tab\there\nline\rend", "tab\there\nline\rend"},
        {"a\x01" "b\x1f" "c", "abc"},
        {std::string("nul\0inside", 10), "nulinside"},
        {"\x7f\xC2\x85", "\x7f\xC2\x85"},                          // DEL and NEL are allowed
        {"x\xEF\xBF\xBEy\xEF\xBF\xBFz\xEF\xBF\xBD", "xyz\xEF\xBF\xBD"},  // U+FFFE and U+FFFF are not
        {"caf\xE9\x02", "caf\xEF\xBF\xBD"},                        // a Latin-1 byte becomes U+FFFD
        {"\xEF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a cut sequence at the end
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(xmlText(c.in), c.out) << c.in;
}

}  // namespace
