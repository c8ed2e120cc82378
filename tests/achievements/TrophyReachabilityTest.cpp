// Every shipped trophy can be earned with the shipped catalog and configuration: each target is
// compared with the ceiling the game allows for its counter, so a new trophy, a removed song or
// a changed speed cap cannot make one unreachable unnoticed; and every counter has a trophy.
#include "data/StoreParser.h"
#include "gameplay/KeyfallGamePlay.h"
#include "levels/MidiParser.h"
#include "platform/CsvReader.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace Quaverly::Keyfall;

namespace {

const fs::path RESOURCES = KEYFALL_SOURCE_RESOURCES;
constexpr int64_t UNBOUNDED = std::numeric_limits<int64_t>::max();

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::vector<std::string>> ReadCsv(const fs::path& path) {
    const std::string text = ReadText(path);
    Quaverly::Utils::CsvReader reader(text);
    std::vector<std::vector<std::string>> rows;
    for (std::vector<std::string> row; reader.Next(row);) rows.push_back(row);
    return rows;
}

// The highest value a counter can reach, and why.
struct Ceiling {
    int64_t limit = 0;
    std::string why;
};

// The records a run counts stop at the song's speed cap: the sixth (the third crown) needs the
// speed of the fifth record's table entry still below the cap.
bool CanCrown(const SongDataModel& song, const std::vector<float>& speedTable) {
    const std::string bytes = ReadText(RESOURCES / "content" / song.songURL);
    MidiData midi;
    if (!MidiParser::ParseNotesData(std::vector<uint8_t>(bytes.begin(), bytes.end()), midi)) return false;
    return midi.beatsPerMinute > 0.0f && song.maxBPM / midi.beatsPerMinute > speedTable.at(3);
}

std::map<std::string, Ceiling> Ceilings() {
    StoreDataModel store;
    EXPECT_TRUE(ParseStoreData(ReadText(RESOURCES / "store.csv"), store));
    const auto config = nlohmann::json::parse(ReadText(RESOURCES / "config.json"));
    std::vector<float> speedTable = config.value("defaultSpeedTable", std::vector<float>{});
    if (speedTable.size() < 6) speedTable = KeyfallGamePlay::BUILT_IN_SPEED_TABLE;

    int64_t songs = 0, toUnlock = 0, crownable = 0;
    for (const SongDataModel& song : store.listAllSongs) {
        ++songs;
        if (song.starsToUnlock != 0 || song.pricePrimary > 0) ++toUnlock;
        if (CanCrown(song, speedTable)) ++crownable;
    }
    const int continues = config.value("maxContinuePerGame", 0);
    const int diamonds = config.value("maxDiamondPerGame", 0);
    const double chance = config.value("diamondChance", 0.0);
    const auto some = [](bool possible) { return possible ? UNBOUNDED : 0; };
    return {
        {"songFinish", {UNBOUNDED, "every run finished"}},
        {"totalNoteHit", {UNBOUNDED, "every tile touched"}},
        {"numTurnPlayed", {UNBOUNDED, "every run started today"}},
        {"numTimeReplay", {UNBOUNDED, "every replay today"}},
        {"totalMiss", {UNBOUNDED, "every wrong touch"}},
        {"turn3Stars", {some(songs > 0), "a run with three stars today"}},
        {"turn6Stars", {some(crownable > 0), "a run with three crowns today, on a song that can crown"}},
        {"song3Stars", {songs, "each catalog song once"}},
        {"song6Stars", {crownable, "each catalog song whose speed cap lets it crown, once"}},
        {"numSongPlayed", {toUnlock, "each song unlocked by stars or bought, once"}},
        {"numTimeContinue", {some(continues > 0), "maxContinuePerGame continues in every run"}},
        {"pickDiamondInGame", {some(diamonds > 0 && chance > 0.0), "maxDiamondPerGame diamonds in every run"}},
        {"finishQuest", {UNBOUNDED, "each daily trophy once a day"}},
    };
}

}  // namespace

TEST(TrophyReachabilityTest, EveryTrophyTargetIsWithinWhatTheCatalogAllows) {
    const auto ceilings = Ceilings();
    const auto achievements = ReadCsv(RESOURCES / "achievement.csv");
    ASSERT_GT(achievements.size(), 1u);
    const Quaverly::Utils::CsvHeader header(achievements[0]);
    std::set<std::string> used;
    bool daily = false;
    for (size_t i = 1; i < achievements.size(); ++i) {
        const auto& row = achievements[i];
        const std::string id = *header.Field(row, "ID");
        SCOPED_TRACE(id);
        daily |= *header.Field(row, "tag") == "daily";
        const auto conditions = nlohmann::json::parse(*header.Field(row, "conditions"));
        ASSERT_TRUE(conditions.is_array() && !conditions.empty());
        for (const auto& condition : conditions) {
            const std::string property = condition.at(0).get<std::string>();
            const int64_t target = condition.at(2).get<int64_t>();
            used.insert(property);
            auto found = ceilings.find(property);
            ASSERT_NE(found, ceilings.end()) << property << ": add its ceiling to this table";
            EXPECT_EQ(condition.at(1).get<std::string>(), "=") << "a target reached by counting up";
            EXPECT_GT(target, 0);
            EXPECT_LE(target, found->second.limit) << property << " can reach at most " << found->second.limit << " ("
                                                   << found->second.why << ")";
        }
    }
    EXPECT_TRUE(daily) << "finishQuest needs daily trophies";

    // Every counter the game keeps serves a trophy.
    const auto properties = ReadCsv(RESOURCES / "achievementProperties.csv");
    for (size_t i = 1; i < properties.size(); ++i) EXPECT_TRUE(used.count(properties[i][0])) << properties[i][0] << " serves no trophy";
}
