/*
 * Drives a ScreenStack with faked touches, keys and frames and checks how its scenes respond. The
 * fixture writes small JSON layouts to disk, points Resources at them and registers controllers
 * that log their hooks as "Scene:Hook" through a shared global pointer. A test opens or closes
 * scenes, lets fake time pass and then takes the log, so an expected vector fixes both which hooks
 * ran and their order. Waits are chosen around the clip lengths in the layouts, so a changed
 * duration there shifts the results. Layout sizes are in units, while touches and drawn rects are
 * in pixels, two to a unit.
 */
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/Resources.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Localization.h"
#include "platform/ui/ScreenStack.h"
#include "support/FakeDrawer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace Quaverly::Utils;
using namespace Quaverly::Utils::UI;

namespace {

// Screens: a full-screen button "btGo" with a label; popups: a dim background, a card with an
// "ok" button (default) and a hide clip of 0.3 s; a menu with a bar button at the top.
const char* SCREEN = R"({"root": {"kind": "node", "name": "S", "anchor": "stretch", "children": [
  {"kind": "button", "name": "btGo", "anchor": "stretch", "children": [
    {"kind": "label", "name": "lbTitle", "text": "title", "size": [300, 60]}]}]}})";
// The card lists "cancel" before "ok", so a Confirm key that simply took the first button would
// leave the controller's click count at 0.
const char* POPUP = R"({"motion": {"kind": "popup", "player": "anim", "show": "show", "hide": "hide"},
  "root": {"kind": "node", "name": "P", "anchor": "stretch", "children": [
    {"kind": "panel", "name": "dim", "anchor": "stretch", "color": "#00000080"},
    {"kind": "panel", "name": "card", "size": [300, 200], "children": [
      {"kind": "button", "name": "cancel", "size": [100, 50], "pos": [0, 60]},
      {"kind": "button", "name": "ok", "default": true, "size": [100, 50]}]},
    {"kind": "animation", "name": "anim", "clips": {
      "show": {"tracks": [{"target": "card", "prop": "scale", "from": 0.5, "to": 1, "duration": 0.2}]},
      "hide": {"tracks": [{"target": "card", "prop": "opacity", "from": 1, "to": 0, "duration": 0.3}]}}}]}})";
// With no dim panel and no motion, nothing but the small button is there to take a touch, which is
// what the touch test needs from it.
const char* CARD = R"({"root": {"kind": "node", "name": "C", "anchor": "stretch", "children": [
    {"kind": "button", "name": "ok", "size": [100, 50]}]}})";
// A width of 0 under stretchTop still spans the whole view, so the bar is 450 by 100 units, or 900
// by 200 pixels in the fixture's viewport.
const char* MENU = R"({"root": {"kind": "node", "name": "M", "anchor": "stretch", "children": [
  {"kind": "panel", "name": "bar", "anchor": "stretchTop", "pivot": [0.5, 0], "size": [0, 100], "children": [
    {"kind": "button", "name": "btMenu", "size": [80, 80]}]}]}})";
// The tracks name no target and act on the scene's root, whose opacity the tests read. Showing
// takes 0.5 s and hiding 0.25 s; the waits in the transition tests fall on either side of these.
const char* FADE = R"({"motion": {"kind": "transition", "player": "anim", "show": "in", "hide": "out"},
  "root": {"kind": "node", "name": "F", "anchor": "stretch", "children": [
    {"kind": "animation", "name": "anim", "clips": {
      "in": {"tracks": [{"prop": "opacity", "from": 0, "to": 1, "duration": 0.5}]},
      "out": {"tracks": [{"prop": "opacity", "from": 1, "to": 0, "duration": 0.25}]}}}]}})";
// The row template is itself a button, which is what lets a fill callback cast the row node to
// Button.
const char* LIST = R"({"templates": {"Row": {"kind": "button", "name": "row", "anchor": "stretchTop", "children": [
    {"kind": "label", "name": "lb", "anchor": "stretch"}]}},
  "root": {"kind": "node", "name": "L", "anchor": "stretch", "children": [
    {"kind": "scroll", "name": "list", "anchor": "stretch", "row": "Row", "rowHeight": 100}]}})";

