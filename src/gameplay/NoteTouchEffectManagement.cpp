#include "gameplay/NoteTouchEffectManagement.h"

#include "core/Tween.h"
#include "gameplay/InGameUIController.h"
#include "gameplay/NoteSimple.h"
#include "platform/Device.h"

namespace Quaverly::Keyfall {
using namespace Utils;

void NoteTouchEffect::SetShow(bool value) {
    show = value;
    rendererOn = value;
}

NoteTouchEffectManagement::NoteTouchEffectManagement(FieldCamera* camera, NoteTouchEffect* templateEffect)
    : noteCamera(camera), baseEffectScript(templateEffect) {
    if (baseEffectScript) queEffect.push_back(baseEffectScript);
}

NoteTouchEffectManagement::~NoteTouchEffectManagement() = default;

void NoteTouchEffectManagement::OnTouchDown(const NoteSimple* note, const TouchCover& touch) {
    NoteTouchEffect* effect = nullptr;
    if (!queEffect.empty()) {
        effect = queEffect.front();
        queEffect.pop_front();
    } else {
        auto copy = std::make_unique<NoteTouchEffect>();
        if (baseEffectScript) {
            copy->node.name = baseEffectScript->node.name;
            copy->node.SetParent(baseEffectScript->node.Parent());
            copy->node.localScale = baseEffectScript->node.localScale;
        }
        effect = copy.get();
        copies.push_back(std::move(copy));
    }
    if (noteCamera) {
        const auto& device = Device::Current();
        Vector3 world = noteCamera->ScreenToWorldPoint({touch.position.x, touch.position.y},
                                                       static_cast<float>(device.ScreenWidth()),
                                                       static_cast<float>(device.ScreenHeight()));
        world.z = 0.0f;
        effect->node.SetWorldPosition(world);
    }
    effect->SetShow(true);
    // A second finger on the same tile keeps the first effect registered; the extra one stays lit
    // until the next reset parks it.
    dicEffect.try_emplace(note, effect);
}

void NoteTouchEffectManagement::OnTouchUp(const NoteSimple* note) {
    auto it = dicEffect.find(note);
    if (it == dicEffect.end()) return;
    NoteTouchEffect* effect = it->second;
    dicEffect.erase(it);
    effect->SetShow(false);
    queEffect.push_back(effect);
}

void NoteTouchEffectManagement::OnGameReset() {
    if (!noteCamera) return;
    const Vector3 cam = noteCamera->node.WorldPosition();
    const float templateScale = baseEffectScript ? baseEffectScript->node.WorldScale().x : 1.0f;
    for (NoteTouchEffect* effect : queEffect) effect->node.SetWorldPosition({cam.x - (templateScale + 100.0f), cam.y, 0.0f});
}

std::vector<const NoteTouchEffect*> NoteTouchEffectManagement::AllEffects() const {
    std::vector<const NoteTouchEffect*> all;
    if (baseEffectScript) all.push_back(baseEffectScript);
    for (const auto& c : copies) all.push_back(c.get());
    return all;
}

DiamondEffectController::DiamondEffectController() {
    tagetTranform = &defaultTarget;
    // Where the top bar's diamond counter sits on a 9:16 screen (top right).
    defaultTarget.localPosition = {2.2f, 4.6f, 0.0f};
    for (int32_t i = 0; i < DEFAULT_IMAGES; ++i) {
        auto image = std::make_unique<SceneNode>("diamond_" + std::to_string(i));
        image->SetParent(&root);
        image->shown = false;
        image->localPosition = {1.0f, 1.0f, 1.0f};
        listDiamondIMG.push_back(std::move(image));
    }
}

DiamondEffectController::~DiamondEffectController() {
    if (TweenManager::Exists()) TweenManager::Instance().StopAll(this);
}

bool DiamondEffectController::PlayEffect(std::optional<Vector3> fromWorld) {
    SceneNode* image = nullptr;
    for (auto& img : listDiamondIMG)
        if (!img->shown) {
            image = img.get();
            break;
        }
    if (!image) return false;
    image->shown = true;
    if (fromWorld) image->SetWorldPosition(*fromWorld);
    anmTop.Play();
    const Vector3 start = image->WorldPosition();
    const Vector3 target = tagetTranform ? tagetTranform->WorldPosition() : start;
    TweenManager::Instance().Start(
        0.0f, 1.0f, FLIGHT_SECONDS, Ease::Linear,
        [image, start, target](float t) { image->SetWorldPosition(start + (target - start) * t); },
        [image] {
            image->shown = false;
            image->localPosition = {1.0f, 1.0f, 1.0f};
        },
        this);
    return true;
}

}  // namespace Quaverly::Keyfall
