#include "levels/LevelLoader.h"

#include "core/Settings.h"
#include "data/AssetDownloader.h"
#include "data/ContentServer.h"
#include "data/GameManager.h"
#include "levels/MidiTestFile.h"
#include "platform/FileSystem.h"
#include "platform/Resources.h"
#include "support/TestEnvironment.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Quaverly::Keyfall;
using namespace Quaverly::Utils;
using Quaverly::Testing::BuildMidiFile;
using Quaverly::Testing::ContentServer;
using Quaverly::Testing::MidiTestTrack;
using Quaverly::Testing::RunRealTime;

namespace {

// Everything the three events said about one load.
struct Listener {
    int parsedCalls = 0;
    bool parsedOk = false;
    std::shared_ptr<LevelDataModel> level;
    std::optional<std::string> error;
    std::vector<float> progress;

    void OnParsed(bool ok, std::shared_ptr<LevelDataModel> l) {
        ++parsedCalls;
        parsedOk = ok;
        level = std::move(l);
    }
    void OnError(const std::string& e) { error = e; }
    void OnProgress(float p) { progress.push_back(p); }
    bool Done() const { return parsedCalls > 0 || error.has_value(); }
};

std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class LevelLoaderTest : public Quaverly::Testing::KeyfallTest {
protected:
    void SetUp() override {
        KeyfallTest::SetUp();
        loader = std::make_unique<LevelLoader>();
    }
    void TearDown() override {
        loader.reset();
        KeyfallTest::TearDown();
    }

    Listener Load(const SongDataModel& song) {
        Listener l;
        loader->OnSongParsed.Add(LevelLoaderEvent<bool, std::shared_ptr<LevelDataModel>>::Handler(&l, &Listener::OnParsed));
        loader->OnDownloadSongError.Add(LevelLoaderEvent<const std::string&>::Handler(&l, &Listener::OnError));
        loader->OnDownloadSongProgress.Add(LevelLoaderEvent<float>::Handler(&l, &Listener::OnProgress));
        loader->DownLoadAndCacheSongData(song);
        EXPECT_TRUE(RunRealTime(Platform(), [&] { return l.Done(); })) << song.songURL;
        Platform().RunFrames(3);
        EXPECT_EQ(l.parsedCalls + (l.error ? 1 : 0), 1) << "one outcome per load";
        loader->OnSongParsed.Clear();
        loader->OnDownloadSongError.Clear();
        loader->OnDownloadSongProgress.Clear();
        return l;
    }

    static SongDataModel Song(const std::string& url, int32_t version = 1) {
        SongDataModel song;
        song.storeID = "T1";
        song.songURL = url;
        song.version = version;
        return song;
    }
    // Two tracks: a heard arrangement and a rhythm line of `rhythmNotes` notes.
    static std::string TwoTrackSong(int rhythmNotes) {
        MidiTestTrack heard, rhythm;
        heard.Tempo(0, 600000).NoteOn(0, 60).NoteOff(480, 60).NoteOn(480, 64).NoteOff(960, 64);
        for (int i = 0; i < rhythmNotes; ++i) rhythm.NoteOn(480 * i, 72).NoteOff(480 * i + 240, 72);
        return AsText(BuildMidiFile({heard, rhythm}));
    }

    std::unique_ptr<LevelLoader> loader;
};

TEST_F(LevelLoaderTest, EveryShippedSongLoadsFromTheContentFolder) {
    auto& game = GameManager::Instance();
    game.LoadLocalGameVersions();
    game.LoadStoreDataFromLocal();
    const auto songs = game.StoreData().listAllSongs;
    ASSERT_FALSE(songs.empty());
    for (const auto& song : songs) {
        ASSERT_EQ(song.songURL.find("://"), std::string::npos) << "shipped songs name files of the content folder";
        const auto l = Load(song);
        ASSERT_FALSE(l.error.has_value()) << song.songURL << ": " << *l.error;
        ASSERT_TRUE(l.parsedOk) << song.songURL;
        EXPECT_EQ(l.level->songData.storeID, song.storeID);
        EXPECT_FALSE(l.level->noteData.empty()) << song.songURL;
        EXPECT_FALSE(l.level->playbackData.empty()) << song.songURL;
        EXPECT_GT(l.level->BPM, 0.0f);
        EXPECT_GT(l.level->tickPerQuarterNote, 0);
    }
}

TEST_F(LevelLoaderTest, ASongFromAWebServerIsFetchedOnceAndThenServedLocally) {
    ContentServer server;
    server.Put("songs/two.mid", TwoTrackSong(4));
    GameSettings::Instance().contentBaseURL = server.Url("songs");

    auto first = Load(Song("two.mid", 3));
    ASSERT_TRUE(first.parsedOk) << first.error.value_or("");
    EXPECT_EQ(first.level->noteData.size(), 4u);
    EXPECT_EQ(first.level->playbackData.size(), 2u);
    EXPECT_EQ(first.level->tickPerQuarterNote, 480);
    EXPECT_EQ(first.level->BPM, 100.0f);
    EXPECT_EQ(first.level->denominator, 2);
    ASSERT_FALSE(first.progress.empty());
    for (float p : first.progress) {
        EXPECT_GE(p, 0.0f);
        EXPECT_LE(p, 1.0f);
    }
    EXPECT_EQ(server.Hits(), 1);

    // The same version again, also after a restart: the cached copy, no request.
    loader.reset();
    SingletonRegistry::ResetAll();
    GameSettings::Instance().contentBaseURL = server.Url("songs");
    loader = std::make_unique<LevelLoader>();
    auto second = Load(Song("two.mid", 3));
    ASSERT_TRUE(second.parsedOk);
    EXPECT_EQ(second.level->noteData.size(), 4u);
    EXPECT_EQ(server.Hits(), 1);
    EXPECT_NE(second.level, first.level) << "every load gives a level of its own";

    // A new version of the file is fetched again.
    server.Put("songs/two.mid", TwoTrackSong(6));
    auto third = Load(Song("two.mid", 4));
    ASSERT_TRUE(third.parsedOk);
    EXPECT_EQ(third.level->noteData.size(), 6u);
    EXPECT_EQ(server.Hits(), 2);
}

TEST_F(LevelLoaderTest, FilesWithoutTheTwoTracksOrWithoutNotes) {
    ContentServer server;
    MidiTestTrack only;
    only.NoteOn(0, 60).NoteOff(480, 60);
    server.Put("one-track.mid", AsText(BuildMidiFile({only})));
    server.Put("no-rhythm.mid", TwoTrackSong(0));
    server.Put("garbage.mid", "this is not a MIDI file");
    GameSettings::Instance().contentBaseURL = server.Base();

    auto one = Load(Song("one-track.mid"));
    EXPECT_EQ(one.parsedCalls, 1);
    EXPECT_FALSE(one.parsedOk);
    EXPECT_EQ(one.level, nullptr);

    auto garbage = Load(Song("garbage.mid"));
    EXPECT_FALSE(garbage.parsedOk);
    EXPECT_EQ(garbage.level, nullptr);

    auto empty = Load(Song("no-rhythm.mid"));
    ASSERT_TRUE(empty.parsedOk) << "a rhythm track without notes still makes a level";
    EXPECT_TRUE(empty.level->noteData.empty());
    EXPECT_EQ(empty.level->playbackData.size(), 2u);
}

TEST_F(LevelLoaderTest, DownloadFailuresReachTheErrorEvent) {
    ContentServer server;
    GameSettings::Instance().contentBaseURL = server.Base();
    auto missing = Load(Song("missing.mid"));
    ASSERT_TRUE(missing.error.has_value());
    EXPECT_NE(missing.error->find("404"), std::string::npos) << *missing.error;
    EXPECT_EQ(missing.parsedCalls, 0);

    auto outside = Load(Song("../../lkh456"));
    ASSERT_TRUE(outside.error.has_value()) << "an address outside the content folder is refused";
    EXPECT_EQ(server.Hits(), 1);
}

TEST_F(LevelLoaderTest, ALoaderDestroyedMidDownloadIsNotCalledBack) {
    ContentServer server;
    server.Put("two.mid", TwoTrackSong(2));
    GameSettings::Instance().contentBaseURL = server.Base();
    Listener l;
    loader->OnSongParsed.Add(LevelLoaderEvent<bool, std::shared_ptr<LevelDataModel>>::Handler(&l, &Listener::OnParsed));
    loader->DownLoadAndCacheSongData(Song("two.mid"));
    loader.reset();
    RunRealTime(Platform(), [] { return false; }, 0.5);
    EXPECT_EQ(l.parsedCalls, 0);
}

}  // namespace
