#pragma once
// Per-run counts shared with the continue offer and the result screen.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Quaverly::Keyfall {

class Counter {
public:
    static constexpr const char* KeyScore = "Score";
    static constexpr const char* KeyStar = "Star";

    // Adds value to the key's count (a missing key starts at 0) and returns the new count.
    static int32_t Count(std::string_view key, int32_t value);
    // The key's count, 0 when absent.
    static int32_t GetQuantity(std::string_view key);
    static void Clear();

private:
    static std::unordered_map<std::string, int32_t>& Counts();
};

}  // namespace Quaverly::Keyfall