// Points at the log of the running fixture, so a controller made by a factory can write to it
// without knowing the fixture. It is null between tests, and Note then drops the entry.
std::vector<std::string>* hookLog = nullptr;

// Serves all the layouts with one controller: the buttons are bound as optional, so "go" or "ok"
// stays null in a scene that has no such node. Clicks on either go to the same counter, and the
// hooks add to the shared log.
class Recorder : public ScreenController {
public:
    Button* go = nullptr;
    Button* ok = nullptr;
    int clicks = 0;
    int updates = 0;
    std::string failWith;
    void Bind(Binder& b) override {
        Note("Bind");
        b.BindOptional(go, "btGo");
        b.BindOptional(ok, "ok");
        if (go) go->onClick = [this] { ++clicks; };
        if (ok) ok->onClick = [this] { ++clicks; };
        // A non-empty name asks for a label the layout does not have. Bind, unlike BindOptional,
        // makes the load fail when the node is missing.
        if (!failWith.empty()) {
            Label* missing = nullptr;
            b.Bind(missing, failWith);
        }
    }
    void OnSetData(const std::any& data) override {
        // The cast throws std::bad_any_cast for anything but a std::string, so tests must pass
        // std::string("d1") and not a bare literal, which std::any would hold as const char*.
        Note(data.has_value() ? "SetData:" + std::any_cast<std::string>(data) : "SetData");
    }
    void OnStart() override { Note("Start"); }
    void OnActivated() override { Note("Activated"); }
    void OnDeactivated() override { Note("Deactivated"); }
    void OnShown() override { Note("Shown"); }
    void OnHidden() override { Note("Hidden"); }
    void OnFocus() override { Note("Focus"); }
    void Update(float) override { ++updates; }
    void Note(const std::string& what) {
        // The scene name in front keeps hooks of different scenes apart in one log, for example
        // "Box:Hidden" followed by "Home:Focus".
        if (hookLog) hookLog->push_back(SceneName() + ":" + what);
    }
};

class TestStack : public ScreenStack {
public:
    // Counts calls of the protected hook, so a test can tell that it ran once and did not run
    // again on later frames.
    int firstLoads = 0;

protected:
    void OnFirstSceneLoaded() override { ++firstLoads; }
};

class UiScreenStackTest : public Quaverly::Testing::KeyfallTest {
protected:
    void SetUp() override {
        KeyfallTest::SetUp();
        auto ui = Writable("res") / "ui";
        std::filesystem::create_directories(ui);
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before any scene is loaded from it.
        auto write = [&](const std::string& name, const char* text) { std::ofstream(ui / (name + ".json")) << text; };
        for (const char* s : {"Home", "Songs", "Broken"}) write(s, SCREEN);
        for (const char* p : {"Box", "Rate"}) write(p, POPUP);
        write("Card", CARD);
        write("Menu", MENU);
        write("List", LIST);
        write("Fade", FADE);
        write("Fade2", FADE);
        Resources::SetRoot(Writable("res"));
        // Set before the stack exists, so there is no moment at which a controller could run a
        // hook without a log.
        hookLog = &log;
        stack = std::make_unique<TestStack>();
        // Only factories are stored here; a controller is made when its scene is first loaded.
        // That is why a test can still register another factory under the same name before opening
        // the scene.
        for (const char* s : {"Home", "Songs", "Box", "Rate", "Menu", "List", "Fade", "Fade2", "Card"})
            stack->RegisterScene(s, [] { return std::make_unique<Recorder>(); });
        // Uses the same layout as Home, which has "lbTitle" but no "lbMissing", so the file parses
        // and the failure comes from binding.
        stack->RegisterScene("Broken", [] {
            auto r = std::make_unique<Recorder>();
            r->failWith = "lbMissing";
            return r;
        });
        stack->SetViewport(900, 1600);  // 2 pixels per unit, 800 units high
        Engine::Instance().AddComponent(stack.get());
    }
    void TearDown() override {
        // The stack goes first, while the log pointer and the resource root are still set, so
        // anything its controllers do on the way out still finds both.
        stack.reset();
        hookLog = nullptr;
        Resources::ResetRoot();
        KeyfallTest::TearDown();
    }
    // The scene must be loaded already: Scene gives null for one that is not, and this
    // dereferences it. The cast also relies on each factory in these tests making a Recorder or a
    // type derived from it.
    Recorder& Rec(const std::string& scene) { return *static_cast<Recorder*>(stack->Scene(scene)); }
    // Runs a frame after the press and another after the release, so the stack handles them as two
    // separate steps. The point comes from the node's current place on screen, so a layout must
    // have happened before.
    void Tap(const Node& node, int finger = 1) {
        Vector2 p = stack->ScreenPointOf(node);
        Platform().TouchBegan(finger, p.x, p.y);
        Platform().RunFrame();
        Platform().TouchEnded(finger, p.x, p.y);
        Platform().RunFrame();
    }
    // Takes raw pixels. Touch y grows upwards, so the (20, 20) used below is near the bottom left
    // corner, clear of a menu bar at the top.
    void TapAt(float x, float y) {
        Platform().TouchBegan(1, x, y);
        Platform().RunFrame();
        Platform().TouchEnded(1, x, y);
        Platform().RunFrame();
    }
    // Empties the log while returning it, so each expectation sees just the hooks since the
    // previous call.
    std::vector<std::string> Take() { return std::exchange(log, {}); }

