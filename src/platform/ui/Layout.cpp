/*
 * Turns a scene's JSON text into a tree of UI nodes and collects the problems a controller meets
 * when binding to that tree. LoadScene checks the scene name, reads the text through Resources and
 * passes it to Parse, which runs a one-shot Parser over a LoadedLayout. Templates are built before
 * the root, because nodes clone them by name, and toggle groups are resolved last, on finished
 * trees. The first fault in a layout throws ParseError, which Parse turns into an error string and
 * an empty result. Binder instead gathers its problems in a list, so one pass can report several.
 */
#include "platform/ui/Layout.h"

#include "platform/Log.h"
#include "platform/Resources.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Localization.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace Quaverly::Utils::UI {

using Json = nlohmann::ordered_json;

// A linear search that returns null when the name is unknown. The layout keeps ownership of the
// node. Since nodes sit behind unique_ptr, the pointer stays valid when the vector grows, which
// TemplateNode relies on while it is still adding templates.
const Node* LoadedLayout::Template(std::string_view name) const {
    for (const auto& [n, t] : templates)
        if (n == name) return t.get();
    return nullptr;
}

namespace {

// Carries a finished message from any depth of the parser up to Parse. It does not derive from
// std::exception, so it needs a catch clause of its own there.
struct ParseError {
    std::string text;
};

// Accepts "#RRGGBB" or "#RRGGBBAA" with digits of either case. Returns false and leaves `out`
// untouched for any other length, a missing '#' or a character that is not a hex digit. Eight
// digits exactly fill the 32-bit accumulator, so the length check also rules out overflow.
bool ParseColor(const std::string& s, Color& out) {
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return false;
    uint32_t v = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        v = v * 16 + d;
    }
    // With six digits v is already the RGB value. With eight the alpha is in the low byte:
    // "#FF800080" gives v >> 8 = 0xFF8000 and alpha 0x80 / 255, about 0.5.
    if (s.size() == 7) out = Color::Hex(v);
    else out = Color::Hex(v >> 8, (v & 0xFF) / 255.0f);
    return true;
}

// Maps the "kind" string, case-sensitively, to a default-built node, or null for an unknown kind,
// which ParseNode reports. A new kind needs a line here and, if it has fields of its own, a branch
// in Field.
std::unique_ptr<Node> MakeKind(std::string_view kind) {
    if (kind == "node") return std::make_unique<Node>();
    if (kind == "panel") return std::make_unique<Panel>();
    if (kind == "sprite") return std::make_unique<Sprite>();
    if (kind == "label") return std::make_unique<Label>();
    if (kind == "button") return std::make_unique<Button>();
    if (kind == "toggle") return std::make_unique<Toggle>();
    if (kind == "toggleGroup") return std::make_unique<ToggleGroup>();
    if (kind == "grid") return std::make_unique<Grid>();
    if (kind == "progress") return std::make_unique<ProgressBar>();
    if (kind == "scroll") return std::make_unique<ScrollList>();
    if (kind == "particles") return std::make_unique<Particles>();
    if (kind == "animation") return std::make_unique<AnimationPlayer>();
    return nullptr;
}

// Fills one LoadedLayout from one document and is then thrown away. It keeps a reference to the
// layout and pointers into the JSON, so both must outlive it. After a throw the layout may be half
// filled; Parse discards it in that case.
class Parser {
public:
    explicit Parser(LoadedLayout& out) : out(out) {}

