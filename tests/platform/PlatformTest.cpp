/*
 * Exercises the services under the game through a simulated platform: callbacks, singletons, touch
 * input, preferences, files, resources and the clock. Time moves only when a test runs frames or
 * advances the clock, at 1/60 s for a default frame, so expected times can be worked out exactly.
 * Input is queued first and seen by a later frame or touch step. Several services keep static
 * state such as a write hook, a listener or a resource root, and the tests that set one put it
 * back before they end. Preferences are reset to force the next access to load from disk.
 */
#include "core/Callback.h"
#include "core/MonoSingleton.h"
#include "platform/FileSystem.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "platform/Resources.h"
#include "support/TestEnvironment.h"

#include <fstream>

using namespace Quaverly::Utils;
using Quaverly::Testing::KeyfallTest;

namespace {
// Both methods raise the same counter, so only the function pointer can tell the two callbacks
// apart.
struct Listener {
    int calls = 0;
    void OnA() { ++calls; }
    void OnB() { ++calls; }
};

// The destruction count is static because it is read after the instance is gone; the update count
// belongs to the instance.
struct CountingService : Component, MonoSingleton<CountingService> {
    int updates = 0;
    void Update() override { ++updates; }
    static inline int destroyed = 0;
    ~CountingService() override { ++destroyed; }
};
}  // namespace

class PlatformTest : public KeyfallTest {};

TEST_F(PlatformTest, CallbacksCompareByOwnerAndFunction) {
    Listener x, y;
    EXPECT_EQ(Callback(&x, &Listener::OnA), Callback(&x, &Listener::OnA));
    EXPECT_NE(Callback(&x, &Listener::OnA), Callback(&x, &Listener::OnB));
    EXPECT_NE(Callback(&x, &Listener::OnA), Callback(&y, &Listener::OnA));
    int tag = 0;
    // The two lambdas have different types, yet the callbacks must be equal: with Bind, identity
    // comes from the owner and the tag address, not from the code that runs.
    auto a = Callback::Bind(&x, &tag, [] {});
    auto b = Callback::Bind(&x, &tag, [] {});
    EXPECT_EQ(a, b);
    EXPECT_FALSE(Callback());
    Callback(&x, &Listener::OnA)();
    EXPECT_EQ(x.calls, 1);
}

TEST_F(PlatformTest, SingletonComponentIsUpdatedAndResetByTests) {
    // The counter is shared by the whole process, so it is cleared before the instance is made.
    CountingService::destroyed = 0;
    auto& s = CountingService::Instance();
    EXPECT_EQ(&s, &CountingService::Instance());
    Platform().RunFrames(3);
    EXPECT_EQ(s.updates, 3);
    // An inactive component stays registered but gets no updates, so the count stays at 3.
    s.SetActive(false);
    Platform().RunFrame();
    EXPECT_EQ(s.updates, 3);
    // This destroys the instance, so the reference s must not be used from here on.
    SingletonRegistry::ResetAll();
    EXPECT_EQ(CountingService::destroyed, 1);
    EXPECT_FALSE(CountingService::Exists());
    Platform().RunFrame();  // no dangling component in the frame loop
}

// A finger with no new event is still reported, as Stationary. Its Ended phase shows for exactly
// one frame, and the frame after that lists no touch.
TEST_F(PlatformTest, HeldFingersAreStationaryUntilReleased) {
    Platform().TouchBegan(1, 10, 20);
    Platform().RunFrame();
    const Input& input = Engine::Instance().GetInput();
    ASSERT_EQ(input.TouchCount(), 1);
    EXPECT_EQ(input.Touches()[0].phase, TouchPhase::Began);
    Platform().RunFrame();
    ASSERT_EQ(input.TouchCount(), 1);
    EXPECT_EQ(input.Touches()[0].phase, TouchPhase::Stationary);
    Platform().TouchEnded(1, 10, 20);
    Platform().RunFrame();
    ASSERT_EQ(input.TouchCount(), 1);
    EXPECT_EQ(input.Touches()[0].phase, TouchPhase::Ended);
    Platform().RunFrame();
    EXPECT_EQ(input.TouchCount(), 0);
}

