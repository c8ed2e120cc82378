// "My songs": a MIDI file dropped on the game (delivered the way the window delivers SDL's drop
// event) is imported and played at once, keyed by its content; it is listed at the end of the
// song list with its records and difficulty, kept across starts, removable; its stars unlock
// nothing; a file with no notes gets one message and no run.
#include "levels/MidiWriter.h"
#include "platform/FileDrop.h"
#include "platform/FileSystem.h"
#include "platform/ui/Localization.h"
#include "progression/HighScoreManager.h"
#include "progression/ProfileHelper.h"
#include "screens/MainGameScreen.h"
#include "screens/MySongs.h"
#include "screens/RunSession.h"
#include "screens/SceneManager.h"
#include "screens/ScreenDriver.h"
#include "screens/SongScreens.h"
#include "data/GameManager.h"
#include "gameplay/Counter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Quaverly::Keyfall {
namespace {
namespace fs = std::filesystem;
using Utils::UI::ScrollList;
using Utils::UI::Tr;

class MySongsTest : public Testing::KeyfallTest {
protected:
    void SetUp() override {
        KeyfallTest::SetUp();
        driver = std::make_unique<ScreenDriver>(Platform());
        ASSERT_TRUE(D().StartGame());
        GameManager::Instance().EditGameConfigs().diamondChance = 0;
        MySongs::AcceptDroppedFiles();
    }
    void TearDown() override {
        Utils::FileDrop::SetHandler({});
        driver.reset();
        KeyfallTest::TearDown();
    }
    ScreenDriver& D() { return *driver; }
    MainGameSceneController& Game() { return *dynamic_cast<MainGameSceneController*>(D().Stack().Scene("MainGame")); }
    bool RunReady() {
        return D().RunUntil([&] { return Game().CurrentState() == MainGameSceneController::UIState::TransitioningToGamePlay; }, 20);
    }
    // Scrolls the song list to a position and lets its rows fill.
    void ShowRow(int position) {
        dynamic_cast<ScrollList*>(D().Find("SongList/itemScrollList"))->ScrollToIndex(position);
        D().Platform().RunFrames(2);
    }
    std::unique_ptr<ScreenDriver> driver;
};

TEST_F(MySongsTest, ADroppedFileIsPlayedListedKeptAndRemovable) {
    // A short song of ours under another name: its stars come within the test's time.
    const auto bytes = Utils::FileSystem::ReadFile(fs::path(KEYFALL_SOURCE_RESOURCES) / "content/S2.mid");
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(Utils::FileSystem::WriteFileAtomic(Writable("my_dropped_tune.mid"), *bytes));
    SceneManager::Instance().OpenScene(Scenes::HomeUI);
    ASSERT_TRUE(D().RunUntilFocused("HomeUI", 2));
    const int lives = ProfileHelper::Instance().CurrentLife();
    const int starsBefore = HighScoreManager::Instance().TotalStars();

    ASSERT_TRUE(Utils::FileDrop::Deliver(Writable("my_dropped_tune.mid")));
    ASSERT_TRUE(D().RunUntilFocused("MainGame", 3));
    ASSERT_TRUE(RunReady());
    const SongDataModel& song = Game().Session()->Song();
    EXPECT_TRUE(HighScoreManager::IsOwnSong(song.storeID)) << song.storeID;
    EXPECT_EQ(song.name, "Twinkle Twinkle Little Star");
    EXPECT_EQ(ProfileHelper::Instance().CurrentLife(), lives - 1);
    ASSERT_EQ(MySongs::Instance().Songs().size(), 1u);
    EXPECT_EQ(MySongs::Instance().Songs()[0].storeID, song.storeID);
    EXPECT_EQ(song.storeID, RunSession::FileSongKey(*Utils::FileSystem::ReadFile(MySongs::Instance().Songs()[0].songURL)));

    // A run with stars: the records are the song's own; the catalog's totals do not move.
    const std::string key = song.storeID;
    Game().SetBot(BotPlan{BotPlan::Kind::MissAt, Game().Session()->Gameplay().starRecords[1] + 2});
    ASSERT_TRUE(D().RunUntilFocused("ContinuePopup", 120));
    ASSERT_TRUE(D().Tap("ContinuePopup/btnFinish"));
    ASSERT_TRUE(D().RunUntilFocused("ResultUI", 3));
    D().RunSeconds(1);
    EXPECT_GE(HighScoreManager::Instance().GetHighScore(key, ScoreType::Star), 2);
    EXPECT_EQ(HighScoreManager::Instance().TotalStars(), starsBefore);

    // The same file dropped again is not kept twice.
    SceneManager::Instance().OpenScene(Scenes::HomeUI);
    ASSERT_TRUE(D().RunUntilFocused("HomeUI", 2));
    ASSERT_TRUE(MySongs::Instance().Add(Writable("my_dropped_tune.mid")));
    EXPECT_EQ(MySongs::Instance().Songs().size(), 1u);

    // Kept across starts: a fresh list reads it back; entries of the wrong kind, or pointing out
    // of the folder, are left out without a fault.
    const auto listed = Utils::FileSystem::ReadTextFile(Writable(MySongs::LIST_FILE));
    ASSERT_TRUE(listed);
    std::string damaged = *listed;
    damaged.insert(damaged.find('[') + 1, R"({"storeID":7,"name":["x"],"file":"../profile","difficulty":"high"},)"
                                          R"({"storeID":"file:00","name":"out","file":"../../etc/passwd"},3,)");
    ASSERT_TRUE(Utils::FileSystem::WriteTextFileAtomic(Writable(MySongs::LIST_FILE), damaged));
    MySongs::Destroy();
    ASSERT_EQ(MySongs::Instance().Songs().size(), 1u);
    EXPECT_EQ(MySongs::Instance().Songs()[0].name, "Twinkle Twinkle Little Star");
    EXPECT_GE(MySongs::Instance().Songs()[0].difficulty, 1);

    // Listed after the catalog, with its stars, its mark and a remove button.
    SceneManager::Instance().OpenScene(Scenes::SongList);
    ASSERT_TRUE(D().RunUntilFocused("SongList", 2));
    D().RunSeconds(0.3);
    const int row = static_cast<int>(GameManager::Instance().StoreData().listAllSongs.size());
    ShowRow(row);
    const std::string name = "SongList/song" + std::to_string(row);
    ASSERT_NE(D().Find(name), nullptr);
    EXPECT_EQ(D().Text(name + "/lbSongTitle"), "Twinkle Twinkle Little Star");
    EXPECT_EQ(D().Text(name + "/lbAuthor"), Tr("my_songs"));
    EXPECT_TRUE(D().IsShown(name + "/star2"));
    EXPECT_TRUE(D().IsShown(name + "/difficulty1"));
    EXPECT_EQ(D().Text(name + "/lbIndex"), "");
    EXPECT_TRUE(D().IsShown(name + "/btnRemove"));
    EXPECT_FALSE(D().IsShown("SongList/song0/btnRemove"));
    // A catalog row shows the catalog's mark: Ode to Joy's two of five.
    ShowRow(0);
    ASSERT_EQ(GameManager::Instance().StoreData().listAllSongs[0].difficulty, 2);
    EXPECT_TRUE(D().IsShown("SongList/song0/difficulty2"));
    EXPECT_FALSE(D().IsShown("SongList/song0/difficulty3"));
    EXPECT_TRUE(D().IsShown("SongList/song0/difficultyTrack"));
    // Each mark lies over its own place of the five.
    for (int k = 1; k <= 2; ++k) {
        const auto mark = D().Stack().ScreenPointOf(*D().Find("SongList/song0/difficulty" + std::to_string(k)));
        const auto place = D().Stack().ScreenPointOf(*D().Find("SongList/song0/difficultyDot" + std::to_string(k)));
        EXPECT_NEAR(mark.x, place.x, 0.5f) << k;
        EXPECT_NEAR(mark.y, place.y, 0.5f) << k;
    }
    ShowRow(row);
    // Removed after a question: gone from the list and from the folder.
    const fs::path kept = MySongs::Instance().Songs()[0].songURL;
    ASSERT_TRUE(fs::exists(kept));
    ASSERT_TRUE(D().Tap(name + "/btnRemove"));
    ASSERT_TRUE(D().RunUntilFocused("MessageBoxPopup", 2));
    ASSERT_TRUE(D().Tap("MessageBoxPopup/btnYes"));
    ASSERT_TRUE(D().RunUntilFocused("SongList", 2));
    D().Platform().RunFrames(2);
    EXPECT_TRUE(MySongs::Instance().Songs().empty());
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(dynamic_cast<ScrollList*>(D().Find("SongList/itemScrollList"))->Count(), row);
    // Its records stay, for the day the same file comes back.
    EXPECT_GE(HighScoreManager::Instance().GetHighScore(key, ScoreType::Star), 2);
}

TEST_F(MySongsTest, AFileWithNoNotesGetsOneMessageAndNoRun) {
    std::vector<MidiTrackWriter> drums(1);
    for (int b = 0; b < 16; ++b) drums[0].Note(static_cast<uint64_t>(b) * 96, 12, 9, 36, 100);
    ASSERT_TRUE(Utils::FileSystem::WriteFileAtomic(Writable("beat.mid"), EncodeMidiFile(0, 96, drums)));
    ASSERT_TRUE(Utils::FileSystem::WriteTextFileAtomic(Writable("notes.mid"), "not a midi file"));
    SceneManager::Instance().OpenScene(Scenes::HomeUI);
    ASSERT_TRUE(D().RunUntilFocused("HomeUI", 2));
    const int lives = ProfileHelper::Instance().CurrentLife();
    for (const char* file : {"beat.mid", "notes.mid"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(Utils::FileDrop::Deliver(Writable(file)));
        ASSERT_TRUE(D().RunUntilFocused("MessageBoxPopup", 2));
        const std::string text = D().Text("MessageBoxPopup/lbMessage");
        EXPECT_NE(text.find(Tr("mysong_cannot_play")), std::string::npos) << text;
        EXPECT_NE(text.find(file), std::string::npos) << text;
        ASSERT_TRUE(D().Tap("MessageBoxPopup/btnYes"));  // the one button of a message
        ASSERT_TRUE(D().RunUntilFocused("HomeUI", 2));
    }
    EXPECT_EQ(SceneManager::Instance().CurrentScene(), Scenes::HomeUI);
    EXPECT_EQ(ProfileHelper::Instance().CurrentLife(), lives);
    EXPECT_TRUE(MySongs::Instance().Songs().empty());
}

}  // namespace
}  // namespace Quaverly::Keyfall