    void Run(const Json& doc) {
        if (!doc.is_object()) throw ParseError{"a layout is a JSON object"};
        // Unknown names are refused rather than skipped, so a misspelt "tempaltes" fails the load
        // instead of silently losing the templates.
        for (const auto& [key, value] : doc.items())
            if (key != "templates" && key != "motion" && key != "root" && !IsComment(key))
                throw ParseError{"unknown top-level field \"" + key + "\""};
        // The contains() checks matter: operator[] on a const Json requires the key to exist.
        if (doc.contains("templates")) {
            const Json& t = doc["templates"];
            if (!t.is_object()) throw ParseError{"\"templates\" must be an object"};
            // Two passes, so that the order of templates in the file does not matter. The first
            // registers the JSON under each name, the second builds. If "List" uses "Row" and
            // stands before it, building "List" builds "Row" on demand, and the later call for
            // "Row" finds it done.
            for (const auto& [name, value] : t.items()) templateJson[name] = &value;
            for (const auto& [name, value] : t.items()) TemplateNode(name, "templates");
        }
        if (doc.contains("motion")) ParseMotion(doc["motion"]);
        if (!doc.contains("root")) throw ParseError{"the layout has no \"root\""};
        out.root = ParseNode(doc["root"], "");
        // Toggles hold their group only as a name while parsing, and that group may come later in
        // the file, so resolving waits until the trees are complete. Templates are resolved
        // separately because they are trees of their own, outside the root.
        ResolveToggleGroups(*out.root);
        for (auto& [name, t] : out.templates) ResolveToggleGroups(*t);
    }

private:
    // JSON has no comments, so a key that starts with '_', such as "_note", is ignored wherever
    // this check is made.
    static bool IsComment(const std::string& key) { return !key.empty() && key[0] == '_'; }

    // Returns the built template, building it on first use. It calls ParseNode, which comes back
    // here for nested templates and for scroll rows, so inner templates are stored before the ones
    // that use them. `where` only serves the error for an unknown name. Callers clone the result,
    // since the layout owns the node.
    const Node* TemplateNode(const std::string& name, const std::string& where) {
        if (const Node* done = out.Template(name)) return done;
        auto it = templateJson.find(name);
        if (it == templateJson.end()) throw ParseError{where + ": unknown template \"" + name + "\""};
        // insert() reports false when this name is already being built further up the call stack.
        // With A using B and B using A, the second request for A stops here instead of recursing
        // without end.
        if (!inProgress.insert(name).second) throw ParseError{"template \"" + name + "\" contains itself"};
        auto node = ParseNode(*it->second, "templates/" + name + ":");
        inProgress.erase(name);
        // Stored only after it has parsed fully, so the lookup at the top of this method can't
        // return a half-built template.
        out.templates.emplace_back(name, std::move(node));
        return out.templates.back().second.get();
    }

    // Missing fields stay empty strings. The values are stored as given: neither the kind nor the
    // player and clip names are checked here against the tree.
    void ParseMotion(const Json& m) {
        if (!m.is_object()) throw ParseError{"\"motion\" must be an object"};
        for (const auto& [key, value] : m.items()) {
            if (IsComment(key)) continue;
            if (!value.is_string()) throw ParseError{"motion: field \"" + key + "\" must be a string"};
            std::string v = value.get<std::string>();
            if (key == "kind") out.motion.kind = v;
            else if (key == "player") out.motion.player = v;
            else if (key == "show") out.motion.show = v;
            else if (key == "hide") out.motion.hide = v;
            else throw ParseError{"motion: unknown field \"" + key + "\""};
        }
    }

    // Errors name the node by its path of names in the file.
    struct Ctx {
        // Slash-separated names from the root down, as in "root/panel/lbTitle". Inside a template
        // the path starts with "templates/<name>:".
        std::string path;
        std::string Where(const std::string& field) const { return "node \"" + path + "\": field \"" + field + "\""; }
    };

