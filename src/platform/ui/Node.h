#pragma once
// The retained widget tree of the menus. A node has a name, anchors in its parent, a local
// position and size, scale, opacity and an active flag; widgets are nodes that draw or react.
//
// Units: layouts are made for a 450-unit-wide portrait screen; the screen stack scales the
// tree to the output (pixels per unit). Coordinates are y down, origin top left.
//
// Geometry of a node inside its parent rectangle P (all in units):
//   anchor box = P.x + anchorMin.x * P.w .. P.x + anchorMax.x * P.w (same for y)
//   width      = (anchorMax.x - anchorMin.x) * P.w + size.x   (size is the extra size when
//                the anchors are apart, the whole size when they are together)
//   left       = anchorBoxLeft + position.x - pivot.x * width  ... when anchors are together
//                the anchor point is the reference; when apart, the box's pivot point is.
// Scale applies around the pivot and is inherited by the children.
#include "platform/Draw.h"
#include "platform/Input.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Quaverly::Utils::UI {

class Node;

// What Draw needs besides the drawer.
struct DrawContext {
    float unit = 1.0f;     // pixels per unit
    float opacity = 1.0f;  // inherited opacity
};

// A pointer event in units of the tree (y down).
struct PointerEvent {
    int fingerId = 0;
    Vector2 position;
};

class Node {
public:
    explicit Node(std::string name = {});
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Kind name as layouts write it ("node", "label", "button", ...).
    virtual const char* Kind() const { return "node"; }

    std::string name;
    Vector2 anchorMin{0.5f, 0.5f};
    Vector2 anchorMax{0.5f, 0.5f};
    Vector2 pivot{0.5f, 0.5f};
    Vector2 position;  // units, from the anchor reference
    Vector2 size;      // units (see above)
    Vector2 scale{1.0f, 1.0f};
    float opacity = 1.0f;
    Color color{1, 1, 1, 1};  // tint of what the node draws
    // Inactive nodes are neither drawn, nor updated, nor touched, nor laid out by grids.
    void SetActive(bool value);
    bool IsActive() const { return active; }
    bool ActiveInHierarchy() const;
    // Called when the node's own active flag changes (grids re-arrange, players stop).
    virtual void OnActiveChanged() {}

    // Tree.
    Node* Parent() const { return parent; }
    const std::vector<std::unique_ptr<Node>>& Children() const { return children; }
    Node* AddChild(std::unique_ptr<Node> child);
    template <class T, class... A>
    T* Add(A&&... args) {
        return static_cast<T*>(AddChild(std::make_unique<T>(std::forward<A>(args)...)));
    }
    // Moves this node under another parent (kept at the end of its children); the node keeps
    // its local values. False when `newParent` is this node or one of its descendants.
    bool SetParent(Node* newParent);
    // Removes and returns a child.
    std::unique_ptr<Node> Detach(Node* child);
    int SiblingIndex() const;
    // The first descendant (depth first, not this node) with that name; "a/b" walks a path of
    // names from this node. nullptr when none.
    Node* Find(std::string_view nameOrPath) const;
    template <class T>
    T* FindAs(std::string_view nameOrPath) const {
        return dynamic_cast<T*>(Find(nameOrPath));
    }
    // Path of names from the root ("HomeUI/topBar/lbLife"), for messages.
    std::string Path() const;
    // A deep copy of this subtree (rows of lists, templates). Handlers are not copied.
    std::unique_ptr<Node> Clone() const;

    // Layout: computes the world rectangle of this node and its children.
    void Layout(const Rect& parentRect, Vector2 parentScale);
    const Rect& WorldRect() const { return worldRect; }
    Vector2 WorldScale() const { return worldScale; }
    // Rect of this node inside a parent rectangle, before scale.
    Rect RectIn(const Rect& parentRect) const;

    // Per frame while active in the hierarchy (animations, particles, scroll momentum).
    void UpdateTree(float dt);
    void DrawTree(Drawer& drawer, const DrawContext& context);
    // Whether the node changes by itself with time (an animation playing, particles flying,
    // a list coasting): the menus then keep their frames coming.
    virtual bool Moving() const { return false; }
    // Moving() of any node active in this subtree.
    bool MovingInTree() const;