    std::vector<std::string> log;
    std::unique_ptr<TestStack> stack;
};

TEST_F(UiScreenStackTest, HooksRunInOrderAndScenesAreReused) {
    std::vector<std::string> focused;
    // Listener calls go into the hook log too, which shows that listeners hear of the new focus
    // before the scene's own OnFocus.
    stack->AddFocusListener([&](const std::string& s) {
        focused.push_back(s);
        log.push_back("focus " + s);
    });
    ASSERT_TRUE(stack->OpenScreen("Home", std::string("d1")));
    EXPECT_EQ(Take(), (std::vector<std::string>{"Home:Bind", "Home:SetData:d1", "Home:Start", "Home:Activated", "Home:Shown",
                                                "focus Home", "Home:Focus"}));
    // Shown and Focus arrive within the call although the show clip lasts 0.2 s: a "popup" motion
    // does not hold them back, as the "transition" kind does.
    ASSERT_TRUE(stack->OpenPopup("Box"));
    EXPECT_EQ(stack->Focused(), stack->Scene("Box"));
    EXPECT_EQ(Take(), (std::vector<std::string>{"Box:Bind", "Box:SetData", "Box:Start", "Box:Activated", "Box:Shown",
                                                "focus Box", "Box:Focus"}));
    stack->CloseTopmost();
    // Focused() names Home as soon as the close begins, but the focus listener and OnFocus wait
    // until the popup has finished hiding.
    EXPECT_EQ(stack->Focused(), stack->Scene("Home"));
    Platform().RunSeconds(0.2);
    EXPECT_TRUE(Take().empty());  // still hiding (0.3 s)
    Platform().RunSeconds(0.2);
    EXPECT_EQ(Take(), (std::vector<std::string>{"Box:Deactivated", "Box:Hidden", "focus Home", "Home:Focus"}));
    // Opened again: the same controller, no second Bind or Start.
    Recorder* box = &Rec("Box");
    ASSERT_TRUE(stack->OpenPopup("Box", std::string("again")));
    EXPECT_EQ(&Rec("Box"), box);
    EXPECT_EQ(Take(), (std::vector<std::string>{"Box:SetData:again", "Box:Activated", "Box:Shown", "focus Box", "Box:Focus"}));
    EXPECT_EQ(focused, (std::vector<std::string>{"Home", "Box", "Home", "Box"}));
    // Home and Box have both been loaded by now, so the hook belongs to the first load of the
    // stack and not to each scene.
    EXPECT_EQ(stack->firstLoads, 1);
    Platform().RunFrames(3);
    EXPECT_EQ(stack->firstLoads, 1);
    EXPECT_GE(Rec("Home").updates, 3);
}

