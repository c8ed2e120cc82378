#include "core/MonoSingleton.h"

#include <algorithm>

namespace Quaverly::Utils {

std::vector<void (*)()>& SingletonRegistry::Destroyers() {
    static std::vector<void (*)()> destroyers;
    return destroyers;
}

void SingletonRegistry::Register(void (*destroy)()) {
    auto& d = Destroyers();
    if (std::find(d.begin(), d.end(), destroy) == d.end()) d.push_back(destroy);
}

void SingletonRegistry::ResetAll() {
    auto& d = Destroyers();
    while (!d.empty()) {
        auto destroy = d.back();
        d.pop_back();
        destroy();
    }
}

}  // namespace Quaverly::Utils