    // Accepts whole numbers and fractions alike. Like the helpers below, it checks the JSON type
    // first, so a mismatch names the node and field instead of raising the library's own type
    // error.
    static float Num(const Json& v, const Ctx& c, const std::string& f) {
        if (!v.is_number()) throw ParseError{c.Where(f) + " must be a number"};
        return v.get<float>();
    }
    // Goes by how the number is written: 3 passes, while 3.0 is a floating-point value to the JSON
    // library and is refused.
    static int Int(const Json& v, const Ctx& c, const std::string& f) {
        if (!v.is_number_integer()) throw ParseError{c.Where(f) + " must be a whole number"};
        return v.get<int>();
    }
    static bool Bool(const Json& v, const Ctx& c, const std::string& f) {
        if (!v.is_boolean()) throw ParseError{c.Where(f) + " must be true or false"};
        return v.get<bool>();
    }
    static std::string Str(const Json& v, const Ctx& c, const std::string& f) {
        if (!v.is_string()) throw ParseError{c.Where(f) + " must be a string"};
        return v.get<std::string>();
    }
    static Vector2 Vec(const Json& v, const Ctx& c, const std::string& f) {
        if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
            throw ParseError{c.Where(f) + " must be [x, y]"};
        return {v[0].get<float>(), v[1].get<float>()};
    }
    static Color Col(const Json& v, const Ctx& c, const std::string& f) {
        Color out;
        if (!v.is_string() || !ParseColor(v.get<std::string>(), out))
            throw ParseError{c.Where(f) + " must be a color \"#RRGGBB\" or \"#RRGGBBAA\""};
        return out;
    }
    // Maps a string to an enum value through the given pairs. A value that is not a string and a
    // string that matches nothing both fall through to the same error, which lists the choices,
    // for example "left|center|right".
    template <class E>
    static E Choice(const Json& v, const Ctx& c, const std::string& f, std::initializer_list<std::pair<const char*, E>> choices) {
        if (v.is_string())
            for (const auto& [n, e] : choices)
                if (v.get<std::string>() == n) return e;
        std::string names;
        for (const auto& [n, e] : choices) names += (names.empty() ? "" : "|") + std::string(n);
        throw ParseError{c.Where(f) + " must be one of " + names};
    }

    // Sets both anchor corners, from four numbers or from a preset name. The numbers are not
    // limited to the range 0 to 1.
    static void Anchor(Node& n, const Json& v, const Ctx& c) {
        if (v.is_array()) {
            if (v.size() != 4 || !std::all_of(v.begin(), v.end(), [](const Json& x) { return x.is_number(); }))
                throw ParseError{c.Where("anchor") + " must be a preset name or [minX, minY, maxX, maxY]"};
            // The order is minX, minY, maxX, maxY, the same as in the presets: [0, 0, 1, 0] equals
            // "stretchTop", the full width at the top edge.
            n.anchorMin = {v[0].get<float>(), v[1].get<float>()};
            n.anchorMax = {v[2].get<float>(), v[3].get<float>()};
            return;
        }
        // y grows downwards: "top" is anchor y 0.
        static const std::map<std::string, std::array<float, 4>, std::less<>> presets = {
            {"center", {0.5f, 0.5f, 0.5f, 0.5f}}, {"top", {0.5f, 0, 0.5f, 0}},       {"bottom", {0.5f, 1, 0.5f, 1}},
            {"left", {0, 0.5f, 0, 0.5f}},         {"right", {1, 0.5f, 1, 0.5f}},     {"topLeft", {0, 0, 0, 0}},
            {"topRight", {1, 0, 1, 0}},           {"bottomLeft", {0, 1, 0, 1}},      {"bottomRight", {1, 1, 1, 1}},
            {"stretch", {0, 0, 1, 1}},            {"stretchTop", {0, 0, 1, 0}},      {"stretchBottom", {0, 1, 1, 1}},
            {"stretchLeft", {0, 0, 0, 1}},        {"stretchRight", {1, 0, 1, 1}}};
        // A value that is not a string takes the end iterator, so it gets the same error as an
        // unknown preset name.
        auto it = v.is_string() ? presets.find(v.get<std::string>()) : presets.end();
        if (it == presets.end()) throw ParseError{c.Where("anchor") + " must be a preset name or [minX, minY, maxX, maxY]"};
        n.anchorMin = {it->second[0], it->second[1]};
        n.anchorMax = {it->second[2], it->second[3]};
    }