TEST_F(UiScreenStackTest, OpeningAScreenClosesPopupsAtOnceAndBackReturns) {
    ASSERT_TRUE(stack->OpenScreen("Home"));
    ASSERT_TRUE(stack->OpenPopup("Box"));
    ASSERT_TRUE(stack->OpenPopup("Rate"));
    // Drops the hooks of the three opens, so the log starts with the change of screen.
    Take();
    ASSERT_TRUE(stack->OpenScreen("Songs"));
    EXPECT_TRUE(stack->Popups().empty());
    EXPECT_FALSE(stack->IsOpen("Box"));
    EXPECT_FALSE(stack->IsOpen("Home"));
    auto hooks = Take();
    std::erase(hooks, "Songs:Bind");  // loading comes first
    // Popups first, then the old screen (it has no hide animation), then the new one.
    ASSERT_GE(hooks.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(hooks.begin(), hooks.begin() + 7),
              (std::vector<std::string>{"Rate:Deactivated", "Rate:Hidden", "Box:Deactivated", "Box:Hidden",
                                        "Home:Deactivated", "Home:Hidden", "Songs:SetData"}));
    // Back from Songs: the popup-less stack closes the screen and Home comes back.
    stack->KeyPressed(UiKey::Back);
    EXPECT_EQ(stack->CurrentScreen(), stack->Scene("Home"));
    EXPECT_FALSE(stack->IsOpen("Songs"));
}

TEST_F(UiScreenStackTest, TouchesGoToTheTopmostPopupOnlyThenMenuThenScreen) {
    ASSERT_TRUE(stack->OpenScreen("Home"));
    ASSERT_TRUE(stack->LoadMenu("Menu"));
    Platform().RunFrame();
    Recorder& home = Rec("Home");
    TapAt(20, 20);
    EXPECT_EQ(home.clicks, 1);
    // The menu bar is drawn over the screen: a tap on it never reaches the screen's button.
    Node* bar = stack->Scene("Menu")->Root().Find("bar");
    // Only y is taken from the bar. At x = 10 the point is still over btGo, which fills the
    // screen, so a click would be counted if the bar let the touch through.
    Vector2 onBar = stack->ScreenPointOf(*bar);
    Platform().TouchBegan(1, 10, onBar.y);
    Platform().RunFrame();
    Platform().TouchEnded(1, 10, onBar.y);
    Platform().RunFrame();
    EXPECT_EQ(home.clicks, 1);

    ASSERT_TRUE(stack->OpenPopup("Box"));
    Platform().RunFrame();
    Recorder& box = Rec("Box");
    TapAt(20, 20);  // on the screen's button, behind the popup: swallowed
    EXPECT_EQ(home.clicks, 1);
    EXPECT_EQ(box.clicks, 0);
    Tap(*box.ok);
    EXPECT_EQ(box.clicks, 1);

    // A popup that draws nothing there still keeps the touch from the screen below.
    ASSERT_TRUE(stack->OpenPopup("Card"));
    Platform().RunFrame();
    TapAt(20, 20);
    EXPECT_EQ(home.clicks, 1);
    Tap(*Rec("Card").ok);
    EXPECT_EQ(Rec("Card").clicks, 1);
    EXPECT_EQ(box.clicks, 1);
    // Box is the top popup again, so the taps below would reach its button if the overlay were not
    // there.
    stack->CloseTopmost(true);

    // The loading overlay takes everything.
    stack->ShowLoading(0.6f);
    Tap(*box.ok);
    EXPECT_EQ(box.clicks, 1);
    stack->HideLoading();
    Tap(*box.ok);
    EXPECT_EQ(box.clicks, 2);
}

TEST_F(UiScreenStackTest, PressReleasedOutsideDoesNotClick) {
    ASSERT_TRUE(stack->OpenScreen("Home"));
    ASSERT_TRUE(stack->OpenPopup("Box"));
    Platform().RunFrame();
    Recorder& box = Rec("Box");
    Vector2 p = stack->ScreenPointOf(*box.ok);
    Platform().TouchBegan(3, p.x, p.y);
    Platform().RunFrame();
    EXPECT_TRUE(box.ok->IsPressed());
    // 300 pixels are 150 units, while the button reaches just 50 units from its centre, so the
    // release is well outside it.
    Platform().TouchMoved(3, p.x + 300, p.y);
    Platform().RunFrame();
    Platform().TouchEnded(3, p.x + 300, p.y);
    Platform().RunFrame();
    EXPECT_FALSE(box.ok->IsPressed());
    EXPECT_EQ(box.clicks, 0);
}

