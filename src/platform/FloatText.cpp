#include "platform/FloatText.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Quaverly::Utils::FloatText {
namespace Portable {
namespace {

// Length of the longest prefix of [first, last) that has the general form; 0 when none.
size_t ScanGeneral(const char* first, const char* last) {
    const char* p = first;
    if (p < last && *p == '-') ++p;
    auto word = [&](const char* w) {
        const size_t n = std::strlen(w);
        if (static_cast<size_t>(last - p) < n) return false;
        for (size_t i = 0; i < n; ++i)
            if ((p[i] | 0x20) != w[i]) return false;
        p += n;
        return true;
    };
    const char* start = p;
    if (word("infinity") || word("inf")) return static_cast<size_t>(p - first);
    p = start;
    if (word("nan")) {
        // An optional "(chars)" of letters, digits and underscores.
        if (p < last && *p == '(') {
            const char* q = p + 1;
            while (q < last && (std::isalnum(static_cast<unsigned char>(*q)) || *q == '_')) ++q;
            if (q < last && *q == ')') p = q + 1;
        }
        return static_cast<size_t>(p - first);
    }
    p = start;
    size_t digits = 0;
    while (p < last && *p >= '0' && *p <= '9') ++p, ++digits;
    if (p < last && *p == '.') {
        ++p;
        while (p < last && *p >= '0' && *p <= '9') ++p, ++digits;
    }
    if (digits == 0) return 0;
    if (p < last && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q < last && (*q == '+' || *q == '-')) ++q;
        if (q < last && *q >= '0' && *q <= '9') {
            while (q < last && *q >= '0' && *q <= '9') ++q;
            p = q;
        }
    }
    return static_cast<size_t>(p - first);
}

// strtod and strtof read the C locale's form on the platforms this replaces the library on; the
// text is copied so that the conversion stops where the scan did.
template <class T>
std::from_chars_result Convert(const char* first, const char* last, T& value) {
    const size_t length = ScanGeneral(first, last);
    if (length == 0) return {first, std::errc::invalid_argument};
    const std::string text(first, length);
    errno = 0;
    char* end = nullptr;
    T parsed;
    if constexpr (sizeof(T) == sizeof(float)) parsed = std::strtof(text.c_str(), &end);
    else parsed = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + length) return {first, std::errc::invalid_argument};
    if (errno == ERANGE && (std::isinf(parsed) || parsed == 0)) return {first + length, std::errc::result_out_of_range};
    value = parsed;
    return {first + length, std::errc()};
}

}  // namespace

std::from_chars_result FromChars(const char* first, const char* last, float& value) {
    return Convert(first, last, value);
}
std::from_chars_result FromChars(const char* first, const char* last, double& value) {
    return Convert(first, last, value);
}

