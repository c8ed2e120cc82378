#pragma once
// Text helpers shared by the file storage and the asset downloader: Vietnamese diacritic
// removal (song titles become cache file names), space stripping, and UTF-8 <-> UTF-16LE.
// All text is UTF-8 in std::string; malformed input is tolerated, never a crash.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Quaverly::Utils {

class StringExtensions {
public:
    // Entry 0 holds the base letters; every letter of entry i (1..14) is replaced by the
    // character at position i-1 of entry 0. Precomposed letters only: a base letter followed
    // by a combining mark is left as it is.
    static constexpr std::array<std::string_view, 15> VietnameseSigns = {
        "aAeEoOuUiIdDyY",
        "áàạảãâấầậẩẫăắằặẳẵ",
        "ÁÀẠẢÃÂẤẦẬẨẪĂẮẰẶẲẴ",
        "éèẹẻẽêếềệểễ",
        "ÉÈẸẺẼÊẾỀỆỂỄ",
        "óòọỏõôốồộổỗơớờợởỡ",
        "ÓÒỌỎÕÔỐỒỘỔỖƠỚỜỢỞỠ",
        "úùụủũưứừựửữ",
        "ÚÙỤỦŨƯỨỪỰỬỮ",
        "íìịỉĩ",
        "ÍÌỊỈĨ",
        "đ",
        "Đ",
        "ýỳỵỷỹ",
        "ÝỲỴỶỸ",
    };

    // The name the asset downloader gives a cached file: the text without Vietnamese accents.
    static std::string Sanitize(std::string_view text);
    // Removes every " " (runs included); tabs and line breaks stay.
    static std::string StripWhiteSpace(std::string_view text);
    static std::string StripVietnameseAccent(std::string_view str);

    // UTF-16 little-endian bytes without a byte-order mark. Malformed UTF-8 sequences become
    // U+FFFD, one per maximal invalid subsequence.
    static std::vector<uint8_t> ToUtf16LE(std::string_view utf8);
    // Lone surrogates and a dangling odd byte become U+FFFD.
    static std::string FromUtf16LE(std::span<const uint8_t> bytes);
};

}  // namespace Quaverly::Utils