TEST_F(UiScreenStackTest, KeysGoToTheFocusedSceneOnceAFreshPopupHasBeenShownForAMoment) {
    ASSERT_TRUE(stack->OpenScreen("Home"));
    ASSERT_TRUE(stack->OpenPopup("Box"));
    // A key meant for what was there before the popup presses nothing on it.
    stack->KeyPressed(UiKey::Confirm);
    stack->KeyPressed(UiKey::Back);
    // Stops at 0.8 of the guard time, where keys are still ignored; the next wait brings it to 1.1
    // and past the limit.
    Platform().RunSeconds(ScreenStack::KEY_GUARD_SECONDS * 0.8);
    stack->KeyPressed(UiKey::Confirm);
    EXPECT_EQ(Rec("Box").clicks, 0);
    EXPECT_EQ(stack->TopPopup(), stack->Scene("Box"));
    Platform().RunSeconds(ScreenStack::KEY_GUARD_SECONDS * 0.3);
    // Outlasts the 0.2 s show clip, so the card has reached full scale before the ring is measured
    // against the button.
    Platform().RunSeconds(0.3);
    // The button the keys press is marked: an accent ring just outside it, drawn before it.
    const auto rings = [&] {
        Quaverly::Testing::FakeDrawer d;
        stack->Draw(d);
        std::vector<Quaverly::Utils::Rect> found;
        for (const auto& c : d.calls)
            if (c.what == "round" && c.color.WithAlpha(1.0f) == Quaverly::Utils::Color::Hex(0x3D7BFF)) found.push_back(c.rect);
        return found;
    };
    const auto marked = rings();
    ASSERT_EQ(marked.size(), 1u);
    const Node* ok = stack->Scene("Box")->Root().Find("ok");
    const float unit = stack->Unit();
    // WorldRect is in units and the recorded rects are in pixels. At 2 pixels per unit the 100 by
    // 50 button becomes 200 by 100, so the ring's width must stay below 224.
    const Quaverly::Utils::Rect button{ok->WorldRect().x * unit, ok->WorldRect().y * unit, ok->WorldRect().w * unit, ok->WorldRect().h * unit};
    EXPECT_LT(marked[0].x, button.x);
    EXPECT_LT(marked[0].y, button.y);
    EXPECT_GT(marked[0].x + marked[0].w, button.x + button.w);
    EXPECT_LT(marked[0].w, button.w + 12.0f * unit);
    stack->KeyPressed(UiKey::Confirm);
    EXPECT_EQ(Rec("Box").clicks, 1);
    stack->KeyPressed(UiKey::Back);
    EXPECT_EQ(stack->TopPopup(), nullptr);
    // The popup left TopPopup() at once but is still fading for 0.3 s; waiting longer makes sure
    // the next drawing holds Home alone.
    Platform().RunSeconds(0.5);
    EXPECT_TRUE(rings().empty()) << "a screen without a default button marks none";
    // The default button of a scene that is not focused is not clicked.
    stack->KeyPressed(UiKey::Confirm);
    EXPECT_EQ(Rec("Box").clicks, 1);
}

TEST_F(UiScreenStackTest, FailedLoadsKeepTheErrorAndOpenNothing) {
    // Must exist before the failing load, since it has to be in place when the error is logged.
    LogCapture capture;
    EXPECT_FALSE(stack->OpenScreen("Broken"));
    EXPECT_EQ(stack->LastError(), "Broken: node \"lbMissing\" not found (expected label)");
    EXPECT_TRUE(capture.Contains(LogLevel::Error, "lbMissing"));
    // A scene whose binding failed is not kept, so no half-bound controller can be found under its
    // name.
    EXPECT_EQ(stack->Scene("Broken"), nullptr);
    // The three failures stop at different steps: binding a node, finding the factory, and reading
    // the layout file.
    EXPECT_FALSE(stack->OpenPopup("Unknown"));
    EXPECT_NE(stack->LastError().find("not registered"), std::string::npos);
    stack->RegisterScene("NoFile", [] { return std::make_unique<Recorder>(); });
    EXPECT_FALSE(stack->OpenScreen("NoFile"));
    EXPECT_NE(stack->LastError().find("ui/NoFile.json"), std::string::npos);
    EXPECT_EQ(stack->CurrentScreen(), nullptr);
}

