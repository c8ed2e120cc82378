/*
 * Keeps the loaded scenes and decides which of them is screen, menu, popup or overlay. The open
 * calls fetch an entry from LoadEntry and bring it in through Activate; its show time then runs in
 * `showing` until FinishShowing. Closing is the mirror image: a scene leaves its layer at once,
 * waits in `closing` while its hide plays, and FinishClosing ends it through Deactivate. Update
 * counts both lists down, and DrawOrder gives updating, layout and drawing the same set of scenes.
 * Callbacks may open or close scenes at nearly any point, so the lists are changed before the
 * callbacks run, and captured nodes are looked up in their tree before use.
 */
#include "platform/ui/ScreenStack.h"

#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Localization.h"

#include <algorithm>
#include <cmath>

namespace Quaverly::Utils::UI {

struct ScreenStack::Entry {
    std::string name;
    std::unique_ptr<ScreenController> controller;
    // May hold raw pointers into the controller's tree, as ClipMotion does with its player, so it
    // is usable only while the controller lives.
    std::unique_ptr<ScreenMotion> motion;
    std::any data;  // what the scene was last opened with (given again when going back to it)
    double openedAt = -1e9;  // real time a popup was last opened or brought to the top
    // The tree belongs to the controller's layout, so this reference lasts as long as the
    // controller does.
    Node& Root() const { return *controller->root; }
};

void ScreenController::OnBackKey() {
    if (stack) stack->CloseTopmost();
}

namespace {

double RealNow() { return Engine::Exists() ? Engine::Instance().GetClock().RealTimeSinceStartup() : 0.0; }

// The layouts' motions: the show and hide clips of an animation player in the scene. A popup
// reports no show time (it takes touches and focus at once); a transition reports both.
class ClipMotion : public ScreenMotion {
public:
    ClipMotion(Node& root, const MotionClips& motion, bool timedShow) : motion(motion), timedShow(timedShow) {
        // With no player named, the scene's root must itself be the player. Otherwise the name is
        // searched for from the root, and the next line accepts a root that bears the name. If
        // nothing fits, player stays null and Run reports no duration.
        player = motion.player.empty() ? dynamic_cast<AnimationPlayer*>(&root) : root.FindAs<AnimationPlayer>(motion.player);
        if (!player && !motion.player.empty() && root.name == motion.player) player = dynamic_cast<AnimationPlayer*>(&root);
    }
    float Show() override { return Run(motion.show, timedShow); }
    float Hide() override { return Run(motion.hide, true); }

private:
    float Run(const std::string& clip, bool timed) {
        if (!player) return 0;
        player->Stop();
        // A clip that cannot play counts as no animation: with 0 the caller finishes the show or
        // hide at once instead of waiting.
        if (!player->Play(clip)) return 0;
        // An untimed clip still plays; returning 0 only lets Activate call FinishShowing straight
        // away, so focus does not wait for the clip's end.
        return timed ? player->ClipLength(clip) : 0.0f;
    }
    MotionClips motion;
    bool timedShow;
    AnimationPlayer* player = nullptr;
};

// Depth first, in child order, so the first match wins when several buttons are marked default. An
// inactive node rules out its whole subtree, while a default button that is not interactable is
// merely passed over and its children are still searched.
Button* FindDefaultButton(Node& n) {
    if (!n.IsActive()) return nullptr;
    if (auto* b = dynamic_cast<Button*>(&n); b && b->isDefault && b->interactable) return b;
    for (const auto& c : n.Children())
        if (Button* b = FindDefaultButton(*c)) return b;
    return nullptr;
}

// Searched from the root down: a captured node may have been destroyed by a handler, and
// must then not be touched at all.
bool Contains(const Node& root, const Node* node) {
    // Only addresses are compared; `node` itself is never dereferenced, which is what allows
    // asking about a node that may be gone.
    if (&root == node) return true;
    for (const auto& c : root.Children())
        if (Contains(*c, node)) return true;
    return false;
}

}  // namespace

ScreenStack::ScreenStack() {
    RegisterMotion("popup", [](Node& root, const MotionClips& motion) { return std::make_unique<ClipMotion>(root, motion, false); });
    RegisterMotion("transition", [](Node& root, const MotionClips& motion) { return std::make_unique<ClipMotion>(root, motion, true); });
    // A language change switches every loaded scene's texts (and, through the font set, fonts).
    Localization::Instance().AddListener(this, [this] {
        for (auto& [name, e] : entries) Localization::Apply(e->Root());
    });
}

ScreenStack::~ScreenStack() {
    Localization::Instance().RemoveListener(this);
    // Controllers may hold nodes of other scenes: let them go before any tree does.
    for (auto& [name, e] : entries) e->controller.reset();
}

// The three overloads keep a scene in at most one of layoutTexts and layoutScenes, so the last
// registration decides where the layout comes from. A scene that is already loaded keeps its
// entry, since LoadEntry returns that before it looks at the factories.
void ScreenStack::RegisterScene(const std::string& sceneName, ControllerFactory factory, std::string layoutJson) {
    layoutScenes.erase(sceneName);
    layoutTexts[sceneName] = std::move(layoutJson);
    factories[sceneName] = std::move(factory);
}

void ScreenStack::RegisterScene(const std::string& sceneName, ControllerFactory factory) {
    layoutTexts.erase(sceneName);
    layoutScenes.erase(sceneName);
    factories[sceneName] = std::move(factory);
}

void ScreenStack::RegisterScene(const std::string& sceneName, ControllerFactory factory, const LayoutOf& layout) {
    layoutTexts.erase(sceneName);
    layoutScenes[sceneName] = layout.sceneName;
    factories[sceneName] = std::move(factory);
}

bool ScreenStack::IsRegistered(const std::string& sceneName) const { return factories.count(sceneName) > 0; }

// Registering a kind again replaces its factory, for scenes loaded from then on; a loaded entry
// keeps the motion it was given in LoadEntry.
void ScreenStack::RegisterMotion(const std::string& kind, MotionFactory factory) { motions[kind] = std::move(factory); }

// Returns the kept entry or builds a new one. The new entry goes into `entries` only after
// controller, motion and binding have all succeeded, so a failed load leaves nothing behind and
// the next call tries again from the start.
ScreenStack::Entry* ScreenStack::LoadEntry(const std::string& sceneName) {
    if (auto it = entries.find(sceneName); it != entries.end()) return it->second.get();
    auto fail = [&](std::string text) -> Entry* {
        lastError = std::move(text);
        Log::Error("Screen stack: {}", lastError);
        return nullptr;
    };
    auto factory = factories.find(sceneName);
    if (factory == factories.end()) return fail("scene \"" + sceneName + "\" is not registered");
    std::string error;
    auto text = layoutTexts.find(sceneName);
    auto other = layoutScenes.find(sceneName);
    // A layout given as text comes first, then the file of the scene named by LayoutOf, then the
    // file under the scene's own name.
    LoadedLayout layout = text != layoutTexts.end() ? Layout::Parse(text->second, error)
                                                    : Layout::LoadScene(other != layoutScenes.end() ? other->second : sceneName, error);
    if (!layout.root) return fail(error);
    auto entry = std::make_unique<Entry>();
    entry->name = sceneName;
    // An empty factory function is treated like one that returns null: both end in the "no
    // controller" error instead of a call on an empty function.
    entry->controller = factory->second ? factory->second() : nullptr;
    if (!entry->controller) return fail("scene \"" + sceneName + "\" has no controller");
    ScreenController& c = *entry->controller;
    c.layout = std::move(layout);
    // A plain pointer into the layout the controller has just taken over. It has to be set before
    // Bind, as do stack and sceneName, because the controller's accessors rely on them.
    c.root = c.layout.root.get();
    c.stack = this;
    c.sceneName = sceneName;
    Localization::Apply(*c.root);
    const MotionClips& motion = c.layout.motion;
    if (!motion.kind.empty()) {
        auto m = motions.find(motion.kind);
        if (m == motions.end()) return fail("scene \"" + sceneName + "\": unknown motion kind \"" + motion.kind + "\"");
        entry->motion = m->second(*c.root, motion);
    }
    Binder binder(sceneName, *c.root, &c.layout);
    c.Bind(binder);
    // Binding errors gather in the binder and are checked once after Bind, so Bind itself has no
    // result to return.
    if (!binder.Ok()) return fail(binder.ErrorText());
    Entry* raw = entry.get();
    entries[sceneName] = std::move(entry);
    // LayoutAll reaches only scenes in DrawOrder, so a scene fetched through Load without being
    // opened gets its positions here.
    raw->Root().Layout(RootRect(), {1, 1});
    return raw;
}

// The returned pointer stays valid for the stack's lifetime: entries are not erased when a scene
// closes.
ScreenController* ScreenStack::Load(const std::string& sceneName) {
    Entry* e = LoadEntry(sceneName);
    return e ? e->controller.get() : nullptr;
}

// The order is a contract with the controllers: data first, then OnStart on the first activation
// only, then OnActivated, and OnShown once the show time has passed. The caller must have put the
// entry in its layer beforehand, because FinishShowing compares it with Focused().
void ScreenStack::Activate(Entry& entry, const std::any& data) {
    ScreenController& c = *entry.controller;
    entry.data = data;
    c.active = true;
    c.OnSetData(data);
    if (!c.started) {
        // Set before the call, so that OnStart cannot run a second time if it leads back here.
        c.started = true;
        c.OnStart();
    }
    c.OnActivated();
    // OnSetData, OnStart and OnActivated may have changed the tree; laying it out now gives the
    // show animation and any touch before the next Update current rectangles.
    entry.Root().Layout(RootRect(), {1, 1});
    float t = entry.motion ? entry.motion->Show() : 0.0f;
    if (t > 0) showing.push_back({&entry, t});
    else FinishShowing(&entry);
}

// Reached at once from Activate, or from Update when the show time is over. The menu, or a screen
// covered by a popup, gets OnShown but no focus, because Focused() names another scene.
void ScreenStack::FinishShowing(Entry* entry) {
    if (!entry->controller->active) return;
    // A scene that started hiding before its show ended is never "shown".
    for (const auto& c : closing)
        if (c.entry == entry) return;
    entry->controller->OnShown();
    if (Focused() == entry->controller.get()) Focus(*entry);
}

void ScreenStack::Deactivate(Entry& entry) {
    ScreenController& c = *entry.controller;
    // Without this, a show cut short would still count down in Update with an entry that is no
    // longer open.
    std::erase_if(showing, [&](const Showing& s) { return s.entry == &entry; });
    CancelCaptures(&entry);
    // Makes a second call harmless: OnDeactivated and OnHidden run once per activation.
    if (!c.active) return;
    c.active = false;
    c.OnDeactivated();
    c.OnHidden();
}

void ScreenStack::Focus(Entry& entry) {
    std::string name = entry.name;
    // The loop runs over a copy because a listener may add or remove listeners. One removed during
    // the round is therefore still called in that round, and one added waits for the next.
    // Listeners hear of the focus before the controller's own OnFocus.
    auto listeners = focusListeners;
    for (auto& [id, fn] : listeners)
        if (fn) fn(name);
    entry.controller->OnFocus();
}

bool ScreenStack::OpenScreen(const std::string& sceneName, std::any data) {
    Entry* e = LoadEntry(sceneName);
    if (!e) return false;
    if (e == menu) {
        lastError = "scene \"" + sceneName + "\" is the menu layer";
        Log::Error("Screen stack: {}", lastError);
        return false;
    }
    // Popups above the old screen go at once, and so do scenes still playing their hide.
    for (auto it = popups.rbegin(); it != popups.rend(); ++it) Deactivate(**it);
    popups.clear();
    while (!closing.empty()) FinishClosing(0, false);
    // Asking for the current screen again only delivers data and focus: no OnActivated, no show
    // animation and no history entry.
    if (screen == e) {
        e->data = data;
        e->controller->OnSetData(e->data);
        Focus(*e);
        return true;
    }
    // Opening a screen that is further down the history goes back to it.
    auto inHistory = std::find(history.begin(), history.end(), sceneName);
    // With history A, B and screen C, opening A cuts the history from A onward and leaves it
    // empty; C is not recorded. Opening D instead gives A, B, C.
    if (inHistory != history.end()) history.erase(inHistory, history.end());
    else if (screen) history.push_back(screen->name);
    if (Entry* old = screen) {
        float t = old->motion ? old->motion->Hide() : 0.0f;
        CancelCaptures(old);
        // Without a hide animation the old screen is gone before the new one starts.
        screen = nullptr;
        // While it hides, the old screen stays active and DrawOrder puts it above the new one, so
        // its animation uncovers the new screen.
        if (t > 0) closing.push_back({old, t, nullptr, true});
        else Deactivate(*old);
    }
    screen = e;
    Activate(*e, data);
    return true;
}

bool ScreenStack::OpenPopup(const std::string& sceneName, std::any data) {
    Entry* e = LoadEntry(sceneName);
    if (!e) return false;
    if (std::find(overlays.begin(), overlays.end(), e) != overlays.end()) {
        lastError = "scene \"" + sceneName + "\" is shown as an overlay";
        Log::Error("Screen stack: {}", lastError);
        return false;
    }
    if (e == menu || e == screen) {
        lastError = "scene \"" + sceneName + "\" is already open as a " + (e == menu ? "menu layer" : "screen");
        Log::Error("Screen stack: {}", lastError);
        return false;
    }
    // A scene reopened during its hide must have that hide ended first, including its onClosed;
    // otherwise the countdown in Update would later deactivate the scene just opened.
    for (size_t i = 0; i < closing.size(); ++i)
        if (closing[i].entry == e) {
            FinishClosing(i, false);
            break;
        }
    auto open = std::find(popups.begin(), popups.end(), e);
    if (open != popups.end()) {
        // Already open: brought to the top with the new data.
        popups.erase(open);
        popups.push_back(e);
        // Restarts the key guard, since the popup has just come in front of whatever the user was
        // looking at. Activate is skipped: the popup is already active.
        e->openedAt = RealNow();
        e->data = data;
        e->controller->OnSetData(e->data);
        Focus(*e);
        return true;
    }
    // A finger held on the scene below no longer belongs to it.
    if (!popups.empty()) CancelCaptures(popups.back());
    else {
        // Without a popup, both the screen and the menu can hold fingers, so both are released.
        // CancelCaptures accepts null when either is absent.
        CancelCaptures(screen);
        CancelCaptures(menu);
    }
    popups.push_back(e);
    e->openedAt = RealNow();
    Activate(*e, data);
    return true;
}

void ScreenStack::CloseTopmost(bool immediate, std::function<void()> onClosed) {
    if (!popups.empty()) {
        Entry* e = popups.back();
        popups.pop_back();
        CancelCaptures(e);
        float t = !immediate && e->motion ? e->motion->Hide() : 0.0f;
        // The popup is already off the stack, so Focused() here is the scene below it.
        // FinishClosing compares against that later to see whether something else was opened
        // meanwhile.
        closing.push_back({e, t, std::move(onClosed), false, Focused()});
        // The entry was just appended, so the last index is this one. With no hide time it ends
        // within this call.
        if (t <= 0) FinishClosing(closing.size() - 1);
        return;
    }
    if (!screen) {
        // With nothing to close, the callback still runs, so a caller can count on being told.
        if (onClosed) onClosed();
        return;
    }
    Entry* old = screen;
    float t = !immediate && old->motion ? old->motion->Hide() : 0.0f;
    CancelCaptures(old);
    screen = nullptr;
    closing.push_back({old, t, std::move(onClosed), true});
    if (t <= 0) FinishClosing(closing.size() - 1);
    // Going back with history A, B shows B and leaves A. A scene that fails to load is skipped in
    // favour of the one before it. The test on screen matters because onClosed may already have
    // opened a screen, which must not be replaced.
    while (!history.empty() && !screen) {
        std::string back = history.back();
        history.pop_back();
        if (Entry* prev = LoadEntry(back)) {
            screen = prev;
            Activate(*prev, prev->data);
        }
    }
}

void ScreenStack::FinishClosing(size_t index, bool refocus) {
    if (index >= closing.size()) return;
    // Taken out of the list before any callback: OnHidden or onClosed may open or close scenes,
    // which changes `closing` and would invalidate a reference into it.
    Closing c = std::move(closing[index]);
    closing.erase(closing.begin() + index);
    Deactivate(*c.entry);
    if (c.onClosed) c.onClosed();
    // The scene below a closed popup has focus again (not one opened over it since).
    if (!c.wasScreen && refocus)
        if (ScreenController* f = Focused(); f && f == c.below)
            if (f->active) {
                // If the scene below is still playing its own show, FinishShowing will give it the
                // focus when that ends; focusing here too would announce it twice.
                auto shown = std::none_of(showing.begin(), showing.end(), [&](const Showing& s) { return s.entry->controller.get() == f; });
                if (shown) Focus(*entries.at(f->sceneName));
            }
}

bool ScreenStack::ShowOverlay(const std::string& sceneName, std::any data) {
    Entry* e = LoadEntry(sceneName);
    if (!e) return false;
    if (e == menu || e == screen || std::find(popups.begin(), popups.end(), e) != popups.end()) {
        lastError = "scene \"" + sceneName + "\" is open as a screen, menu or popup";
        Log::Error("Screen stack: {}", lastError);
        return false;
    }
    if (std::find(overlays.begin(), overlays.end(), e) != overlays.end()) {
        e->data = data;
        e->controller->OnSetData(e->data);
        return true;
    }
    overlays.push_back(e);
    Activate(*e, data);
    return true;
}

// An overlay goes at once: its hide animation is not played, and hiding one that is not shown does
// nothing.
void ScreenStack::HideOverlay(const std::string& sceneName) {
    auto it = std::find_if(overlays.begin(), overlays.end(), [&](Entry* e) { return e->name == sceneName; });
    if (it == overlays.end()) return;
    Entry* e = *it;
    overlays.erase(it);
    Deactivate(*e);
}

bool ScreenStack::IsOverlayShown(const std::string& sceneName) const {
    return std::any_of(overlays.begin(), overlays.end(), [&](Entry* e) { return e->name == sceneName; });
}

bool ScreenStack::LoadMenu(const std::string& sceneName) {
    Entry* e = LoadEntry(sceneName);
    if (!e) return false;
    if (e == menu) return true;
    if (e == screen || std::find(popups.begin(), popups.end(), e) != popups.end()) {
        lastError = "scene \"" + sceneName + "\" is open as a screen or popup";
        Log::Error("Screen stack: {}", lastError);
        return false;
    }
    // The former menu is deactivated without a hide animation but stays loaded, so it can be put
    // back later without another load.
    if (menu) Deactivate(*menu);
    menu = e;
    Activate(*e, {});
    return true;
}

void ScreenStack::ShowLoading(float opacity, float timeout, std::function<void()> onTimeout) {
    // Calling this while the layer is up keeps the spinner turning from where it is, but replaces
    // opacity, time-out and callback.
    if (!loadingShown) loadingTime = 0;
    loadingShown = true;
    loadingOpacity = std::clamp(opacity, 0.0f, 1.0f);
    loadingRemaining = timeout > 0 ? timeout : 0;
    loadingTimeout = std::move(onTimeout);
    // The overlay takes every finger, including those already down.
    for (auto& [name, e] : entries) CancelCaptures(e.get());
}

void ScreenStack::HideLoading() {
    loadingShown = false;
    loadingRemaining = 0;
    loadingTimeout = nullptr;
}

int ScreenStack::AddFocusListener(std::function<void(const std::string&)> listener) {
    int id = nextListenerId++;
    focusListeners.emplace_back(id, std::move(listener));
    return id;
}

// Ids count up and are not given out twice, so a stale or unknown id removes nothing.
void ScreenStack::RemoveFocusListener(int id) {
    std::erase_if(focusListeners, [&](const auto& l) { return l.first == id; });
}

void ScreenStack::KeyPressed(UiKey key) {
    if (loadingShown) return;
    ScreenController* f = Focused();
    if (!f) return;
    // A popup opened at 10.0 ignores a key at 10.3 and takes one at 10.5. Back is held off too,
    // since the test comes before the choice of key.
    if (!popups.empty() && f == popups.back()->controller.get() && RealNow() - popups.back()->openedAt < KEY_GUARD_SECONDS)
        return;
    if (key == UiKey::Back) {
        f->OnBackKey();
        return;
    }
    if (Button* b = FindDefaultButton(f->Root())) b->Click();
}

void ScreenStack::Wheel(Vector2 screenPoint, float dy) {
    if (loadingShown) return;
    Vector2 p = ToUnits(screenPoint);
    std::vector<Entry*> layers;
    if (!popups.empty()) layers.push_back(popups.back());
    else {
        if (menu) layers.push_back(menu);
        if (screen) layers.push_back(screen);
    }
    for (Entry* e : layers) {
        Node* hit = e->Root().RaycastTarget(p);
        if (!hit) continue;
        for (Node* n = hit; n; n = n->Parent())
            if (n->OnWheel(dy)) return;
        // The first layer with something under the point has the last word: if no node from the
        // hit up to the root uses the wheel, the layers below are not asked.
        return;
    }
}

void ScreenStack::SetViewport(int widthPixels, int heightPixels) {
    // At least one pixel each way, so that unit is never zero; RootRect and ToUnits divide by it.
    viewportWidth = std::max(1, widthPixels);
    viewportHeight = std::max(1, heightPixels);
    unit = viewportWidth / DESIGN_WIDTH;
    LayoutAll();
}

// The width is fixed and the height follows the output's shape: 900 by 1600 pixels gives unit 2
// and a space of 450 by 800 units.
Rect ScreenStack::RootRect() const { return {0, 0, DESIGN_WIDTH, viewportHeight / unit}; }

// Flips y, as input counts from the bottom and layouts from the top. With 900 by 1600 pixels, the
// point (450, 400) becomes (225, 600); ScreenPointOf is the reverse.
Vector2 ScreenStack::ToUnits(Vector2 px) const { return {px.x / unit, (viewportHeight - px.y) / unit}; }

Vector2 ScreenStack::ScreenPointOf(const Node& node) const {
    const Rect& r = node.WorldRect();
    return {(r.x + r.w * 0.5f) * unit, viewportHeight - (r.y + r.h * 0.5f) * unit};
}

bool ScreenStack::InTree(const Entry* entry, const Node* node) const {
    return entry && node && Contains(entry->Root(), node);
}

// Releases the fingers this entry holds, telling the pressed node and its scroll list only if they
// are still in the tree. Called whenever a scene is covered or leaves, so that a later release
// cannot click in it.
void ScreenStack::CancelCaptures(Entry* entry) {
    if (!entry) return;
    for (auto it = capturedEntry.begin(); it != capturedEntry.end();) {
        if (it->second != entry) {
            ++it;
            continue;
        }
        int finger = it->first;
        if (Node* n = captured[finger]; InTree(entry, n)) n->OnPointerCancel();
        if (auto d = dragParent.find(finger); d != dragParent.end()) {
            if (InTree(entry, d->second)) d->second->OnPointerCancel();
            dragParent.erase(d);
        }
        captured.erase(finger);
        it = capturedEntry.erase(it);
    }
}

void ScreenStack::RouteTouches() {
    if (!Engine::Exists()) return;
    for (const Touch& t : Engine::Instance().GetInput().Touches()) {
        PointerEvent ev{t.fingerId, ToUnits(t.position)};
        if (t.phase == TouchPhase::Began) {
            // A finger that began again without ending is a new press.
            if (captured.count(t.fingerId) && capturedEntry.count(t.fingerId)) CancelCaptures(capturedEntry[t.fingerId]);
            // The finger is left uncaptured, so its later moves and release are ignored even if
            // the loading layer goes away meanwhile.
            if (loadingShown) continue;
            std::vector<Entry*> layers;
            if (!popups.empty()) layers.push_back(popups.back());  // touches elsewhere are swallowed
            else {
                if (menu) layers.push_back(menu);
                if (screen) layers.push_back(screen);
            }
            for (Entry* e : layers) {
                // Two questions are asked: RaycastTarget whether this layer has anything at the
                // point, HitTest which node handles it. A target without a handler still stops the
                // touch here.
                Node* target = e->Root().RaycastTarget(ev.position);
                if (!target) continue;
                Node* handler = e->Root().HitTest(ev.position);
                if (handler) {
                    captured[t.fingerId] = handler;
                    capturedEntry[t.fingerId] = e;
                    pressRect[t.fingerId] = handler->WorldRect();
                    // The nearest scroll list around the node gets the press as well, before the
                    // node does, so it has a starting point if the finger turns into a drag.
                    for (Node* a = handler->Parent(); a; a = a->Parent())
                        if (auto* list = dynamic_cast<ScrollList*>(a)) {
                            dragParent[t.fingerId] = list;
                            list->OnPointerDown(ev);
                            break;
                        }
                    handler->OnPointerDown(ev);
                }
                break;  // what is drawn on this layer keeps the touch from the layers below
            }
            continue;
        }
        auto c = captured.find(t.fingerId);
        if (c == captured.end()) continue;
        Entry* e = capturedEntry[t.fingerId];
        Node* node = c->second;
        // The pressed node was destroyed since the last event: the capture is dropped without
        // calling it.
        if (!InTree(e, node)) {
            captured.erase(t.fingerId);
            capturedEntry.erase(t.fingerId);
            dragParent.erase(t.fingerId);
            continue;
        }
        auto d = dragParent.find(t.fingerId);
        Node* list = d != dragParent.end() && InTree(e, d->second) ? d->second : nullptr;
        switch (t.phase) {
            case TouchPhase::Moved:
                node->OnPointerMove(ev);
                if (list) {
                    list->OnPointerMove(ev);
                    // A drag scrolls the list and must not click the row's button.
                    if (static_cast<ScrollList*>(list)->IsDragging()) {
                        node->OnPointerCancel();
                        captured[t.fingerId] = list;
                        dragParent.erase(t.fingerId);
                    }
                }
                break;
            case TouchPhase::Ended: {
                bool inside = node->WorldRect().Contains(ev.position.x, ev.position.y) ||
                              pressRect[t.fingerId].Contains(ev.position.x, ev.position.y);
                // The list is released first and told it is no click; the node's own release may
                // run a handler that destroys nodes, and neither is used after it.
                if (list) list->OnPointerUp(ev, false);
                node->OnPointerUp(ev, inside);
                captured.erase(t.fingerId);
                capturedEntry.erase(t.fingerId);
                dragParent.erase(t.fingerId);
                break;
            }
            case TouchPhase::Canceled:
                if (list) list->OnPointerCancel();
                node->OnPointerCancel();
                captured.erase(t.fingerId);
                capturedEntry.erase(t.fingerId);
                dragParent.erase(t.fingerId);
                break;
            default: break;
        }
    }
}

void ScreenStack::LayoutAll() {
    Rect r = RootRect();
    for (Entry* e : DrawOrder()) e->Root().Layout(r, {1, 1});
}

// Bottom to top: screen, hiding screens, menu, popups, hiding popups, overlays. Loaded scenes in
// none of these layers are left out and so are neither updated nor drawn.
std::vector<ScreenStack::Entry*> ScreenStack::DrawOrder() const {
    std::vector<Entry*> out;
    if (screen) out.push_back(screen);
    for (const auto& c : closing)
        if (c.wasScreen) out.push_back(c.entry);
    if (menu) out.push_back(menu);
    for (Entry* p : popups) out.push_back(p);
    for (const auto& c : closing)
        if (!c.wasScreen) out.push_back(c.entry);
    for (Entry* o : overlays) out.push_back(o);
    return out;
}

void ScreenStack::OnTouch() {
    // Only once the scenes have been laid out for the screen: before the first frame there is
    // nothing to hit.
    if (firstFrameDone) RouteTouches();
}

void ScreenStack::Update() {
    if (!firstFrameDone) {
        firstFrameDone = true;
        OnFirstSceneLoaded();
    }
    float dt = Engine::Exists() ? Engine::Instance().GetClock().DeltaTime() : 0.0f;
    RouteTouches();

    // Controllers, then their trees (animations, particles, momentum). A controller may open
    // or close scenes: each entry is checked again before it runs.
    std::vector<Entry*> order = DrawOrder();
    for (Entry* e : order) {
        auto still = DrawOrder();
        // Besides still being listed, the entry must be active, since an earlier controller in
        // this loop may have closed it. Scenes playing their hide are still active and keep
        // updating.
        if (std::find(still.begin(), still.end(), e) != still.end() && e->controller->active) e->controller->Update(dt);
    }
    for (Entry* e : DrawOrder()) e->Root().UpdateTree(dt);

    for (auto& s : showing) s.remaining -= dt;
    // One finished show is removed and handled at a time, then the search starts afresh: the
    // callbacks may change `showing`, which would break a running iterator. The loop over
    // `closing` works the same way.
    while (true) {
        auto it = std::find_if(showing.begin(), showing.end(), [](const Showing& s) { return s.remaining <= 0; });
        if (it == showing.end()) break;
        Entry* e = it->entry;
        showing.erase(it);
        FinishShowing(e);
    }
    for (auto& c : closing) c.remaining -= dt;
    while (true) {
        auto it = std::find_if(closing.begin(), closing.end(), [](const Closing& c) { return c.remaining <= 0; });
        if (it == closing.end()) break;
        FinishClosing(it - closing.begin());
    }
    if (loadingShown) loadingTime += dt;
    if (loadingShown && loadingRemaining > 0) {
        loadingRemaining -= dt;
        if (loadingRemaining <= 0) {
            // Moved out first because HideLoading clears the member. Running it last lets the
            // callback call ShowLoading again without having that undone.
            auto done = std::move(loadingTimeout);
            HideLoading();
            if (done) done();
        }
    }
    // Last, so that Draw finds the positions after all of this frame's changes, including scenes
    // opened during it.
    LayoutAll();
}

double ScreenStack::NextFrameDue(double now) const {
    // These waits are counted down only in Update, so resting now would leave a show, a hide or a
    // loading time-out unfinished.
    if (!firstFrameDone || !showing.empty() || !closing.empty() || loadingShown) return now;
    for (Entry* e : DrawOrder())
        if ((e->controller->active && e->controller->Animating()) || e->Root().MovingInTree()) return now;
    return NEVER;
}

void ScreenStack::Draw(Drawer& drawer) {
    DrawContext context{unit, 1.0f};
    // The button the keys would press is marked for this drawing only (it may be gone by the next).
    Button* keyTarget = nullptr;
    if (!loadingShown)
        if (ScreenController* f = Focused()) keyTarget = FindDefaultButton(f->Root());
    if (keyTarget) keyTarget->showsKeyFocus = true;
    for (Entry* e : DrawOrder()) e->Root().DrawTree(drawer, context);
    if (keyTarget) keyTarget->showsKeyFocus = false;
    if (!loadingShown) return;
    drawer.FillRect({0, 0, static_cast<float>(viewportWidth), static_cast<float>(viewportHeight)},
                    Color{0, 0, 0, loadingOpacity});
    // Eight dots round the centre; the bright one goes round once a second.
    const int dots = 8;
    float cx = viewportWidth * 0.5f, cy = viewportHeight * 0.5f, r = 24 * unit, size = 5 * unit;
    // At 0.3 seconds, 0.3 * 8 = 2.4, so dot 2 is the bright one.
    int lead = static_cast<int>(loadingTime * dots) % dots;
    for (int i = 0; i < dots; ++i) {
        float a = 6.2831853f * i / dots;
        int behind = (lead - i + dots) % dots;  // dots behind the bright one fade out
        // With dot 2 leading, dot 1 is one behind and gets 0.7, while dot 3 counts as seven behind
        // and gets about 0.27. Zero is handled apart because it would divide by zero.
        float alpha = behind == 0 ? 1.0f : 0.2f + 0.5f / behind;
        drawer.FillCircle(cx + std::sin(a) * r, cy - std::cos(a) * r, size, Color{1, 1, 1, alpha});
    }
}

ScreenController* ScreenStack::CurrentScreen() const { return screen ? screen->controller.get() : nullptr; }
ScreenController* ScreenStack::Menu() const { return menu ? menu->controller.get() : nullptr; }
ScreenController* ScreenStack::TopPopup() const { return popups.empty() ? nullptr : popups.back()->controller.get(); }

std::vector<ScreenController*> ScreenStack::Popups() const {
    std::vector<ScreenController*> out;
    for (Entry* p : popups) out.push_back(p->controller.get());
    return out;
}

ScreenController* ScreenStack::Focused() const {
    if (!popups.empty()) return popups.back()->controller.get();
    return CurrentScreen();
}

ScreenController* ScreenStack::Scene(const std::string& sceneName) const {
    auto it = entries.find(sceneName);
    return it == entries.end() ? nullptr : it->second->controller.get();
}

// Overlays and scenes still playing their hide do not count as open here.
bool ScreenStack::IsOpen(const std::string& sceneName) const {
    auto it = entries.find(sceneName);
    if (it == entries.end()) return false;
    Entry* e = it->second.get();
    return e == screen || e == menu || std::find(popups.begin(), popups.end(), e) != popups.end();
}

}  // namespace Quaverly::Utils::UI