    // Builds one animation clip. `f` grows into a path inside the node's field, so a fault deep in
    // a clip reads like "clips/show/tracks/0/ease". Fields left out keep the defaults of AnimClip.
    AnimClip Clip(const Json& v, const Ctx& c, const std::string& clipName) {
        std::string f = "clips/" + clipName;
        if (!v.is_object()) throw ParseError{c.Where(f) + " must be an object"};
        AnimClip clip;
        for (const auto& [key, value] : v.items()) {
            if (IsComment(key)) continue;
            if (key == "loop") clip.loop = Bool(value, c, f + "/loop");
            else if (key == "tracks") {
                if (!value.is_array()) throw ParseError{c.Where(f + "/tracks") + " must be an array"};
                int i = 0;
                for (const Json& t : value) clip.tracks.push_back(Track(t, c, f + "/tracks/" + std::to_string(i++)));
            } else {
                throw ParseError{c.Where(f + "/" + key) + " is not a clip field"};
            }
        }
        return clip;
    }

    // Builds one track of a clip. Fields that are absent keep the AnimTrack defaults, and negative
    // delays and durations become 0.
    AnimTrack Track(const Json& v, const Ctx& c, const std::string& f) {
        if (!v.is_object()) throw ParseError{c.Where(f) + " must be an object"};
        AnimTrack t;
        // "prop" is read ahead of the loop because it decides how "from" and "to" are read. In
        // {"from": "#FF0000", "prop": "color"} the color comes first in the file and would
        // otherwise be refused as not being a number.
        if (v.contains("prop")) {
            std::string p = Str(v["prop"], c, f + "/prop");
            if (!ParseAnimProperty(p, t.property)) throw ParseError{c.Where(f + "/prop") + ": unknown property \"" + p + "\""};
        }
        for (const auto& [key, value] : v.items()) {
            std::string k = f + "/" + key;
            if (IsComment(key) || key == "prop") continue;
            if (key == "target") t.target = Str(value, c, k);
            else if (key == "from" || key == "to") {
                // The Color property uses its own pair of fields and expects color strings; the
                // other properties take plain numbers.
                if (t.property == AnimProperty::Color) (key == "from" ? t.fromColor : t.toColor) = Col(value, c, k);
                else (key == "from" ? t.from : t.to) = Num(value, c, k);
            } else if (key == "delay") t.delay = std::max(0.0f, Num(value, c, k));
            else if (key == "duration") t.duration = std::max(0.0f, Num(value, c, k));
            else if (key == "ease") {
                std::string e = Str(value, c, k);
                if (!ParseEase(e, t.ease)) throw ParseError{c.Where(k) + ": unknown easing \"" + e + "\""};
            } else if (key == "relative") t.relative = Bool(value, c, k);
            else throw ParseError{c.Where(k) + " is not a track field"};
        }
        return t;
    }

