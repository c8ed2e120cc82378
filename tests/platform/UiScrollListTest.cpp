/*
 * Tests ScrollList directly on a small node tree, without a screen stack: how it recycles a few
 * row nodes over many indices, limits its offset, reacts to drags and is cloned. A fixture lays
 * the tree out and records each row fill, so a test can tell a row that was refilled from one that
 * was merely moved. Pointer events and time steps are passed in by hand, so momentum depends on
 * the exact order of the moves and UpdateTree calls.
 */
#include "platform/ui/Node.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <set>

using namespace Quaverly::Utils;
using namespace Quaverly::Utils::UI;

namespace {

class UiScrollListTest : public Quaverly::Testing::KeyfallTest {};

// The root owns the list, and "list" is a plain pointer into that tree. The fill callback captures
// "this", so a fixture must not be copied or moved.
struct ListFixture {
    Node root{"root"};
    ScrollList* list;
    std::vector<std::pair<Node*, int>> fills;
    ListFixture() {
        list = root.Add<ScrollList>("list");
        list->size = {300, 350};  // 3.5 rows of 100 in view
        // Row height and spacing together give a step of 100 units, the figure behind the offsets
        // in the tests.
        list->rowHeight = 90;
        list->spacing = 10;
        auto row = std::make_unique<Button>("row");
        row->Add<Label>("lb");
        list->SetTemplate(std::move(row));
        list->onFillRow = [this](Node& row, int index) {
            fills.push_back({&row, index});
            row.FindAs<Label>("lb")->SetText(std::to_string(index));
        };
        Layout();
    }
    // Call it again after changing the offset and before reading a WorldRect, as the tests do.
    void Layout() { root.Layout({0, 0, 450, 800}, {1, 1}); }
    // Leaves out spare slots, whose index is negative. The set also hides which node holds which
    // index, since recycling changes that order.
    std::set<int> Shown() const {
        std::set<int> out;
        for (const auto& s : list->Rows())
            if (s.index >= 0) out.insert(s.index);
        return out;
    }
};

TEST_F(UiScrollListTest, KeepsFewRowNodesAndRefillsThemByIndex) {
    ListFixture f;
    EXPECT_FALSE(f.list->Template()->IsActive());
    f.list->SetCount(1000);
    ASSERT_EQ(f.list->Rows().size(), 5u);  // ceil(350 / 100) + 1
    EXPECT_EQ(f.Shown(), (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(f.fills.size(), 5u);
    // The last row has no spacing after it, hence the 10 taken off: 100000 - 10 - 350 = 99640.
    EXPECT_FLOAT_EQ(f.list->MaxOffset(), 1000 * 100 - 10 - 350);
    f.Layout();
    EXPECT_FLOAT_EQ(f.list->RowFor(2)->WorldRect().y - f.list->WorldRect().y, 200.0f);

    // Scrolling by 2.5 rows: rows 0 and 1 are recycled for 5 and 6; the others are not refilled.
    f.fills.clear();
    f.list->SetOffset(250);
    EXPECT_EQ(f.Shown(), (std::set<int>{2, 3, 4, 5, 6}));
    ASSERT_EQ(f.fills.size(), 2u);
    std::set<int> refilled{f.fills[0].second, f.fills[1].second};
    EXPECT_EQ(refilled, (std::set<int>{5, 6}));
    f.Layout();
    // Row 2 starts at 200 in the content, and 200 - 250 puts its top 50 units above the view.
    EXPECT_FLOAT_EQ(f.list->RowFor(2)->WorldRect().y - f.list->WorldRect().y, -50.0f);
    EXPECT_EQ(f.list->RowFor(6)->FindAs<Label>("lb")->Text(), "6");
    EXPECT_EQ(f.list->RowFor(0), nullptr);

    // Held to the range.
    f.list->SetOffset(-40);
    EXPECT_EQ(f.list->Offset(), 0.0f);
    f.list->ScrollToEnd();
    EXPECT_FLOAT_EQ(f.list->Offset(), f.list->MaxOffset());
    EXPECT_NE(f.list->RowFor(999), nullptr);
    // Puts the top of the row at the top of the view: 10 steps of 100.
    f.list->ScrollToIndex(10);
    EXPECT_FLOAT_EQ(f.list->Offset(), 1000.0f);

    // Fewer rows than the view holds: spare nodes are hidden, nothing scrolls.
    f.fills.clear();
    // The two rows need 190 units, less than the 350 in view, so the range shrinks to nothing and
    // the offset falls from 1000 to 0.
    f.list->SetCount(2);
    EXPECT_EQ(f.list->Offset(), 0.0f);
    EXPECT_EQ(f.Shown(), (std::set<int>{0, 1}));
    EXPECT_EQ(f.fills.size(), 2u);  // SetCount refills every visible row
    int hidden = 0;
    for (const auto& s : f.list->Rows()) hidden += !s.node->IsActive();
    EXPECT_EQ(hidden, 3);
    EXPECT_EQ(f.list->MaxOffset(), 0.0f);
    // False tells the caller that the list had nothing to scroll.
    EXPECT_FALSE(f.list->OnWheel(-1));
}

TEST_F(UiScrollListTest, DragBeyondTheThresholdScrollsAndMomentumDecays) {
    ListFixture f;
    f.list->SetCount(100);
    Vector2 start{225, 400};
    f.list->OnPointerDown({1, start});
    // One unit short of the threshold, so this still counts as a press and not a drag.
    f.list->OnPointerMove({1, {225, 400 - ScrollList::DRAG_THRESHOLD + 1}});
    EXPECT_FALSE(f.list->IsDragging());
    EXPECT_EQ(f.list->Offset(), 0.0f);
    float y = 400;
    // Time passes between the moves, which gives the list a speed to carry on with after release.
    // Here y grows downwards, so a falling y moves to later rows.
    for (int i = 0; i < 5; ++i) {
        f.root.UpdateTree(1.0f / 60);
        y -= 20;
        f.list->OnPointerMove({1, {225, y}});
    }
    EXPECT_TRUE(f.list->IsDragging());
    float dragged = f.list->Offset();
    EXPECT_GT(dragged, 60.0f);
    f.root.UpdateTree(1.0f / 60);
    f.list->OnPointerUp({1, {225, y}}, true);
    EXPECT_FALSE(f.list->IsDragging());
    // Two equal steps of 0.1 s are compared: the second must cover less ground than the first.
    f.root.UpdateTree(0.1f);
    float after = f.list->Offset();
    EXPECT_GT(after, dragged);
    f.root.UpdateTree(0.1f);
    EXPECT_LT(f.list->Offset() - after, after - dragged);  // slowing down
    for (int i = 0; i < 300; ++i) f.root.UpdateTree(1.0f / 60);
    float rest = f.list->Offset();
    // Exact equality after another second shows that the list has stopped and is not still
    // creeping.
    f.root.UpdateTree(1.0f);
    EXPECT_EQ(f.list->Offset(), rest);

    // A finger that rests before lifting throws nothing.
    f.list->OnPointerDown({1, {225, 400}});
    f.list->OnPointerMove({1, {225, 300}});
    // Half a second without a move uses up the speed of the 100-unit drag, so lifting the finger
    // leaves the offset as it is.
    f.root.UpdateTree(0.5f);
    f.list->OnPointerUp({1, {225, 300}}, true);
    float held = f.list->Offset();
    f.root.UpdateTree(0.5f);
    EXPECT_EQ(f.list->Offset(), held);
}

TEST_F(UiScrollListTest, CloneCopiesTheTemplateNotTheRows) {
    ListFixture f;
    f.list->SetCount(10);
    auto copy = f.root.Clone();
    auto* list = copy->FindAs<ScrollList>("list");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->Template(), nullptr);
    // The clone has a template node of its own, label included, so neither list depends on the
    // lifetime of the other's.
    EXPECT_NE(list->Template(), f.list->Template());
    EXPECT_NE(list->Template()->Find("lb"), nullptr);
    EXPECT_EQ(list->rowHeight, 90);
    EXPECT_TRUE(list->Rows().empty());
    EXPECT_EQ(list->Children().size(), 1u);  // its own content node only
}

}  // namespace
