/*
 * Builds and walks a tree of nodes in which each parent owns its children, and draws panels,
 * images and their shared font setting. Layout runs from the root down and stores a world
 * rectangle and scale in each active node it reaches. Drawing and pointer tests read those stored
 * values, so they need a layout first. Drawing goes parent first and children in list order, while
 * pointer tests go through the children backwards, so what is seen on top is hit first. Copying
 * makes an empty node of the same kind, then fills in the common fields and the children.
 */
#include "platform/ui/Node.h"

#include <algorithm>

namespace Quaverly::Utils::UI {

Node::Node(std::string name) : name(std::move(name)) {}

Node::~Node() = default;

// The flag is already changed when the hook runs, and setting the same value again does not call
// it. Descendants get no call, although their ActiveInHierarchy() may change too.
void Node::SetActive(bool value) {
    if (active == value) return;
    active = value;
    OnActiveChanged();
}

bool Node::ActiveInHierarchy() const {
    for (const Node* n = this; n; n = n->parent)
        if (!n->active) return false;
    return true;
}

// The returned pointer survives later additions: a growing vector moves the owning pointers, not
// the nodes.
Node* Node::AddChild(std::unique_ptr<Node> child) {
    if (!child) return nullptr;
    child->parent = this;
    children.push_back(std::move(child));
    return children.back().get();
}

// A node without a parent is refused, since there is no owner to take it from. The walk up from
// newParent prevents a cycle, in which the subtree would own itself.
bool Node::SetParent(Node* newParent) {
    if (!newParent || !parent) return false;
    for (Node* n = newParent; n; n = n->parent)
        if (n == this) return false;
    std::unique_ptr<Node> self = parent->Detach(this);
    newParent->AddChild(std::move(self));
    return true;
}

// Ownership passes to the caller, so ignoring the result destroys the child with its subtree. Only
// direct children are found.
std::unique_ptr<Node> Node::Detach(Node* child) {
    auto it = std::find_if(children.begin(), children.end(), [&](const auto& c) { return c.get() == child; });
    if (it == children.end()) return nullptr;
    std::unique_ptr<Node> out = std::move(*it);
    children.erase(it);
    out->parent = nullptr;
    return out;
}

int Node::SiblingIndex() const {
    if (!parent) return 0;
    for (size_t i = 0; i < parent->children.size(); ++i)
        if (parent->children[i].get() == this) return static_cast<int>(i);
    return -1;
}

namespace {
// Pre-order: a match deep inside the first child wins over a second child of that name.
Node* FindDeep(const Node& from, std::string_view name) {
    for (const auto& c : from.Children()) {
        if (c->name == name) return c.get();
        if (Node* n = FindDeep(*c, name)) return n;
    }
    return nullptr;
}
}  // namespace

Node* Node::Find(std::string_view path) const {
    if (path.empty()) return nullptr;
    size_t slash = path.find('/');
    if (slash == std::string_view::npos) return FindDeep(*this, path);
    // A path: each step is a direct child when there is one of that name, else the first
    // descendant of that name.
    const Node* at = this;
    while (!path.empty()) {
        slash = path.find('/');
        std::string_view step = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        // Empty steps are skipped, so "a//b" and "/a/b" both act as "a/b".
        if (step.empty()) continue;
        Node* next = nullptr;
        for (const auto& c : at->children)
            if (c->name == step) {
                next = c.get();
                break;
            }
        // The choice for a step is final: if a later step fails below it, other nodes of the same
        // name are not tried.
        if (!next) next = FindDeep(*at, step);
        if (!next) return nullptr;
        at = next;
    }
    // Still at the start means the path held only slashes.
    return at == this ? nullptr : const_cast<Node*>(at);
}

std::string Node::Path() const {
    std::string out = name;
    for (const Node* n = parent; n; n = n->parent) out = n->name + "/" + out;
    return out;
}

// Kinds with fields of their own override this; without an override, Clone would yield a plain
// Node.
std::unique_ptr<Node> Node::CloneEmpty() const { return std::make_unique<Node>(name); }

std::unique_ptr<Node> Node::Clone() const {
    std::unique_ptr<Node> copy = CloneDeep();
    // Runs on the finished copy, because a toggle's group may sit anywhere in it, even in a branch
    // copied later.
    ResolveToggleGroups(*copy);
    return copy;
}

std::unique_ptr<Node> Node::CloneDeep() const {
    std::unique_ptr<Node> copy = CloneEmpty();
    copy->name = name;
    copy->anchorMin = anchorMin;
    copy->anchorMax = anchorMax;
    copy->pivot = pivot;
    copy->position = position;
    copy->size = size;
    copy->scale = scale;
    copy->opacity = opacity;
    copy->color = color;
    copy->active = active;
    copy->clipChildren = clipChildren;
    for (const auto& c : children)
        if (!c->generated) copy->AddChild(c->CloneDeep());
    return copy;
}

// With P.w 400 at x 0, anchors 0 and 1, size.x -20 and a centred pivot, the width is 380 and the
// left edge 200 - 190 = 10.
Rect Node::RectIn(const Rect& p) const {
    float ax0 = p.x + anchorMin.x * p.w, ax1 = p.x + anchorMax.x * p.w;
    float ay0 = p.y + anchorMin.y * p.h, ay1 = p.y + anchorMax.y * p.h;
    float w = ax1 - ax0 + size.x, h = ay1 - ay0 + size.y;
    // The reference is the anchor box's pivot point (the anchor point when anchors meet).
    float rx = ax0 + pivot.x * (ax1 - ax0) + position.x, ry = ay0 + pivot.y * (ay1 - ay0) + position.y;
    return {rx - pivot.x * w, ry - pivot.y * h, w, h};
}

void Node::Layout(const Rect& p, Vector2 ps) {
    float ax0 = p.x + anchorMin.x * p.w, ax1 = p.x + anchorMax.x * p.w;
    float ay0 = p.y + anchorMin.y * p.h, ay1 = p.y + anchorMax.y * p.h;
    // Own units are the parent's scaled units; the anchored part is already in world units.
    float w = (ax1 - ax0 + size.x * ps.x) * scale.x;
    float h = (ay1 - ay0 + size.y * ps.y) * scale.y;
    // Position takes the parent's scale but not the node's own, so scaling leaves the pivot point
    // in place. A 100-unit node centred at 200 with scale 0.95 becomes 95 wide and starts at
    // 152.5.
    float rx = ax0 + pivot.x * (ax1 - ax0) + position.x * ps.x;
    float ry = ay0 + pivot.y * (ay1 - ay0) + position.y * ps.y;
    worldRect = {rx - pivot.x * w, ry - pivot.y * h, w, h};
    worldScale = {ps.x * scale.x, ps.y * scale.y};
    BeforeLayoutChildren();
    // Inactive children keep their old rectangle. A child's layout must not add or remove
    // siblings, since this loop holds iterators into the list.
    for (const auto& c : children)
        if (c->active) c->Layout(worldRect, worldScale);
}

// The size is read again on each pass, so a child appended during the loop gets its first update
// in the same frame.
void Node::UpdateTree(float dt) {
    if (!active) return;
    Update(dt);
    // By index: an update may add children (rows, particles).
    for (size_t i = 0; i < children.size(); ++i) children[i]->UpdateTree(dt);
}

bool Node::MovingInTree() const {
    if (!active) return false;
    if (Moving()) return true;
    for (const auto& c : children)
        if (c->MovingInTree()) return true;
    return false;
}

void Node::DrawTree(Drawer& drawer, const DrawContext& context) {
    if (!active) return;
    // Opacity multiplies down the tree: 0.5 inside 0.5 draws at 0.25. At zero the whole subtree is
    // skipped, yet it can still be hit by the pointer.
    DrawContext own{context.unit, context.opacity * opacity};
    if (own.opacity <= 0.0f) return;
    Draw(drawer, own);
    if (children.empty()) return;
    // The clip starts after the node's own drawing, so it limits only the children. Each push
    // needs its pop, so nothing may return in between.
    if (clipChildren) drawer.PushClip(ToPixels(worldRect, own));
    for (size_t i = 0; i < children.size(); ++i) children[i]->DrawTree(drawer, own);
    if (clipChildren) drawer.PopClip();
}

Node* Node::RaycastTarget(Vector2 point) {
    if (!active) return nullptr;
    bool inside = worldRect.Contains(point.x, point.y);
    // Without clipping, children may stick out of their parent and still be hit there.
    if (inside || !clipChildren) {
        // Drawn last is on top: test from the end.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (Node* hit = (*it)->RaycastTarget(point)) return hit;
    }
    return inside && (HandlesPointer() || BlocksPointer()) ? this : nullptr;
}

Node* Node::HitTest(Vector2 point) {
    // A blocking node with no handler above it ends in nullptr, so a panel covering a sibling
    // button swallows the press. The walk stops at the node it was called on.
    for (Node* n = RaycastTarget(point); n; n = n == this ? nullptr : n->parent)
        if (n->HandlesPointer()) return n;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------

namespace {
Color Faded(Color c, float opacity) { return c.WithAlpha(c.a * opacity); }
}  // namespace

void Panel::Draw(Drawer& drawer, const DrawContext& context) {
    Rect r = ToPixels(WorldRect(), context);
    float px = context.unit * WorldScale().y;
    Color c = Faded(color, context.opacity);
    // A fully transparent panel loses its shadow as well.
    if (c.a <= 0) return;
    if (shadow > 0) {
        // Widest and faintest first: with shadow 4 and px 2, grow is 24, 16, 8 and the alpha
        // 0.033, 0.05, 0.1 for an opaque panel. Each layer is shifted down, and the panel is then
        // painted over them.
        for (int k = 3; k >= 1; --k) {
            float grow = shadow * k * px;
            Rect s{r.x - grow * 0.5f, r.y + grow * 0.5f, r.w + grow, r.h + grow};
            drawer.FillRoundRect(s, radius * px + grow * 0.5f, Color{0, 0, 0, 0.10f * c.a / k});
        }
    }
    drawer.FillRoundRect(r, radius * px, c);
}

// A field added to Panel must be copied here too, or clones fall back to its default.
std::unique_ptr<Node> Panel::CloneEmpty() const {
    auto p = std::make_unique<Panel>(name);
    p->radius = radius;
    p->shadow = shadow;
    return p;
}

void Sprite::Draw(Drawer& drawer, const DrawContext& context) {
    if (image.empty()) return;
    Rect r = ToPixels(WorldRect(), context);
    float iw = 0, ih = 0;
    // When the size cannot be measured, the image is stretched over the full rectangle. The checks
    // above zero also keep the division below valid.
    if (preserveAspect && drawer.MeasureImage(image, iw, ih) && iw > 0 && ih > 0 && r.w > 0 && r.h > 0) {
        // The smaller ratio fits both ways: a 200 x 100 image in a 100 x 100 box gets 0.5, so it
        // is drawn 100 x 50, 25 below the top.
        float s = std::min(r.w / iw, r.h / ih);
        float w = iw * s, h = ih * s;
        r = {r.x + (r.w - w) * 0.5f, r.y + (r.h - h) * 0.5f, w, h};
    }
    Color c = Faded(color, context.opacity);
    if (c.a <= 0) return;
    drawer.DrawImage(image, r, c, std::clamp(fillAmount, 0.0f, 1.0f), fillMethod);
}

std::unique_ptr<Node> Sprite::CloneEmpty() const {
    auto p = std::make_unique<Sprite>(name);
    p->image = image;
    p->fillAmount = fillAmount;
    p->fillMethod = fillMethod;
    p->preserveAspect = preserveAspect;
    return p;
}

// ---------------------------------------------------------------------------------------------

namespace {
std::string& ReferenceFont() {
    // Built on first use, so it is ready even when called while other statics are being
    // initialised.
    static std::string font = "Fonts/fontLatin";
    return font;
}
}  // namespace

const std::string& FontSet::Reference() { return ReferenceFont(); }
void FontSet::SetReference(std::string fontResource) { ReferenceFont() = std::move(fontResource); }
// The result is a view, either of the shared string or of the caller's own. Don't keep it past a
// SetReference call or the life of the argument.
std::string_view FontSet::Resolve(std::string_view font) {
    if (font.empty() || font == REFERENCE_FONT) return ReferenceFont();
    return font;
}

}  // namespace Quaverly::Utils::UI
