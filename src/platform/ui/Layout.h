#pragma once
// Layouts are data: one JSON file per scene under resources/ui/ (resources/ui/<Scene>.json)
// names its nodes, their kinds, anchors, texts (localization keys), images and clips. A screen
// controller binds its fields to nodes by name when the scene loads; a missing node, or one of
// another kind, is an error that names the scene, the node and the kind expected.
//
// File form (every field but "kind" and "name" optional):
// {
//   "templates": { "SongRow": { node }, ... },     rows of lists, repeated items
//   "motion": { "kind": "popup" | "transition", "player": "anim", "show": "show", "hide": "hide" },
//   "root": { node }
// }
// node:
// { "kind": "node|panel|sprite|label|button|toggle|toggleGroup|grid|progress|scroll|particles|animation",
//   "name": "lbTitle",
//   "anchor": "center" | "top" | "bottom" | "left" | "right" | "topLeft" | "topRight" |
//             "bottomLeft" | "bottomRight" | "stretch" | "stretchTop" | "stretchBottom" |
//             "stretchLeft" | "stretchRight" | [minX, minY, maxX, maxY],
//   "pivot": [x, y], "pos": [x, y], "size": [w, h], "scale": s | [sx, sy], "opacity": a,
//   "active": true, "color": "#RRGGBB" | "#RRGGBBAA", "clip": false,
//   panel:   "radius", "shadow"
//   sprite:  "image", "fill", "fillMethod": "horizontal|vertical|radial", "preserveAspect"
//   label:   "text" (a localization key), "raw" (text shown as it is), "font", "fontSize",
//            "minFontSize", "align": "left|center|right", "valign": "top|middle|bottom",
//            "wrap", "maxLines", "overflow": "ellipsis|shrink|overflow", "bold"
//   button:  "interactable", "pressedScale", "default" (Enter/Space clicks it)
//   toggle:  "isOn", "group" (name of a toggleGroup node)
//   toggleGroup: "allowSwitchOff"
//   grid:    "cell": [w, h], "spacing": [x, y], "columns", "centerRows"
//   progress: "value", "track": color, "fillColor": color, "radius", "fromRight"
//   scroll:  "row" (a template name), "rowHeight", "spacing", "paddingTop", "paddingBottom"
//   particles: "image", "burst", "lifetime", "speed", "gravity", "particleSize",
//            "startColor", "endColor"
//   animation: "clips": { "name": { "loop": false, "tracks": [ { "target": "path",
//            "prop": "x|y|scale|scaleX|scaleY|opacity|color|number|fill|active",
//            "from": n, "to": n (or colors), "delay": s, "duration": s, "ease": "outQuad",
//            "relative": false } ] } },
//            "triggers": { "trigger": "clip" }, "autoPlay": "clip"
//            (targets are paths from the node the player sits in; "" is that node)
//   "template": "SongRow" instead of the fields above copies a template (then "name" and
//            any field given override it)
//   "children": [ node, ... ] }
#include "platform/ui/Node.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Quaverly::Utils::UI {

struct MotionClips {
    std::string kind;    // "popup", "transition" or empty (no motion)
    std::string player;  // name of the animation player node
    std::string show;    // clip names
    std::string hide;
};

struct LoadedLayout {
    std::unique_ptr<Node> root;
    MotionClips motion;
    // Templates by name, for lists and items made in code.
    std::vector<std::pair<std::string, std::unique_ptr<Node>>> templates;
    const Node* Template(std::string_view name) const;
};

namespace Layout {
// Parses a layout. On failure returns no root and sets `error` (which node, which field).
LoadedLayout Parse(std::string_view json, std::string& error);
// Loads resources/ui/<scene>.json.
LoadedLayout LoadScene(std::string_view scene, std::string& error);
// Every scene file shipped (names without extension), for the test that loads them all.
std::vector<std::string> ShippedScenes();
}  // namespace Layout

// Binds a controller's fields to nodes by name, collecting every problem so that one load
// reports all of them.
class Binder {
public:
    Binder(std::string scene, Node& root, const LoadedLayout* layout = nullptr)
        : scene(std::move(scene)), root(root), layout(layout) {}

    // Finds the node named `name` (or a path "a/b") of kind T and stores it in `field`.
    template <class T>
    bool Bind(T*& field, std::string_view name) {
        Node* node = name.empty() ? &root : root.Find(name);
        if (!node) {
            Missing(name, T(std::string()).Kind());
            field = nullptr;
            return false;
        }
        field = dynamic_cast<T*>(node);
        if (!field) {
            WrongKind(name, T(std::string()).Kind(), node->Kind());
            return false;
        }
        return true;
    }
    // Same, for a node that may be absent.
    template <class T>
    bool BindOptional(T*& field, std::string_view name) {
        Node* node = root.Find(name);
        field = node ? dynamic_cast<T*>(node) : nullptr;
        if (node && !field) WrongKind(name, T(std::string()).Kind(), node->Kind());
        return field != nullptr;
    }
    // A template of the scene's layout (rows and items made in code).
    const Node* Template(std::string_view name);
    // Any other problem a controller finds (a list of the wrong length, ...).
    void Fail(std::string message);

    bool Ok() const { return errors.empty(); }
    const std::vector<std::string>& Errors() const { return errors; }
    std::string ErrorText() const;  // all problems, one per line
    Node& Root() { return root; }
    const std::string& Scene() const { return scene; }

private:
    void Missing(std::string_view name, std::string_view kind);
    void WrongKind(std::string_view name, std::string_view expected, std::string_view actual);
    std::string scene;
    Node& root;
    const LoadedLayout* layout;
    std::vector<std::string> errors;
};

}  // namespace Quaverly::Utils::UI
