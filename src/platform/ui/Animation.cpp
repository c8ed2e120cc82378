/*
 * Plays named clips on a UI node tree. Play picks a clip, records the start values its relative
 * tracks build on and writes the first pose; Update then advances the time and hands a clip
 * position to Apply, which finds the target nodes, settles which track owns a property and writes
 * the result. The name in `current` is the playing state: it is empty when nothing plays, and the
 * clip is looked up by it. Ending a clip clears that name first and calls onFinished last.
 */
#include "platform/ui/Animation.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Quaverly::Utils::UI {

bool ParseEase(std::string_view name, Ease& ease) {
    static const std::pair<std::string_view, Ease> names[] = {
        {"linear", Ease::Linear},       {"inQuad", Ease::InQuad},     {"outQuad", Ease::OutQuad},
        {"inOutQuad", Ease::InOutQuad}, {"outCubic", Ease::OutCubic}, {"outBack", Ease::OutBack}};
    for (const auto& [n, e] : names)
        if (n == name) {
            ease = e;
            return true;
        }
    return false;
}

bool ParseAnimProperty(std::string_view name, AnimProperty& property) {
    static const std::pair<std::string_view, AnimProperty> names[] = {
        {"x", AnimProperty::X},           {"y", AnimProperty::Y},           {"scale", AnimProperty::Scale},
        {"scaleX", AnimProperty::ScaleX}, {"scaleY", AnimProperty::ScaleY}, {"opacity", AnimProperty::Opacity},
        {"color", AnimProperty::Color},   {"number", AnimProperty::Number}, {"fill", AnimProperty::Fill},
        {"active", AnimProperty::Active}};
    for (const auto& [n, p] : names)
        if (n == name) {
            property = p;
            return true;
        }
    return false;
}

// The latest delay + duration, not a sum over tracks: 0.2 + 0.3 and 0 + 0.4 seconds give 0.5. A
// clip without tracks has length 0 and ends on its first Update.
float AnimClip::Length() const {
    float end = 0;
    for (const auto& t : tracks) end = std::max(end, t.delay + t.duration);
    return end;
}

float GetProperty(const Node& node, AnimProperty property) {
    switch (property) {
        case AnimProperty::X: return node.position.x;
        case AnimProperty::Y: return node.position.y;
        case AnimProperty::Scale:
        case AnimProperty::ScaleX: return node.scale.x;
        case AnimProperty::ScaleY: return node.scale.y;
        case AnimProperty::Opacity: return node.opacity;
        case AnimProperty::Color: return node.color.a;
        case AnimProperty::Number:
            if (auto* l = dynamic_cast<const Label*>(&node)) {
                // stof throws on text that does not start with a number, which then counts as 0;
                // "12 left" reads as 12.
                try {
                    return std::stof(l->Text());
                } catch (...) {
                    return 0;
                }
            }
            return 0;
        case AnimProperty::Fill:
            if (auto* s = dynamic_cast<const Sprite*>(&node)) return s->fillAmount;
            if (auto* p = dynamic_cast<const ProgressBar*>(&node)) return p->Value();
            return 0;
        case AnimProperty::Active: return node.IsActive() ? 1.0f : 0.0f;
    }
    return 0;
}

void SetProperty(Node& node, AnimProperty property, float value) {
    switch (property) {
        case AnimProperty::X: node.position.x = value; break;
        case AnimProperty::Y: node.position.y = value; break;
        case AnimProperty::Scale: node.scale = {value, value}; break;
        case AnimProperty::ScaleX: node.scale.x = value; break;
        case AnimProperty::ScaleY: node.scale.y = value; break;
        case AnimProperty::Opacity: node.opacity = value; break;
        case AnimProperty::Color: node.color.a = value; break;
        case AnimProperty::Number:
            // SetText also drops the label's localization key, so a later ApplyLocalization keeps
            // the number. lround goes to the nearest whole number: 2.5 shows 3.
            if (auto* l = dynamic_cast<Label*>(&node)) l->SetText(std::to_string(std::lround(value)));
            break;
        case AnimProperty::Fill:
            if (auto* s = dynamic_cast<Sprite*>(&node)) s->fillAmount = std::clamp(value, 0.0f, 1.0f);
            else if (auto* p = dynamic_cast<ProgressBar*>(&node)) p->SetValue(value);
            break;
        case AnimProperty::Active: node.SetActive(value >= 0.5f); break;
    }
}

// ---------------------------------------------------------------------------------------------

Node* AnimationPlayer::TargetOf(const AnimTrack& track) const {
    // Tracks address the subtree the player sits in: its parent ("" is the parent itself).
    const Node* base = Parent() ? Parent() : this;
    if (track.target.empty()) return const_cast<Node*>(base);
    return base->Find(track.target);
}

bool AnimationPlayer::Play(std::string_view clip, PlayMode playMode) {
    auto it = clips.find(clip);
    if (it == clips.end()) return false;
    current = it->first;
    mode = playMode;
    reverse = false;
    finishCycle = false;
    time = 0;
    bases.assign(it->second.tracks.size(), 0.0f);
    // Relative tracks take their base before Apply(0) moves the nodes: at x = 100, a track from 0
    // to 20 runs from 100 to 120. Other tracks keep 0, and so do those without a target.
    for (size_t i = 0; i < it->second.tracks.size(); ++i) {
        const AnimTrack& t = it->second.tracks[i];
        if (Node* n = t.relative ? TargetOf(t) : nullptr) bases[i] = GetProperty(*n, t.property);
    }
    Apply(0);
    return true;
}

