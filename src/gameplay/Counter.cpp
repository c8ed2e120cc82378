#include "gameplay/Counter.h"

namespace Quaverly::Keyfall {

std::unordered_map<std::string, int32_t>& Counter::Counts() {
    static std::unordered_map<std::string, int32_t> counts = [] {
        std::unordered_map<std::string, int32_t> m;
        m.reserve(10);
        return m;
    }();
    return counts;
}

int32_t Counter::Count(std::string_view key, int32_t value) {
    int32_t& count = Counts()[std::string(key)];
    count += value;
    return count;
}

int32_t Counter::GetQuantity(std::string_view key) {
    auto& counts = Counts();
    auto it = counts.find(std::string(key));
    return it == counts.end() ? 0 : it->second;
}

void Counter::Clear() { Counts().clear(); }

}  // namespace Quaverly::Keyfall