// The shortest decimal that reads back as the float lies next to the float's exact value: at
// each length, only the exact value cut down and cut up to that many digits can be nearest.
// The first length where one of them reads back is the shortest; when both do, the nearer wins
// (a tie goes to the even last digit), as the shortest-form printers choose.
double ShortestAsDouble(float value) {
    if (value == 0.0f) return std::signbit(value) ? -0.0 : 0.0;
    const bool negative = std::signbit(value);
    const double exact = std::fabs(static_cast<double>(value));  // a float is exact as a double
    // Its exact decimal digits: a float has at most 112 significant ones; 120 keeps all.
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%.120e", exact);
    // buffer: d.ddd...e[+-]XX
    std::string digits;
    digits.push_back(buffer[0]);
    const char* p = buffer + 2;
    while (*p && *p != 'e') digits.push_back(*p++);
    const int exponent = std::atoi(p + 1);  // of the first digit
    const float target = std::fabs(value);
    auto readBack = [](const std::string& text) { return std::strtof(text.c_str(), nullptr); };
    auto textOf = [](const std::string& d, int exp10) {
        // d holds the digits with the point after the first, times 10^exp10.
        std::string text = d.substr(0, 1);
        if (d.size() > 1) text += "." + d.substr(1);
        return text + "e" + std::to_string(exp10);
    };
    for (size_t length = 1; length <= 9; ++length) {
        std::string down = digits.substr(0, length);
        bool exactAtLength = true;
        for (size_t i = length; i < digits.size(); ++i)
            if (digits[i] != '0') exactAtLength = false;
        // Up: the cut digits plus one in the last place, carrying.
        std::string up = down;
        int upExponent = exponent;
        int i = static_cast<int>(length) - 1;
        while (i >= 0 && up[static_cast<size_t>(i)] == '9') up[static_cast<size_t>(i--)] = '0';
        if (i >= 0) {
            ++up[static_cast<size_t>(i)];
        } else {
            up.insert(up.begin(), '1');
            up.pop_back();
            ++upExponent;
        }
        const std::string downText = textOf(down, exponent);
        if (exactAtLength) return negative ? -std::strtod(downText.c_str(), nullptr) : std::strtod(downText.c_str(), nullptr);
        const std::string upText = textOf(up, upExponent);
        const bool downReads = down[0] != '0' && readBack(downText) == target;
        const bool upReads = readBack(upText) == target;
        if (!downReads && !upReads) continue;
        // The printer writes the plain form when it is no longer than the exponent form; a whole
        // number that needs zeros after its digits is then written exactly (the float's own value).
        const auto plainWins = [&](const std::string& d, int exp10) {
            size_t n = d.size();
            while (n > 1 && d[n - 1] == '0') --n;
            const int absExp = exp10 < 0 ? -exp10 : exp10;
            const size_t scientific = n + (n > 1 ? 1 : 0) + 2 + (absExp >= 100 ? 3 : 2);
            size_t plain;
            if (exp10 >= static_cast<int>(n) - 1) plain = static_cast<size_t>(exp10) + 1;
            else if (exp10 >= 0) plain = n + 1;
            else plain = n + 1 + static_cast<size_t>(-exp10);
            return plain <= scientific && exp10 >= static_cast<int>(n) - 1;
        };
        double chosen;
        const double downValue = std::strtod(downText.c_str(), nullptr);
        const double upValue = std::strtod(upText.c_str(), nullptr);
        if (downReads && upReads) {
            // Which is nearer, decided on the digits: the first cut digit and what follows.
            const char next = digits[length];
            bool rest = false;
            for (size_t k = length + 1; k < digits.size(); ++k)
                if (digits[k] != '0') rest = true;
            bool pickUp;
            if (next > '5' || (next == '5' && rest)) pickUp = true;
            else if (next < '5') pickUp = false;
            else pickUp = ((down.back() - '0') % 2) != 0;  // a tie: the even last digit
            chosen = pickUp ? upValue : downValue;
        } else {
            chosen = downReads ? downValue : upValue;
        }
        const bool pickedUp = upReads && (!downReads || chosen == upValue);
        if (plainWins(pickedUp ? up : down, pickedUp ? upExponent : exponent)) chosen = exact;
        return negative ? -chosen : chosen;
    }
    // Nine digits always read back; not reached.
    const double fallback = static_cast<double>(target);
    return negative ? -fallback : fallback;
}

}  // namespace Portable

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
double ShortestAsDouble(float value) {
    char shortest[32];
    const auto written = std::to_chars(shortest, shortest + sizeof shortest, value);
    double asDouble = 0.0;
    std::from_chars(shortest, written.ptr, asDouble);
    return asDouble;
}
std::from_chars_result FromChars(const char* first, const char* last, float& value) {
    return std::from_chars(first, last, value, std::chars_format::general);
}
std::from_chars_result FromChars(const char* first, const char* last, double& value) {
    return std::from_chars(first, last, value, std::chars_format::general);
}
#else
double ShortestAsDouble(float value) { return Portable::ShortestAsDouble(value); }
std::from_chars_result FromChars(const char* first, const char* last, float& value) {
    return Portable::FromChars(first, last, value);
}
std::from_chars_result FromChars(const char* first, const char* last, double& value) {
    return Portable::FromChars(first, last, value);
}
#endif

}  // namespace Quaverly::Utils::FloatText