bool AnimationPlayer::PlayReverse(std::string_view clip) {
    if (!Play(clip, PlayMode::Once)) return false;
    reverse = true;
    Apply(clips.find(current)->second.Length());
    return true;
}

bool AnimationPlayer::SetTrigger(std::string_view trigger) {
    auto it = triggers.find(trigger);
    return Play(it != triggers.end() ? std::string_view(it->second) : trigger);
}

void AnimationPlayer::Stop() {
    current.clear();
    finishCycle = false;
}

void AnimationPlayer::FinishCycle() {
    if (!current.empty()) finishCycle = true;
}

float AnimationPlayer::ClipLength(std::string_view clip) const {
    auto it = clips.find(clip);
    return it == clips.end() ? 0.0f : it->second.Length();
}

void AnimationPlayer::Finish() {
    auto it = clips.find(current);
    if (it == clips.end()) return;
    Apply(reverse ? 0.0f : it->second.Length());
    // Copied because Stop clears `current`; Stop comes before the handler because the handler may
    // call Play, which a later Stop would undo.
    std::string done = current;
    Stop();
    if (onFinished) onFinished(done);
}

void AnimationPlayer::Apply(float t) {
    auto it = clips.find(current);
    if (it == clips.end()) return;
    const auto& tracks = it->second.tracks;
    std::vector<Node*> targets(tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i) targets[i] = TargetOf(tracks[i]);
    for (size_t i = 0; i < tracks.size(); ++i) {
        const AnimTrack& tr = tracks[i];
        Node* node = targets[i];
        if (!node) continue;
        // When several tracks move one property, the one that started last owns it (before any
        // started, the first one holds its start value).
        bool owner = true;
        // With delays 0 and 1 on one property, the first track writes at t = 0.5 and the second
        // from t = 1 on, even if the first is still running. At equal delays the later track in
        // the list wins once started, the earlier one before that.
        for (size_t j = 0; j < tracks.size() && owner; ++j) {
            if (j == i || targets[j] != node || tracks[j].property != tr.property) continue;
            const AnimTrack& o = tracks[j];
            bool iStarted = t >= tr.delay, oStarted = t >= o.delay;
            if (oStarted && (!iStarted || o.delay > tr.delay || (o.delay == tr.delay && j > i))) owner = false;
            if (!oStarted && !iStarted && (o.delay < tr.delay || (o.delay == tr.delay && j < i))) owner = false;
        }
        if (!owner) continue;
        // Progress within the track: delay 0.5, duration 2 and t = 1.5 give 0.5. A track without
        // duration would divide by zero, so it steps from 0 to 1 at its delay.
        float local = tr.duration > 0 ? (t - tr.delay) / tr.duration : (t >= tr.delay ? 1.0f : 0.0f);
        float e = Evaluate(tr.ease, local);
        // Colours blend all four channels and ignore `relative`, as a base is a single number.
        if (tr.property == AnimProperty::Color) {
            const Color& a = tr.fromColor;
            const Color& b = tr.toColor;
            node->color = {a.r + (b.r - a.r) * e, a.g + (b.g - a.g) * e, a.b + (b.b - a.b) * e, a.a + (b.a - a.a) * e};
            continue;
        }
        float v = tr.from + (tr.to - tr.from) * e;
        if (tr.relative && i < bases.size()) v += bases[i];
        SetProperty(*node, tr.property, v);
    }
}

void AnimationPlayer::Update(float dt) {
    // The flag is set even when another clip is already playing, so autoPlay gets one chance, on
    // the first Update.
    if (!autoPlayed) {
        autoPlayed = true;
        if (!autoPlay.empty() && current.empty()) Play(autoPlay);
    }
    auto it = clips.find(current);
    if (it == clips.end()) {
        current.clear();
        return;
    }
    const AnimClip& clip = it->second;
    float length = clip.Length();
    // Either the clip or the play mode can ask for looping; a reversed clip plays once regardless.
    bool looping = (clip.loop || mode == PlayMode::Loop) && !reverse;
    time += dt;
    if (time < length) {
        Apply(reverse ? length - time : time);
        return;
    }
    if (looping && !finishCycle && length > 0) {
        // The overshoot carries into the next cycle, so the loop keeps its pace: length 2 and time
        // 2.1 go on at 0.1. Bases are not read again, so relative tracks do not drift.
        time = std::fmod(time, length);
        Apply(time);
        return;
    }
    Apply(reverse ? 0.0f : length);
    std::string done = current;
    Stop();
    if (onFinished) onFinished(done);
}

void AnimationPlayer::OnActiveChanged() {
    if (!IsActive()) Stop();
}

// The copy gets the clips but no playback state or onFinished handler, and with autoPlayed still
// false it starts its own autoPlay.
std::unique_ptr<Node> AnimationPlayer::CloneEmpty() const {
    auto p = std::make_unique<AnimationPlayer>(name);
    p->clips = clips;
    p->triggers = triggers;
    p->autoPlay = autoPlay;
    return p;
}

}  // namespace Quaverly::Utils::UI