TEST_F(UiScreenStackTest, LanguageChangeSwitchesEveryLoadedLabel) {
    // The label text "title" in the layout is the key of this row. The escapes are UTF-8 bytes;
    // each is followed by a letter that is no hex digit, because one from a to f would be read as
    // part of the escape.
    ASSERT_TRUE(Localization::Instance().LoadCsv("key,English,Vietnamese\ntitle,Songs,B\xC3\xA0i h\xC3\xA1t\n"));
    ASSERT_TRUE(stack->OpenScreen("Home"));
    ASSERT_TRUE(stack->OpenScreen("Songs"));
    // The pointer stays usable after Songs has replaced Home, because a closed scene keeps its
    // node tree.
    auto* homeTitle = stack->Scene("Home")->Root().FindAs<Label>("lbTitle");
    EXPECT_EQ(homeTitle->Text(), "Songs");
    ASSERT_TRUE(Localization::Instance().SetLanguage("Vietnamese"));
    EXPECT_EQ(homeTitle->Text(), "B\xC3\xA0i h\xC3\xA1t");  // loaded but closed: switched too
    EXPECT_EQ(stack->Scene("Songs")->Root().FindAs<Label>("lbTitle")->Text(), "B\xC3\xA0i h\xC3\xA1t");
}

TEST_F(UiScreenStackTest, DraggingAListScrollsWithoutClickingTheRow) {
    ASSERT_TRUE(stack->OpenScreen("List"));
    auto* list = stack->Scene("List")->Root().FindAs<ScrollList>("list");
    int rowClicks = 0;
    // Set before SetCount, which fills the rows in view. A recycled row gets its text and click
    // handler anew for its next index.
    list->onFillRow = [&](Node& row, int index) {
        row.FindAs<Label>("lb")->SetText("Row " + std::to_string(index));
        static_cast<Button&>(row).onClick = [&rowClicks] { ++rowClicks; };
    };
    list->SetCount(50);
    Platform().RunFrame();
    EXPECT_EQ(list->Rows().size(), 9u);  // 800 units of view / 100 per row, plus one
    Node* row0 = list->RowFor(0);
    ASSERT_NE(row0, nullptr);
    Tap(*row0);
    EXPECT_EQ(rowClicks, 1);

    Vector2 p = stack->ScreenPointOf(*list->RowFor(3));
    Platform().TouchBegan(1, p.x, p.y);
    Platform().RunFrame();
    // Ten steps of 40 pixels move the finger 200 units in all. The offset is checked against 150,
    // which leaves room for travel that does not scroll.
    for (int i = 1; i <= 10; ++i) {
        Platform().TouchMoved(1, p.x, p.y + i * 40);  // upwards on screen: the list scrolls down
        Platform().RunFrame();
    }
    Platform().TouchEnded(1, p.x, p.y + 400);
    Platform().RunFrame();
    EXPECT_EQ(rowClicks, 1);
    // The row was pressed when the finger came down; once the drag takes over, that press has to
    // be dropped or the row would stay drawn as held.
    for (const auto& slot : list->Rows()) EXPECT_FALSE(static_cast<Button*>(slot.node)->IsPressed());
    float released = list->Offset();
    EXPECT_GT(released, 150.0f);
    // Momentum carries it on, then it rests.
    Platform().RunSeconds(0.3);
    EXPECT_GT(list->Offset(), released);
    Platform().RunSeconds(5);
    float rest = list->Offset();
    Platform().RunSeconds(0.5);
    EXPECT_EQ(list->Offset(), rest);
    EXPECT_LE(rest, list->MaxOffset());
    // Rows show the indices in view.
    int first = static_cast<int>(rest / 100);
    ASSERT_NE(list->RowFor(first), nullptr);
    EXPECT_EQ(list->RowFor(first)->FindAs<Label>("lb")->Text(), "Row " + std::to_string(first));
    // The wheel scrolls too.
    list->SetOffset(0);
    // A negative wheel step moves towards later rows. Starting from offset 0, this is the one
    // direction that can show a change.
    stack->Wheel(stack->ScreenPointOf(*list), -2);
    EXPECT_GT(list->Offset(), 0.0f);
}

