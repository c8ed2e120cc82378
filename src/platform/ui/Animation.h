#pragma once
// Animation players with named clips. A clip is a set of tracks; each track moves one property
// of one node (the node the player sits in, or a descendant of it named by path) from a value
// to another over a time span with an easing curve. Triggers name clips to play ("showtoleft", "life3").
#include "platform/Easing.h"
#include "platform/ui/Node.h"

#include <map>
#include <string>
#include <vector>

namespace Quaverly::Utils::UI {

// The layout's names of the easing curves (platform/Easing.h):
// "linear", "inQuad", "outQuad", "inOutQuad", "outCubic", "outBack"; false when unknown.
bool ParseEase(std::string_view name, Ease& ease);

enum class AnimProperty {
    X,        // position.x
    Y,        // position.y
    Scale,    // scale.x and scale.y
    ScaleX,
    ScaleY,
    Opacity,
    Color,    // color, from `fromColor` to `toColor`
    Number,   // a label's text as a whole number (count-ups)
    Fill,     // a sprite's fillAmount or a progress bar's value
    Active,   // the node is active while the value is >= 0.5
};
// "x", "y", "scale", "scaleX", "scaleY", "opacity", "color", "number", "fill", "active".
bool ParseAnimProperty(std::string_view name, AnimProperty& property);

struct AnimTrack {
    std::string target;  // path from the player's parent (the node it sits in); empty = that node
    AnimProperty property = AnimProperty::Opacity;
    float from = 0, to = 1;
    Color fromColor, toColor;
    float delay = 0;     // seconds from the clip's start
    float duration = 0;  // seconds
    Ease ease = Ease::Linear;
    // Relative tracks add from/to to the value the node had when the clip started.
    bool relative = false;
};

struct AnimClip {
    std::vector<AnimTrack> tracks;
    bool loop = false;
    float Length() const;  // end of the last track
};

enum class PlayMode { Once, Loop };

// Attached to a node as its child-less sibling logic: the player is itself a node (kind
// "animation") whose tracks address its parent's subtree, so a layout can put it anywhere.
class AnimationPlayer : public Node {
public:
    using Node::Node;
    const char* Kind() const override { return "animation"; }

    std::map<std::string, AnimClip, std::less<>> clips;
    // Trigger name -> clip name (a trigger with no entry plays the clip of the same name).
    std::map<std::string, std::string, std::less<>> triggers;
    // Clip played when the node first becomes active, if any.
    std::string autoPlay;

    // Starts a clip from its beginning (stopping the current one where it stands). Unknown
    // clips are ignored (false).
    bool Play(std::string_view clip, PlayMode mode = PlayMode::Once);
    // Plays the clip backwards from its end to its start (slide out = slide in reversed).
    bool PlayReverse(std::string_view clip);
    bool SetTrigger(std::string_view trigger);
    void Stop();
    // A looping clip finishes its current cycle and stops.
    void FinishCycle();
    bool IsPlaying() const { return !current.empty(); }
    const std::string& CurrentClip() const { return current; }
    bool IsPlaying(std::string_view clip) const { return current == clip; }
    float ClipLength(std::string_view clip) const;
    // Jumps to the end of the current clip and stops (tests, skipping).
    void Finish();
    // Called when a clip ends by itself (not on Stop).
    std::function<void(const std::string& clip)> onFinished;

    // A player switched off stops where it stands.
    void OnActiveChanged() override;
    // Playing, or about to start its clip of autoPlay.
    bool Moving() const override { return !current.empty() || (!autoPlayed && !autoPlay.empty()); }

protected:
    void Update(float dt) override;
    std::unique_ptr<Node> CloneEmpty() const override;

private:
    bool autoPlayed = false;
    struct Start {
        Node* node;
        float base;
    };
    void Apply(float t);
    Node* TargetOf(const AnimTrack& track) const;
    std::string current;
    PlayMode mode = PlayMode::Once;
    bool reverse = false;
    bool finishCycle = false;
    float time = 0;
    std::vector<float> bases;  // starting values of relative tracks
};

// A node's property as a number (what tracks read and write).
float GetProperty(const Node& node, AnimProperty property);
void SetProperty(Node& node, AnimProperty property, float value);

}  // namespace Quaverly::Utils::UI
