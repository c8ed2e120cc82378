/*
 * Hands the game its one ad service, making a recording one on first use whenever none is
 * installed or Reset() dropped it.
 */
#include "platform/Ads.h"

namespace Quaverly::Utils::Ads {
namespace {
std::unique_ptr<IAdService>& Slot() {
    static std::unique_ptr<IAdService> service;
    return service;
}
}  // namespace

IAdService& Current() {
    auto& s = Slot();
    if (!s) s = std::make_unique<RecordingAdService>();
    return *s;
}

void Install(std::unique_ptr<IAdService> service) { Slot() = std::move(service); }

void Reset() { Slot().reset(); }

}  // namespace Quaverly::Utils::Ads