TEST_F(UiScreenStackTest, TransitionsDelayShownAndFocusUntilTheirClipsEnd) {
    std::vector<std::string> focused;
    stack->AddFocusListener([&](const std::string& s) { focused.push_back(s); });
    ASSERT_TRUE(stack->OpenScreen("Fade"));
    Node& root = stack->Scene("Fade")->Root();
    // The first value of the clip is applied within the open call, so the screen is not seen at
    // full opacity before its fade begins.
    EXPECT_FLOAT_EQ(root.opacity, 0.0f);
    EXPECT_EQ(Take(), (std::vector<std::string>{"Fade:Bind", "Fade:SetData", "Fade:Start", "Fade:Activated"}));
    Platform().RunSeconds(0.3);
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(focused.empty());
    Platform().RunSeconds(0.3);
    EXPECT_EQ(Take(), (std::vector<std::string>{"Fade:Shown", "Fade:Focus"}));
    EXPECT_EQ(focused, (std::vector<std::string>{"Fade"}));
    EXPECT_FLOAT_EQ(root.opacity, 1.0f);

    // The old screen plays its hide and goes after it; drawn meanwhile.
    ASSERT_TRUE(stack->OpenScreen("Fade2"));
    Take();
    // 0.1 s is inside the 0.25 s hide clip; the 0.2 s that follow bring it to 0.3 s and past its
    // end.
    Platform().RunSeconds(0.1);
    EXPECT_TRUE(Take().empty());
    EXPECT_LT(root.opacity, 1.0f);
    Platform().RunSeconds(0.2);
    auto hooks = Take();
    EXPECT_NE(std::find(hooks.begin(), hooks.end(), "Fade:Hidden"), hooks.end());

    // A popup still hiding when a screen opens goes at once, without giving the old screen focus.
    Platform().RunSeconds(0.5);
    ASSERT_TRUE(stack->OpenPopup("Box"));
    stack->CloseTopmost();
    // Forgets the focus of Fade2 and Box, so an unwanted return to Fade2 would show up beside
    // "Fade".
    focused.clear();
    ASSERT_TRUE(stack->OpenScreen("Fade"));
    EXPECT_FALSE(stack->IsOpen("Box"));
    Platform().RunSeconds(0.6);
    EXPECT_EQ(focused, (std::vector<std::string>{"Fade"}));

    // A motion kind registered by the game replaces the built-in one.
    int shows = 0;
    struct Counting : ScreenMotion {
        int* shows;
        explicit Counting(int* s) : shows(s) {}
        // The comma counts the call first and then returns 0, so this motion takes no time to
        // show.
        float Show() override { return ++*shows, 0.0f; }
    };
    stack->RegisterMotion("popup", [&](Node&, const MotionClips& motion) {
        EXPECT_EQ(motion.hide, "hide");
        return std::make_unique<Counting>(&shows);
    });
    // Rate has not been loaded in this test, whereas Box still holds the built-in motion it was
    // given when it loaded.
    ASSERT_TRUE(stack->OpenPopup("Rate"));  // motions are made when a scene loads
    EXPECT_EQ(shows, 1);
    stack->CloseTopmost();  // no hide time: gone at once
    EXPECT_FALSE(stack->IsOpen("Rate"));
}

TEST_F(UiScreenStackTest, AScreenLeftBeforeItsShowEndsIsNeverShown) {
    ASSERT_TRUE(stack->OpenScreen("Fade"));
    Platform().RunSeconds(0.35);  // its show would end while it hides (0.25 s)
    ASSERT_TRUE(stack->OpenScreen("Fade2"));
    // Covers both the rest of Fade's hide and the whole 0.5 s show of Fade2, so a late Fade:Shown
    // would be in the log by then.
    Platform().RunSeconds(1.0);
    auto hooks = Take();
    EXPECT_EQ(std::count(hooks.begin(), hooks.end(), "Fade:Shown"), 0);
    EXPECT_EQ(std::count(hooks.begin(), hooks.end(), "Fade:Hidden"), 1);
    EXPECT_EQ(std::count(hooks.begin(), hooks.end(), "Fade2:Shown"), 1);
}

