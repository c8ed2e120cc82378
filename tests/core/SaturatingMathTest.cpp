// Counts the player owns are held at the ends of their range instead of wrapping.
#include "core/SaturatingMath.h"

#include <gtest/gtest.h>

#include <limits>

namespace Quaverly::Utils {
namespace {

TEST(SaturatingMathTest, ASumPastTheRangeIsHeldAtItsEnd) {
    constexpr int32_t MAX = std::numeric_limits<int32_t>::max();
    constexpr int32_t MIN = std::numeric_limits<int32_t>::min();
    struct Case {
        int32_t a, b, sum;
    };
    for (const Case& c : {Case{5, 3, 8}, Case{MAX - 10, 10, MAX}, Case{MAX - 10, 11, MAX}, Case{MAX, MAX, MAX},
                          Case{MIN + 1, -2, MIN}, Case{MIN, -1, MIN}, Case{MAX, MIN, -1}}) {
        EXPECT_EQ(SaturatedAdd(c.a, c.b), c.sum) << c.a << " + " << c.b;
    }
}

}  // namespace
}  // namespace Quaverly::Utils
