/*
 * Checks how JSON scene text becomes a tree of UI nodes and how code then gets at those nodes.
 * Layout::Parse turns a string into a LoadedLayout holding the root, the motion settings and the
 * templates, or gives a null root and an error text; Layout::LoadScene does the same for a scene
 * found by name under the resource root. Binder then looks nodes up by name, checks their kind and
 * gathers errors for a controller. The string table and the resource root are shared state, so the
 * tests that replace them do it before they parse or load.
 */
#include "platform/Resources.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Localization.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace Quaverly::Utils;
using namespace Quaverly::Utils::UI;

namespace {

class UiLayoutTest : public Quaverly::Testing::KeyfallTest {};

// One scene that uses a template, a motion block and a node of each kind the binder knows. The
// expected values in ParsesEveryKindAndField are read off this text, so a change here needs the
// matching change there.
const char* SCENE = R"({
  "templates": {
    "SongRow": { "kind": "button", "name": "row", "size": [0, 90], "anchor": "stretchTop",
                 "children": [ { "kind": "label", "name": "lbName", "raw": "?", "fontSize": 28, "align": "left" } ] }
  },
  "motion": { "kind": "popup", "player": "anim", "show": "show", "hide": "hide" },
  "root": { "kind": "node", "name": "HomeUI", "anchor": "stretch", "children": [
    { "kind": "panel", "name": "bg", "anchor": "stretch", "color": "#102030", "radius": 12, "shadow": 1 },
    { "kind": "label", "name": "lbTitle", "text": "home_title", "anchor": "top", "pos": [0, 40], "size": [300, 60],
      "fontSize": 40, "minFontSize": 20, "overflow": "shrink", "wrap": true, "maxLines": 2, "valign": "top", "bold": true },
    { "kind": "sprite", "name": "icon", "image": "Icons/heart", "fill": 0.25, "fillMethod": "radial",
      "preserveAspect": false, "color": "#FF000080", "scale": [2, 3], "active": false },
    { "kind": "button", "name": "btPlay", "default": true, "pressedScale": 0.9, "interactable": false },
    { "kind": "toggleGroup", "name": "tabs", "allowSwitchOff": true },
    { "kind": "toggle", "name": "tabA", "group": "tabs", "isOn": true },
    { "kind": "grid", "name": "grid", "cell": [80, 40], "spacing": [4, 6], "columns": 2, "centerRows": false },
    { "kind": "progress", "name": "bar", "value": 0.4, "track": "#000000", "fillColor": "#00FF00", "radius": 3 },
    { "kind": "scroll", "name": "list", "row": "SongRow", "rowHeight": 90, "spacing": 4, "paddingTop": 8, "paddingBottom": 2, "clip": true },
    { "kind": "particles", "name": "fx", "burst": 7, "lifetime": 1.5, "speed": 10, "gravity": 2, "particleSize": 3,
      "startColor": "#FFFFFF", "endColor": "#FFFFFF00" },
    { "template": "SongRow", "name": "featured", "pos": [0, 500] },
    { "kind": "animation", "name": "anim", "autoPlay": "show", "triggers": { "life3": "pulse" },
      "clips": {
        "show": { "tracks": [ { "target": "", "prop": "scale", "from": 0.5, "to": 1, "duration": 0.2, "ease": "outBack" } ] },
        "pulse": { "loop": true, "tracks": [ { "target": "bg", "prop": "color", "from": "#000000", "to": "#FFFFFF", "duration": 1, "delay": 0.5, "relative": false } ] }
      } }
  ] }
})";