    // Pointer input. The deepest active node under the point whose HandlesPointer() is true
    // receives the press; it then gets the moves and the release of that finger.
    Node* HitTest(Vector2 point);
    // The deepest, topmost active node under the point that handles the pointer or blocks it
    // (panels, sprites, bars: what is drawn stops touches from reaching what lies below).
    // HitTest walks up from it to the first node that handles the pointer.
    Node* RaycastTarget(Vector2 point);
    virtual bool BlocksPointer() const { return false; }
    virtual bool HandlesPointer() const { return false; }
    virtual void OnPointerDown(const PointerEvent&) {}
    virtual void OnPointerMove(const PointerEvent&) {}
    // `inside`: released over the node (a click).
    virtual void OnPointerUp(const PointerEvent&, bool inside) {}
    virtual void OnPointerCancel() {}
    // Mouse wheel over the node; true when used. dy > 0 scrolls towards the top.
    virtual bool OnWheel(float dy) { return false; }
    // Clipping of children (scroll lists).
    bool clipChildren = false;
    // Children a kind makes for itself (a scroll list's content): not copied by Clone, not
    // arranged by grids.
    bool generated = false;

protected:
    virtual void Draw(Drawer& drawer, const DrawContext& context) {}
    virtual void Update(float dt) {}
    // After the node's own rectangle is known, before the children are laid out (grids place
    // their children here).
    virtual void BeforeLayoutChildren() {}
    // Copies the kind's own fields into `copy` (made by CloneEmpty).
    virtual std::unique_ptr<Node> CloneEmpty() const;
    // Pixels of a world rectangle.
    static Rect ToPixels(const Rect& r, const DrawContext& c) {
        return {r.x * c.unit, r.y * c.unit, r.w * c.unit, r.h * c.unit};
    }

private:
    std::unique_ptr<Node> CloneDeep() const;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    bool active = true;
    Rect worldRect;
    Vector2 worldScale{1, 1};
};

// A filled rectangle with rounded corners and an optional soft shadow (cards, bars, rows).
class Panel : public Node {
public:
    using Node::Node;
    const char* Kind() const override { return "panel"; }
    float radius = 0;       // units
    float shadow = 0;       // 0 none; strength of a soft shadow below
    bool BlocksPointer() const override { return true; }
protected:
    void Draw(Drawer& drawer, const DrawContext& context) override;
    std::unique_ptr<Node> CloneEmpty() const override;
};

// An image, tinted by color, optionally only partly filled.
class Sprite : public Node {
public:
    using Node::Node;
    const char* Kind() const override { return "sprite"; }
    std::string image;  // resource path, "Icons/heart"
    float fillAmount = 1.0f;
    FillMethod fillMethod = FillMethod::Horizontal;
    bool preserveAspect = true;
    bool BlocksPointer() const override { return true; }
protected:
    void Draw(Drawer& drawer, const DrawContext& context) override;
    std::unique_ptr<Node> CloneEmpty() const override;
};

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };
// What a text that does not fit does: it is cut with "…", or it shrinks (down to minFontSize,
// then is cut), or it overflows (numbers that must never be cut).
enum class Overflow { Ellipsis, Shrink, Overflow };

// The name labels use for the font: the reference font, which points at the font of the
// current language (FontSet below). A label may name a font resource directly instead.
inline constexpr std::string_view REFERENCE_FONT = "reference";

// Which font resource the reference font stands for. Changing it switches every label at once.
class FontSet {
public:
    static const std::string& Reference();
    static void SetReference(std::string fontResource);
    // The resource a label's font name stands for.
    static std::string_view Resolve(std::string_view font);
};

class Label : public Node {
public:
    using Node::Node;
    const char* Kind() const override { return "label"; }
    // The text shown. A label made from a layout with a localization key keeps the key and
    // shows its text in the current language (Localization::Apply re-reads it). Text set from
    // code belongs to the code: it drops the key, so a language change does not put the
    // layout's text back (screens refresh their own texts from a Localization listener).
    void SetText(std::string value);
    // Shows the text of localizationKey in the current language (nothing without a key).
    void ApplyLocalization();
    const std::string& Text() const { return text; }
    std::string localizationKey;
    std::string font{REFERENCE_FONT};
    float fontSize = 24;     // units
    float minFontSize = 12;  // units, for Overflow::Shrink
    HAlign align = HAlign::Center;
    VAlign valign = VAlign::Middle;
    bool wrap = false;  // break into lines at spaces (CJK: anywhere) to fit the width
    int maxLines = 0;   // 0: as many as fit the height
    Overflow overflow = Overflow::Ellipsis;
    bool bold = false;  // drawn with the font's bold face when there is one ("<font>-Bold")

