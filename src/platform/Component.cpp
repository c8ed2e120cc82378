#include "platform/Component.h"

#include "platform/Engine.h"

namespace Quaverly::Utils {

Component::~Component() {
    if (addedToEngine && Engine::Exists()) Engine::Instance().RemoveComponent(this);
}

void Component::SetActive(bool value) {
    if (active == value) return;
    active = value;
    if (!addedToEngine) return;
    if (active) OnEnable();
    else OnDisable();
}

}  // namespace Quaverly::Utils
