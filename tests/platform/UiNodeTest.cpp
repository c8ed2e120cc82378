/*
 * Checks the UI node tree without a real renderer: geometry, tree edits, cloning, text fitting,
 * buttons, toggles, hit tests and grids. Most tests build a few nodes, call Layout on the top one
 * to turn anchors and sizes into world rectangles, and then read those, or draw into a FakeDrawer
 * that records its calls. A change to a size, scale or child therefore needs another Layout before
 * its new rectangle can be read. FakeDrawer gives each character half the font size in width, so
 * the expected line breaks and sizes can be worked out by hand.
 */
#include "platform/ui/Node.h"
#include "platform/ui/TextIcons.h"
#include "support/FakeDrawer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace Quaverly::Utils;
using namespace Quaverly::Utils::UI;
using Quaverly::Testing::FakeDrawer;

namespace {

class UiNodeTest : public Quaverly::Testing::KeyfallTest {};

// The tolerance absorbs float rounding from anchor and scale arithmetic.
void ExpectRect(const Rect& r, float x, float y, float w, float h) {
    EXPECT_NEAR(r.x, x, 1e-3f);
    EXPECT_NEAR(r.y, y, 1e-3f);
    EXPECT_NEAR(r.w, w, 1e-3f);
    EXPECT_NEAR(r.h, h, 1e-3f);
}

// The size adds to the stretch between the anchors, and the pivot is the point of the node that
// lies on the anchor point plus the position. For "stretch with margins" the width is 200 - 20 =
// 180, its centre stays at 10 + 100 = 110, and so x is 110 - 90 = 20.
TEST_F(UiNodeTest, GeometryFollowsAnchorsPivotPositionAndSize) {
    struct Case {
        const char* what;
        Vector2 aMin, aMax, pivot, pos, size;
        Rect expected;
    };
    // The parent does not start at zero, so a result that forgets its offset fails.
    const Rect parent{10, 20, 200, 100};
    const Case cases[] = {
        {"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {40, 20}, {90, 60, 40, 20}},
        {"top left corner, pivot top left", {0, 0}, {0, 0}, {0, 0}, {5, 6}, {40, 20}, {15, 26, 40, 20}},
        {"bottom right, pivot bottom right", {1, 1}, {1, 1}, {1, 1}, {-5, -5}, {40, 20}, {165, 95, 40, 20}},
        {"stretch with margins", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-20, -10}, {20, 25, 180, 90}},
        {"stretch top bar", {0, 0}, {1, 0}, {0.5f, 0}, {0, 0}, {0, 30}, {10, 20, 200, 30}},
        {"stretch with pivot and offset", {0, 0}, {1, 1}, {0, 0}, {3, 4}, {0, 0}, {13, 24, 200, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Node n;
        n.anchorMin = c.aMin;
        n.anchorMax = c.aMax;
        n.pivot = c.pivot;
        n.position = c.pos;
        n.size = c.size;
        n.Layout(parent, {1, 1});
        ExpectRect(n.WorldRect(), c.expected.x, c.expected.y, c.expected.w, c.expected.h);
        // RectIn works the rectangle out from the parent directly; at scale 1 it must agree with
        // what Layout stored.
        ExpectRect(n.RectIn(parent), c.expected.x, c.expected.y, c.expected.w, c.expected.h);
    }
}

TEST_F(UiNodeTest, ScaleIsAroundThePivotAndInheritedByChildren) {
    Node root("root");
    root.size = {100, 100};
    // With pivot and anchors at the top left, scaling leaves the origin in place, so the numbers
    // below are plain doublings.
    root.pivot = {0, 0};
    root.anchorMin = root.anchorMax = {0, 0};
    root.scale = {2, 2};
    Node* child = root.Add<Node>("child");
    child->anchorMin = child->anchorMax = {0, 0};
    child->pivot = {0, 0};
    child->position = {10, 10};
    child->size = {20, 20};
    root.Layout({0, 0, 450, 800}, {1, 1});
    ExpectRect(root.WorldRect(), 0, 0, 200, 200);
    // The child's units are the parent's scaled units.
    ExpectRect(child->WorldRect(), 20, 20, 40, 40);
    EXPECT_EQ(child->WorldScale(), (Vector2{2, 2}));

    // A node scales about its pivot, here the middle: 100 x 50 at one half is 50 x 25 around (100,
    // 100), which puts the corner at (75, 87.5).
    Node centred;
    centred.size = {100, 50};
    centred.scale = {0.5f, 0.5f};
    centred.Layout({0, 0, 200, 200}, {1, 1});
    ExpectRect(centred.WorldRect(), 75, 87.5f, 50, 25);
}

TEST_F(UiNodeTest, TreeFindPathsMovesAndRefusesCycles) {
    Node root("Home");
    Node* bar = root.Add<Node>("topBar");
    Node* life = bar->Add<Label>("lbLife");
    // A second node of the same name, to show which one a bare name finds and how a path picks the
    // other.
    root.Add<Node>("other")->Add<Node>("lbLife");
    EXPECT_EQ(root.Find("lbLife"), life);  // depth first
    EXPECT_EQ(root.Find("topBar/lbLife"), life);
    EXPECT_EQ(root.Find("other/lbLife")->Parent()->name, "other");
    EXPECT_EQ(root.Find("topBar/missing"), nullptr);
    EXPECT_EQ(life->Path(), "Home/topBar/lbLife");
    // The name exists but belongs to a label, so the typed lookup gives null instead of a wrong
    // cast.
    EXPECT_EQ(root.FindAs<Button>("lbLife"), nullptr);

    // Moving a node under its own descendant would cut both off from the root in a loop, so
    // SetParent returns false and leaves the tree alone.
    EXPECT_FALSE(bar->SetParent(life));  // its own descendant
    EXPECT_FALSE(bar->SetParent(bar));
    Node* other = root.Find("other");
    EXPECT_TRUE(life->SetParent(other));
    EXPECT_EQ(life->Parent(), other);
    // A moved node goes to the end of its new siblings; "other" already had one child, so the
    // index is 1.
    EXPECT_EQ(life->SiblingIndex(), 1);
    EXPECT_TRUE(bar->Children().empty());
}

TEST_F(UiNodeTest, CloneCopiesTheSubtreeWithKindFieldsButNotHandlers) {
    Node root("row");
    root.size = {300, 80};
    // Set to inactive so that the copy shows the flag was carried over.
    root.SetActive(false);
    auto* title = root.Add<Label>("lbTitle");
    title->SetText("Song");
    title->localizationKey = "song_title";
    title->fontSize = 30;
    title->overflow = Overflow::Shrink;
    auto* play = root.Add<Button>("btPlay");
    play->isDefault = true;
    // The handler has to be set here, or its absence in the copy would prove nothing.
    play->onClick = [] {};
    auto* icon = play->Add<Sprite>("icon");
    icon->image = "Icons/play";
    icon->fillAmount = 0.5f;

    auto copy = root.Clone();
    EXPECT_FALSE(copy->IsActive());
    EXPECT_EQ(copy->size, (Vector2{300, 80}));
    auto* t = copy->FindAs<Label>("lbTitle");
    ASSERT_NE(t, nullptr);
    // The copy must have nodes of its own, not pointers into the original tree.
    EXPECT_NE(t, title);
    EXPECT_EQ(t->Text(), "Song");
    EXPECT_EQ(t->localizationKey, "song_title");
    EXPECT_EQ(t->fontSize, 30);
    EXPECT_EQ(t->overflow, Overflow::Shrink);
    auto* b = copy->FindAs<Button>("btPlay");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->isDefault);
    // A handler may capture things that belong to the original, so whoever clones a row has to
    // attach new ones.
    EXPECT_FALSE(b->onClick);
    auto* s = copy->FindAs<Sprite>("btPlay/icon");
    // Grandchildren are copied too, with the fields of their own kind and not just those of Node.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->image, "Icons/play");
    EXPECT_EQ(s->fillAmount, 0.5f);
}

// ---------------------------------------------------------------------------------------------

struct LabelBox {
    // Owns the label below, so a LabelBox must outlive the pointer taken from it.
    Node root{"root"};
    Label* label;
    // The size is set before Layout, because the fit works from the laid-out rectangle. By default
    // the label sits in the middle of the 450 x 800 root.
    explicit LabelBox(float w, float h) {
        label = root.Add<Label>("lb");
        label->size = {w, h};
        root.size = {450, 800};
        root.Layout({0, 0, 450, 800}, {1, 1});
    }
};

TEST_F(UiNodeTest, LongTitleIsCutWithAnEllipsisAndNeverLeavesItsBox) {
    // 10 units per character at size 20: the box holds 10 characters.
    LabelBox box(100, 30);
    box.label->fontSize = 20;
    box.label->SetText("A very long song title");
    FakeDrawer d;
    const auto& f = box.label->Fit(d, 1.0f);
    ASSERT_EQ(f.lines.size(), 1u);
    EXPECT_TRUE(f.cut);
    // The ellipsis takes a place of its own: nine characters and the ellipsis make ten, which is
    // exactly 100 units.
    EXPECT_EQ(f.lines[0], "A very lo\xE2\x80\xA6");
    EXPECT_LE(f.width, 100.0f);

    // Cuts fall between code points, never inside one.
    box.label->SetText("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");  // 12 x é
    const auto& g = box.label->Fit(d, 1.0f);
    // Each of these characters is two bytes but one unit of width, so nine are kept. Counting
    // bytes would keep too few or split one.
    EXPECT_EQ(g.lines[0], "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x80\xA6");

    // A pixel scale other than 1 fits the same text the same way.
    box.label->SetText("A very long song title");
    // At 2.5 both the box and the characters grow, to 250 and 25 pixels, so ten still fit.
    EXPECT_EQ(box.label->Fit(d, 2.5f).lines[0], "A very lo\xE2\x80\xA6");
}

// Shrink tries sizes between minFontSize and fontSize, and cuts only when even the smallest is too
// wide.
TEST_F(UiNodeTest, ShrinkFindsTheLargestSizeThatFitsThenCutsAtTheMinimum) {
    LabelBox box(100, 40);
    box.label->fontSize = 30;
    box.label->minFontSize = 10;
    box.label->overflow = Overflow::Shrink;
    box.label->SetText("12345678");  // 8 chars: fits at 25 units
    FakeDrawer d;
    const auto& f = box.label->Fit(d, 1.0f);
    EXPECT_FALSE(f.cut);
    EXPECT_LE(f.fontSize, 25.0f);
    // Eight characters of half the font size fill 100 units at size 25. The result may lie up to
    // half a unit below, but not above, since that would not fit.
    EXPECT_GE(f.fontSize, 24.5f);
    EXPECT_LE(f.width, 100.0f);

    box.label->SetText(std::string(40, 'x'));  // needs 5 units: below the minimum
    const auto& g = box.label->Fit(d, 1.0f);
    // Forty characters would need 40 x 0.5 x size = 100, so size 5. The minimum of 10 wins, and
    // the text is cut instead.
    EXPECT_EQ(g.fontSize, 10.0f);
    EXPECT_TRUE(g.cut);
    EXPECT_LE(g.width, 100.0f);

    // Too tall for the box: shrunk to its height.
    LabelBox low(200, 20);
    low.label->fontSize = 40;
    low.label->minFontSize = 10;
    low.label->overflow = Overflow::Shrink;
    low.label->SetText("Hi");
    EXPECT_LE(low.label->Fit(d, 1.0f).fontSize, 20.0f);
    // Here the height decides: a line is as tall as its font size, so 20 is the limit, while "Hi"
    // would have room in width for far more.
    EXPECT_GE(low.label->Fit(d, 1.0f).fontSize, 19.5f);

    // Numbers that must not be cut overflow.
    box.label->overflow = Overflow::Overflow;
    // The text is still the forty characters. In this mode it keeps its full size of 30 and runs
    // past the box, so the minimum size plays no part.
    const auto& h = box.label->Fit(d, 1.0f);
    EXPECT_FALSE(h.cut);
    EXPECT_EQ(h.fontSize, 30.0f);
}

TEST_F(UiNodeTest, WrapBreaksAtSpacesAndBetweenCjkCharacters) {
    LabelBox box(100, 100);
    box.label->fontSize = 20;  // 10 per char, 20 per line: 5 lines
    box.label->wrap = true;
    FakeDrawer d;
    box.label->SetText("one two three four");
    // "one two three" would be 13 characters, over the limit of 10, while "three four" is exactly
    // 10 and still fits. The space at the break belongs to neither line.
    EXPECT_EQ(box.label->Fit(d, 1.0f).lines, (std::vector<std::string>{"one two", "three four"}));

    // Japanese has no spaces: any character boundary breaks.
    std::string jp = "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A\xE3\x81\x8B\xE3\x81\x8D\xE3\x81\x8F\xE3\x81\x91\xE3\x81\x93\xE3\x81\x95\xE3\x81\x97";  // 12
    box.label->SetText(jp);
    const auto& f = box.label->Fit(d, 1.0f);
    ASSERT_EQ(f.lines.size(), 2u);
    // Counted in code points, because each of these characters takes three bytes.
    EXPECT_EQ(FakeDrawer::CodePoints(f.lines[0]), 10);
    EXPECT_EQ(FakeDrawer::CodePoints(f.lines[1]), 2);
    // After Latin text, the Japanese run breaks where the line is full, not before the run.
    box.label->SetText("abcdefgh " + jp.substr(0, 12));
    // "abcdefgh " fills nine places, so one Japanese character still fits on the first line. The
    // offsets are bytes: 3 for that character and 9 for the other three.
    EXPECT_EQ(box.label->Fit(d, 1.0f).lines, (std::vector<std::string>{"abcdefgh " + jp.substr(0, 3), jp.substr(3, 9)}));

    // More lines than fit the height: the last one kept ends with an ellipsis.
    box.label->maxLines = 2;
    box.label->SetText("aaaa bbbb cccc dddd eeee");
    const auto& g = box.label->Fit(d, 1.0f);
    ASSERT_EQ(g.lines.size(), 2u);
    EXPECT_TRUE(g.cut);
    // The text needs three lines, and here maxLines is what allows only two. "cccc dddd" has nine
    // characters, so the ellipsis fits behind it and no letter is lost.
    EXPECT_EQ(g.lines[1], "cccc dddd\xE2\x80\xA6");
    // A word longer than the line is broken, not left sticking out.
    box.label->maxLines = 0;
    box.label->SetText("abcdefghijklmnop");
    // Sixteen letters without a space need at least two lines, and none may hold more than ten.
    for (const auto& l : box.label->Fit(d, 1.0f).lines) EXPECT_LE(FakeDrawer::CodePoints(l), 10);
}

// A size of zero means there is no box to fit, not a box in which nothing fits, so the text is
// neither cut nor shrunk.
TEST_F(UiNodeTest, LabelWithoutABoxShowsItsTextWholeAroundItsPosition) {
    LabelBox box(0, 0);
    box.label->fontSize = 20;
    box.label->SetText("1234567");
    FakeDrawer d;
    box.root.DrawTree(d, {1, 1});
    ASSERT_EQ(d.Texts(), (std::vector<std::string>{"1234567"}));
    // The drawn rectangle is centred on the label's position, which is the middle of the root: 450
    // / 2 = 225 across and 800 / 2 = 400 down.
    EXPECT_FLOAT_EQ(d.calls[0].rect.x + d.calls[0].rect.w / 2, 225.0f);
    EXPECT_FLOAT_EQ(d.calls[0].rect.y + d.calls[0].rect.h / 2, 400.0f);
}

// Measuring text is the costly part of a fit. The drawer counts its measurements, so an unchanged
// count proves that the cached fit was used again.
TEST_F(UiNodeTest, LabelFitIsCachedUntilTextSizeOrRectChanges) {
    LabelBox box(100, 30);
    box.label->fontSize = 20;
    box.label->SetText("A very long song title");
    FakeDrawer d;
    DrawContext ctx{2.0f, 1.0f};
    box.root.DrawTree(d, ctx);
    int afterFirst = d.measured;
    EXPECT_GT(afterFirst, 0);
    for (int i = 0; i < 5; ++i) box.root.DrawTree(d, ctx);
    EXPECT_EQ(d.measured, afterFirst);
    // A scale animation (a popup opening) does not refit.
    for (float s : {0.3f, 0.55f, 0.7f, 0.95f, 1.07f, 1.0f}) {
        // The world rectangle changes with each step, so the cache has to compare the label's
        // unscaled size. The last step returns to 1, which leaves the later checks at normal
        // scale.
        box.root.scale = {s, s};
        box.root.Layout({0, 0, 450, 800}, {1, 1});
        box.root.DrawTree(d, ctx);
    }
    EXPECT_EQ(d.measured, afterFirst);
    box.label->SetText("Short");
    box.root.DrawTree(d, ctx);
    EXPECT_GT(d.measured, afterFirst);
    int afterText = d.measured;
    box.label->size = {200, 30};
    // The new size reaches the label's rectangle only through Layout; drawing alone would still
    // use the old one.
    box.root.Layout({0, 0, 450, 800}, {1, 1});
    box.root.DrawTree(d, ctx);
    EXPECT_GT(d.measured, afterText);
    // The font through the reference font set is part of it too.
    int afterRect = d.measured;
    // The label names no font of its own, so a change of the shared reference font must make it
    // measure again, even though its text and size are the same.
    FontSet::SetReference("Fonts/fontJapanese");
    d.calls.clear();
    box.root.DrawTree(d, ctx);
    EXPECT_GT(d.measured, afterRect);
    ASSERT_EQ(d.Texts().size(), 1u);
    EXPECT_EQ(d.calls.back().font, "Fonts/fontJapanese");
}

TEST_F(UiNodeTest, LabelDrawsAlignedInPixels) {
    LabelBox box(100, 40);
    box.label->fontSize = 20;
    box.label->align = HAlign::Right;
    box.label->valign = VAlign::Top;
    box.label->SetText("abc");
    box.label->color = Color::Hex(0xFF0000);
    FakeDrawer d;
    // The context holds the pixel scale and the opacity: coordinates and font size are doubled,
    // and alpha is halved.
    box.root.DrawTree(d, {2.0f, 0.5f});
    ASSERT_EQ(d.calls.size(), 1u);
    const auto& c = d.calls[0];
    EXPECT_EQ(c.font, "Fonts/fontLatin");
    EXPECT_FLOAT_EQ(c.size, 40.0f);
    const Rect& r = box.label->WorldRect();
    // Right alignment puts the end of the text on the right edge of the box. World units are
    // converted to pixels by the factor 2.
    EXPECT_FLOAT_EQ(c.rect.x + c.rect.w, (r.x + r.w) * 2);
    EXPECT_FLOAT_EQ(c.rect.y, r.y * 2);
    EXPECT_FLOAT_EQ(c.color.a, 0.5f);
}

// An icon named in the text is drawn where it stands: after the text before it, one font size
// square on the baseline, in its own colour (faded with the label), measured, wrapped, cut and
// shrunk as one character; a name that is not an icon stays text.
TEST_F(UiNodeTest, IconPlaceholdersDrawInsideTheTextAndFitLikeIt) {
    const Color gem = Color::Hex(0x26C6F5);
    // Registers "gem" by name for text. "song" is not registered, so "{song}" below is measured
    // and drawn as seven ordinary characters.
    TextIcons::Set("gem", {"Icons/diamond", gem});
    LabelBox box(200, 40);
    box.label->fontSize = 20;  // FakeDrawer: 10 units per character, ascent 0.78 of the size
    box.label->align = HAlign::Left;
    box.label->valign = VAlign::Top;
    box.label->color = Color::Hex(0x1B1F2E, 0.5f);
    box.label->SetText("for 40 {gem}? {song}");
    FakeDrawer d;
    const auto& f = box.label->Fit(d, 1.0f);
    ASSERT_EQ(f.lines.size(), 1u);
    // 70 for the first text, 20 for the icon and 80 for the rest make 170.
    EXPECT_FLOAT_EQ(f.width, 7 * 10 + 20 + 8 * 10);  // "for 40 ", the icon, "? {song}"
    box.root.DrawTree(d, {1, 1});
    // The icon splits the line into three draws: text, image, text.
    ASSERT_EQ(d.calls.size(), 3u);
    EXPECT_EQ(d.calls[0].what, "text");
    EXPECT_EQ(d.calls[0].text, "for 40 ");
    const auto& icon = d.calls[1];
    EXPECT_EQ(icon.what, "image");
    EXPECT_EQ(icon.text, "Icons/diamond");
    const Rect& r = box.label->WorldRect();
    // The baseline is 0.78 x 20 = 15.6 below the top of the box. The icon's bottom edge lies
    // BELOW_BASELINE font sizes under it, and its top is 20 higher.
    ExpectRect(icon.rect, r.x + 70, r.y + 20 * 0.78f + 20 * TextIcons::BELOW_BASELINE - 20, 20, 20);
    // The icon keeps its own color but takes the label's alpha, so it fades along with the text.
    EXPECT_EQ(icon.color, gem.WithAlpha(0.5f));
    EXPECT_EQ(d.calls[2].text, "? {song}");
    // The second text starts after the first text and the icon: 70 + 20 = 90.
    EXPECT_FLOAT_EQ(d.calls[2].rect.x, r.x + 90);

    // Wrapping and cutting keep the icon whole.
    LabelBox narrow(60, 100);
    narrow.label->fontSize = 20;
    narrow.label->wrap = true;
    narrow.label->SetText("a {gem}{gem}{gem}{gem}{gem}{gem}{gem}");
    const auto& lines = narrow.label->Fit(d, 1.0f).lines;
    // Three icons of 20 fill a line of 60, so seven need at least three lines.
    EXPECT_GT(lines.size(), 2u);
    for (std::string line : lines) {
        SCOPED_TRACE(line);
        // Whole placeholders are taken out first, five characters each; a brace that remains must
        // come from one that was split across lines. The loop variable is a copy because it is
        // edited here.
        for (size_t at = line.find("{gem}"); at != std::string::npos; at = line.find("{gem}")) line.erase(at, 5);
        EXPECT_EQ(line.find_first_of("{}"), std::string::npos) << "an icon cut in two";
    }
    LabelBox cut(45, 30);
    cut.label->fontSize = 20;
    cut.label->SetText("{gem}{gem}{gem}{gem}");
    // One icon and the ellipsis take 20 + 10 = 30 units. A second icon would make 50, more than
    // the 45 there are.
    EXPECT_EQ(cut.label->Fit(d, 1.0f).lines[0], "{gem}\xE2\x80\xA6");

    // Shrinking shrinks the icon with the text.
    LabelBox small(60, 40);
    small.label->fontSize = 20;
    small.label->minFontSize = 5;
    small.label->overflow = Overflow::Shrink;
    small.label->SetText("40 {gem}{gem}");  // 3 characters and two icons: 7 font sizes wide
    const auto& g = small.label->Fit(d, 1.0f);
    EXPECT_FALSE(g.cut);
    // Three characters at half a font size and two icons at one font size make 3.5 sizes, so 60
    // units allow a size of about 17.1.
    EXPECT_NEAR(g.fontSize, 60.0f / (3 * 0.5f + 2 * TextIcons::SIZE), 0.25f);
    d.calls.clear();
    small.root.DrawTree(d, {1, 1});
    ASSERT_EQ(d.calls.size(), 3u);
    // The icon's width must follow the size the text was shrunk to, not the label's original 20.
    EXPECT_FLOAT_EQ(d.calls[1].rect.w, d.calls[0].size * TextIcons::SIZE);
}

// ---------------------------------------------------------------------------------------------

TEST_F(UiNodeTest, ButtonClicksOnlyWhenReleasedInsideAndInteractable) {
    Button b("bt");
    int clicks = 0;
    b.onClick = [&] { ++clicks; };
    auto* bg = b.Add<Panel>("bg");
    bg->color = Color::Hex(0xFFFFFF);
    // The pointer methods are called directly, so no layout or hit test is needed. Pressing
    // shrinks the button and darkens its panel at once.
    b.OnPointerDown({});
    EXPECT_TRUE(b.IsPressed());
    EXPECT_FLOAT_EQ(b.scale.x, 0.95f);
    EXPECT_LT(bg->color.r, 1.0f);
    // The flag says whether the pointer was still inside. A release outside does not click, but it
    // must still undo the pressed look.
    b.OnPointerUp({}, false);
    EXPECT_EQ(clicks, 0);
    EXPECT_FLOAT_EQ(b.scale.x, 1.0f);
    EXPECT_FLOAT_EQ(bg->color.r, 1.0f);
    b.OnPointerDown({});
    b.OnPointerUp({}, true);
    EXPECT_EQ(clicks, 1);
    b.OnPointerDown({});
    // A cancel ends the press without a click, as when another gesture takes the pointer over.
    b.OnPointerCancel();
    EXPECT_FALSE(b.IsPressed());
    EXPECT_EQ(clicks, 1);
    b.Click();
    EXPECT_EQ(clicks, 2);
    // This stops clicks made from code as well as those made by pointer, so the count stays at 2.
    b.interactable = false;
    b.Click();
    EXPECT_FALSE(b.HandlesPointer());
    EXPECT_EQ(clicks, 2);
}

// With the nodes centred in 200 x 200, "under" covers 50 to 150, "card" 75 to 125 and "inCard" 90
// to 110 on both axes. The three points used below fall in one, two and three of them.
TEST_F(UiNodeTest, HitTestFindsTheTopmostHandlerAndPanelsBlock) {
    Node root("root");
    root.anchorMin = {0, 0};
    root.anchorMax = {1, 1};
    auto* under = root.Add<Button>("under");
    under->size = {100, 100};
    auto* card = root.Add<Panel>("card");  // drawn over the button
    card->size = {50, 50};
    auto* inCard = card->Add<Button>("inCard");
    inCard->size = {20, 20};
    auto* look = inCard->Add<Panel>("look");
    look->anchorMin = {0, 0};
    look->anchorMax = {1, 1};
    root.Layout({0, 0, 200, 200}, {1, 1});
    // The topmost thing hit is the panel "look", which handles no input itself, so the search goes
    // up to the button around it.
    EXPECT_EQ(root.HitTest({100, 100}), inCard);  // through its own look
    EXPECT_EQ(root.HitTest({80, 80}), nullptr);   // the card is over the button
    // RaycastTarget tells what blocks the point, even if that does not react to the pointer.
    EXPECT_EQ(root.RaycastTarget({80, 80}), card);
    EXPECT_EQ(root.HitTest({55, 55}), under);
    under->SetActive(false);
    // Inactive nodes are not hit, and the bare root does not handle the pointer.
    EXPECT_EQ(root.HitTest({55, 55}), nullptr);
}

TEST_F(UiNodeTest, ToggleGroupKeepsOneOn) {
    Node root("root");
    auto* group = root.Add<ToggleGroup>("tabs");
    std::vector<Toggle*> t;
    for (int i = 0; i < 3; ++i) {
        auto* tg = root.Add<Toggle>("t" + std::to_string(i));
        tg->groupName = "tabs";
        tg->Add<Node>("checkmark");
        tg->Add<Node>("off");
        t.push_back(tg);
    }
    // Toggles built in code know their group only by name, so this must run once the tree is
    // complete and before the first click.
    ResolveToggleGroups(root);
    ASSERT_EQ(t[0]->group, group);
    std::vector<std::pair<int, bool>> changes;
    // i is captured by value so that each handler reports its own index after the loop has ended.
    for (int i = 0; i < 3; ++i) t[i]->onValueChanged = [&changes, i](bool on) { changes.push_back({i, on}); };

    t[0]->Click();
    EXPECT_TRUE(t[0]->IsOn());
    EXPECT_TRUE(t[0]->Find("checkmark")->IsActive());
    EXPECT_FALSE(t[0]->Find("off")->IsActive());
    t[1]->Click();
    EXPECT_FALSE(t[0]->IsOn());
    EXPECT_TRUE(t[1]->IsOn());
    EXPECT_FALSE(t[0]->Find("checkmark")->IsActive());
    EXPECT_EQ(group->ActiveToggle(), t[1]);
    // Switching the on one off is refused without allowSwitchOff.
    t[1]->Click();
    EXPECT_TRUE(t[1]->IsOn());
    t[1]->SetIsOn(false);
    EXPECT_TRUE(t[1]->IsOn());
    // The old toggle reports off before the new one reports on. The refused click and the refused
    // SetIsOn left no entry.
    EXPECT_EQ(changes, (std::vector<std::pair<int, bool>>{{0, true}, {0, false}, {1, true}}));
    group->allowSwitchOff = true;
    t[1]->Click();
    EXPECT_EQ(group->ActiveToggle(), nullptr);

    // A free toggle flips both ways; SetIsOn without notify is silent.
    Toggle solo("solo");
    int n = 0;
    solo.onValueChanged = [&](bool) { ++n; };
    solo.Click();
    solo.Click();
    EXPECT_FALSE(solo.IsOn());
    solo.SetIsOn(true, false);
    // Only the two clicks are counted; the silent SetIsOn changed the value without calling the
    // handler.
    EXPECT_EQ(n, 2);
}

// The columns form a block that is centred in the grid's width, and a last row with fewer items is
// centred by itself.
TEST_F(UiNodeTest, GridArrangesActiveChildrenAndCentresTheShortRow) {
    Grid grid("grid");
    grid.anchorMin = {0, 0};
    grid.anchorMax = {1, 0};
    grid.pivot = {0, 0};
    grid.size = {0, 300};
    grid.cellSize = {100, 50};
    grid.spacing = {10, 5};
    grid.columns = 3;
    std::vector<Node*> items;
    for (int i = 0; i < 5; ++i) items.push_back(grid.Add<Node>("i" + std::to_string(i)));
    grid.Layout({0, 0, 340, 800}, {1, 1});
    // Block of 3: 320 wide, centred in 340.
    ExpectRect(items[0]->WorldRect(), 10, 0, 100, 50);
    ExpectRect(items[2]->WorldRect(), 230, 0, 100, 50);
    // Short last row of 2, centred.
    ExpectRect(items[3]->WorldRect(), 65, 55, 100, 50);
    ExpectRect(items[4]->WorldRect(), 175, 55, 100, 50);
    // Hiding one re-arranges at the next layout.
    items[1]->SetActive(false);
    grid.Layout({0, 0, 340, 800}, {1, 1});
    // A hidden item leaves no hole: item 2 moves up to the second column. Item 4 is then alone in
    // the last row, at (340 - 100) / 2 = 120.
    ExpectRect(items[2]->WorldRect(), 120, 0, 100, 50);
    ExpectRect(items[4]->WorldRect(), 120, 55, 100, 50);
    // As many columns as fit.
    grid.columns = 0;
    items[1]->SetActive(true);
    grid.Layout({0, 0, 230, 800}, {1, 1});
    // With columns at 0 the width decides: two columns need 210 and three would need 320, so 230
    // holds two and leaves 10 on each side.
    ExpectRect(items[1]->WorldRect(), 120, 0, 100, 50);
    ExpectRect(items[2]->WorldRect(), 10, 55, 100, 50);
}

}  // namespace
