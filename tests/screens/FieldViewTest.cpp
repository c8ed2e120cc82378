// The run's field as drawn through the drawing interface: what a recording drawer receives
// before the start, during a run played by the bot, and when a song cannot be loaded.
#include "screens/FieldView.h"
#include "screens/RunBot.h"
#include "screens/RunSession.h"
#include "support/TestEnvironment.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace Quaverly::Keyfall;
using namespace Quaverly::Utils;

namespace {

// Keeps what was drawn: texts with their fonts, rounded boxes, and whether clipping balanced.
class RecordingDrawer : public Drawer {
public:
    struct Text {
        std::string font, text;
        float x, y;
    };
    int Width() const override { return 450; }
    int Height() const override { return 800; }
    void Clear(Color) override {}
    void FillRect(const Rect&, Color) override {}
    void FillRoundRect(const Rect& r, float, Color c) override {
        if (c.a > 0.5f) boxes.push_back(r);
    }
    void FillCircle(float, float, float, Color) override {}
    bool DrawImage(std::string_view, const Rect&, Color, float, FillMethod) override { return true; }
    TextSize MeasureText(std::string_view, float size, std::string_view utf8) override {
        return {size * 0.5f * static_cast<float>(utf8.size()), size * 1.3f};
    }
    void DrawText(std::string_view font, float, std::string_view utf8, float x, float y, Color) override {
        texts.push_back({std::string(font), std::string(utf8), x, y});
    }
    void PushClip(const Rect&) override { ++clipDepth; }
    void PopClip() override { --clipDepth; }
    bool SavePng(const std::filesystem::path&) override { return false; }

    bool Shows(const std::string& text) const {
        return std::any_of(texts.begin(), texts.end(), [&](const Text& t) { return t.text == text; });
    }
    void Reset() {
        texts.clear();
        boxes.clear();
    }

    std::vector<Text> texts;
    std::vector<Rect> boxes;
    int clipDepth = 0;
};

class FieldViewTest : public Quaverly::Testing::KeyfallTest {
protected:
    void SetUp() override {
        KeyfallTest::SetUp();
        RunSession::StartServices(false);
        session = std::make_unique<RunSession>();
    }
    void TearDown() override {
        session.reset();
        KeyfallTest::TearDown();
    }

    std::unique_ptr<RunSession> session;
    RecordingDrawer drawer;
    FieldView view;
};

}  // namespace

TEST_F(FieldViewTest, TheSongCardThenTheRunningScoreAndTiles) {
    ASSERT_TRUE(session->LoadSong("S3"));
    ASSERT_TRUE(session->PrepareRun());
    ASSERT_TRUE(Platform().RunUntil([&] { return !session->Gameplay().IsLoading(); }, 3.0));
    view.Draw(drawer, *session);
    EXPECT_TRUE(drawer.Shows(session->Song().name));
    EXPECT_TRUE(drawer.Shows("BEST"));
    EXPECT_TRUE(drawer.Shows("START"));
    for (const auto& t : drawer.texts) {
        EXPECT_TRUE(t.font == FieldView::FONT_REGULAR || t.font == FieldView::FONT_BOLD) << t.font;
        EXPECT_GE(t.x, 0.0f) << t.text;  // centred texts stay on the screen
        EXPECT_LT(t.x, 450.0f) << t.text;
    }

    RunBot bot(BotPlan{});
    ASSERT_TRUE(Platform().RunUntil([&] {
        bot.BeforeFrame(session->Gameplay(), RunSession::Field());
        return session->Gameplay().Score() >= 5;
    }, 20.0));
    drawer.Reset();
    view.Draw(drawer, *session);
    EXPECT_FALSE(drawer.Shows("BEST"));  // the card is gone once the run starts
    EXPECT_TRUE(drawer.Shows(session->Gameplay().lbScoreDisplay.text));
    // Tiles are rounded boxes about a column wide (a quarter of the screen, less the gaps).
    const auto tileBoxes = std::count_if(drawer.boxes.begin(), drawer.boxes.end(), [](const Rect& r) {
        return r.w > 100.0f && r.w < 112.5f && r.x > -1.0f && r.x + r.w < 451.0f;
    });
    EXPECT_GE(tileBoxes, 1);
    EXPECT_EQ(drawer.clipDepth, 0);
}

TEST_F(FieldViewTest, ASongThatCannotLoadSaysSo) {
    EXPECT_FALSE(session->LoadSong("NoSuchSong") && session->GetLoadState() == RunSession::LoadState::Ready);
    ASSERT_EQ(session->GetLoadState(), RunSession::LoadState::Failed);
    view.Draw(drawer, *session);
    EXPECT_TRUE(drawer.Shows("This song cannot be played"));
    EXPECT_TRUE(drawer.Shows("Esc to quit"));
}
