// Headless runs: the perfect bot on every shipped song, the two ways to lose at a chosen tile,
// long tiles lifted early, and keyfall-sim as a user runs it.
#include "data/StoreParser.h"
#include "gameplay/InGameUIController.h"
#include "platform/FileSystem.h"
#include "platform/Resources.h"
#include "platform/headless/HeadlessAudio.h"
#include "progression/HighScoreManager.h"
#include "screens/RunSimulation.h"
#include "support/RunProgram.h"
#include "support/TestEnvironment.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace Quaverly::Keyfall;
using namespace Quaverly::Testing;
namespace Utils = Quaverly::Utils;
using GameState = KeyfallGamePlay::GameState;

namespace {

std::vector<std::string> ShippedSongs() {
    std::vector<std::string> ids;
    if (auto text = Utils::Resources::LoadText("store"))
        if (auto store = ParseStoreData(*text))
            for (const auto& song : store->listAllSongs) ids.push_back(song.storeID);
    return ids;
}

class PerfectRunTest : public KeyfallTest, public ::testing::WithParamInterface<std::string> {};

// What the thresholds promise for `consumed` tiles: each record whose threshold was passed,
// as long as the speed it runs at is still below the song's cap (no record is counted at the cap).
// The thresholds are worked out here from the tile count N alone: a third of the song, two
// thirds, the whole song, four thirds, two and three passes.
int32_t PromisedRecords(const KeyfallGamePlay& run, int32_t consumed) {
    const auto n = static_cast<int32_t>(run.listTilesData.size());
    const int32_t thresholds[6] = {n / 3, 2 * (n / 3), n, 4 * (n / 3), 2 * n, 3 * n};
    int32_t promised = 0;
    for (int32_t record = 1; record <= 6; ++record) {
        if (consumed < thresholds[record - 1]) break;
        const size_t entry = record <= 3 ? 0 : static_cast<size_t>(record - 3);
        if (run.baseRunSpeed * run.speedTableNotes[entry] >= run.maxRunSpeed) break;
        promised = record;
    }
    return promised;
}

}  // namespace

TEST_P(PerfectRunTest, PlaysTwoMinutesWithoutALossAndEarnsThePromisedRecords) {
    const std::string song = GetParam();
    bool lossSeen = false;
    int32_t promised = -1, promisedAtMost = -1;
    size_t tiles = 0;
    // A tile is counted when it is touched and scored when it ends (a held one up to about 3 s
    // later), so the records are judged by the tiles consumed 4 s before the end.
    std::vector<int32_t> consumed;
    SimOptions options;
    options.song = song;
    const SimResult result = RunSimulation(Platform(), options, [&](const RunSession& session) {
        const KeyfallGamePlay& run = session.Gameplay();
        lossSeen |= run.State() == GameState::GameOver || RunSession::Field().IsLossSequenceRunning();
        consumed.push_back(run.numTileConsumed);
        promised = PromisedRecords(run, consumed.size() > 240 ? consumed[consumed.size() - 241] : 0);
        promisedAtMost = PromisedRecords(run, run.numTileConsumed);
        tiles = run.listTilesData.size();
    });
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(lossSeen);
    EXPECT_EQ(result.state, "Playing");
    EXPECT_NEAR(result.seconds, 120.0, 1e-6);
    EXPECT_GE(static_cast<size_t>(result.tilesConsumed), tiles) << "two minutes play the song through at least once";
    EXPECT_GE(result.star, 3);
    EXPECT_GE(result.star, promised);
    EXPECT_LE(result.star, promisedAtMost);
    EXPECT_GE(result.score, result.tilesConsumed) << "long tiles held to their end give more than one point";
    // The end of the run was recorded as the result screen records it.
    auto& scores = HighScoreManager::Instance();
    EXPECT_EQ(scores.GetHighScore(song, ScoreType::Score), result.score);
    EXPECT_EQ(scores.GetHighScore(song, ScoreType::Star), std::min(result.star, 3));
    EXPECT_EQ(scores.GetHighScore(song, ScoreType::Crown), std::max(result.star - 3, 0));
}

INSTANTIATE_TEST_SUITE_P(ShippedSongs, PerfectRunTest, ::testing::ValuesIn(ShippedSongs()),
                         [](const auto& info) { return info.param; });

