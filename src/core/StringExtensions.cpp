#include "core/StringExtensions.h"

#include <optional>
#include <unordered_map>

namespace Quaverly::Utils {
namespace {
constexpr char32_t REPLACEMENT = 0xFFFD;

bool InRange(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }

// Decodes one code point at pos and advances past it. A malformed sequence gives nullopt and
// advances past its maximal invalid subpart (at least one byte), so callers never loop forever.
std::optional<char32_t> NextCodePoint(std::string_view s, size_t& pos) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    uint8_t b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int length;
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    char32_t cp;
    if (InRange(b0, 0xC2, 0xDF)) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (InRange(b0, 0xE0, 0xEF)) {
        length = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;       // no overlong forms
        if (b0 == 0xED) hi = 0x9F;       // no surrogates
    } else if (InRange(b0, 0xF0, 0xF4)) {
        length = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;       // no overlong forms
        if (b0 == 0xF4) hi = 0x8F;       // nothing above U+10FFFF
    } else {
        ++pos;
        return std::nullopt;
    }
    size_t i = pos + 1;
    for (int k = 1; k < length; ++k, ++i) {
        uint8_t lower = k == 1 ? lo : 0x80, upper = k == 1 ? hi : 0xBF;
        if (i >= s.size() || !InRange(byte(i), lower, upper)) {
            pos = i;
            return std::nullopt;
        }
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    pos = i;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUnit(std::vector<uint8_t>& out, char16_t unit) {
    out.push_back(static_cast<uint8_t>(unit & 0xFF));
    out.push_back(static_cast<uint8_t>(unit >> 8));
}

// Accented letter -> base letter, built once from the table.
const std::unordered_map<char32_t, char>& AccentMap() {
    static const std::unordered_map<char32_t, char> map = [] {
        std::unordered_map<char32_t, char> m;
        const auto& signs = StringExtensions::VietnameseSigns;
        for (size_t i = 1; i < signs.size(); ++i) {
            std::string_view letters = signs[i];
            for (size_t pos = 0; pos < letters.size();) {
                if (auto cp = NextCodePoint(letters, pos)) m.emplace(*cp, signs[0][i - 1]);
            }
        }
        return m;
    }();
    return map;
}
}  // namespace

std::string StringExtensions::Sanitize(std::string_view text) { return StripVietnameseAccent(text); }

std::string StringExtensions::StripWhiteSpace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != ' ') out += c;
    }
    return out;
}

std::string StringExtensions::StripVietnameseAccent(std::string_view str) {
    // Every table letter maps to an ASCII letter that no later entry contains, so one pass over
    // the code points gives the same result as replacing entry after entry.
    const auto& map = AccentMap();
    std::string out;
    out.reserve(str.size());
    for (size_t pos = 0; pos < str.size();) {
        size_t start = pos;
        auto cp = NextCodePoint(str, pos);
        if (cp && *cp >= 0x80) {
            if (auto it = map.find(*cp); it != map.end()) {
                out += it->second;
                continue;
            }
        }
        out.append(str.substr(start, pos - start));  // malformed bytes are kept as they were
    }
    return out;
}

std::vector<uint8_t> StringExtensions::ToUtf16LE(std::string_view utf8) {
    std::vector<uint8_t> out;
    out.reserve(utf8.size() * 2);
    for (size_t pos = 0; pos < utf8.size();) {
        char32_t cp = NextCodePoint(utf8, pos).value_or(REPLACEMENT);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            AppendUnit(out, static_cast<char16_t>(0xD800 + (cp >> 10)));
            AppendUnit(out, static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            AppendUnit(out, static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string StringExtensions::FromUtf16LE(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    const size_t units = bytes.size() / 2;
    const auto unit = [&](size_t i) { return static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
    for (size_t i = 0; i < units; ++i) {
        char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            char16_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
                ++i;
                continue;
            }
        }
        AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? REPLACEMENT : char32_t(u));
    }
    if (bytes.size() % 2 != 0) AppendUtf8(out, REPLACEMENT);
    return out;
}

}  // namespace Quaverly::Utils
