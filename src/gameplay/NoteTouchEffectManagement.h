#pragma once
// The glow under a finger that holds a long tile, and the diamond pick-up flight.
#include "core/MonoSingleton.h"
#include "gameplay/Scene.h"
#include "platform/Component.h"

#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace Quaverly::Keyfall {

class NoteSimple;
struct TouchCover;

class NoteTouchEffect {
public:
    SceneNode node{"touchEffect"};
    bool show = false;        // the animator's "show" parameter
    bool rendererOn = false;  // on when the show animation starts, off when the hide one ends
    void SetShow(bool value);
};

class NoteTouchEffectManagement {
public:
    NoteTouchEffectManagement(FieldCamera* camera, NoteTouchEffect* templateEffect);
    ~NoteTouchEffectManagement();

    FieldCamera* noteCamera = nullptr;
    NoteTouchEffect* baseEffectScript = nullptr;
    std::deque<NoteTouchEffect*> queEffect;
    std::unordered_map<const NoteSimple*, NoteTouchEffect*> dicEffect;

    void OnTouchDown(const NoteSimple* note, const TouchCover& touch);
    void OnTouchUp(const NoteSimple* note);
    // Parks every idle effect out of sight, left of the camera.
    void OnGameReset();

    // Every effect (the template and the copies) for drawing.
    std::vector<const NoteTouchEffect*> AllEffects() const;

private:
    std::vector<std::unique_ptr<NoteTouchEffect>> copies;
};

class DiamondEffectController : public Utils::Component, public Utils::MonoSingleton<DiamondEffectController> {
public:
    static constexpr int32_t DEFAULT_IMAGES = 5;
    static constexpr float FLIGHT_SECONDS = 0.8f;

    SceneNode root{"diamondEffects"};
    std::vector<std::unique_ptr<SceneNode>> listDiamondIMG;  // hidden while idle
    Animation anmTop;
    SceneNode* tagetTranform = nullptr;  // the diamond counter; defaults to defaultTarget
    SceneNode defaultTarget{"diamondCounter"};

    // Takes the first hidden image (none: nothing), shows it at fromWorld (when given), plays
    // anmTop, flies it to the counter over 0.8 s, then hides it at local (1, 1, 1).
    // Returns whether an image flew.
    bool PlayEffect(std::optional<Vector3> fromWorld = std::nullopt);

    ~DiamondEffectController() override;

private:
    friend class Utils::MonoSingleton<DiamondEffectController>;
    DiamondEffectController();
};

}  // namespace Quaverly::Keyfall