// Three crowns (the sixth record) are within reach on every shipped song: the perfect bot gets
// them within ten minutes of play (a song's speed cap that stops the records earlier fails here).
class ThreeCrownsTest : public KeyfallTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ThreeCrownsTest, ThePerfectBotEarnsThemWithinTenMinutes) {
    bool crowned = false;
    SimOptions options;
    options.song = GetParam();
    options.seconds = 600.0;
    options.stopRequested = [&] { return crowned; };
    const SimResult result = RunSimulation(Platform(), options, [&](const RunSession& session) {
        crowned = session.Gameplay().currentNumStar >= 6;
    });
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.state, "Playing");
    EXPECT_EQ(result.star, 6) << "after " << result.seconds << " s at speed " << result.speed;
    EXPECT_EQ(HighScoreManager::Instance().GetHighScore(GetParam(), ScoreType::Crown), 3);
}

INSTANTIATE_TEST_SUITE_P(ShippedSongs, ThreeCrownsTest, ::testing::ValuesIn(ShippedSongs()),
                         [](const auto& info) { return info.param; });

// Guards the list above: without the catalog no perfect run would be tested at all.
TEST(ShippedSongsTest, TheCatalogIsFound) { EXPECT_GE(ShippedSongs().size(), 40u); }

// ----- losing on purpose -----

// Each case runs on its own fresh platform.
class LossSequenceTest : public ::testing::Test {
protected:
    void TearDown() override { Utils::SingletonRegistry::ResetAll(); }
};

TEST_F(LossSequenceTest, LosesAtTheChosenTileWithTheRightSequence) {
    struct Case {
        const char* plan;
        bool miss;
        double secondsToEnd;  // from the loss to the end of the run (OnGameOver)
    };
    // In Für Elise tiles 4 and 5 are a pair and tile 9 is a single tile.
    for (const Case& c : {Case{"miss-at=9", true, 1.3}, Case{"wrong-at=9", false, 1.2}, Case{"miss-at=5", true, 1.3},
                          Case{"wrong-at=4", false, 1.2}, Case{"wrong-at=0", false, 1.2}}) {
        SCOPED_TRACE(c.plan);
        Utils::SingletonRegistry::ResetAll();
        Utils::HeadlessPlatform platform;
        const int32_t target = BotPlan::Parse(c.plan)->tile;
        SimOptions options;
        options.song = "S3";
        options.plan = *BotPlan::Parse(c.plan);
        options.piano = true;

        double lossTime = -1.0, endTime = -1.0;
        float cameraAtLoss = 0.0f, lowestCamera = 0.0f;
        int32_t lostTile = -1, markColumn = -1, tileColumn = -1, consumedAtLoss = -1;
        bool blinked = false, lostTileTouchableAtEnd = false, lostTileOnScreenAtEnd = false;
        float tileAboveBottomAtEnd = -1.0e9f;
        const SimResult result = RunSimulation(platform, options, [&](const RunSession& session) {
            const KeyfallGamePlay& run = session.Gameplay();
            const InGameUIController& field = RunSession::Field();
            const double now = Utils::Engine::Instance().GetClock().Time();
            const NoteSimple* tile = nullptr;
            for (const NoteSimple* note : field.listNoteActive)
                if (note->tileIndex == target) tile = note;
            if (lossTime < 0.0 && run.State() == GameState::GameOver) {
                lossTime = now;
                cameraAtLoss = lowestCamera = field.CameraPosition().y;
                consumedAtLoss = run.numTileConsumed;
                if (field.MissedNote()) lostTile = field.MissedNote()->tileIndex;
                if (!field.dieMarks.empty() && tile) {
                    markColumn = static_cast<int32_t>(field.dieMarks.back()->X() / 272.0f);
                    tileColumn = tile->indexColumn;
                    if (std::fabs(field.dieMarks.back()->Y() - tile->Y()) < 1.0f) lostTile = target;
                }
            }
            if (lossTime >= 0.0) {
                lowestCamera = std::min(lowestCamera, field.CameraPosition().y);
                if (tile && !tile->IsShown()) blinked = true;
            }
            if (endTime < 0.0 && session.IsRunOver()) {
                endTime = now;
                if (tile) {
                    lostTileTouchableAtEnd = tile->isClickable;
                    tileAboveBottomAtEnd = tile->Y() - field.BottomLine();
                    lostTileOnScreenAtEnd = tile->Y() + static_cast<float>(tile->height) > field.BottomLine() &&
                                            tile->Y() < field.TopLine();
                }
            }
        });
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.state, "GameOver");
        ASSERT_GE(lossTime, 0.0) << "the run was not lost";
        EXPECT_EQ(lostTile, target);
        EXPECT_EQ(consumedAtLoss, target) << "every tile before it was played";
        EXPECT_NEAR(endTime - lossTime, c.secondsToEnd, 0.05);
        EXPECT_TRUE(lostTileTouchableAtEnd);
        EXPECT_TRUE(lostTileOnScreenAtEnd) << "a continued run would resume at the lost tile";
        if (c.miss) {
            EXPECT_LT(lowestCamera, cameraAtLoss - 0.5f) << "the camera moves back down";
            EXPECT_TRUE(blinked);
        } else {
            EXPECT_NEAR(tileAboveBottomAtEnd, 0.0f, 1.0f) << "the camera brings the row to the bottom";
            EXPECT_GE(markColumn, 0) << "a red mark where the touch landed";
            EXPECT_NE(markColumn, tileColumn);
        }
        const auto& events = Utils::HeadlessAudio::Instance().Events();
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const Utils::AudioPlayEvent& e) {
            return e.key == InGameUIController::PIANO_NOTE_GAME_OVER && e.time >= lossTime - 1e-9;
        })) << "the loss note sounds";
    }
}

