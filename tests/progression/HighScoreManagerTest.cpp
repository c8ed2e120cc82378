/*
 * Tests how best scores, stars and crowns are stored per song, summed into totals and announced on
 * the message bus. Records live in the list held by ProfileHelper, which HighScoreManager reads
 * and updates, so the profile must be loaded before the service is initialised. The fixture counts
 * UserPlayRecordChanged messages; they arrive in later frames, so tests run a few frames before
 * they look at the count.
 */
#include "core/MessageBus.h"
#include "data/GameManager.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "progression/HighScoreManager.h"
#include "progression/ProfileHelper.h"
#include "support/TestEnvironment.h"

#include <string>

using namespace Quaverly::Keyfall;
using namespace Quaverly::Utils;
using Quaverly::Utils::MessageBus::Message;
using Quaverly::Utils::MessageBus::MessageBusType;
using Quaverly::Utils::MessageBus::MessageHandler;
using Bus = Quaverly::Utils::MessageBus::MessageBus;

namespace {

struct Counter {
    int count = 0;
    void On(const Message&) { ++count; }
};

class HighScoreManagerTest : public Quaverly::Testing::KeyfallTest {
protected:
    void SetUp() override {
        KeyfallTest::SetUp();
        Bus::Instance().Initialize();
        // The handler is bound to the address of the fixture's counter, and the bus is initialised
        // before anything subscribes to it.
        Bus::Instance().Subscribe(MessageBusType::UserPlayRecordChanged, MessageHandler(&records, &Counter::On));
    }
    // Loads a profile file from JSON and starts the service, then lets the start-up announcement pass.
    void Start(const std::string& profileJson = "") {
        if (!profileJson.empty()) {
            ASSERT_TRUE(FileSystem::WriteTextFileAtomic(Writable(GameManager::USER_DATA_FILE), profileJson));
        }
        auto& profile = ProfileHelper::Instance();
        profile.Initialize();
        profile.InitializeUserData();
        ASSERT_TRUE(profile.IsInit());
        // The profile comes first: without it Initialize() logs a warning and the service stays
        // unusable. The frames then deliver the start-up message, and resetting the count
        // afterwards lets each test start from 0.
        Scores().Initialize();
        Platform().RunFrames(3);
        records.count = 0;
    }
    HighScoreManager& Scores() { return HighScoreManager::Instance(); }
    Counter records;
};

TEST_F(HighScoreManagerTest, BeforeInitialisationNothingIsReadOrStored) {
    EXPECT_EQ(Scores().GetHighScore("S1", ScoreType::Score), 0);
    // Returns false rather than creating a record, although 100 would beat the 0 just read.
    EXPECT_FALSE(Scores().UpdateHighScore("S1", 100, ScoreType::Score));
    EXPECT_EQ(Scores().TotalStars(), 0);

    LogCapture log;
    Scores().Initialize();  // the profile is not loaded yet
    EXPECT_TRUE(log.Contains(LogLevel::Warning,
                             "Could not initialize high-score manager if player profile has not been initialized first"));
    EXPECT_EQ(Scores().TotalStars(), 0);
}

TEST_F(HighScoreManagerTest, RecordsAreCreatedAndRaisedOnlyByBetterValues) {
    Start();
    for (auto type : {ScoreType::Score, ScoreType::Star, ScoreType::Crown})
        EXPECT_EQ(Scores().GetHighScore("S1", type), 0) << "a song without a record";

    // The first update always creates the record, even for a score of 0 or less.
    EXPECT_TRUE(Scores().UpdateHighScore("S1", -5, ScoreType::Score));
    // Read back as -5 and not 0, so a stored negative score differs from a missing record, and 250
    // is later compared with -5.
    EXPECT_EQ(Scores().GetHighScore("S1", ScoreType::Score), -5);
    ASSERT_EQ(ProfileHelper::Instance().ListHighScore()->size(), 1u);

    EXPECT_FALSE(Scores().UpdateHighScore("S1", -5, ScoreType::Score)) << "equal is not better";
    EXPECT_TRUE(Scores().UpdateHighScore("S1", 250, ScoreType::Score));
    EXPECT_FALSE(Scores().UpdateHighScore("S1", 249, ScoreType::Score));
    EXPECT_EQ(Scores().GetHighScore("S1", ScoreType::Score), 250);
    EXPECT_TRUE(Scores().UpdateHighScore("s1", 0, ScoreType::Star)) << "names are case-sensitive: a new record";
    EXPECT_EQ(ProfileHelper::Instance().ListHighScore()->size(), 2u);

    // Out-of-range types read 0 and write nothing.
    ScoreItemModel record{1, 2, 3, "x"};
    // The model's fields are score, stars, crowns and name, in that order. The casts make values
    // outside the three types, one above and one below the range.
    EXPECT_EQ(HighScoreManager::GetScore(record, static_cast<ScoreType>(7)), 0);
    Scores().SetScore(record, static_cast<ScoreType>(-1), 99);
    EXPECT_EQ(record, (ScoreItemModel{1, 2, 3, "x"}));
}

TEST_F(HighScoreManagerTest, TotalsClampStarsButSumCrownsAsStored) {
    Start(R"({"listHighscore":[
        {"itemName":"S1","highestStar":5,"highestCrown":4},
        {"itemName":"S2","highestStar":-2,"highestCrown":-1},
        {"itemName":"S3","highestStar":2,"highestCrown":0},
        {"itemName":"S1","highestStar":1,"highestCrown":2,"highestScore":7}]})");
    // Reading the profile holds both to 0..3 (5 -> 3, -2 -> 0, 4 -> 3, -1 -> 0).
    EXPECT_EQ(Scores().TotalStars(), 3 + 0 + 2 + 1);
    EXPECT_EQ(Scores().TotalCrowns(), 3 + 0 + 0 + 2);
    // The profile's own sums must agree with the service's, here 3 + 0 + 2 + 1 = 6. Both S1
    // entries count towards the totals, although lookups use just the first.
    EXPECT_EQ(ProfileHelper::Instance().TotalStars(), 6);
    EXPECT_EQ(ProfileHelper::Instance().TotalCrowns(), 5);
    // A list put in place without reading: stars clamped in the sum, crowns summed as stored.
    ProfileHelper::Instance().SetListHighScore({{0, 5, 4, "A"}, {0, -2, -1, "B"}});
    // The list was replaced without the service being told, so the totals need an explicit
    // recount.
    Scores().RefreshMetric();
    EXPECT_EQ(Scores().TotalStars(), 3 + 0);
    EXPECT_EQ(Scores().TotalCrowns(), 4 - 1);
    // Duplicates (hand-edited profile): the first one is read and updated.
    Start(R"({"listHighscore":[{"itemName":"S1"},{"itemName":"S3"},{"itemName":"S2"},
        {"itemName":"S1","highestScore":7}]})");
    // The first S1 entry has no score and reads 0; the 7 belongs to the duplicate at index 3.
    EXPECT_EQ(Scores().GetHighScore("S1", ScoreType::Score), 0);
    // 3 is accepted because it beats the first entry's 0. Measured against the duplicate's 7 it
    // would have been refused.
    EXPECT_TRUE(Scores().UpdateHighScore("S1", 3, ScoreType::Score));
    EXPECT_EQ((*ProfileHelper::Instance().ListHighScore())[0].highestScore, 3);
    EXPECT_EQ((*ProfileHelper::Instance().ListHighScore())[3].highestScore, 7);
}