    // One field of a node; false when the field is not one of its kind's.
    bool Field(Node& n, const std::string& key, const Json& v, const Ctx& c) {
        // Fields common to all kinds are tested first, so a kind can't give one of these names
        // another meaning. After them the first matching cast decides: that branch either handles
        // the key or returns false, and no later branch is tried. Values of the wrong type throw
        // from the helpers rather than return false.
        if (key == "anchor") Anchor(n, v, c);
        else if (key == "pivot") n.pivot = Vec(v, c, key);
        else if (key == "pos") n.position = Vec(v, c, key);
        else if (key == "size") n.size = Vec(v, c, key);
        else if (key == "scale") {
            // A single number scales both axes: 1.5 becomes {1.5, 1.5}.
            if (v.is_number()) n.scale = {v.get<float>(), v.get<float>()};
            else if (v.is_array()) n.scale = Vec(v, c, key);
            else throw ParseError{c.Where(key) + " must be a number or [sx, sy]"};
        } else if (key == "opacity") n.opacity = Num(v, c, key);
        else if (key == "active") n.SetActive(Bool(v, c, key));
        else if (key == "color") n.color = Col(v, c, key);
        else if (key == "clip") n.clipChildren = Bool(v, c, key);
        else if (auto* p = dynamic_cast<Panel*>(&n)) {
            // A new field goes inside its kind's branch, above the final return false, which is
            // what makes ParseNode reject unknown keys.
            if (key == "radius") p->radius = Num(v, c, key);
            else if (key == "shadow") p->shadow = Num(v, c, key);
            else return false;
        } else if (auto* s = dynamic_cast<Sprite*>(&n)) {
            if (key == "image") s->image = Str(v, c, key);
            else if (key == "fill") s->fillAmount = Num(v, c, key);
            else if (key == "fillMethod")
                s->fillMethod = Choice<FillMethod>(v, c, key, {{"horizontal", FillMethod::Horizontal}, {"vertical", FillMethod::Vertical}, {"radial", FillMethod::Radial}});
            else if (key == "preserveAspect") s->preserveAspect = Bool(v, c, key);
            else return false;
        } else if (auto* l = dynamic_cast<Label*>(&n)) {
            if (key == "text") {
                // "text" is a key to look up, so it is kept on the label and can be applied again
                // after a change of language. "raw" goes straight to SetText without a lookup.
                l->localizationKey = Str(v, c, key);
                l->ApplyLocalization();
            } else if (key == "raw") {
                l->SetText(Str(v, c, key));
            } else if (key == "font") l->font = Str(v, c, key);
            else if (key == "fontSize") l->fontSize = Num(v, c, key);
            else if (key == "minFontSize") l->minFontSize = Num(v, c, key);
            else if (key == "align")
                l->align = Choice<HAlign>(v, c, key, {{"left", HAlign::Left}, {"center", HAlign::Center}, {"right", HAlign::Right}});
            else if (key == "valign")
                l->valign = Choice<VAlign>(v, c, key, {{"top", VAlign::Top}, {"middle", VAlign::Middle}, {"bottom", VAlign::Bottom}});
            else if (key == "wrap") l->wrap = Bool(v, c, key);
            else if (key == "maxLines") l->maxLines = std::max(0, Int(v, c, key));
            else if (key == "overflow")
                l->overflow = Choice<Overflow>(v, c, key, {{"ellipsis", Overflow::Ellipsis}, {"shrink", Overflow::Shrink}, {"overflow", Overflow::Overflow}});
            else if (key == "bold") l->bold = Bool(v, c, key);
            else return false;
        } else if (auto* b = dynamic_cast<Button*>(&n)) {
            // A Toggle is also a Button, so it lands in this branch and accepts the button fields
            // first. Its own fields are tried only after those, through the nested cast.
            if (key == "interactable") b->interactable = Bool(v, c, key);
            else if (key == "pressedScale") b->pressedScale = Num(v, c, key);
            else if (key == "default") b->isDefault = Bool(v, c, key);
            else if (auto* t = dynamic_cast<Toggle*>(&n)) {
                if (key == "isOn") t->SetIsOn(Bool(v, c, key), false);
                else if (key == "group") t->groupName = Str(v, c, key);
                else return false;
            } else return false;
        } else if (auto* g = dynamic_cast<ToggleGroup*>(&n)) {
            if (key == "allowSwitchOff") g->allowSwitchOff = Bool(v, c, key);
            else return false;
        } else if (auto* g = dynamic_cast<Grid*>(&n)) {
            // Here "spacing" is a pair [x, y], while a scroll list reads the same key as a single
            // number.
            if (key == "cell") g->cellSize = Vec(v, c, key);
            else if (key == "spacing") g->spacing = Vec(v, c, key);
            else if (key == "columns") g->columns = std::max(0, Int(v, c, key));
            else if (key == "centerRows") g->centerRows = Bool(v, c, key);
            else return false;
        } else if (auto* p = dynamic_cast<ProgressBar*>(&n)) {
            if (key == "value") p->SetValue(Num(v, c, key));
            else if (key == "track") p->trackColor = Col(v, c, key);
            else if (key == "fillColor") p->fillColor = Col(v, c, key);
            else if (key == "radius") p->radius = Num(v, c, key);
            else if (key == "fromRight") p->fromRight = Bool(v, c, key);
            else return false;
        } else if (auto* s = dynamic_cast<ScrollList*>(&n)) {
            if (key == "row") {
                // The row template is built on demand if needed, and the list gets its own clone.
                // Because this goes through TemplateNode, a template whose scroll list uses that
                // same template as its row is caught as containing itself.
                std::string t = Str(v, c, key);
                s->SetTemplate(TemplateNode(t, c.Where(key))->Clone());
            } else if (key == "rowHeight") s->rowHeight = std::max(1.0f, Num(v, c, key));
            else if (key == "spacing") s->spacing = std::max(0.0f, Num(v, c, key));
            else if (key == "paddingTop") s->paddingTop = Num(v, c, key);
            else if (key == "paddingBottom") s->paddingBottom = Num(v, c, key);
            else return false;
        } else if (auto* p = dynamic_cast<Particles*>(&n)) {
            if (key == "image") p->image = Str(v, c, key);
            else if (key == "burst") p->burst = std::max(0, Int(v, c, key));
            else if (key == "lifetime") p->lifetime = Num(v, c, key);
            else if (key == "speed") p->speed = Num(v, c, key);
            else if (key == "gravity") p->gravity = Num(v, c, key);
            else if (key == "particleSize") p->particleSize = Num(v, c, key);
            else if (key == "startColor") p->startColor = Col(v, c, key);
            else if (key == "endColor") p->endColor = Col(v, c, key);
            else return false;
        } else if (auto* a = dynamic_cast<AnimationPlayer*>(&n)) {
            if (key == "clips") {
                if (!v.is_object()) throw ParseError{c.Where(key) + " must be an object"};
                // Clips are stored by name, so one given here replaces a clip of the same name and
                // leaves the others in place.
                for (const auto& [name, clip] : v.items()) a->clips[name] = Clip(clip, c, name);
            } else if (key == "triggers") {
                if (!v.is_object()) throw ParseError{c.Where(key) + " must be an object"};
                // Each entry maps a trigger to a clip name. The name is not checked against
                // "clips", which may come later in the file.
                for (const auto& [name, clip] : v.items()) a->triggers[name] = Str(clip, c, "triggers/" + name);
            } else if (key == "autoPlay") a->autoPlay = Str(v, c, key);
            else return false;
        } else {
            // A plain node ends up here: it has no fields beyond the common ones.
            return false;
        }
        return true;
    }