TEST_F(PlatformTest, TouchEventsCarryTheirTimeAndTheTouchStepHandsThemOverOneByOne) {
    // The recorder lives on the stack, so it has to be removed from the engine before the test
    // returns.
    struct Recorder : Component {
        std::vector<Touch> seen;
        int updates = 0;
        void OnTouch() override {
            const auto& touches = Engine::Instance().GetInput().Touches();
            ASSERT_EQ(touches.size(), 1u) << "one event per call";
            seen.push_back(touches[0]);
            EXPECT_DOUBLE_EQ(Engine::Instance().GetInput().CurrentTouchTime(), touches[0].time);
        }
        void Update() override { ++updates; }
    } recorder;
    Engine& engine = Engine::Instance();
    engine.AddComponent(&recorder);
    // Three frames put the clock at 0.05 s, so "now" differs from the 0.01 and 0.02 used below,
    // and they bring the update count to 3 for the later check.
    Platform().RunFrames(3);
    Input& input = engine.GetInput();
    // An event without a time takes the one the platform dispatches (else now); one with its own keeps it.
    input.SetEventTime(0.01);
    input.PushEvent({1, {5, 5}, TouchPhase::Began});
    // A negative time means that no platform event is being dispatched, so the third event below
    // takes the current real time.
    input.SetEventTime(-1.0);
    input.PushEvent({1, {6, 6}, TouchPhase::Moved, 0.02});
    input.PushEvent({2, {7, 7}, TouchPhase::Began});
    // Pushing only queues the events; the recorder hears of them in the touch step.
    EXPECT_FALSE(recorder.seen.size());
    EXPECT_TRUE(engine.TouchStep());
    ASSERT_EQ(recorder.seen.size(), 3u);
    EXPECT_DOUBLE_EQ(recorder.seen[0].time, 0.01);
    EXPECT_DOUBLE_EQ(recorder.seen[1].time, 0.02);
    EXPECT_DOUBLE_EQ(recorder.seen[2].time, engine.GetClock().RealTimeSinceStartup());
    EXPECT_EQ(recorder.seen[1].phase, TouchPhase::Moved);
    EXPECT_EQ(recorder.updates, 3) << "a touch step is not a frame";
    // The current touch time holds a value only while an event is handed over, and is negative
    // again afterwards.
    EXPECT_LT(input.CurrentTouchTime(), 0.0);
    EXPECT_FALSE(engine.TouchStep()) << "nothing waits";
    // The frame after reports both fingers as held, and not again as new.
    Platform().RunFrame();
    ASSERT_EQ(input.TouchCount(), 2);
    EXPECT_EQ(input.Touches()[0].phase, TouchPhase::Stationary);
    EXPECT_EQ(input.Touches()[0].position, (Vector2{6, 6}));
    EXPECT_EQ(input.Touches()[1].phase, TouchPhase::Stationary);
    EXPECT_TRUE(input.IsFingerDown(2));
    engine.RemoveComponent(&recorder);
}

TEST_F(PlatformTest, PreferencesSurviveReload) {
    PlayerPrefs::SetInt("numSongPlayed", 7);
    PlayerPrefs::SetString("lang", "Vietnamese");
    ASSERT_TRUE(PlayerPrefs::Save());
    // Reset drops the values held in memory, so the reads below have to come from the saved file.
    PlayerPrefs::Reset();
    EXPECT_EQ(PlayerPrefs::GetInt("numSongPlayed"), 7);
    EXPECT_EQ(PlayerPrefs::GetString("lang"), "Vietnamese");
    EXPECT_EQ(PlayerPrefs::GetInt("missing", -1), -1);
    // A string is not an integer: the default comes back.
    EXPECT_EQ(PlayerPrefs::GetInt("lang", 5), 5);
}

TEST_F(PlatformTest, PreferencesWithMalformedTextStillSave) {
    PlayerPrefs::SetString("lastSong", "Ng\xFF");  // a title from outside, cut mid-letter
    PlayerPrefs::SetInt("numTurnPlayed", 3);
    ASSERT_TRUE(PlayerPrefs::Save());
    PlayerPrefs::Reset();
    // The byte FF can't occur in UTF-8. It is replaced by the three bytes of U+FFFD, and the rest
    // of the text and the other keys are kept.
    EXPECT_EQ(PlayerPrefs::GetString("lastSong"), "Ng\xEF\xBF\xBD");
    EXPECT_EQ(PlayerPrefs::GetInt("numTurnPlayed"), 3);
}

TEST_F(PlatformTest, UnreadablePreferencesStartEmpty) {
    // The temporary stream closes at the end of this statement, so the broken text is on disk
    // before the next load.
    std::ofstream(Writable(PlayerPrefs::FILE_NAME)) << "{not json";
    PlayerPrefs::Reset();
    // The capture starts after Reset because the file is read on first access, which is the HasKey
    // call below; that is when the warning appears.
    LogCapture log;
    EXPECT_FALSE(PlayerPrefs::HasKey("x"));
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "preferences"));
}

TEST_F(PlatformTest, FailedWriteKeepsTheOldFile) {
    auto path = Writable("profile.json");
    ASSERT_TRUE(FileSystem::WriteTextFileAtomic(path, "old content"));
    // 300 KiB goes past the hook's limit of 100 KiB, so the write breaks off partway instead of
    // failing at the start.
    std::string big(300 * 1024, 'x');
    FileSystem::SetWriteHook([](const auto&, size_t written) { return written < 100 * 1024; });
    EXPECT_FALSE(FileSystem::WriteTextFileAtomic(path, big));
    FileSystem::SetWriteHook(nullptr);
    EXPECT_EQ(FileSystem::ReadTextFile(path), "old content");
    int files = 0;
    // The folder may hold only the profile itself; a second entry would be a leftover of the
    // failed write.
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(path.parent_path())) ++files;
    EXPECT_EQ(files, 1) << "the temporary file must be removed";
    EXPECT_TRUE(FileSystem::WriteTextFileAtomic(path, big));
    EXPECT_EQ(FileSystem::ReadTextFile(path)->size(), big.size());
}

