#include "gameplay/Scene.h"

#include "platform/Engine.h"

#include <algorithm>
#include <cmath>

namespace Quaverly::Keyfall {

namespace {
float SafeDiv(float a, float b) { return b == 0.0f ? 0.0f : a / b; }
}  // namespace

bool SceneNode::ActiveInHierarchy() const {
    for (const SceneNode* n = this; n; n = n->parent)
        if (!n->shown) return false;
    return true;
}

Vector3 SceneNode::WorldScale() const {
    Vector3 s = localScale;
    for (const SceneNode* n = parent; n; n = n->parent) {
        s.x *= n->localScale.x;
        s.y *= n->localScale.y;
        s.z *= n->localScale.z;
    }
    return s;
}

Vector3 SceneNode::WorldPosition() const { return parent ? parent->TransformPoint(localPosition) : localPosition; }

void SceneNode::SetWorldPosition(Vector3 world) {
    localPosition = parent ? parent->InverseTransformPoint(world) : world;
}

Vector3 SceneNode::TransformPoint(Vector3 local) const {
    const Vector3 origin = WorldPosition();
    const Vector3 s = WorldScale();
    return {origin.x + local.x * s.x, origin.y + local.y * s.y, origin.z + local.z * s.z};
}

Vector3 SceneNode::InverseTransformPoint(Vector3 world) const {
    const Vector3 origin = WorldPosition();
    const Vector3 s = WorldScale();
    return {SafeDiv(world.x - origin.x, s.x), SafeDiv(world.y - origin.y, s.y), SafeDiv(world.z - origin.z, s.z)};
}

bool TouchArea::Contains(Vector3 world) const {
    if (!node || !enabled || !node->ActiveInHierarchy()) return false;
    const Vector3 p = node->InverseTransformPoint(world);
    return std::fabs(p.x - offset.x) <= size.x * 0.5f && std::fabs(p.y - offset.y) <= size.y * 0.5f;
}

float TouchArea::DistanceSquared(Vector3 world) const {
    if (!node) return 0.0f;
    const Vector3 p = node->InverseTransformPoint(world);
    const float dx = p.x - offset.x, dy = p.y - offset.y;
    return dx * dx + dy * dy;
}

Vector3 FieldCamera::ScreenToWorldPoint(Utils::Vector2 pixels, float screenWidth, float screenHeight) const {
    const Vector3 c = node.WorldPosition();
    const float u = SafeDiv(pixels.x, screenWidth) * 2.0f - 1.0f;
    const float v = SafeDiv(pixels.y, screenHeight) * 2.0f - 1.0f;
    return {c.x + u * HalfWidth(), c.y + v * HALF_HEIGHT, 0.0f};
}

Utils::Vector2 FieldCamera::WorldToScreenPoint(Vector3 world, float screenWidth, float screenHeight) const {
    const Vector3 c = node.WorldPosition();
    const float u = SafeDiv(world.x - c.x, HalfWidth());
    const float v = (world.y - c.y) / HALF_HEIGHT;
    return {(u + 1.0f) * 0.5f * screenWidth, (v + 1.0f) * 0.5f * screenHeight};
}

void TouchAreaSet::Add(TouchArea* area) {
    if (area && std::find(areas.begin(), areas.end(), area) == areas.end()) areas.push_back(area);
}

void TouchAreaSet::Remove(TouchArea* area) { std::erase(areas, area); }

std::vector<TouchArea*> TouchAreaSet::HitAll(Vector3 world) const {
    std::vector<std::pair<float, TouchArea*>> hits;
    for (TouchArea* a : areas)
        if (a->Contains(world)) hits.emplace_back(a->DistanceSquared(world), a);
    std::stable_sort(hits.begin(), hits.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    std::vector<TouchArea*> result;
    result.reserve(hits.size());
    for (auto& h : hits) result.push_back(h.second);
    return result;
}

TouchArea* TouchAreaSet::Hit(Vector3 world) const {
    auto all = HitAll(world);
    return all.empty() ? nullptr : all.front();
}

void Animation::Play() {
    playCount += 1;
    playing = true;
    lastPlayTime = Utils::Engine::Exists() ? Utils::Engine::Instance().GetClock().Time() : 0.0;
}

}  // namespace Quaverly::Keyfall