// A player's own songs keep their records, but their stars and crowns unlock no catalog song.
TEST_F(HighScoreManagerTest, OwnSongsKeepRecordsOutsideTheTotals) {
    Start(R"({"listHighscore":[{"itemName":"S1","highestStar":2,"highestCrown":0}]})");
    ASSERT_EQ(Scores().TotalStars(), 2);
    const std::string own = "file:00112233445566778899aabbccddeeff";
    EXPECT_TRUE(Scores().UpdateHighScore(own, 3, ScoreType::Star));
    EXPECT_TRUE(Scores().UpdateHighScore(own, 2, ScoreType::Crown));
    EXPECT_EQ(Scores().GetHighScore(own, ScoreType::Star), 3);
    EXPECT_EQ(Scores().GetHighScore(own, ScoreType::Crown), 2);
    // Still the 2 stars of S1. Counting the own song as well would give 5 stars and 2 crowns.
    EXPECT_EQ(Scores().TotalStars(), 2);
    EXPECT_EQ(Scores().TotalCrowns(), 0);
}

TEST_F(HighScoreManagerTest, OnlyStarAndCrownChangesAnnounceAndOnlyOnce) {
    Start();
    Scores().UpdateHighScore("S1", 500, ScoreType::Score);
    Platform().RunFrames(3);
    EXPECT_EQ(records.count, 0) << "a new best score does not recount";

    EXPECT_TRUE(Scores().UpdateHighScore("S1", 2, ScoreType::Star));
    // The total is read before any frame has run; the message is what waits for the frames.
    EXPECT_EQ(Scores().TotalStars(), 2) << "totals follow at once";
    Platform().RunFrames(5);
    EXPECT_EQ(records.count, 1) << "the service's own recount of the message announces nothing more";

    EXPECT_TRUE(Scores().UpdateHighScore("S1", 1, ScoreType::Crown));
    Platform().RunFrames(5);
    // The count is not reset in between, so 2 means one message for the star and one for the
    // crown.
    EXPECT_EQ(records.count, 2);
    EXPECT_EQ(Scores().TotalCrowns(), 1);

    // A star record above 3 raises nothing once the clamped total stands still.
    Scores().UpdateHighScore("S1", 3, ScoreType::Star);
    Platform().RunFrames(3);
    // The star total has reached 3 by now, and its message has passed. The next update, from 3 to
    // 4, still raises the stored record and returns true, but clamped it adds 0 to the total and
    // sends no message.
    records.count = 0;
    EXPECT_TRUE(Scores().UpdateHighScore("S1", 4, ScoreType::Star));
    Platform().RunFrames(3);
    EXPECT_EQ(records.count, 0);
    EXPECT_EQ(Scores().TotalStars(), 3);
}

TEST_F(HighScoreManagerTest, AReplacedRecordListIsPickedUpAtTheNextRecount) {
    Start(R"({"listHighscore":[{"itemName":"S1","highestStar":1}]})");
    EXPECT_EQ(Scores().TotalStars(), 1);
    // The new list drops S1 altogether, so the recount must start afresh: 3 + 2 = 5 stars, not 1 +
    // 5 = 6.
    ProfileHelper::Instance().SetListHighScore({ScoreItemModel{10, 3, 1, "S2"}, ScoreItemModel{0, 2, 0, "S3"}});
    Scores().RefreshMetric();
    EXPECT_EQ(Scores().TotalStars(), 5);
    EXPECT_EQ(Scores().TotalCrowns(), 1);
    EXPECT_EQ(Scores().GetHighScore("S2", ScoreType::Score), 10);
    Platform().RunFrames(3);
    // Stars went from 1 to 5 and crowns from 0 to 1, yet a recount that changes both totals sends
    // a single message.
    EXPECT_EQ(records.count, 1);
}

}  // namespace