    // The lines as last laid out for drawing, and the size used (tests check fitting).
    struct Fitted {
        std::vector<std::string> lines;
        float fontSize = 0;  // units
        float width = 0;     // widest line, units
        float height = 0;    // all lines, units
        bool cut = false;    // an ellipsis was used
    };
    // Fits the text into the node's current rectangle with the drawer's font metrics. A box
    // with no width (or no height) does not limit the text that way: it shows whole, placed by
    // the alignment around the node's position.
    const Fitted& Fit(Drawer& drawer, float unit);
    // The font resource the label draws with (FontSet, and the bold face when asked).
    std::string ResolvedFont() const;

protected:
    void Draw(Drawer& drawer, const DrawContext& context) override;
    std::unique_ptr<Node> CloneEmpty() const override;

private:
    std::string text;
    Fitted fitted;
    // What the fit was computed for, so it is not redone every frame.
    std::string fittedFor;
    struct FitKey {
        std::string font;
        float fontSize = -1, minFontSize = -1, boxW = -1, boxH = -1, unit = -1;
        bool wrap = false;
        int maxLines = 0;
        Overflow overflow = Overflow::Ellipsis;
        friend bool operator==(const FitKey&, const FitKey&) = default;
    };
    FitKey fitKey;
    std::vector<float> lineWidths;  // units, per fitted line
    float lineHeight = 0;           // units at the fitted size
};

// A clickable node. Its look is its children (a panel, a label, an icon); while pressed the
// button scales to pressedScale and darkens its first panel/sprite child's tint.
class Button : public Node {
public:
    using Node::Node;
    const char* Kind() const override { return "button"; }
    std::function<void()> onClick;
    bool interactable = true;
    // Enter/Space clicks the first active default button of the focused scene.
    bool isDefault = false;
    float pressedScale = 0.95f;
    // The button Enter/Space would press now: drawn with a halo round it (the screen stack
    // sets it for the frame it draws).
    bool showsKeyFocus = false;
    static constexpr float KEY_FOCUS_RING = 4.0f;  // units outside the button
    bool IsPressed() const { return pressed; }
    // What a click does, for keyboard and scripted taps too: onClick when interactable.
    void Click();
    ~Button() override;

    bool HandlesPointer() const override { return interactable; }
    void OnPointerDown(const PointerEvent&) override;
    void OnPointerUp(const PointerEvent&, bool inside) override;
    void OnPointerCancel() override;

protected:
    void Draw(Drawer& drawer, const DrawContext& context) override;
    std::unique_ptr<Node> CloneEmpty() const override;
    // What a click does beyond onClick (toggles flip); called by Click when interactable.
    virtual void Clicked();
    void Release();
    bool pressed = false;
    Vector2 restScale{1, 1};
    Node* tinted = nullptr;  // the child darkened while pressed
    Color restTint;
};

class ToggleGroup;

// Registers every toggle under `root` that names a group (and has none yet) with the nearest
// toggle group of that name among its ancestors' descendants, and shows each toggle's
// "checkmark"/"off" children for its value. Layouts and Clone do this once built.
void ResolveToggleGroups(Node& root);

// A button that is on or off. Its child named "checkmark" (if any) is active while on, its
// child named "off" (if any) while off.
class Toggle : public Button {
public:
    using Button::Button;
    const char* Kind() const override { return "toggle"; }
    std::function<void(bool isOn)> onValueChanged;
    bool IsOn() const { return isOn; }
    // Raises onValueChanged when the value changes (notify = true).
    void SetIsOn(bool value, bool notify = true);
    // A toggle group found by name among the ancestors' descendants at bind time, or set here.
    ToggleGroup* group = nullptr;
    std::string groupName;
    ~Toggle() override;

protected:
    std::unique_ptr<Node> CloneEmpty() const override;
    void Clicked() override;

private:
    friend class ToggleGroup;
    bool isOn = false;
    void Refresh();
};

// At most one toggle of the group is on; switching one on switches the others off.
class ToggleGroup : public Node {
public:
    using Node::Node;
    const char* Kind() const override { return "toggleGroup"; }
    bool allowSwitchOff = false;
    void Register(Toggle* toggle);
    void Unregister(Toggle* toggle);
    void NotifyOn(Toggle* toggle);
    Toggle* ActiveToggle() const;
    const std::vector<Toggle*>& Toggles() const { return toggles; }
    ~ToggleGroup() override;

protected:
    std::unique_ptr<Node> CloneEmpty() const override;

private:
    std::vector<Toggle*> toggles;
};

// Places its active children in cells, row by row (or one row/column).
class Grid : public Node {
public:
    using Node::Node;
    const char* Kind() const override { return "grid"; }
    Vector2 cellSize{100, 100};
    Vector2 spacing;
    int columns = 0;  // 0: as many as fit the width
    bool centerRows = true;  // a short last row is centred
    // Layout runs every frame, so a child shown, hidden or moved is re-arranged at once.

protected:
    void BeforeLayoutChildren() override;
    std::unique_ptr<Node> CloneEmpty() const override;
};

