/*
 * Checks the animation player, the easing curves, the particles and the progress bar on small node
 * trees. A clip is a set of tracks, each of which moves one property of a node found by name from
 * the player's parent. Play applies the clip's start values at once, and UpdateTree on the root
 * then passes time down to the player. The tests step time by hand, so the expected values are
 * plain interpolation. Drawing goes to a fake drawer that records its calls, and positions and
 * colours are read from there.
 */
#include "platform/ui/Animation.h"
#include "support/FakeDrawer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace Quaverly::Utils;
using namespace Quaverly::Utils::UI;

namespace {

class UiAnimationTest : public Quaverly::Testing::KeyfallTest {};

// The delay comes before the duration. An empty target means the player's parent itself.
AnimTrack Track(std::string target, AnimProperty p, float from, float to, float delay, float duration,
                Ease ease = Ease::Linear) {
    AnimTrack t;
    t.target = std::move(target);
    t.property = p;
    t.from = from;
    t.to = to;
    t.delay = delay;
    t.duration = duration;
    t.ease = ease;
    return t;
}

TEST_F(UiAnimationTest, EasingCurvesStartAtZeroAndEndAtOne) {
    for (Ease e : {Ease::Linear, Ease::InQuad, Ease::OutQuad, Ease::InOutQuad, Ease::OutCubic, Ease::OutBack}) {
        EXPECT_NEAR(Evaluate(e, 0), 0, 1e-5);
        EXPECT_NEAR(Evaluate(e, 1), 1, 1e-5);
        EXPECT_NEAR(Evaluate(e, 2), 1, 1e-5);  // held to the span
    }
    // The curves at the midpoint or quarter: 0.5 squared is 0.25, 1 - 0.5 squared is 0.75, 2 *
    // 0.25 squared is 0.125, and 1 - 0.5 cubed is 0.875.
    EXPECT_NEAR(Evaluate(Ease::InQuad, 0.5f), 0.25f, 1e-5);
    EXPECT_NEAR(Evaluate(Ease::OutQuad, 0.5f), 0.75f, 1e-5);
    EXPECT_NEAR(Evaluate(Ease::InOutQuad, 0.25f), 0.125f, 1e-5);
    EXPECT_NEAR(Evaluate(Ease::OutCubic, 0.5f), 0.875f, 1e-5);
    EXPECT_GT(Evaluate(Ease::OutBack, 0.7f), 1.0f);  // overshoots
    Ease e;
    EXPECT_TRUE(ParseEase("inOutQuad", e));
    EXPECT_EQ(e, Ease::InOutQuad);
    EXPECT_FALSE(ParseEase("bounce", e));
}

// The nodes belong to the root; the raw pointers are shortcuts into the tree and hold only as long
// as it does.
struct Scene {
    Node root{"card"};
    Label* count;
    Node* star;
    AnimationPlayer* player;
    Scene() {
        count = root.Add<Label>("count");
        star = root.Add<Node>("stars")->Add<Node>("star");
        // The player sits inside the node it animates.
        player = root.Add<AnimationPlayer>("anim");
        AnimClip show;
        show.tracks.push_back(Track("", AnimProperty::Opacity, 0, 1, 0, 1));
        show.tracks.push_back(Track("stars/star", AnimProperty::Scale, 0, 2, 0.5f, 0.5f));
        show.tracks.push_back(Track("count", AnimProperty::Number, 0, 100, 0, 2));
        player->clips["show"] = show;
        AnimClip pulse;
        pulse.loop = true;
        // The bare name "star" is enough although the node sits under "stars": the lookup goes
        // down the subtree, not just to direct children.
        pulse.tracks.push_back(Track("star", AnimProperty::Y, 0, 10, 0, 1));
        player->clips["pulse"] = pulse;
        // The trigger has another name than its clip, so a test can tell whether the table was
        // used.
        player->triggers["life3"] = "pulse";
    }
};

TEST_F(UiAnimationTest, TracksAddressTheParentSubtreeOverTime) {
    Scene s;
    bool finished = false;
    s.player->onFinished = [&](const std::string& clip) { finished = clip == "show"; };
    // The length is the latest delay plus duration: 1, 0.5 + 0.5 and 2 give 2.
    EXPECT_FLOAT_EQ(s.player->ClipLength("show"), 2.0f);
    EXPECT_EQ(s.player->ClipLength("none"), 0.0f);
    ASSERT_TRUE(s.player->Play("show"));
    EXPECT_FLOAT_EQ(s.root.opacity, 0.0f);  // applied at once
    EXPECT_FLOAT_EQ(s.star->scale.x, 0.0f);  // before its delay: its start value
    s.root.UpdateTree(0.25f);
    EXPECT_FLOAT_EQ(s.root.opacity, 0.25f);
    EXPECT_FLOAT_EQ(s.star->scale.x, 0.0f);
    // The clip is now at 0.75 s. The star is halfway through its span, (0.75 - 0.5) / 0.5, so its
    // scale is 1; the count is at 37.5 and is shown rounded as 38.
    s.root.UpdateTree(0.5f);
    EXPECT_FLOAT_EQ(s.star->scale.x, 1.0f);
    EXPECT_EQ(s.count->Text(), "38");
    s.root.UpdateTree(1.0f);
    EXPECT_TRUE(s.player->IsPlaying("show"));
    EXPECT_FALSE(finished);
    // The time reaches 2.25 s, past the end. The tracks stop at their end values and the finish
    // callback is called.
    s.root.UpdateTree(0.5f);
    EXPECT_FALSE(s.player->IsPlaying());
    EXPECT_TRUE(finished);
    EXPECT_EQ(s.count->Text(), "100");
    EXPECT_FLOAT_EQ(s.star->scale.y, 2.0f);
    EXPECT_FALSE(s.player->Play("missing"));
}

TEST_F(UiAnimationTest, ReverseLoopTriggerFinishCycleAndStop) {
    Scene s;
    // Playing in reverse starts at the end of the clip, at 2 s. After 1.5 s the clip time is 0.5,
    // so the opacity is 0.5; the next second runs past the start and ends the clip at 0.
    ASSERT_TRUE(s.player->PlayReverse("show"));
    EXPECT_FLOAT_EQ(s.root.opacity, 1.0f);
    s.root.UpdateTree(1.5f);
    EXPECT_FLOAT_EQ(s.root.opacity, 0.5f);
    s.root.UpdateTree(1.0f);
    EXPECT_FLOAT_EQ(s.root.opacity, 0.0f);
    EXPECT_FALSE(s.player->IsPlaying());

    ASSERT_TRUE(s.player->SetTrigger("life3"));
    EXPECT_TRUE(s.player->IsPlaying("pulse"));
    s.root.UpdateTree(2.25f);  // loops
    EXPECT_TRUE(s.player->IsPlaying("pulse"));
    // 2.25 s into a one-second loop is 0.25 into the third cycle, which gives 2.5 of 10.
    EXPECT_NEAR(s.star->position.y, 2.5f, 1e-4);
    // The loop may complete its current cycle. From 0.25 the next half second reaches 0.75 and
    // still plays; the one after passes 1 and ends at the full 10 instead of wrapping round.
    s.player->FinishCycle();
    s.root.UpdateTree(0.5f);
    EXPECT_TRUE(s.player->IsPlaying());
    s.root.UpdateTree(0.5f);
    EXPECT_FALSE(s.player->IsPlaying());
    EXPECT_FLOAT_EQ(s.star->position.y, 10.0f);

    // A trigger without an entry plays the clip of its name; Stop leaves values where they are.
    int finishedCalls = 0;
    s.player->onFinished = [&](const std::string&) { ++finishedCalls; };
    ASSERT_TRUE(s.player->SetTrigger("show"));
    s.root.UpdateTree(0.5f);
    s.player->Stop();
    s.root.UpdateTree(5.0f);
    EXPECT_FLOAT_EQ(s.root.opacity, 0.5f);
    // Stop is not a finish, so the callback stays silent; Finish below does call it.
    EXPECT_EQ(finishedCalls, 0);
    // Finish jumps to the end.
    s.player->Play("show");
    s.player->Finish();
    EXPECT_FLOAT_EQ(s.root.opacity, 1.0f);
    EXPECT_EQ(finishedCalls, 1);
    // Switching the player off stops it.
    s.player->Play("pulse", PlayMode::Loop);
    s.player->SetActive(false);
    EXPECT_FALSE(s.player->IsPlaying());
}

TEST_F(UiAnimationTest, RelativeTracksAndSequencesOnOneProperty) {
    Node root("bar");
    root.position = {0, 100};
    auto* player = root.Add<AnimationPlayer>("anim");
    AnimClip slide;
    AnimTrack t = Track("", AnimProperty::Y, -250, 0, 0, 1);
    // A relative track adds its values to where the property stood when the clip started: 100 -
    // 250 is -150, and 100 + 0 is back at the resting place.
    t.relative = true;
    slide.tracks.push_back(t);
    player->clips["in"] = slide;
    player->Play("in");
    EXPECT_FLOAT_EQ(root.position.y, -150.0f);
    root.UpdateTree(1.0f);
    EXPECT_FLOAT_EQ(root.position.y, 100.0f);

    // A pop: scale up, then settle. The later track owns the property once it starts.
    AnimClip pop;
    pop.tracks.push_back(Track("", AnimProperty::Scale, 0, 1.2f, 0, 0.2f));
    // Starts at 0.2 s, when the first track ends. At 0.1 s the scale is half of 1.2, so 0.6; at
    // 0.25 s this track is halfway from 1.2 to 1, so 1.1.
    pop.tracks.push_back(Track("", AnimProperty::Scale, 1.2f, 1, 0.2f, 0.1f));
    player->clips["pop"] = pop;
    player->Play("pop");
    EXPECT_FLOAT_EQ(root.scale.x, 0.0f);
    root.UpdateTree(0.1f);
    EXPECT_FLOAT_EQ(root.scale.x, 0.6f);
    root.UpdateTree(0.15f);
    EXPECT_NEAR(root.scale.x, 1.1f, 1e-4);
    root.UpdateTree(0.1f);
    EXPECT_FLOAT_EQ(root.scale.x, 1.0f);

    // Active and fill tracks.
    auto* bar = root.Add<ProgressBar>("fill");
    auto* badge = root.Add<Node>("badge");
    AnimClip misc;
    // The track runs to 2 on purpose: at 0.75 s it gives 1.5, which the bar must hold to 1.
    misc.tracks.push_back(Track("fill", AnimProperty::Fill, 0, 2, 0, 1));
    misc.tracks.push_back(Track("badge", AnimProperty::Active, 0, 1, 0, 1));
    player->clips["misc"] = misc;
    player->Play("misc");
    EXPECT_FALSE(badge->IsActive());
    root.UpdateTree(0.75f);
    EXPECT_TRUE(badge->IsActive());
    EXPECT_FLOAT_EQ(bar->Value(), 1.0f);  // held to 0..1
}

TEST_F(UiAnimationTest, AutoPlayStartsWhenFirstUpdated) {
    Scene s;
    s.player->autoPlay = "pulse";
    // The first update both starts the clip and moves it on by the same 0.25 s, so the star is
    // already at 2.5.
    s.root.UpdateTree(0.25f);
    EXPECT_TRUE(s.player->IsPlaying("pulse"));
    EXPECT_NEAR(s.star->position.y, 2.5f, 1e-4);
    // A clone takes over the clips and triggers but not the running state, so its player stands
    // still.
    auto copy = s.root.Clone();
    auto* p = copy->FindAs<AnimationPlayer>("anim");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->clips.size(), 2u);
    EXPECT_EQ(p->triggers.at("life3"), "pulse");
    EXPECT_FALSE(p->IsPlaying());
}