TEST_F(UiLayoutTest, ParsesEveryKindAndField) {
    std::string error;
    // A failed parse leaves the root null and puts the reason in error, so the ASSERT has to come
    // before the root is dereferenced.
    LoadedLayout l = Layout::Parse(SCENE, error);
    ASSERT_TRUE(l.root) << error;
    EXPECT_EQ(l.motion.kind, "popup");
    EXPECT_EQ(l.motion.player, "anim");
    EXPECT_EQ(l.motion.hide, "hide");
    Node& r = *l.root;
    EXPECT_EQ(r.name, "HomeUI");
    // The anchor name "stretch" becomes a pair of anchor points; its far corner is the parent's
    // bottom right, {1, 1}.
    EXPECT_EQ(r.anchorMax, (Vector2{1, 1}));

    auto* bg = r.FindAs<Panel>("bg");
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->radius, 12);
    EXPECT_EQ(bg->color, Color::Hex(0x102030));

    auto* title = r.FindAs<Label>("lbTitle");
    ASSERT_NE(title, nullptr);
    // The JSON field "text" holds a localization key, not the words to show; literal text goes in
    // "raw", as in the SongRow template.
    EXPECT_EQ(title->localizationKey, "home_title");
    // "top" means the middle of the parent's upper edge: x is 0.5 and y is 0, because y grows
    // downwards.
    EXPECT_EQ(title->anchorMin, (Vector2{0.5f, 0}));
    EXPECT_EQ(title->position, (Vector2{0, 40}));
    EXPECT_EQ(title->overflow, Overflow::Shrink);
    EXPECT_TRUE(title->wrap && title->bold);
    EXPECT_EQ(title->maxLines, 2);
    EXPECT_EQ(title->valign, VAlign::Top);

    auto* icon = r.FindAs<Sprite>("icon");
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->IsActive());
    EXPECT_EQ(icon->fillMethod, FillMethod::Radial);
    // An eight-digit color ends in its alpha: 0x80 is 128, and 128 / 255 is about 0.502. The
    // comparison needs a tolerance because the value is a float.
    EXPECT_NEAR(icon->color.a, 128 / 255.0f, 1e-6);
    EXPECT_EQ(icon->scale, (Vector2{2, 3}));

    auto* play = r.FindAs<Button>("btPlay");
    ASSERT_NE(play, nullptr);
    EXPECT_TRUE(play->isDefault);
    EXPECT_FALSE(play->interactable);

    auto* tab = r.FindAs<Toggle>("tabA");
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->IsOn());
    // The JSON gives the group only by name. After the parse the toggle holds a pointer to the
    // ToggleGroup node of the same tree, so no separate resolving step is needed here.
    EXPECT_EQ(tab->group, r.FindAs<ToggleGroup>("tabs"));
    EXPECT_TRUE(tab->group->allowSwitchOff);

    auto* grid = r.FindAs<Grid>("grid");
    EXPECT_EQ(grid->cellSize, (Vector2{80, 40}));
    EXPECT_EQ(grid->columns, 2);
    EXPECT_FALSE(grid->centerRows);
    // FLOAT_EQ because 0.4 has no exact binary form.
    EXPECT_FLOAT_EQ(r.FindAs<ProgressBar>("bar")->Value(), 0.4f);

    auto* list = r.FindAs<ScrollList>("list");
    ASSERT_NE(list, nullptr);
    // The "row" field names a template, and the list ends up with a node built from it. SongRow is
    // a button, so that is the kind the list must report.
    ASSERT_NE(list->Template(), nullptr);
    EXPECT_EQ(list->Template()->Kind(), std::string("button"));
    EXPECT_EQ(list->spacing, 4);
    EXPECT_TRUE(list->clipChildren);

    auto* fx = r.FindAs<Particles>("fx");
    EXPECT_EQ(fx->burst, 7);
    // The last two digits of "#FFFFFF00" are the alpha, so the particles fade out to fully
    // transparent.
    EXPECT_EQ(fx->endColor.a, 0);

    // A template use copies it and overrides name and fields.
    auto* featured = r.FindAs<Button>("featured");
    ASSERT_NE(featured, nullptr);
    EXPECT_EQ(featured->position, (Vector2{0, 500}));
    // The use of the template gives only a name and a position, so the size must still be the
    // template's own {0, 90}, and the label child must have come along with the copy.
    EXPECT_EQ(featured->size, (Vector2{0, 90}));
    EXPECT_NE(featured->FindAs<Label>("lbName"), nullptr);
    // Using a template does not use it up: it can still be fetched by name afterwards, which code
    // that makes rows itself relies on.
    ASSERT_NE(l.Template("SongRow"), nullptr);

    auto* anim = r.FindAs<AnimationPlayer>("anim");
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->autoPlay, "show");
    // A trigger maps an event name to the name of a clip, so "life3" must lead to a key of the
    // clips map.
    EXPECT_EQ(anim->triggers.at("life3"), "pulse");
    const AnimClip& pulse = anim->clips.at("pulse");
    EXPECT_TRUE(pulse.loop);
    ASSERT_EQ(pulse.tracks.size(), 1u);
    EXPECT_EQ(pulse.tracks[0].property, AnimProperty::Color);
    // The type of "from" and "to" follows the track's property: for a color track they are color
    // strings and land in the color fields, while the scale track gives plain numbers.
    EXPECT_EQ(pulse.tracks[0].toColor, Color::Hex(0xFFFFFF));
    // A clip's length counts the delay of a track as well as its duration: 0.5 + 1 = 1.5.
    EXPECT_FLOAT_EQ(pulse.Length(), 1.5f);
    EXPECT_EQ(anim->clips.at("show").tracks[0].ease, Ease::OutBack);
}