// The browser copies the data folder to lasting storage after each crash-safe write: the
// listener hears of every one that reached the disk, and of no other.
TEST_F(PlatformTest, DurableWriteListenerHearsOnlyFlushedWritesThatLanded) {
    // Each entry joins the file name with the content read back inside the listener, so a call
    // made before the new content was in place would show up as old text.
    std::vector<std::string> heard;
    FileSystem::SetDurableWriteListener([&](const std::filesystem::path& p) {
        // Called once the file holds its new content.
        heard.push_back(p.filename().string() + "=" + FileSystem::ReadTextFile(p).value_or("?"));
    });
    const auto profile = Writable("profile.json");
    EXPECT_TRUE(FileSystem::WriteTextFileAtomic(profile, "one"));
    // The last argument false asks for a write without the flush, so it succeeds but must not
    // reach the listener.
    EXPECT_TRUE(FileSystem::WriteTextFileAtomic(Writable("cache.bytes"), "cache", false));
    FileSystem::SetWriteHook([](const auto&, size_t) { return false; });
    EXPECT_FALSE(FileSystem::WriteTextFileAtomic(profile, "two"));
    FileSystem::SetWriteHook(nullptr);
    EXPECT_TRUE(FileSystem::WriteTextFileAtomic(profile, "three"));
    // The listener refers to the local vector, so it must be cleared before the test ends. The
    // write of "four" shows that it is no longer called.
    FileSystem::SetDurableWriteListener(nullptr);
    EXPECT_TRUE(FileSystem::WriteTextFileAtomic(profile, "four"));
    EXPECT_EQ(heard, (std::vector<std::string>{"profile.json=one", "profile.json=three"}));
}

TEST_F(PlatformTest, WriteCreatesMissingFolders) {
    auto path = Writable("a/b/c.txt");
    EXPECT_TRUE(FileSystem::WriteTextFileAtomic(path, "x"));
    EXPECT_EQ(FileSystem::ReadTextFile(path), "x");
}

TEST_F(PlatformTest, AFolderWhereAFileIsExpectedReadsAsMissing) {
    // A folder opens as a stream and reports an absurd size; reading it must not try to allocate that.
    std::filesystem::create_directories(Writable(PlayerPrefs::FILE_NAME));
    // The folder carries the name of the preferences file, so the same case is then tried through
    // the preferences, which must come up empty.
    EXPECT_FALSE(FileSystem::ReadFile(Writable(PlayerPrefs::FILE_NAME)));
    PlayerPrefs::Reset();
    EXPECT_FALSE(PlayerPrefs::HasKey("x"));
}

// A name is found with or without its extension. A path that climbs out with ".." is refused, and
// so is an absolute path, even one that points at a file inside the root.
TEST_F(PlatformTest, ResourcesFindByStemAndStayInsideTheirFolder) {
    auto root = Writable("res");
    std::filesystem::create_directories(root / "songs");
    std::ofstream(root / "config.json") << "{}";
    std::ofstream(root / "songs" / "S1.bytes") << "tiles";
    std::ofstream(Writable("secret.txt")) << "no";
    Resources::SetRoot(root);
    EXPECT_EQ(Resources::LoadText("config"), "{}");
    EXPECT_EQ(Resources::LoadText("songs/S1"), "tiles");
    EXPECT_EQ(Resources::LoadText("songs/S1.bytes"), "tiles");
    EXPECT_FALSE(Resources::LoadText("songs/S2"));
    EXPECT_FALSE(Resources::LoadText("../secret.txt"));
    EXPECT_FALSE(Resources::LoadText(root.string() + "/config.json"));
    // The root is static, so it is restored for the tests that follow.
    Resources::ResetRoot();
}

TEST_F(PlatformTest, VirtualClockSeparatesGameTimeFromRealTime) {
    Clock& clock = Engine::Instance().GetClock();
    Platform().RunFrames(60);
    EXPECT_NEAR(clock.Time(), 1.0, 1e-9);
    EXPECT_NEAR(clock.RealTimeSinceStartup(), 1.0, 1e-9);
    // Real time can move without a frame; game time moves only with frames and stays at 1.0.
    clock.AdvanceRealTime(0.5);
    EXPECT_NEAR(clock.RealTimeSinceStartup(), 1.5, 1e-9);
    EXPECT_NEAR(clock.Time(), 1.0, 1e-9);
    // A long stall is clamped for the game but not for real time.
    Platform().RunFrame(2.0);
    // The two-second frame adds at most MAX_DELTA_TIME to game time, while real time goes from 1.5
    // to 3.5.
    EXPECT_NEAR(clock.Time(), 1.0 + Clock::MAX_DELTA_TIME, 1e-9);
    EXPECT_NEAR(clock.RealTimeSinceStartup(), 3.5, 1e-9);
}