    // Builds a node and, by recursion, its children. The start is either a clone of a template or
    // a fresh node of the given kind; then the name, the fields and the children are applied on
    // top. The caller owns the result.
    std::unique_ptr<Node> ParseNode(const Json& v, const std::string& parentPath) {
        // Read leniently, before the type checks, so that even an error about this very node can
        // name it. A name that is not a string counts as empty here and is reported by the strict
        // read further down.
        std::string name = v.is_object() && v.contains("name") && v["name"].is_string() ? v["name"].get<std::string>() : "";
        Ctx c{parentPath.empty() ? name : parentPath + "/" + name};
        if (!v.is_object()) throw ParseError{"node \"" + c.path + "\": a node is a JSON object"};
        std::unique_ptr<Node> node;
        if (v.contains("template")) {
            std::string t = Str(v["template"], c, "template");
            node = TemplateNode(t, "node \"" + c.path + "\"")->Clone();
            // "kind" may stand beside "template", but only if it agrees with the template's kind;
            // it can't change it.
            if (v.contains("kind") && Str(v["kind"], c, "kind") != node->Kind())
                throw ParseError{c.Where("kind") + ": template \"" + t + "\" is a " + node->Kind()};
        } else {
            if (!v.contains("kind")) throw ParseError{"node \"" + c.path + "\": no \"kind\""};
            std::string kind = Str(v["kind"], c, "kind");
            node = MakeKind(kind);
            if (!node) throw ParseError{c.Where("kind") + ": unknown kind \"" + kind + "\""};
        }
        if (v.contains("name")) node->name = Str(v["name"], c, "name");
        // The JSON type keeps file order, so fields are applied as written. On a clone they
        // overwrite the template's values, and fields not mentioned keep them.
        for (const auto& [key, value] : v.items()) {
            if (key == "kind" || key == "name" || key == "template" || key == "children" || IsComment(key)) continue;
            if (!Field(*node, key, value, c))
                throw ParseError{c.Where(key) + " is not a field of a " + node->Kind()};
        }
        if (v.contains("children")) {
            const Json& ch = v["children"];
            if (!ch.is_array()) throw ParseError{c.Where("children") + " must be an array"};
            // Children are added to whatever the node already has, so those listed beside
            // "template" join the ones cloned from it rather than replace them.
            for (const Json& child : ch) node->AddChild(ParseNode(child, c.path));
        }
        return node;
    }

