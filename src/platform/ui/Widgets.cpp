// Buttons, toggles, grids and progress bars.
#include "platform/ui/Node.h"

#include <algorithm>
#include <cmath>

namespace Quaverly::Utils::UI {

Button::~Button() = default;

// Both the pointer and direct callers pass here, so a button that is not interactable never
// reaches Clicked.
void Button::Click() {
    if (!interactable) return;
    Clicked();
}

void Button::Clicked() {
    if (onClick) onClick();
}

// Saves the resting scale and tint for Release. A second press must not save again: with a
// pressedScale of 0.9 it would take 0.9 for the resting scale and shrink to 0.81.
void Button::OnPointerDown(const PointerEvent&) {
    if (pressed) return;
    pressed = true;
    restScale = scale;
    scale = {restScale.x * pressedScale, restScale.y * pressedScale};
    tinted = nullptr;
    for (const auto& c : Children())
        if (dynamic_cast<Panel*>(c.get()) || dynamic_cast<Sprite*>(c.get())) {
            tinted = c.get();
            restTint = tinted->color;
            tinted->color = {restTint.r * 0.85f, restTint.g * 0.85f, restTint.b * 0.85f, restTint.a};
            break;
        }
}

// Does nothing when not pressed, so release and cancel may both call it.
void Button::Release() {
    if (!pressed) return;
    pressed = false;
    scale = restScale;
    if (tinted) {
        // Only when the child still belongs to this button (handlers may move nodes).
        for (const auto& c : Children())
            if (c.get() == tinted) tinted->color = restTint;
        tinted = nullptr;
    }
}

// The look is restored before the click handlers run, so they see the button at rest. Release
// clears pressed, which is why it is read first.
void Button::OnPointerUp(const PointerEvent&, bool inside) {
    bool was = pressed;
    Release();
    if (was && inside) Click();
}

void Button::OnPointerCancel() { Release(); }

// Draws only the focus ring; the button's visible body comes from its children.
void Button::Draw(Drawer& drawer, const DrawContext& context) {
    if (!showsKeyFocus) return;
    // A ring of the accent colour just outside the button's own shape (its first panel's radius).
    float radius = 0;
    for (const auto& c : Children())
        if (auto* panel = dynamic_cast<const Panel*>(c.get()); panel && panel->IsActive()) {
            radius = panel->radius;
            break;
        }
    const Rect r = ToPixels(WorldRect(), context);
    const float px = context.unit * WorldScale().y;
    const float grow = KEY_FOCUS_RING * px;
    const Rect ring{r.x - grow, r.y - grow, r.w + 2 * grow, r.h + 2 * grow};
    const Color accent = Color::Hex(0x3D7BFF);
    // The radius grows by the ring's width so its corners run parallel to the panel's: 12 pixels
    // with a ring of 4 gives 16, at most half the height.
    drawer.FillRoundRect(ring, std::min(radius * px + grow, ring.h * 0.5f), accent.WithAlpha(0.45f * context.opacity));
}

// The click handler is not copied, and a copy of a pressed button starts unpressed.
std::unique_ptr<Node> Button::CloneEmpty() const {
    auto p = std::make_unique<Button>(name);
    p->interactable = interactable;
    p->isDefault = isDefault;
    p->pressedScale = pressedScale;
    return p;
}

// ---------------------------------------------------------------------------------------------

void ResolveToggleGroups(Node& root) {
    // Links each toggle that has a group name but no group yet. The search climbs from the parent,
    // looking below each ancestor first and then at the ancestor itself, so the nearest match
    // wins. The lambda receives itself as an argument in order to recurse.
    auto visit = [&](auto&& self, Node& n) -> void {
        auto* toggle = dynamic_cast<Toggle*>(&n);
        if (auto* t = toggle; t && !t->group && !t->groupName.empty()) {
            for (Node* a = t->Parent(); a; a = a->Parent()) {
                if (auto* g = a->FindAs<ToggleGroup>(t->groupName)) {
                    g->Register(t);
                    break;
                }
                if (a->name == t->groupName)
                    if (auto* g = dynamic_cast<ToggleGroup*>(a)) {
                        g->Register(t);
                        break;
                    }
            }
        }
        for (const auto& c : n.Children()) self(self, *c);
        // Setting the value it already has only refreshes the children and notifies nobody.
        if (toggle) toggle->SetIsOn(toggle->IsOn(), false);  // its children show the value
    };
    visit(visit, root);
}

// The group keeps plain pointers to its toggles, so a dying toggle must leave it.
Toggle::~Toggle() {
    if (group) group->Unregister(this);
}

// With notify false only this toggle's handler stays silent; toggles the group switches off still
// report their change.
void Toggle::SetIsOn(bool value, bool notify) {
    if (group && !value && isOn && !group->allowSwitchOff) {
        // The group keeps one toggle on: only switching another on turns this one off.
        bool otherOn = false;
        for (Toggle* t : group->Toggles())
            if (t != this && t->isOn) otherOn = true;
        if (!otherOn) return;
    }
    if (value == isOn) {
        Refresh();
        return;
    }
    isOn = value;
    Refresh();
    // The others go off before this toggle reports, so its handler already finds it as the only
    // one on.
    if (isOn && group) group->NotifyOn(this);
    if (notify && onValueChanged) onValueChanged(isOn);
}

// onClick runs even when the group refuses the change.
void Toggle::Clicked() {
    // In a group without allowSwitchOff, SetIsOn refuses to switch the on one off.
    SetIsOn(!isOn);
    if (onClick) onClick();
}

void Toggle::Refresh() {
    for (const auto& c : Children()) {
        if (c->name == "checkmark") c->SetActive(isOn);
        else if (c->name == "off") c->SetActive(!isOn);
    }
}

// Copies the group's name but not the link, so the copy belongs to no group until
// ResolveToggleGroups has run over it.
std::unique_ptr<Node> Toggle::CloneEmpty() const {
    auto p = std::make_unique<Toggle>(name);
    p->interactable = interactable;
    p->isDefault = isDefault;
    p->pressedScale = pressedScale;
    p->isOn = isOn;
    p->groupName = groupName;
    return p;
}

// Clears the links so that toggles outliving the group do not call into it from their destructors.
ToggleGroup::~ToggleGroup() {
    for (Toggle* t : toggles) t->group = nullptr;
}

// A toggle belongs to one group at a time and is listed once. One that arrives switched on turns
// the others off, so of several that are on, the last registered stays on.
void ToggleGroup::Register(Toggle* toggle) {
    if (!toggle) return;
    if (toggle->group && toggle->group != this) toggle->group->Unregister(toggle);
    toggle->group = this;
    if (std::find(toggles.begin(), toggles.end(), toggle) == toggles.end()) toggles.push_back(toggle);
    if (toggle->isOn) NotifyOn(toggle);
}

void ToggleGroup::Unregister(Toggle* toggle) {
    toggles.erase(std::remove(toggles.begin(), toggles.end(), toggle), toggles.end());
    if (toggle && toggle->group == this) toggle->group = nullptr;
}

void ToggleGroup::NotifyOn(Toggle* toggle) {
    // Walks a copy, because a handler may register or unregister toggles and change the list
    // meanwhile.
    for (Toggle* t : std::vector<Toggle*>(toggles))
        if (t != toggle && t->isOn) {
            t->isOn = false;
            t->Refresh();
            if (t->onValueChanged) t->onValueChanged(false);
        }
}

// The first one in order of registration, or null when all are off.
Toggle* ToggleGroup::ActiveToggle() const {
    for (Toggle* t : toggles)
        if (t->isOn) return t;
    return nullptr;
}

std::unique_ptr<Node> ToggleGroup::CloneEmpty() const {
    auto p = std::make_unique<ToggleGroup>(name);
    p->allowSwitchOff = allowSwitchOff;
    return p;
}

// ---------------------------------------------------------------------------------------------

void Grid::BeforeLayoutChildren() {
    // Lays out only active children that are not generated, so hidden ones leave no gaps. Their
    // anchors, size and position are overwritten at each layout.
    Vector2 ws = WorldScale();
    float width = ws.x != 0 ? WorldRect().w / ws.x : 0;
    std::vector<Node*> items;
    for (const auto& c : Children())
        if (c->IsActive() && !c->generated) items.push_back(c.get());
    if (items.empty()) return;
    int cols = columns;
    // The last column needs no spacing after it, so one spacing is added to the width: (320 + 10)
    // / (100 + 10) gives 3 columns. The small addend keeps a quotient just under a whole number
    // from losing a column.
    if (cols <= 0) cols = std::max(1, static_cast<int>(std::floor((width + spacing.x) / (cellSize.x + spacing.x) + 1e-4f)));
    int n = static_cast<int>(items.size());
    int usedCols = std::min(cols, n);
    float blockW = usedCols * cellSize.x + (usedCols - 1) * spacing.x;
    float left = (width - blockW) * 0.5f;  // the block is centred in the grid
    for (int i = 0; i < n; ++i) {
        int row = i / cols, col = i % cols;
        int inRow = std::min(cols, n - row * cols);
        float rowLeft = left;
        // Centres a short last row: five items in three columns leave two there, shifted by half a
        // step, 55 with cells of 100 and spacing 10.
        if (centerRows && inRow < usedCols) rowLeft += (usedCols - inRow) * (cellSize.x + spacing.x) * 0.5f;
        Node* c = items[i];
        c->anchorMin = c->anchorMax = {0, 0};
        c->size = cellSize;
        // Adding the pivot's share of the cell puts the cell's top left corner in the same place
        // whatever the pivot is.
        c->position = {rowLeft + col * (cellSize.x + spacing.x) + c->pivot.x * cellSize.x,
                       row * (cellSize.y + spacing.y) + c->pivot.y * cellSize.y};
    }
}

std::unique_ptr<Node> Grid::CloneEmpty() const {
    auto p = std::make_unique<Grid>(name);
    p->cellSize = cellSize;
    p->spacing = spacing;
    p->columns = columns;
    p->centerRows = centerRows;
    return p;
}

// ---------------------------------------------------------------------------------------------

void ProgressBar::SetValue(float fraction) {
    // NaN and infinity count as empty.
    value = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
}

void ProgressBar::Draw(Drawer& drawer, const DrawContext& context) {
    Rect r = ToPixels(WorldRect(), context);
    float rad = radius * context.unit * WorldScale().y;
    drawer.FillRoundRect(r, rad, trackColor.WithAlpha(trackColor.a * context.opacity));
    if (value <= 0) return;
    // Filling from the right moves the left edge instead: a width of 200 at value 0.25 starts at
    // 150.
    Rect f{fromRight ? r.x + r.w * (1 - value) : r.x, r.y, r.w * value, r.h};
    // A narrow fill gets a smaller radius, never more than half its width.
    drawer.FillRoundRect(f, std::min(rad, f.w * 0.5f), fillColor.WithAlpha(fillColor.a * context.opacity));
}

std::unique_ptr<Node> ProgressBar::CloneEmpty() const {
    auto p = std::make_unique<ProgressBar>(name);
    p->value = value;
    p->trackColor = trackColor;
    p->fillColor = fillColor;
    p->radius = radius;
    p->fromRight = fromRight;
    return p;
}

}  // namespace Quaverly::Utils::UI
