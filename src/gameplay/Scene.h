#pragma once
// A small scene model for the note field: nodes in a parent chain (position, scale,
// shown/hidden, opacity), the field camera, rectangle touch areas with a point test, and the
// simple view pieces (labels, widgets, animations) whose state a renderer draws.
//
// World layout: the field node (lineRoot) is scaled so that a tile row of 484 field units is
// 2.5 world units on a 9:16 screen, and the four columns fill the screen's width on any aspect.
// The camera is orthographic with a fixed half-height of 5 world units, so a 9:16 screen shows
// four rows. Its parent is scaled so that one camera-local unit is `scale` field units' worth of
// world, which is what the field's camera moves and long-tile fillings expect.
#include "platform/Input.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Quaverly::Keyfall {

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    friend Vector3 operator+(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vector3 operator*(Vector3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    friend bool operator==(const Vector3&, const Vector3&) = default;
};

// One object of the scene. A node does not own its parent; parents are owned by whoever made
// them and outlive their children (the field owns its roots, tiles own their own nodes).
class SceneNode {
public:
    explicit SceneNode(std::string nodeName = {}) : name(std::move(nodeName)) {}

    std::string name;
    Vector3 localPosition;
    Vector3 localScale{1.0f, 1.0f, 1.0f};
    bool shown = true;     // this node's own flag; hidden parents hide their children
    float opacity = 1.0f;  // 0..1, this node only

    SceneNode* Parent() const { return parent; }
    // Keeps the local position and scale (callers set them right after, as the field does).
    void SetParent(SceneNode* newParent) { parent = newParent; }

    bool ActiveInHierarchy() const;
    Vector3 WorldScale() const;
    Vector3 WorldPosition() const;
    void SetWorldPosition(Vector3 world);
    // A point in this node's local space (its children's space) to world, and back.
    Vector3 TransformPoint(Vector3 local) const;
    Vector3 InverseTransformPoint(Vector3 world) const;

private:
    SceneNode* parent = nullptr;
};

// A rectangle touch area on a node: `size` in the node's local units, centred at `offset` from
// the node's origin. Only areas whose node is shown in the hierarchy and that are enabled hit.
struct TouchArea {
    SceneNode* node = nullptr;
    Utils::Vector2 size;
    Utils::Vector2 offset;
    bool enabled = true;
    // Whatever owns the area (a tile object), for the caller of a hit test.
    void* owner = nullptr;

    bool Contains(Vector3 world) const;
    // Squared distance from the area's centre to a world point, in the node's local units.
    float DistanceSquared(Vector3 world) const;
};

// The orthographic camera over the field: the centre of the screen is the camera node's world
// position; the view is HALF_HEIGHT world units above and below it and HALF_HEIGHT x aspect to
// either side.
struct FieldCamera {
    static constexpr float HALF_HEIGHT = 5.0f;
    SceneNode node{"noteCamera"};
    float aspect = 0.5625f;  // screen width / height

    float HalfWidth() const { return HALF_HEIGHT * aspect; }
    // Screen pixels (origin bottom left) of a screen of the given size to a world point (z = 0).
    Vector3 ScreenToWorldPoint(Utils::Vector2 pixels, float screenWidth, float screenHeight) const;
    Utils::Vector2 WorldToScreenPoint(Vector3 world, float screenWidth, float screenHeight) const;
};

// Registered touch areas and the point test against them.
class TouchAreaSet {
public:
    void Add(TouchArea* area);
    void Remove(TouchArea* area);
    // Every area that contains the point, nearest centre first (ties in registration order).
    std::vector<TouchArea*> HitAll(Vector3 world) const;
    TouchArea* Hit(Vector3 world) const;
    size_t Count() const { return areas.size(); }

private:
    std::vector<TouchArea*> areas;
};

// ----- view pieces: only their state; a renderer draws them -----

struct Label {
    std::string text;
    bool shown = true;
    float opacity = 1.0f;
};

struct Widget {
    bool shown = true;
    float opacity = 1.0f;
};

// A one-shot animation: what a renderer needs is when it last started.
struct Animation {
    int32_t playCount = 0;
    double lastPlayTime = -1.0;  // game time of the last Play, -1 before any
    bool playing = false;
    void Play();
    void Stop() { playing = false; }
};

// An animation state machine driven by named triggers; the last trigger is the current look.
struct AnimatorTriggers {
    std::vector<std::string> fired;
    void SetTrigger(const std::string& name) { fired.push_back(name); }
    std::string Last() const { return fired.empty() ? std::string() : fired.back(); }
};

struct ParticleEffect {
    bool shown = false;
    bool playing = false;
    int32_t maxParticles = 0;
};

}  // namespace Quaverly::Keyfall