// Each row pairs one broken scene with a piece of the message it must give. Together they cover a
// wrong kind, wrong value types, a field of another kind, bad template references, broken JSON and
// a stray top-level field. A node is named by its path from the root, so the misspelt child of A
// is reported as "A/x".
TEST_F(UiLayoutTest, ErrorsNameTheNodeAndTheField) {
    struct Case {
        const char* json;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"root": {"kind": "node", "name": "A", "children": [{"kind": "lable", "name": "x"}]}})", "node \"A/x\": field \"kind\": unknown kind \"lable\""},
        {R"({"root": {"kind": "label", "name": "A", "fontSize": "big"}})", "node \"A\": field \"fontSize\" must be a number"},
        {R"({"root": {"kind": "panel", "name": "A", "color": "red"}})", "node \"A\": field \"color\" must be a color"},
        {R"({"root": {"kind": "panel", "name": "A", "text": "x"}})", "node \"A\": field \"text\" is not a field of a panel"},
        {R"({"root": {"kind": "node", "name": "A", "anchor": "middle"}})", "node \"A\": field \"anchor\""},
        {R"({"root": {"kind": "scroll", "name": "A", "row": "Nope"}})", "unknown template \"Nope\""},
        {R"({"root": {"name": "A"}})", "node \"A\": no \"kind\""},
        {R"({"root": {"kind": "animation", "name": "A", "clips": {"c": {"tracks": [{"prop": "spin"}]}}}})", "unknown property \"spin\""},
        {R"({"templates": {"T": {"template": "T"}}, "root": {"kind": "node"}})", "contains itself"},
        {R"({"root": {"kind": "node", "name": "A",)", "not valid JSON"},
        {R"({"scene": {}})", "unknown top-level field \"scene\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        std::string error;
        LoadedLayout l = Layout::Parse(c.json, error);
        // An error anywhere, even in a nested child, means no root at all, so a caller is not
        // handed half a tree.
        EXPECT_FALSE(l.root);
        // The match is on a substring, so a row may quote just the part of the message that
        // matters and wording around it can change freely.
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

// Follows template fields through copying, then the state of toggles made from a template, and
// last the binder on the same tree. The two Tab copies differ only in name and in "isOn"; the two
// Hidden copies differ in whether they override "active".
TEST_F(UiLayoutTest, TemplatesKeepTheirFieldsAndTogglesShowTheirValue) {
    std::string error;
    LoadedLayout l = Layout::Parse(R"({"templates": {
        "Tab": {"kind": "toggle", "name": "tab", "group": "tabs", "children": [
          {"kind": "node", "name": "checkmark"}, {"kind": "node", "name": "off"}]},
        "Hidden": {"kind": "panel", "name": "h", "active": false, "radius": 5}},
      "root": {"kind": "node", "name": "M", "children": [
        {"kind": "toggleGroup", "name": "tabs"},
        {"template": "Tab", "name": "tabHome", "isOn": true},
        {"template": "Tab", "name": "tabSongs"},
        {"template": "Hidden", "name": "h1"},
        {"template": "Hidden", "name": "h2", "active": true}]}})", error);
    ASSERT_TRUE(l.root) << error;
    auto* home = l.root->FindAs<Toggle>("tabHome");
    auto* songs = l.root->FindAs<Toggle>("tabSongs");
    ASSERT_TRUE(home && songs);
    // The children named "checkmark" and "off" are shown in turn according to the toggle's value.
    // This must already hold right after the parse, before anything has been clicked, both for the
    // toggle that starts on and for the one that starts off.
    EXPECT_TRUE(home->Find("checkmark")->IsActive());
    EXPECT_FALSE(home->Find("off")->IsActive());
    EXPECT_FALSE(songs->Find("checkmark")->IsActive());
    EXPECT_TRUE(songs->Find("off")->IsActive());
    // The group comes from the template's "group" field. Without it the click below would leave
    // tabHome on.
    ASSERT_NE(songs->group, nullptr);
    // Clicking tabSongs switches it on, and the shared group then switches tabHome off.
    songs->Click();
    EXPECT_FALSE(home->IsOn());
    // h1 keeps the template's false, while h2's own "active" wins; h2 still has the radius it did
    // not override.
    EXPECT_FALSE(l.root->Find("h1")->IsActive());
    EXPECT_TRUE(l.root->Find("h2")->IsActive());
    EXPECT_EQ(l.root->FindAs<Panel>("h2")->radius, 5);

    // Every kind binds by its name (the binder makes each from a name to learn its kind).
    Binder b("M", *l.root, &l);
    // These only give Bind its target types. The test looks at the returned flags and does not
    // read the pointers.
    Node* n; Panel* p; Sprite* sp; Label* lb; Button* bt; Toggle* tg; ToggleGroup* gr; Grid* g;
    ProgressBar* pb; ScrollList* sl; Particles* pa; AnimationPlayer* an;
    // A panel can be bound as a plain Node or as a Panel, since the check accepts a base type.
    // That h1 is inactive does not stop it from being found.
    EXPECT_TRUE(b.Bind(n, "h1"));
    EXPECT_TRUE(b.Bind(p, "h1"));
    EXPECT_TRUE(b.Bind(bt, "tabHome"));  // a toggle is a button
    EXPECT_TRUE(b.Bind(tg, "tabHome"));
    EXPECT_TRUE(b.Bind(gr, "tabs"));
    // An optional bind of an absent name returns false but records no error, which is why Ok()
    // still holds afterwards.
    for (bool ok : {b.BindOptional(sp, "x"), b.BindOptional(lb, "x"), b.BindOptional(g, "x"), b.BindOptional(pb, "x"),
                    b.BindOptional(sl, "x"), b.BindOptional(pa, "x"), b.BindOptional(an, "x")})
        EXPECT_FALSE(ok);
    EXPECT_TRUE(b.Ok()) << b.ErrorText();
    // This must stay after the Ok() check, since it adds an error. The message gives the binder's
    // owner name, the node, the kind found and the kind wanted.
    EXPECT_FALSE(b.Bind(sl, "tabs"));
    EXPECT_EQ(b.Errors().back(), "M: node \"tabs\" is a toggleGroup, expected scroll");
}

