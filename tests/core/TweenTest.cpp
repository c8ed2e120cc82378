#include "core/Tween.h"
#include "support/TestEnvironment.h"

using namespace Quaverly::Utils;
using Quaverly::Testing::KeyfallTest;

class TweenTest : public KeyfallTest {};

TEST_F(TweenTest, MovesToTargetOverDurationThenCompletes) {
    float value = -1;
    bool done = false;
    TweenManager::Instance().Start(0, 10, 0.5f, Ease::Linear, [&](float v) { value = v; }, [&] { done = true; });
    EXPECT_FLOAT_EQ(value, 0);
    Platform().RunFrames(15);  // a quarter second
    EXPECT_NEAR(value, 5, 0.01);
    EXPECT_FALSE(done);
    Platform().RunFrames(16);
    EXPECT_FLOAT_EQ(value, 10);
    EXPECT_TRUE(done);
    EXPECT_EQ(TweenManager::Instance().Count(), 0u);
}

TEST_F(TweenTest, StoppedTweenNeitherMovesNorCompletes) {
    float value = 0;
    bool done = false;
    int owner = 0;
    TweenManager::Instance().Start(0, 1, 1, Ease::OutQuad, [&](float v) { value = v; }, [&] { done = true; }, &owner);
    Platform().RunFrames(6);
    float at = value;
    TweenManager::Instance().StopAll(&owner);
    Platform().RunFrames(100);
    EXPECT_FLOAT_EQ(value, at);
    EXPECT_FALSE(done);
}

TEST_F(TweenTest, EasingsStartAtZeroAndEndAtOne) {
    for (Ease e : {Ease::Linear, Ease::InQuad, Ease::OutQuad, Ease::InOutQuad, Ease::OutCubic, Ease::OutBack}) {
        EXPECT_NEAR(Evaluate(e, 0), 0, 1e-6);
        EXPECT_NEAR(Evaluate(e, 1), 1, 1e-6);
    }
    EXPECT_FLOAT_EQ(Evaluate(Ease::OutQuad, 0.5f), 0.75f);
}