TEST_F(LossSequenceTest, LongTilesLiftedHalfwayGiveOnePointEach) {
    for (const char* plan : {"perfect", "release-early"}) {
        SCOPED_TRACE(plan);
        Utils::SingletonRegistry::ResetAll();
        Utils::HeadlessPlatform platform;
        SimOptions options;
        options.song = "S1";
        options.plan = *BotPlan::Parse(plan);
        options.seconds = 40.0;
        const SimResult result = RunSimulation(platform, options);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.state, "Playing") << "a lifted long tile is never a miss";
        if (std::string(plan) == "perfect") EXPECT_GT(result.score, result.tilesConsumed);
        else EXPECT_EQ(result.score, result.tilesConsumed);
    }
}

TEST_F(LossSequenceTest, APerfectRunScoresEachLongTileByItsLength) {
    Utils::HeadlessPlatform platform;
    SimOptions options;
    options.song = "S1";
    options.seconds = 40.0;
    std::vector<TileData> tiles;
    int32_t ticksPerTile = 0;
    const SimResult result = RunSimulation(platform, options, [&](const RunSession& session) {
        tiles = session.Gameplay().listTilesData;
        ticksPerTile = session.Song().tickPerTile;
    });
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_FALSE(tiles.empty());
    ASSERT_GT(ticksPerTile, 0);
    // One point a short tile, a long one its length in rows (halves to the even neighbour).
    const auto worth = [&](const TileData& tile) {
        if (tile.type != TileType::LongNote) return 1;
        return static_cast<int>(std::nearbyint(static_cast<double>(tile.durationInTicks) / ticksPerTile));
    };
    int32_t expected = 0, longTiles = 0;
    for (int32_t i = 0; i < result.tilesConsumed; ++i) {
        const TileData& tile = tiles[static_cast<size_t>(i) % tiles.size()];
        expected += worth(tile);
        longTiles += tile.type == TileType::LongNote ? 1 : 0;
    }
    ASSERT_GE(longTiles, 3) << "the song must hold long tiles for this to mean anything";
    // A long tile still held when the time is up has given its first point only.
    const TileData& next = tiles[static_cast<size_t>(result.tilesConsumed) % tiles.size()];
    EXPECT_LE(result.score, expected + worth(next));
    EXPECT_GE(result.score, expected);
}

TEST(BotPlanTest, ParsesThePlansAndNothingElse) {
    EXPECT_EQ(BotPlan::Parse("miss-at=12")->kind, BotPlan::Kind::MissAt);
    EXPECT_EQ(BotPlan::Parse("miss-at=12")->tile, 12);
    EXPECT_EQ(BotPlan::Parse("wrong-at=0")->kind, BotPlan::Kind::WrongAt);
    for (const char* bad : {"", "perfectly", "miss-at=", "miss-at=-1", "wrong-at=3x", "miss-at=99999999999"})
        EXPECT_FALSE(BotPlan::Parse(bad).has_value()) << bad;
}

// ----- the program -----

namespace {
using ToolRun = Quaverly::Testing::ProgramRun;

// `withErrors`: what the program says on stderr comes after its output.
ToolRun Sim(const std::string& arguments, bool withErrors = false) {
    return Quaverly::Testing::RunProgram(std::string(KEYFALL_TOOLS_DIR) + "/keyfall-sim " + arguments +
                                         (withErrors ? " 2>&1" : " 2>/dev/null"));
}

class SimToolTest : public KeyfallTest {};
}  // namespace