TEST_F(UiLayoutTest, LabelsShowTheirKeysTextInTheCurrentLanguage) {
    // The table goes in before the parse, and the label then shows "Home" with no Apply call in
    // between.
    ASSERT_TRUE(Localization::Instance().LoadCsv("key,English,Japanese\nhome_title,Home,\xE3\x83\x9B\xE3\x83\xBC\xE3\x83\xA0\n"));
    std::string error;
    LoadedLayout l = Layout::Parse(R"({"root": {"kind": "label", "name": "t", "text": "home_title"}})", error);
    ASSERT_TRUE(l.root) << error;
    auto* label = dynamic_cast<Label*>(l.root.get());
    EXPECT_EQ(label->Text(), "Home");
    ASSERT_TRUE(Localization::Instance().SetLanguage("Japanese"));
    // SetLanguage is followed by Apply on the tree, which gives labels with a key their text in
    // the new language.
    Localization::Apply(*l.root);
    EXPECT_EQ(label->Text(), "\xE3\x83\x9B\xE3\x83\xBC\xE3\x83\xA0");
    // Text set by code stays through a language change.
    label->SetText("12");
    ASSERT_TRUE(Localization::Instance().SetLanguage("English"));
    Localization::Apply(*l.root);
    EXPECT_EQ(label->Text(), "12");
}

