// The recycling scroll list and the particle bursts.
#include "platform/ui/Node.h"

#include <algorithm>
#include <cmath>

namespace Quaverly::Utils::UI {

namespace {
// Units per wheel notch.
constexpr float WHEEL_STEP = 60.0f;
// Momentum keeps this fraction of its speed after one second.
constexpr float DECELERATION = 0.135f;
// Decay alone never reaches zero, so below this speed the list is stopped outright. A throw of
// 1000 units per second falls to 135 after one second and rests after about 2.6.
constexpr float MIN_SPEED = 5.0f;  // units per second
}  // namespace

ScrollList::ScrollList(std::string name) : Node(std::move(name)) {
    clipChildren = true;
    // A name no layout uses, so Find never mistakes it for a node of the scene.
    auto c = std::make_unique<Node>("#rows");
    c->anchorMin = {0, 0};
    c->anchorMax = {1, 1};
    c->generated = true;
    content = AddChild(std::move(c));
}

// Takes ownership of the row; null leaves the list without rows. The new rows start with no index,
// so onFillRow runs for each one put in view.
void ScrollList::SetTemplate(std::unique_ptr<Node> row) {
    rowTemplate = std::move(row);
    if (rowTemplate) rowTemplate->SetActive(false);
    // Rows made from the old template go.
    for (auto& slot : rows) content->Detach(slot.node);
    rows.clear();
    PlaceRows();
}

// A negative count becomes 0. The offset is clamped to the new range before the rows are placed,
// and every row in view is filled again, even when the count stays the same.
void ScrollList::SetCount(int value) {
    count = std::max(0, value);
    offset = std::clamp(offset, 0.0f, MaxOffset());
    RefreshRows();
}

// Forgetting the indices makes PlaceRows treat each row as free, so it calls onFillRow again for
// everything in view.
void ScrollList::RefreshRows() {
    for (auto& slot : rows) slot.index = -1;
    PlaceRows();
}

// Ten rows of 100 with spacing 10 and no padding make 1090; in a view of 400 the largest offset is
// 690. Content shorter than the view gives 0.
float ScrollList::MaxOffset() const {
    float contentH = paddingTop + paddingBottom + count * rowHeight + std::max(0, count - 1) * spacing;
    return std::max(0.0f, contentH - viewHeight);
}

// NaN and infinity become 0. The rows are only placed when the clamped offset really changes, so
// use RefreshRows to refill them in place.
void ScrollList::SetOffset(float units) {
    float v = std::isfinite(units) ? units : 0.0f;
    float clamped = std::clamp(v, 0.0f, MaxOffset());
    if (clamped != offset) {
        offset = clamped;
        PlaceRows();
    }
}

// Brings the top of the row to the top of the view, with the top padding scrolled out; near the
// end the clamp in SetOffset stops it earlier.
void ScrollList::ScrollToIndex(int index) {
    velocity = 0;
    index = std::clamp(index, 0, std::max(0, count - 1));
    SetOffset(paddingTop + index * (rowHeight + spacing));
}

void ScrollList::ScrollToEnd() {
    velocity = 0;
    SetOffset(MaxOffset());
}

// Null when no row shows the index just now. The node is recycled, so after more scrolling it may
// show another index.
Node* ScrollList::RowFor(int index) const {
    for (const auto& slot : rows)
        if (slot.index == index && index >= 0) return slot.node;
    return nullptr;
}

// Covers the view with a small pool of rows. Rows whose index is still in view keep it and are not
// filled again; the rest take the missing indices. With a view of 400 and a step of 110 the pool
// holds ceil(3.64) + 1 = 5 rows, the extra one covering the gap when the first row is partly
// scrolled out.
void ScrollList::PlaceRows() {
    if (!rowTemplate || viewHeight <= 0) return;
    float step = rowHeight + spacing;
    if (step <= 0) return;
    // Enough rows to cover the view at any offset.
    size_t need = static_cast<size_t>(std::ceil(viewHeight / step)) + 1;
    need = std::min<size_t>(need, static_cast<size_t>(std::max(count, 0)));
    while (rows.size() < need) {
        std::unique_ptr<Node> row = rowTemplate->Clone();
        // With anchor and pivot at 0, position.y below is the row's top edge.
        row->anchorMin.y = row->anchorMax.y = 0;
        row->pivot.y = 0;
        row->size.y = rowHeight;
        Node* node = content->AddChild(std::move(row));
        // A cloned toggle carries only the name of its group, and the group may sit above the row,
        // so this must wait until the row is in the tree.
        ResolveToggleGroups(*node);
        rows.push_back({node, -1});
    }
    // Negative while the top padding is in view: padding 20 at offset 0 with step 110 gives -1,
    // hence the clamp to 0.
    int first = static_cast<int>(std::floor((offset - paddingTop) / step));
    first = std::max(0, first);
    // Keep rows that still show an index in view; hand the others the missing indices.
    std::vector<int> wanted;
    for (size_t i = 0; i < rows.size(); ++i) {
        int index = first + static_cast<int>(i);
        if (index < count) wanted.push_back(index);
    }
    std::vector<bool> taken(wanted.size(), false);
    std::vector<RowSlot*> free;
    for (auto& slot : rows) {
        auto it = std::find(wanted.begin(), wanted.end(), slot.index);
        if (slot.index >= 0 && it != wanted.end() && !taken[it - wanted.begin()]) taken[it - wanted.begin()] = true;
        else free.push_back(&slot);
    }
    size_t f = 0;
    for (size_t w = 0; w < wanted.size(); ++w) {
        if (taken[w]) continue;
        // Cannot run past the end: there are never more wanted indices than rows, and each kept
        // row takes up one of both. When rows 0 to 4 scroll on to 1 to 5, the row that showed 0 is
        // handed 5.
        RowSlot* slot = free[f++];
        slot->index = wanted[w];
        slot->node->SetActive(true);
        if (onFillRow) onFillRow(*slot->node, slot->index);
    }
    // Rows left over, as when the count drops below the pool size, are hidden and kept for later.
    for (; f < free.size(); ++f) {
        free[f]->index = -1;
        free[f]->node->SetActive(false);
    }
    for (auto& slot : rows)
        if (slot.index >= 0) slot.node->position.y = paddingTop + slot.index * step - offset;
}

// The world height divided by the scale gives the height in the list's own units. A taller view
// shortens the scroll range, so the offset is clamped again before the rows are placed.
void ScrollList::BeforeLayoutChildren() {
    Vector2 ws = WorldScale();
    float h = ws.y != 0 ? WorldRect().h / ws.y : 0;
    if (h != viewHeight) {
        viewHeight = h;
        float clamped = std::clamp(offset, 0.0f, MaxOffset());
        offset = clamped;
        PlaceRows();
    }
}

void ScrollList::OnPointerDown(const PointerEvent& e) {
    pointerDown = true;
    dragging = false;
    velocity = 0;
    dragStartY = lastY = e.position.y;
    dragStartOffset = offset;
    lastMoveDt = 0;
}

void ScrollList::OnPointerMove(const PointerEvent& e) {
    if (!pointerDown) return;
    float s = WorldScale().y != 0 ? WorldScale().y : 1.0f;
    if (!dragging && std::fabs(e.position.y - dragStartY) / s > DRAG_THRESHOLD) {
        // The start moves by the threshold too: after a press at 300 with scale 1, being 2 units
        // past the threshold scrolls by 2, not by the threshold plus 2.
        dragging = true;
        // Scrolling follows the finger from the threshold on, so the list does not jump.
        dragStartY += (e.position.y > dragStartY ? DRAG_THRESHOLD : -DRAG_THRESHOLD) * s;
        dragStartOffset = offset;
    }
    if (dragging) {
        float moved = (lastY - e.position.y) / s;
        // Several moves can arrive between two updates, with no time counted. The floor keeps the
        // division finite: 6 units then count as 720 per second.
        float dt = std::max(lastMoveDt, 1.0f / 120.0f);
        float v = moved / dt;
        // Weighs the newest sample most, which smooths jitter: two samples of 1000 after a
        // standstill give 700, then 910.
        velocity = velocity * 0.3f + v * 0.7f;
        lastMoveDt = 0;
        SetOffset(dragStartOffset - (e.position.y - dragStartY) / s);
    }
    lastY = e.position.y;
}

void ScrollList::OnPointerUp(const PointerEvent& e, bool) {
    if (!pointerDown) return;
    pointerDown = false;
    // A finger that rested before lifting throws nothing.
    if (!dragging || lastMoveDt > 0.1f) velocity = 0;
    dragging = false;
}

// Returns false when the content fits the view and there is nothing to scroll. A positive dy moves
// towards the start, 60 units for 1.
bool ScrollList::OnWheel(float dy) {
    if (MaxOffset() <= 0) return false;
    velocity = 0;
    SetOffset(offset - dy * WHEEL_STEP);
    return true;
}

// While the pointer is down this only counts the time since the last move, which OnPointerMove and
// OnPointerUp read; momentum runs after the release.
void ScrollList::Update(float dt) {
    if (pointerDown) {
        lastMoveDt += dt;
        return;
    }
    if (velocity == 0 || dt <= 0) return;
    float before = offset;
    SetOffset(offset + velocity * dt);
    // The power of dt makes the decay independent of the frame rate: two steps of half a second
    // multiply by 0.367 each, together 0.135.
    velocity *= std::pow(DECELERATION, dt);
    // Stopped by an end of the range, or slow enough to rest.
    if (std::fabs(velocity) < MIN_SPEED || (offset == before && (offset <= 0 || offset >= MaxOffset()))) velocity = 0;
}

// Copies the measures and the template, but not the count, the offset or onFillRow; the owner of
// the copy sets those.
std::unique_ptr<Node> ScrollList::CloneEmpty() const {
    auto p = std::make_unique<ScrollList>(name);
    p->rowHeight = rowHeight;
    p->spacing = spacing;
    p->paddingTop = paddingTop;
    p->paddingBottom = paddingBottom;
    if (rowTemplate) p->SetTemplate(rowTemplate->Clone());
    return p;
}

// ---------------------------------------------------------------------------------------------

float Particles::Random() {
    // xorshift32: the same seed gives the same burst.
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    // The upper 24 bits over 2^24: at least 0, always below 1, and exact in a float.
    return (seed >> 8) / 16777216.0f;
}

// A negative n means the configured burst. The cap of 10000 holds per call, not for all live
// particles. Each particle draws angle, speed and life in this order, so changing the order
// changes what a seed produces.
void Particles::Emit(int n) {
    if (n < 0) n = burst;
    n = std::min(n, 10000);
    for (int i = 0; i < n; ++i) {
        float angle = Random() * 6.2831853f;
        float v = speed * (0.5f + 0.5f * Random());
        float life = lifetime * (0.7f + 0.3f * Random());
        live.push_back({{0, 0}, {std::cos(angle) * v, std::sin(angle) * v}, 0.0f, life});
    }
}

void Particles::Update(float dt) {
    for (auto& p : live) {
        p.age += dt;
        p.vel.y += gravity * dt;
        p.pos.x += p.vel.x * dt;
        p.pos.y += p.vel.y * dt;
    }
    live.erase(std::remove_if(live.begin(), live.end(), [](const P& p) { return p.age >= p.life; }), live.end());
}

// Particle positions are relative to the centre of the node, so live particles move and scale
// along with it.
void Particles::Draw(Drawer& drawer, const DrawContext& context) {
    if (live.empty()) return;
    const Rect& r = WorldRect();
    Vector2 ws = WorldScale();
    float cx = r.x + r.w * 0.5f, cy = r.y + r.h * 0.5f;
    for (const auto& p : live) {
        float t = p.life > 0 ? std::clamp(p.age / p.life, 0.0f, 1.0f) : 1.0f;
        Color c{startColor.r + (endColor.r - startColor.r) * t, startColor.g + (endColor.g - startColor.g) * t,
                startColor.b + (endColor.b - startColor.b) * t, startColor.a + (endColor.a - startColor.a) * t};
        c = c * color;
        c.a *= context.opacity;
        if (c.a <= 0) continue;
        float x = (cx + p.pos.x * ws.x) * context.unit, y = (cy + p.pos.y * ws.y) * context.unit;
        float s = particleSize * ws.x * context.unit;
        if (image.empty()) drawer.FillCircle(x, y, s * 0.5f, c);
        else drawer.DrawImage(image, {x - s * 0.5f, y - s * 0.5f, s, s}, c);
    }
}

// The copy continues from the current seed, so its next burst matches the original's next one;
// live particles are not copied.
std::unique_ptr<Node> Particles::CloneEmpty() const {
    auto p = std::make_unique<Particles>(name);
    p->image = image;
    p->burst = burst;
    p->lifetime = lifetime;
    p->speed = speed;
    p->gravity = gravity;
    p->particleSize = particleSize;
    p->startColor = startColor;
    p->endColor = endColor;
    p->seed = seed;
    return p;
}

}  // namespace Quaverly::Utils::UI