TEST_F(UiAnimationTest, ParticlesAreSeededFallAndFade) {
    // Runs one burst for half its lifetime and returns the recorded draws by value, as the tree
    // and the drawer end with the call.
    auto burst = [](uint32_t seed) {
        Node root("root");
        auto* fx = root.Add<Particles>("fx");
        fx->SetSeed(seed);
        fx->burst = 12;
        fx->lifetime = 1.0f;
        fx->gravity = 2000;
        fx->startColor = {1, 1, 1, 1};
        fx->endColor = {1, 1, 1, 0};
        // The centre of this layout lies at y = 400, the line the mean height is measured against
        // below.
        root.Layout({0, 0, 450, 800}, {1, 1});
        fx->Emit();
        EXPECT_EQ(fx->Alive(), 12);
        root.UpdateTree(0.5f);
        Quaverly::Testing::FakeDrawer d;
        root.DrawTree(d, {1, 1});
        return d.calls;
    };
    auto a = burst(7), b = burst(7), c = burst(8);
    ASSERT_EQ(a.size(), 12u);
    bool same = true, differs = false;
    float meanY = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // The same seed must repeat every rectangle, while for another seed one different
        // rectangle is enough.
        same = same && a[i].rect == b[i].rect;
        differs = differs || !(a[i].rect == c[i].rect);
        meanY += a[i].rect.y / a.size();
        EXPECT_LT(a[i].color.a, 1.0f);  // fading
        EXPECT_GT(a[i].color.a, 0.0f);
    }
    EXPECT_TRUE(same);
    EXPECT_TRUE(differs);
    EXPECT_GT(meanY, 400.0f);  // gravity pulls the burst down from the centre

    Node root("root");
    auto* fx = root.Add<Particles>("fx");
    fx->lifetime = 0.5f;
    fx->Emit(5);
    // Two steps of 0.3 s add up to 0.6 s, past the lifetime of 0.5 s, so no particle is left.
    root.UpdateTree(0.3f);
    root.UpdateTree(0.3f);
    EXPECT_EQ(fx->Alive(), 0);
}

TEST_F(UiAnimationTest, ProgressBarHoldsItsValueAndDrawsTheFill) {
    Node root("root");
    auto* bar = root.Add<ProgressBar>("bar");
    bar->size = {200, 20};
    root.Layout({0, 0, 200, 20}, {1, 1});
    bar->SetValue(1.5f);
    EXPECT_EQ(bar->Value(), 1.0f);
    bar->SetValue(-1);
    EXPECT_EQ(bar->Value(), 0.0f);
    bar->SetValue(0.25f);
    Quaverly::Testing::FakeDrawer d;
    // Drawn at double width: the background comes first with 200 * 2 = 400, then the fill with a
    // quarter of that, 100.
    root.DrawTree(d, {2, 1});
    ASSERT_EQ(d.calls.size(), 2u);
    EXPECT_FLOAT_EQ(d.calls[0].rect.w, 400.0f);
    EXPECT_FLOAT_EQ(d.calls[1].rect.w, 100.0f);
    EXPECT_EQ(d.calls[1].color, bar->fillColor);
}

}  // namespace
