#pragma once
// Floating-point text conversions that give the same results on every standard library.
// Shipped tile files and saved profiles are shared between the desktop and the browser builds,
// so both must print and read numbers alike; some standard libraries (the WebAssembly one among
// them) lack the floating-point std::to_chars and std::from_chars. Where the library has them
// they are used; elsewhere the portable forms below, which give the same results.
#include <charconv>
#include <system_error>

namespace Quaverly::Utils::FloatText {

// The value of the shortest decimal text that reads back as exactly `value` (what
// std::to_chars(float) prints), as the double nearest to that text. Finite values only.
double ShortestAsDouble(float value);

// std::from_chars with std::chars_format::general: an optional '-', digits with an optional
// point, an optional exponent, or "inf"/"infinity"/"nan"; no leading blanks or '+'. Out of range
// leaves `value` as it was and reports std::errc::result_out_of_range.
std::from_chars_result FromChars(const char* first, const char* last, float& value);
std::from_chars_result FromChars(const char* first, const char* last, double& value);

// The portable forms, always built so that a test can hold them against the library's.
namespace Portable {
double ShortestAsDouble(float value);
std::from_chars_result FromChars(const char* first, const char* last, float& value);
std::from_chars_result FromChars(const char* first, const char* last, double& value);
}  // namespace Portable

// True when the library's own conversions are used.
constexpr bool USES_LIBRARY =
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    true;
#else
    false;
#endif

}  // namespace Quaverly::Utils::FloatText