TEST_F(UiLayoutTest, ShippedScenesAreListedAndLoadByName) {
    // Scenes are the JSON files in the "ui" folder of the resource root, so a small folder of that
    // shape can take its place.
    auto ui = Writable("res") / "ui";
    std::filesystem::create_directories(ui);
    // Each stream is a temporary that closes at the end of its statement, so the file is complete
    // on disk before anything reads it.
    std::ofstream(ui / "B.json") << R"({"root": {"kind": "node", "name": "B"}})";
    // The kind "nod" is wrong on purpose: listing goes by file name, so A is listed although it
    // cannot be loaded.
    std::ofstream(ui / "A.json") << R"({"root": {"kind": "nod", "name": "A"}})";
    std::ofstream(ui / "notes.txt") << "x";
    Resources::SetRoot(Writable("res"));
    // The names come back sorted, without their extension, although B was written first; notes.txt
    // is left out.
    EXPECT_EQ(Layout::ShippedScenes(), (std::vector<std::string>{"A", "B"}));
    std::string error;
    EXPECT_TRUE(Layout::LoadScene("B", error).root) << error;
    EXPECT_FALSE(Layout::LoadScene("A", error).root);
    // rfind with position 0 can only match at the start, so this checks that the message begins
    // with the scene's name followed by the parser's own error.
    EXPECT_EQ(error.rfind("scene \"A\": node \"A\"", 0), 0u) << error;
    // Scene names are plain names, never paths.
    EXPECT_FALSE(Layout::LoadScene("../ui/B", error).root);
    // The path would lead back to the B.json written above, so the refusal has to come from the
    // name check and not from a file that is absent.
    EXPECT_NE(error.find("not a valid scene name"), std::string::npos);
    // The root is static and outlives this test. The checks above are EXPECTs, which do not return
    // early, so this line runs even when one of them fails.
    Resources::ResetRoot();
}

// The layouts shipped with the game all parse (their controllers are checked with the screens).
TEST_F(UiLayoutTest, EveryShippedLayoutParses) {
    // EXPECT lets the loop go on, so one run reports each scene that does not parse.
    for (const std::string& scene : Layout::ShippedScenes()) {
        std::string error;
        EXPECT_TRUE(Layout::LoadScene(scene, error).root) << error;
    }
}

// Plays the part of a screen's controller: plain pointers that Bind fills in. The layout's tree
// owns the nodes, so it must outlive them.
struct FakeController {
    Label* lbMessage = nullptr;
    Button* retryButton = nullptr;
    ScrollList* list = nullptr;
};

// The binder keeps going after a failure, so that one run of a screen's bindings lists its
// problems together instead of one at a time.
TEST_F(UiLayoutTest, BinderReportsEveryMissingOrWrongNode) {
    std::string error;
    // "lbMessage" is left out and "retryButton" is a label, to provoke a missing node and one of
    // the wrong kind.
    LoadedLayout l = Layout::Parse(R"({"templates": {"Row": {"kind": "node"}},
      "root": {"kind": "node", "name": "Splash", "children": [
        {"kind": "label", "name": "retryButton"}, {"kind": "scroll", "name": "list"}]}})", error);
    ASSERT_TRUE(l.root) << error;
    Binder b("SplashScreen", *l.root, &l);
    FakeController c;
    EXPECT_FALSE(b.Bind(c.lbMessage, "lbMessage"));
    EXPECT_FALSE(b.Bind(c.retryButton, "retryButton"));
    EXPECT_TRUE(b.Bind(c.list, "list"));
    Label* optional = nullptr;
    EXPECT_FALSE(b.BindOptional(optional, "absent"));
    EXPECT_NE(b.Template("Row"), nullptr);
    // A template that is not found gives null and also counts as an error, unlike an optional
    // node.
    EXPECT_EQ(b.Template("Missing"), nullptr);
    // Fail lets a controller add a check of its own, which gets the same owner prefix and also
    // makes Ok() false.
    b.Fail("the list needs 3 rows");
    EXPECT_FALSE(b.Ok());
    // Errors stand in the order of the calls, one to a line. The absent optional node has no line
    // here.
    EXPECT_EQ(b.ErrorText(),
              "SplashScreen: node \"lbMessage\" not found (expected label)\n"
              "SplashScreen: node \"retryButton\" is a label, expected button\n"
              "SplashScreen: template \"Missing\" not found\n"
              "SplashScreen: the list needs 3 rows");
}

}  // namespace
