// The portable float conversions (used where the standard library lacks them, as in the browser
// build) must give exactly what the library gives: tile files and profiles are shared.
#include "platform/FloatText.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace Quaverly::Utils;

namespace {

// Prints the shortest digits that read back as this float, then parses those digits as a double.
// For 0.1f the text is "0.1" and the result is the double 0.1, while plain widening would give
// about 0.100000001490116.
double LibraryShortest(float value) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    double out = 0.0;
    std::from_chars(text, written.ptr, out);
    return out;
}

// Compares bit patterns rather than values, so 0.0 and -0.0 count as different. A failed ASSERT
// here leaves only this helper; the loop that called it goes on to its next value.
void ExpectSameShortest(float value) {
    const double want = LibraryShortest(value);
    const double got = FloatText::Portable::ShortestAsDouble(value);
    ASSERT_EQ(std::bit_cast<uint64_t>(want), std::bit_cast<uint64_t>(got))
        << "float bits 0x" << std::hex << std::bit_cast<uint32_t>(value) << std::dec << " want " << want << " got " << got;
}

}  // namespace

TEST(FloatText, ShortestMatchesTheLibraryOnEdgesAndRandomFloats) {
    ASSERT_TRUE(FloatText::USES_LIBRARY) << "the native build is expected to use the library's conversions";
    std::vector<float> values = {0.1f, 0.2f, 0.3f, 1.0f / 3.0f, 0.0f, -0.0f, 1.0f, -1.5f, 100.0f, 1e-45f,
                                 std::numeric_limits<float>::min(), std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::denorm_min(), 16777216.0f, 16777217.0f, 3.4028235e38f,
                                 9.999999e-5f, 1e10f, 7.038531e-26f, 8.589973e9f, 2.5f, 0.015625f, 1.7014118e38f};
    // Every power of two (the uneven gaps around them) and of ten, and their neighbours.
    for (int e = -149; e <= 127; ++e) values.push_back(std::ldexp(1.0f, e));
    // The power is taken as a double and rounded once to float. 1e-45 lands on the smallest
    // denormal, and 1e38 still lies below the largest float.
    for (int e = -45; e <= 38; ++e) values.push_back(static_cast<float>(std::pow(10.0, e)));
    // n is fixed before the loop because the body appends to the same vector; testing against the
    // growing size would never end.
    for (size_t i = 0, n = values.size(); i < n; ++i) {
        values.push_back(std::nextafter(values[i], 0.0f));
        values.push_back(std::nextafter(values[i], std::numeric_limits<float>::infinity()));
    }
    // The neighbour above the largest float is infinity, which has no decimal digits to compare,
    // so it is left out here.
    for (float v : values)
        if (std::isfinite(v)) ExpectSameShortest(v);
    // Random bit patterns over the whole range, and the short decimals a song holds (times,
    // lengths, volumes).
    std::mt19937 random(12345);
    // The fixed seed gives the same patterns on every run. A pattern with all exponent bits set is
    // an infinity or NaN and is skipped.
    for (int i = 0; i < 200000; ++i) {
        const float v = std::bit_cast<float>(static_cast<uint32_t>(random()));
        if (std::isfinite(v)) ExpectSameShortest(v);
    }
    // Thousandths from 0 to 99.999, then below the 127 steps from 1/127 up to 1.
    for (int i = 0; i < 100000; ++i) ExpectSameShortest(static_cast<float>(i) / 1000.0f);
    for (int i = 1; i < 128; ++i) ExpectSameShortest(static_cast<float>(i) / 127.0f);
}

TEST(FloatText, ReadingMatchesTheLibrary) {
    const char* texts[] = {"0", "-0", "1.5", "0.1", ".5", "5.", "1e10", "1E-3", "-2.5e+3", "3.4028235e+38",
                           "3.4028236e+38", "1e39", "-1e39", "1e-46", "1e-40", "7.038531e-26", "inf", "-Infinity",
                           "nan", "NaN", "+1", " 1", "", "-", ".", "e5", "1e", "1e+", "0x10", "1.5abc", "12,5",
                           "00012", "1.000000000000000000000000000001", "123456789012345678901234567890"};
    // Both results start at 7, so when a text is rejected our reader must leave or change its
    // output just as the library does.
    for (const char* text : texts) {
        const char* end = text + std::strlen(text);
        float libFloat = 7.0f, ourFloat = 7.0f;
        double libDouble = 7.0, ourDouble = 7.0;
        const auto lf = std::from_chars(text, end, libFloat, std::chars_format::general);
        const auto of = FloatText::Portable::FromChars(text, end, ourFloat);
        EXPECT_EQ(static_cast<int>(lf.ec), static_cast<int>(of.ec)) << "float \"" << text << "\"";
        // The stop position matters as much as the value: "1.5abc" ends after 3 characters, "12,5"
        // after 2 and "0x10" after 1.
        EXPECT_EQ(lf.ptr - text, of.ptr - text) << "float \"" << text << "\"";
        // NaN has many bit patterns, so the bits are compared only for other values.
        if (std::isnan(libFloat)) {
            EXPECT_TRUE(std::isnan(ourFloat)) << text;
        } else {
            EXPECT_EQ(std::bit_cast<uint32_t>(libFloat), std::bit_cast<uint32_t>(ourFloat)) << text;
        }
        const auto ld = std::from_chars(text, end, libDouble, std::chars_format::general);
        const auto od = FloatText::Portable::FromChars(text, end, ourDouble);
        EXPECT_EQ(static_cast<int>(ld.ec), static_cast<int>(od.ec)) << "double \"" << text << "\"";
        EXPECT_EQ(ld.ptr - text, od.ptr - text) << "double \"" << text << "\"";
        if (!std::isnan(libDouble)) {
            EXPECT_EQ(std::bit_cast<uint64_t>(libDouble), std::bit_cast<uint64_t>(ourDouble)) << text;
        }
    }
}