TEST_F(UiScreenStackTest, ControllersUpdateWithTheFrameDeltaAndInactiveRootsTakeNoTouches) {
    struct Timed : Recorder {
        float total = 0;
        void Update(float dt) override { total += dt; }
    };
    Timed* timed = nullptr;
    // Replaces the factory from SetUp, which works because Songs has not been loaded yet. The
    // stack owns the controller, and the test keeps a plain pointer to it.
    stack->RegisterScene("Songs", [&] {
        auto t = std::make_unique<Timed>();
        timed = t.get();
        return t;
    });
    ASSERT_TRUE(stack->OpenScreen("Songs"));
    Platform().RunFrames(30);
    // 30 frames at 60 per second add up to 0.5 s; the tolerance absorbs float rounding in the sum.
    EXPECT_NEAR(timed->total, 0.5f, 1e-3);
    timed->Root().SetActive(false);
    TapAt(20, 20);
    EXPECT_EQ(timed->clicks, 0);
    timed->Root().SetActive(true);
    TapAt(20, 20);
    EXPECT_EQ(timed->clicks, 1);
}

TEST_F(UiScreenStackTest, LoadingOverlayTimesOutAndDraws) {
    int timeouts = 0;
    // The arguments are the opacity of the shade, the seconds until it gives up, and the callback
    // for that case.
    stack->ShowLoading(0.6f, 1.0f, [&] { ++timeouts; });
    Quaverly::Testing::FakeDrawer d;
    stack->Draw(d);
    ASSERT_FALSE(d.calls.empty());
    // No scene is open, so the first recorded call can only be the shade, as wide as the viewport
    // in pixels.
    EXPECT_EQ(d.calls.front().what, "rect");
    EXPECT_FLOAT_EQ(d.calls.front().color.a, 0.6f);
    EXPECT_FLOAT_EQ(d.calls.front().rect.w, 900.0f);
    Platform().RunSeconds(0.9);
    EXPECT_TRUE(stack->IsLoadingShown());
    // Brings the total to 1.1 s, past the limit of 1.0 s. The overlay has to hide itself and
    // report the timeout once.
    Platform().RunSeconds(0.2);
    EXPECT_FALSE(stack->IsLoadingShown());
    EXPECT_EQ(timeouts, 1);
}

}  // namespace

TEST_F(UiScreenStackTest, OverlaysDrawAboveThePopupsTakeNoTouchesAndNeverGainFocus) {
    ASSERT_TRUE(stack->OpenScreen("Home"));
    ASSERT_TRUE(stack->OpenPopup("Box"));
    Platform().RunSeconds(0.3);
    // The menu layout (a bar with a button) shown as an overlay, over the popup.
    ASSERT_TRUE(stack->ShowOverlay("Menu"));
    Platform().RunFrame();
    EXPECT_TRUE(stack->IsOverlayShown("Menu"));
    EXPECT_EQ(stack->Focused(), stack->Scene("Box"));
    // The overlay's button lies on top here, yet the touch must pass it by, and the focus stays
    // with Box.
    Tap(*Rec("Menu").Root().Find("btMenu"));
    EXPECT_EQ(Rec("Menu").clicks, 0);
    Tap(*Rec("Box").ok);
    EXPECT_EQ(Rec("Box").clicks, 1);
    Quaverly::Testing::FakeDrawer drawer;
    stack->Draw(drawer);
    // The overlay's bar is the last panel drawn: above the popup's dim and card.
    const auto last = std::find_if(drawer.calls.rbegin(), drawer.calls.rend(),
                                   [](const auto& c) { return c.what == "round" || c.what == "rect"; });
    ASSERT_NE(last, drawer.calls.rend());
    EXPECT_FLOAT_EQ(last->rect.w, 900.0f);
    EXPECT_FLOAT_EQ(last->rect.h, 200.0f);
    EXPECT_FALSE(stack->OpenPopup("Menu")) << "a scene shown as an overlay is not also a popup";
    stack->HideOverlay("Menu");
    EXPECT_FALSE(stack->IsOverlayShown("Menu"));
    // Hiding keeps the controller loaded, which is why Rec can still reach it, but leaves it
    // inactive.
    EXPECT_FALSE(Rec("Menu").IsActive());
}