TEST_F(SimToolTest, PrintsOneObjectWithExactlyTheKeys) {
    const std::string songFile = Writable("my song.mid").string();
    // Any two-track file plays too, under its file name.
    const auto shipped = Utils::Resources::Find("content/S2.mid");
    ASSERT_TRUE(shipped.has_value());
    std::filesystem::copy_file(*shipped, songFile);
    for (const std::string& song : {std::string("S3"), "'" + songFile + "'"}) {
        const ToolRun run = Sim("--song " + song + " --bot perfect --seconds 5 --seed 7");
        ASSERT_EQ(run.status, 0) << song;
        const auto json = nlohmann::ordered_json::parse(run.out, nullptr, false);
        ASSERT_TRUE(json.is_object()) << run.out;
        std::vector<std::string> keys;
        for (const auto& [key, value] : json.items()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"song", "score", "star", "state", "tilesConsumed", "tilesGenerated",
                                                   "continues", "speed", "seconds"}));
        EXPECT_EQ(json["state"], "Playing");
        EXPECT_EQ(json["seconds"], 5.0);
        EXPECT_GT(json["score"].get<int>(), 0);
    }
    EXPECT_EQ(Sim("--song S3 --listen --seconds 5").out.find("\"state\":\"AutoPlay\"") != std::string::npos, true);
}

TEST_F(SimToolTest, RejectsWhatItCannotPlay) {
    EXPECT_EQ(Sim("--song S1").status, 2) << "no bot";
    EXPECT_EQ(Sim("--song S1 --bot sometimes").status, 2);
    EXPECT_EQ(Sim("--song S1 --bot perfect --seconds -3").status, 2);
    EXPECT_EQ(Sim("--bot perfect").status, 2);
    EXPECT_EQ(Sim("--song NOPE --bot perfect").status, 1);
    Utils::FileSystem::WriteTextFileAtomic(Writable("not.mid"), "not a song");
    EXPECT_EQ(Sim("--song " + Writable("not.mid").string() + " --bot perfect").status, 1);
}

TEST_F(SimToolTest, DataDirKeepsDiamondsAndRecordsAcrossRuns) {
    const auto dir = Writable("player");
    auto profile = [&] {
        return nlohmann::json::parse(Utils::FileSystem::ReadTextFile(dir / "lkh456").value_or("{}"), nullptr, false);
    };
    ASSERT_EQ(Sim("--song S1 --bot perfect --data-dir " + dir.string()).status, 0);
    const auto first = profile();
    ASSERT_TRUE(first.contains("diamond"));
    EXPECT_GT(first["diamond"].get<int>(), 20) << "a new profile has 20; the run picked some up";
    ASSERT_EQ(Sim("--song S1 --bot miss-at=5 --data-dir " + dir.string()).status, 0);
    const auto second = profile();
    EXPECT_GE(second["diamond"].get<int>(), first["diamond"].get<int>());
    ASSERT_FALSE(second["listHighscore"].empty());
    EXPECT_EQ(second["listHighscore"][0]["itemName"], "S1");
    EXPECT_EQ(second["listHighscore"][0]["highestScore"], first["listHighscore"][0]["highestScore"])
        << "the weaker second run keeps the best score";
}

// A profile that is a folder cannot keep what a run earns: the run is not played, and the
// program says why and fails, leaving the folder as it was.
TEST_F(SimToolTest, AProfilePathThatIsAFolderStopsTheRunWithAnError) {
    const auto dir = Writable("player");
    std::filesystem::create_directories(dir / "lkh456" / "inside");
    const ToolRun run = Sim("--song S1 --bot perfect --seconds 2 --data-dir " + dir.string(), true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("profile cannot be read"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\"score\""), std::string::npos) << "no result for a run that could not be kept: " << run.out;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "lkh456" / "inside"));
}

TEST_F(SimToolTest, RecordsThePianoAsWav) {
    const auto wav = Writable("run.wav");
    ASSERT_EQ(Sim("--song S1 --bot perfect --seconds 4 --record " + wav.string()).status, 0);
    const auto bytes = Utils::FileSystem::ReadFile(wav).value_or(std::vector<uint8_t>{});
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // 16-bit samples after the header: the notes are heard, not silence.
    int peak = 0;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2)
        peak = std::max(peak, std::abs(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8))));
    EXPECT_GT(peak, 1000);
}