    LoadedLayout& out;
    // Borrowed pointers into the document passed to Run, by template name. They hold only while
    // that document is alive and unchanged.
    std::map<std::string, const Json*> templateJson;
    // Names of the templates being built at this moment, used to detect cycles. Finished templates
    // are removed, so using one twice is no error.
    std::set<std::string> inProgress;
};

// Allows 1 to 100 characters, limited to ASCII letters, digits, '_' and '-'. Dots and slashes are
// not in the set, so a name like "../other" is refused before it is put into a path.
bool SafeSceneName(std::string_view scene) {
    if (scene.empty() || scene.size() > 100) return false;
    return std::all_of(scene.begin(), scene.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

}  // namespace

namespace Layout {

// Success shows as an empty `error`. Whatever was in the string before is cleared first, so
// callers can reuse one string for several calls.
LoadedLayout Parse(std::string_view json, std::string& error) {
    LoadedLayout out;
    error.clear();
    Json doc;
    try {
        doc = Json::parse(json);
    } catch (const std::exception& e) {
        error = std::string("not valid JSON: ") + e.what();
        return out;
    }
    try {
        Parser(out).Run(doc);
    } catch (const ParseError& e) {
        error = e.text;
        // Drops the templates and motion gathered before the failure, so callers see either a full
        // layout or one with no root.
        out = LoadedLayout{};
    } catch (const std::exception& e) {
        error = e.what();
        out = LoadedLayout{};
    }
    return out;
}

LoadedLayout LoadScene(std::string_view scene, std::string& error) {
    // Scene names come from code, but they become a path: keep them to plain names.
    if (!SafeSceneName(scene)) {
        error = "scene \"" + std::string(scene) + "\": not a valid scene name";
        return {};
    }
    std::string resource = "ui/" + std::string(scene) + ".json";
    auto text = Resources::LoadText(resource);
    if (!text) {
        error = "scene \"" + std::string(scene) + "\": no layout file " + resource;
        return {};
    }
    // Parse clears `error` on success, so a text that is not empty means failure and only needs
    // the scene name in front.
    LoadedLayout out = Parse(*text, error);
    if (!error.empty()) error = "scene \"" + std::string(scene) + "\": " + error;
    return out;
}

std::vector<std::string> ShippedScenes() {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::path dir = Resources::Root() / "ui";
    // The error_code overloads report trouble in `ec` instead of throwing, so a missing directory
    // gives an empty list.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && it->path().extension() == ".json") names.push_back(it->path().stem().string());
    // Directory order is unspecified; sorting makes the result the same on each run.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace Layout

// ---------------------------------------------------------------------------------------------

const Node* Binder::Template(std::string_view name) {
    // A Binder made without a layout records the same error as an unknown name. The caller gets
    // null and must check it; otherwise the layout still owns the node.
    const Node* t = layout ? layout->Template(name) : nullptr;
    if (!t) errors.push_back(scene + ": template \"" + std::string(name) + "\" not found");
    return t;
}

void Binder::Fail(std::string message) { errors.push_back(scene + ": " + message); }

std::string Binder::ErrorText() const {
    std::string out;
    // The newline goes before each entry but the first, so the text has no trailing line break and
    // is empty when there are no errors.
    for (const auto& e : errors) out += (out.empty() ? "" : "\n") + e;
    return out;
}

void Binder::Missing(std::string_view name, std::string_view kind) {
    errors.push_back(scene + ": node \"" + std::string(name) + "\" not found (expected " + std::string(kind) + ")");
}

void Binder::WrongKind(std::string_view name, std::string_view expected, std::string_view actual) {
    errors.push_back(scene + ": node \"" + std::string(name) + "\" is a " + std::string(actual) + ", expected " +
                     std::string(expected));
}

}  // namespace Quaverly::Utils::UI
