#pragma once
// The screen stack: full screens by scene name with a data object, popups on top of them
// (touches go to the topmost popup only), closing the topmost with its hide animation, one
// persistent menu layer between the screen and the popups, a loading overlay, the back key,
// and an event naming the scene that gained focus.
//
// Each scene is a layout (resources/ui/<Scene>.json) and a controller registered under the
// scene's name. A scene is loaded the first time it opens and kept in memory after closing;
// opening it again reuses it.
//
// The stack is a component: every frame it turns the frame's touches into pointer events,
// runs the controllers' and widgets' updates and lays the tree out for the viewport. Its owner
// adds it to the engine (a MonoSingleton subclass is added when it is created) and calls Draw
// after the frame.
#include "platform/Component.h"
#include "platform/Draw.h"
#include "platform/Input.h"
#include "platform/Scheduler.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Node.h"

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Quaverly::Utils::UI {

class ScreenStack;

// Width of the layouts' design space in units.
inline constexpr float DESIGN_WIDTH = 450.0f;

// Show and hide animation of a scene (the layout's "motion").
class ScreenMotion {
public:
    virtual ~ScreenMotion() = default;
    // Starts the show animation; returns how long it takes (seconds).
    virtual float Show() { return 0; }
    // Starts the hide animation; returns how long it takes before the scene may go.
    virtual float Hide() { return 0; }
};

// Base of every screen controller.
class ScreenController {
public:
    virtual ~ScreenController() = default;

    // Once, after the layout loaded: bind fields by name (errors fail the load).
    virtual void Bind(Binder& binder) {}
    // Data hook: called with the object passed at opening, before the screen shows.
    virtual void OnSetData(const std::any& data) {}
    // First start, once, before the first activation.
    virtual void OnStart() {}
    // Each time the screen becomes active (also at first start), and inactive.
    virtual void OnActivated() {}
    virtual void OnDeactivated() {}
    // Fully shown (show animation done) and fully hidden.
    virtual void OnShown() {}
    virtual void OnHidden() {}
    // The scene gained focus (opened, or the popup above it closed).
    virtual void OnFocus() {}
    // Back key (Escape on desktop). The default closes the topmost popup or screen.
    virtual void OnBackKey();
    // Every frame while active.
    virtual void Update(float dt) {}
    // True while Update changes something on screen by itself (a count-up, a fade, a run):
    // the menus do not rest meanwhile.
    virtual bool Animating() const { return false; }

    Node& Root() const { return *root; }
    ScreenStack& Stack() const { return *stack; }
    const std::string& SceneName() const { return sceneName; }
    bool IsActive() const { return active; }
    const LoadedLayout& Layout() const { return layout; }

protected:
    // The controller's timed tasks: stopped when the controller goes.
    OwnedTasks tasks;

private:
    friend class ScreenStack;
    Node* root = nullptr;
    ScreenStack* stack = nullptr;
    std::string sceneName;
    bool active = false;
    bool started = false;
    LoadedLayout layout;
};

enum class UiKey { Back, Confirm };

// The scene whose layout file another scene uses.
struct LayoutOf {
    std::string sceneName;
};

class ScreenStack : public Component {
public:
    using ControllerFactory = std::function<std::unique_ptr<ScreenController>()>;
    // Motion kinds of the layouts ("popup", "transition"); the factory gets the scene's root and
    // its layout's motion clips.
    using MotionFactory = std::function<std::unique_ptr<ScreenMotion>(Node& root, const MotionClips& motion)>;

    ScreenStack();
    ~ScreenStack() override;

    void RegisterScene(const std::string& sceneName, ControllerFactory factory);
    // A scene whose layout is given as text instead of a file (tools, tests).
    void RegisterScene(const std::string& sceneName, ControllerFactory factory, std::string layoutJson);
    // A scene drawn with another scene's layout file (two scenes, one look).
    void RegisterScene(const std::string& sceneName, ControllerFactory factory, const LayoutOf& layout);
    bool IsRegistered(const std::string& sceneName) const;
    void RegisterMotion(const std::string& kind, MotionFactory factory);

    // Opens a scene as the new full screen (the popups above the old one are closed at once).
    // False when the scene cannot be loaded (the error is logged and kept in LastError).
    bool OpenScreen(const std::string& sceneName, std::any data = {});
    bool OpenPopup(const std::string& sceneName, std::any data = {});
    // Closes the topmost popup (or, with none, the full screen, going back to the one before),
    // after its hide animation unless `immediate`.
    void CloseTopmost(bool immediate = false, std::function<void()> onClosed = nullptr);
    // Loads a scene as the persistent menu layer (drawn over the screen, under the popups).
    bool LoadMenu(const std::string& sceneName);
    // Overlays: scenes drawn above the popups that take no touches and never gain focus
    // (banners over a run or a menu). Showing one that is shown gives it the new data.
    bool ShowOverlay(const std::string& sceneName, std::any data = {});
    void HideOverlay(const std::string& sceneName);
    bool IsOverlayShown(const std::string& sceneName) const;

    // A dark layer over everything that takes every touch (and the keys), with a small spinner;
    // hidden after `timeout` seconds when timeout > 0 (then `onTimeout` runs).
    void ShowLoading(float opacity, float timeout = 0, std::function<void()> onTimeout = nullptr);
    // Hides the overlay and drops its pending time-out.
    void HideLoading();
    bool IsLoadingShown() const { return loadingShown; }

    // The scene that gained focus, by name, each time.
    int AddFocusListener(std::function<void(const std::string&)> listener);
    void RemoveFocusListener(int id);

    // Back key and Confirm key (Enter/Space: clicks the focused scene's default button). A popup
    // opened less than KEY_GUARD_SECONDS ago ignores keys: a key meant for what was there before
    // (Space at the end of a run) must not press the new popup's button.
    static constexpr double KEY_GUARD_SECONDS = 0.5;
    void KeyPressed(UiKey key);
    // Mouse wheel at a screen point (pixels, origin bottom left like touches).
    void Wheel(Vector2 screenPoint, float dy);

    // Output size in pixels (the window's drawable size, or the offscreen canvas).
    void SetViewport(int widthPixels, int heightPixels);
    float Unit() const { return unit; }  // pixels per unit
    Rect RootRect() const;               // the design space, in units

    void Update() override;
    // Now while a scene shows or hides, the loading overlay turns, a controller animates or a
    // node moves by itself; never otherwise (what input changes asks for its own frame).
    double NextFrameDue(double now) const override;
    // A touch handled between frames (the platform's touch step): routed at once, like the
    // touches of a frame.
    void OnTouch() override;
    void Draw(Drawer& drawer);

    // Scenes: the full screen, the menu layer, the popups bottom to top.
    ScreenController* CurrentScreen() const;
    ScreenController* Menu() const;
    ScreenController* TopPopup() const;
    std::vector<ScreenController*> Popups() const;
    // The scene that has focus: the top popup, else the full screen.
    ScreenController* Focused() const;
    // A loaded scene by name (loaded or not yet: nullptr).
    ScreenController* Scene(const std::string& sceneName) const;
    bool IsOpen(const std::string& sceneName) const;
    // Loads a scene without opening it (tests bind every controller this way).
    ScreenController* Load(const std::string& sceneName);
    const std::string& LastError() const { return lastError; }

    // Where a node is on screen, in input pixels (origin bottom left), e.g. to tap it.
    Vector2 ScreenPointOf(const Node& node) const;

protected:
    // Subclass hook: the stack's first frame (the game enters from here).
    virtual void OnFirstSceneLoaded() {}

private:
    struct Entry;
    Entry* LoadEntry(const std::string& sceneName);
    void Activate(Entry& entry, const std::any& data);
    void Deactivate(Entry& entry);
    void Focus(Entry& entry);
    void RouteTouches();
    Vector2 ToUnits(Vector2 screenPixels) const;
    void LayoutAll();
    std::vector<Entry*> DrawOrder() const;

    std::map<std::string, ControllerFactory> factories;
    std::map<std::string, std::string> layoutTexts;
    std::map<std::string, std::string> layoutScenes;
    std::map<std::string, MotionFactory> motions;
    std::map<std::string, std::unique_ptr<Entry>> entries;
    Entry* screen = nullptr;
    Entry* menu = nullptr;
    std::vector<Entry*> popups;
    std::vector<Entry*> overlays;
    std::vector<std::string> history;  // full screens opened before the current one
    struct Closing {
        Entry* entry;
        float remaining;
        std::function<void()> onClosed;
        bool wasScreen;
        // What had the focus once this popup was closed: it gets the focus again when the hide
        // ends, unless something was opened over it meanwhile.
        ScreenController* below = nullptr;
    };
    std::vector<Closing> closing;
    struct Showing {
        Entry* entry;
        float remaining;
    };
    std::vector<Showing> showing;
    std::vector<std::pair<int, std::function<void(const std::string&)>>> focusListeners;
    int nextListenerId = 1;
    bool firstFrameDone = false;
    bool loadingShown = false;
    float loadingOpacity = 0;
    float loadingRemaining = 0;
    float loadingTime = 0;  // drives the spinner
    std::function<void()> loadingTimeout;
    // Pointer capture per finger.
    std::map<int, Node*> captured;
    std::map<int, Entry*> capturedEntry;
    // The scroll list around a pressed row, which takes the finger over once it drags.
    std::map<int, Node*> dragParent;
    // Where the pressed node was when pressed (a pressed button shrinks; its edge still counts).
    std::map<int, Rect> pressRect;
    void CancelCaptures(Entry* entry);
    // `refocus`: the scene below a closed popup gets the focus event (not when another scene
    // is about to take it).
    void FinishClosing(size_t index, bool refocus = true);
    void FinishShowing(Entry* entry);
    bool InTree(const Entry* entry, const Node* node) const;
    int viewportWidth = 450;
    int viewportHeight = 800;
    float unit = 1.0f;
    std::string lastError;
};

}  // namespace Quaverly::Utils::UI
