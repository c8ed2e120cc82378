#pragma once
// Counts the player owns (diamonds, lives) grow by rewards and purchases; a sum past the range of
// the count is held at its end instead of wrapping to a negative number.
#include <algorithm>
#include <cstdint>
#include <limits>

namespace Quaverly::Utils {

constexpr int32_t SaturatedAdd(int32_t a, int32_t b) {
    const int64_t sum = static_cast<int64_t>(a) + b;
    return static_cast<int32_t>(
        std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace Quaverly::Utils