// A bar that shows a fraction 0..1: a track panel and a fill panel.
class ProgressBar : public Node {
public:
    using Node::Node;
    const char* Kind() const override { return "progress"; }
    void SetValue(float fraction);  // held to 0..1
    float Value() const { return value; }
    Color trackColor = Color::Hex(0xE3E8F0);
    Color fillColor = Color::Hex(0x3D7BFF);
    float radius = 0;
    // The fill grows from the right edge (a cover over what is still to do).
    bool fromRight = false;
    bool BlocksPointer() const override { return true; }

protected:
    void Draw(Drawer& drawer, const DrawContext& context) override;
    std::unique_ptr<Node> CloneEmpty() const override;

private:
    float value = 0;
};

// A vertical list that shows `count` rows while keeping only as many row nodes as fit the
// view (plus one): rows are made from a template once and refilled by index as they scroll.
// Scrolls by dragging (with momentum after release) and by the mouse wheel.
class ScrollList : public Node {
public:
    ScrollList(std::string name = {});
    const char* Kind() const override { return "scroll"; }
    float rowHeight = 100;  // units
    float spacing = 0;
    float paddingTop = 0;
    float paddingBottom = 0;
    // The row template (a layout's "row": a template name); it stays inactive.
    void SetTemplate(std::unique_ptr<Node> rowTemplate);
    const Node* Template() const { return rowTemplate.get(); }
    // Called for a row node every time it is given an index to show (first fill and recycling).
    std::function<void(Node& row, int index)> onFillRow;
    // Row count; refills every visible row.
    void SetCount(int count);
    int Count() const { return count; }
    void RefreshRows();
    // Scroll offset in units from the top, held to the scrollable range.
    float Offset() const { return offset; }
    void SetOffset(float units);
    float MaxOffset() const;
    void ScrollToIndex(int index);
    void ScrollToEnd();
    // Row nodes in use, with the index each shows (-1 unused); for tests.
    struct RowSlot {
        Node* node = nullptr;
        int index = -1;
    };
    const std::vector<RowSlot>& Rows() const { return rows; }
    // The row node that currently shows `index`, or nullptr when it is not in view.
    Node* RowFor(int index) const;

    bool HandlesPointer() const override { return true; }
    void OnPointerDown(const PointerEvent&) override;
    void OnPointerMove(const PointerEvent&) override;
    void OnPointerUp(const PointerEvent&, bool inside) override;
    bool OnWheel(float dy) override;
    // A drag longer than this (units) scrolls instead of clicking the row's button.
    static constexpr float DRAG_THRESHOLD = 8.0f;
    bool IsDragging() const { return dragging; }
    bool Moving() const override { return velocity != 0 && !pointerDown; }

protected:
    void Update(float dt) override;
    void BeforeLayoutChildren() override;
    std::unique_ptr<Node> CloneEmpty() const override;

private:
    void PlaceRows();
    std::unique_ptr<Node> rowTemplate;
    Node* content = nullptr;
    std::vector<RowSlot> rows;
    int count = 0;
    float offset = 0;
    float velocity = 0;
    bool pointerDown = false;
    bool dragging = false;
    float dragStartY = 0;
    float dragStartOffset = 0;
    float lastY = 0;
    float lastMoveDt = 0;
    float viewHeight = 0;  // units, from the last layout
};

// Simple particles: bursts of small sprites or dots that fly out, fall and fade.
class Particles : public Node {
public:
    using Node::Node;
    const char* Kind() const override { return "particles"; }
    std::string image;  // empty: dots
    int burst = 20;
    float lifetime = 0.8f;
    float speed = 220;     // units per second
    float gravity = 400;   // units per second squared
    float particleSize = 10;
    Color startColor{1, 1, 1, 1};
    Color endColor{1, 1, 1, 0};
    void Emit(int count = -1);  // -1: `burst`
    // The same seed gives the same particles (tests, replays).
    void SetSeed(uint32_t value) { seed = value ? value : 1; }
    int Alive() const { return static_cast<int>(live.size()); }
    bool Moving() const override { return !live.empty(); }

protected:
    void Update(float dt) override;
    void Draw(Drawer& drawer, const DrawContext& context) override;
    std::unique_ptr<Node> CloneEmpty() const override;

private:
    struct P {
        Vector2 pos, vel;
        float age, life;
    };
    std::vector<P> live;
    uint32_t seed = 12345;
    float Random();  // 0..1, from `seed`
};

}  // namespace Quaverly::Utils::UI