namespace Quaverly::Keyfall {
namespace {

// A file dropped while the game still starts waits for it, then plays.
TEST(MySongsStartTest, AFileDroppedDuringTheStartPlaysOnceTheGameIsEntered) {
    Utils::HeadlessPlatform platform;
    {
        ScreenDriver driver(platform);
        MySongs::AcceptDroppedFiles();
        const auto bytes = Utils::FileSystem::ReadFile(std::filesystem::path(KEYFALL_SOURCE_RESOURCES) / "content/S2.mid");
        ASSERT_TRUE(bytes);
        const auto file = platform.WritableFolder() / "early.mid";
        ASSERT_TRUE(Utils::FileSystem::WriteFileAtomic(file, *bytes));
        ASSERT_TRUE(Utils::FileDrop::Deliver(file));
        EXPECT_NE(SceneManager::Instance().CurrentScene(), Scenes::MainGame);
        ASSERT_TRUE(driver.StartGame());
        ASSERT_TRUE(driver.RunUntilFocused("MainGame", 5));
        EXPECT_EQ(MySongs::Instance().Songs().size(), 1u);
        Utils::FileDrop::SetHandler({});
    }
    Utils::SingletonRegistry::ResetAll();
}

}  // namespace
}  // namespace Quaverly::Keyfall
