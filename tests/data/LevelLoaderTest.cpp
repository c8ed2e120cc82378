#include "levels/LevelLoader.h"

#include "core/Settings.h"
#include "data/AssetDownloader.h"
#include "data/ContentServer.h"
#include "data/GameManager.h"
#include "levels/MidiTestFile.h"
#include "core/FileUtilities.h"
#include "platform/CommandLine.h"
#include "platform/FileSystem.h"
#include "platform/WebRequest.h"
#include "platform/Resources.h"
#include "support/TestEnvironment.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Quaverly::Keyfall;
using namespace Quaverly::Utils;
namespace CommandLine = Quaverly::Utils::CommandLine;
using Quaverly::Testing::BuildMidiFile;
using Quaverly::Testing::ContentServer;
using Quaverly::Testing::MidiTestTrack;
using Quaverly::Testing::RawServer;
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

    // What the download cache holds: database entries, and files that are neither ours nor the
    // database (left-over partial downloads would show here).
    static size_t Entries() { return AssetDownloader::Instance().Database().assets.size(); }
    size_t StrayFiles() const {
        size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(FileSystem::WritableFolder()))
            n += entry.path().filename().string().starts_with(WebRequest::BODY_FILE_PREFIX);
        return n;
    }
    static const DownloadedAssetItem* Entry(const std::string& key) {
        const auto& assets = AssetDownloader::Instance().Database().assets;
        auto it = assets.find(key);
        return it == assets.end() ? nullptr : &it->second;
    }
    void Restart() {
        loader.reset();
        const std::string base = GameSettings::Instance().contentBaseURL;
        SingletonRegistry::ResetAll();
        GameSettings::Instance().contentBaseURL = base;
        loader = std::make_unique<LevelLoader>();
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

// A link inside a local content folder is followed only where it stays inside: the file the
// loader would read is resolved before the address is checked.
TEST_F(LevelLoaderTest, LinksInTheContentFolderLeadNowhereOutsideIt) {
    namespace fs = std::filesystem;
    const fs::path content = Writable("content");
    const fs::path outside = Writable("elsewhere");
    fs::create_directories(content / "pop");
    fs::create_directories(outside);
    ASSERT_TRUE(FileSystem::WriteTextFileAtomic(content / "pop" / "inside.mid", TwoTrackSong(4)));
    ASSERT_TRUE(FileSystem::WriteTextFileAtomic(outside / "secret.mid", TwoTrackSong(6)));
    fs::create_symlink("pop/inside.mid", content / "link-in.mid");
    fs::create_symlink(outside / "secret.mid", content / "link-out.mid");
    fs::create_symlink("../elsewhere", content / "folder-out");
    GameSettings::Instance().contentBaseURL = WebRequest::FileUrl(content);

    auto inside = Load(Song("link-in.mid"));
    EXPECT_TRUE(inside.parsedOk) << inside.error.value_or("");
    for (const char* address : {"link-out.mid", "folder-out/secret.mid"}) {
        SCOPED_TRACE(address);
        auto refused = Load(Song(address));
        EXPECT_FALSE(refused.parsedOk);
        ASSERT_TRUE(refused.error.has_value());
        EXPECT_EQ(GameManager::ResolveSongURL(address), "");
        EXPECT_NE(GameManager::ResolveSongAddress(address).error.find("outside the content folder"), std::string::npos);
    }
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


TEST_F(LevelLoaderTest, ABadBodyIsNeverStoredAndTheFixedServerIsAskedAgain) {
    ContentServer server;
    GameSettings::Instance().contentBaseURL = server.Base();
    const std::string good = TwoTrackSong(4);
    // A body that says it is shorter than it is: what the client takes is a torn song.
    RawServer liar("HTTP/1.1 200 OK\r\nContent-Length: 30\r\nConnection: close\r\n\r\n" + good + std::string(500, 'x'));
    std::string random(5000, '\0');
    for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 7919 + 13) % 251);

    struct Case {
        std::string name, body;
    };
    for (const Case& c : {Case{"random bytes", random}, Case{"an empty body", ""},
                          Case{"half a song", good.substr(0, good.size() / 2)}}) {
        SCOPED_TRACE(c.name);
        Restart();
        server.Put("bad.mid", c.body);
        const int hits = server.Hits();
        auto bad = Load(Song("bad.mid"));
        EXPECT_FALSE(bad.parsedOk);
        EXPECT_EQ(Entries(), 0u);
        EXPECT_EQ(StrayFiles(), 0u);
        // Every later start asks the server again, and once it is fixed the song plays.
        Restart();
        EXPECT_FALSE(Load(Song("bad.mid")).parsedOk);
        EXPECT_EQ(server.Hits(), hits + 2);
        server.Put("bad.mid", good);
        Restart();
        auto fixed = Load(Song("bad.mid"));
        ASSERT_TRUE(fixed.parsedOk) << fixed.error.value_or("");
        EXPECT_EQ(fixed.level->noteData.size(), 4u);
        EXPECT_EQ(server.Hits(), hits + 3);
        Restart();
        EXPECT_TRUE(Load(Song("bad.mid")).parsedOk);
        EXPECT_EQ(server.Hits(), hits + 3) << "the good copy is kept";
        std::filesystem::remove(Writable(AssetDownloader::DB_FILE));
    }

    {
        SCOPED_TRACE("a body longer than its Content-Length");
        GameSettings::Instance().contentBaseURL = liar.Base();
        Restart();
        auto torn = Load(Song("liar.mid"));
        EXPECT_FALSE(torn.parsedOk);
        EXPECT_EQ(Entries(), 0u);
        EXPECT_EQ(StrayFiles(), 0u);
        Restart();
        Load(Song("liar.mid"));
        EXPECT_EQ(liar.Hits(), 2);
    }

    // Bodies over the limit (16 MiB by default) are refused as they arrive, announced or not;
    // neither memory nor disk keeps 200 MB.
    GameSettings::Instance().contentBaseURL = server.Base();
    for (const std::string path : {"junk/200000000", "junk-unannounced/200000000"}) {
        SCOPED_TRACE(path);
        Restart();
        const int hits = server.Hits();
        auto big = Load(Song(path));
        ASSERT_TRUE(big.error.has_value());
        EXPECT_NE(big.error->find("larger than the limit of 16777216 bytes"), std::string::npos) << *big.error;
        EXPECT_EQ(Entries(), 0u);
        EXPECT_EQ(StrayFiles(), 0u);
        Restart();
        EXPECT_TRUE(Load(Song(path)).error.has_value());
        EXPECT_EQ(server.Hits(), hits + 2);
    }
    // The limit is a setting.
    server.Put("small-enough.mid", good);
    Restart();
    GameSettings::Instance().maxSongDownloadBytes = good.size() - 1;
    auto limited = Load(Song("small-enough.mid"));
    ASSERT_TRUE(limited.error.has_value());
    EXPECT_NE(limited.error->find("limit of " + std::to_string(good.size() - 1)), std::string::npos) << *limited.error;
    GameSettings::Instance().maxSongDownloadBytes = good.size();
    EXPECT_TRUE(Load(Song("small-enough.mid")).parsedOk);
}

TEST_F(LevelLoaderTest, ADamagedStoredCopyIsFetchedAgainOnce) {
    ContentServer server;
    GameSettings::Instance().contentBaseURL = server.Base();
    server.Put("two.mid", TwoTrackSong(4));
    ASSERT_TRUE(Load(Song("two.mid")).parsedOk);
    const std::string key = server.Url("two.mid");
    ASSERT_NE(Entry(key), nullptr);
    const std::string copy = Entry(key)->localPath;

    // Damaged on disk: dropped, fetched again, and the good download replaces it.
    FileSystem::WriteTextFileAtomic(copy, "MThd torn");
    Restart();
    auto again = Load(Song("two.mid"));
    ASSERT_TRUE(again.parsedOk) << again.error.value_or("");
    EXPECT_EQ(again.level->noteData.size(), 4u);
    EXPECT_EQ(server.Hits(), 2);
    EXPECT_EQ(FileSystem::ReadTextFile(copy).value_or(""), TwoTrackSong(4));

    // Damaged, and the server has lost the file: one clear error, and nothing of the damaged
    // copy stays, so the next start asks again.
    FileSystem::WriteTextFileAtomic(copy, "MThd torn");
    server.Remove("two.mid");
    Restart();
    auto broken = Load(Song("two.mid"));
    ASSERT_TRUE(broken.error.has_value());
    EXPECT_NE(broken.error->find("stored copy was damaged"), std::string::npos) << *broken.error;
    EXPECT_NE(broken.error->find("404"), std::string::npos) << *broken.error;
    EXPECT_EQ(server.Hits(), 3);
    EXPECT_EQ(Entry(key), nullptr);
    EXPECT_FALSE(std::filesystem::exists(copy));

    server.Put("two.mid", TwoTrackSong(5));
    Restart();
    auto back = Load(Song("two.mid"));
    ASSERT_TRUE(back.parsedOk) << back.error.value_or("");
    EXPECT_EQ(back.level->noteData.size(), 5u);
    EXPECT_EQ(server.Hits(), 4);
}


TEST_F(LevelLoaderTest, ARelativeDataFolderKeepsItsCopiesAcrossStarts) {
    const auto here = std::filesystem::current_path();
    const auto work = Writable("cwd");
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);
    std::vector<std::string> args = {"--data-dir", "rel-d"};
    std::string error;
    ASSERT_TRUE(CommandLine::ApplyCommonFlags(args, error)) << error;
    EXPECT_TRUE(FileSystem::WritableFolder().is_absolute());
    EXPECT_EQ(FileSystem::WritableFolder(), work / "rel-d");

    ContentServer server;
    server.Put("two.mid", TwoTrackSong(3));
    GameSettings::Instance().contentBaseURL = server.Base();
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        Restart();
        auto l = Load(Song("two.mid"));
        EXPECT_TRUE(l.parsedOk) << l.error.value_or("");
        EXPECT_EQ(server.Hits(), 1) << "downloaded once, then read from the copy";
        // The shipped songs (file:// from the content folder) as well.
        GameSettings::Instance().contentBaseURL = "";
        auto shipped = Load(Song("S7.mid"));
        EXPECT_TRUE(shipped.parsedOk) << shipped.error.value_or("");
        GameSettings::Instance().contentBaseURL = server.Base();
    }
    std::filesystem::current_path(here);
}

TEST_F(LevelLoaderTest, LocalContentIsCachedByItsPlaceInTheContentFolder) {
    // A moved installation keeps its cached copies: the key is the path inside the content folder.
    const auto before = Writable("install-a/content");
    std::filesystem::create_directories(before / "pop");
    FileSystem::WriteTextFileAtomic(before / "pop" / "My Song.mid", TwoTrackSong(4));
    GameSettings::Instance().contentBaseURL = WebRequest::FileUrl(before);
    auto first = Load(Song("pop/My%20Song.mid"));
    ASSERT_TRUE(first.parsedOk) << first.error.value_or("");
    ASSERT_NE(Entry("pop/My Song.mid"), nullptr);

    const auto after = Writable("install-b/content");
    std::filesystem::create_directories(after.parent_path());
    std::filesystem::rename(before, after);
    // Changed in place, so a read of the file (instead of the copy) would show.
    FileSystem::WriteTextFileAtomic(after / "pop" / "My Song.mid", TwoTrackSong(6));
    GameSettings::Instance().contentBaseURL = WebRequest::FileUrl(after);
    Restart();
    auto moved = Load(Song("pop/My Song.mid"));
    ASSERT_TRUE(moved.parsedOk) << moved.error.value_or("");
    EXPECT_EQ(moved.level->noteData.size(), 4u) << "served from the copy made before the move";
    EXPECT_EQ(Entries(), 1u);
    // A file address inside the content folder is the same song.
    auto absolute = Load(Song(WebRequest::FileUrl(after / "pop" / "My Song.mid")));
    ASSERT_TRUE(absolute.parsedOk) << absolute.error.value_or("");
    EXPECT_EQ(absolute.level->noteData.size(), 4u);
}

TEST_F(LevelLoaderTest, AddressesOutsideTheContentFolderAreRefusedBeforeAnyRead) {
    ContentServer server;
    FileSystem::WriteTextFileAtomic(Writable("lkh456"), TwoTrackSong(2));  // a private file that would read as a song
    const std::string secret = Writable("lkh456").string();
    for (const std::string& base : {std::string(), server.Base()}) {
        SCOPED_TRACE(base.empty() ? "shipped content" : base);
        GameSettings::Instance().contentBaseURL = base;
        for (const std::string& url : std::vector<std::string>{"file://" + secret, WebRequest::FileUrl(secret), "file:" + secret, "FILE://localhost" + secret,
              "%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e" + secret,
              "..%2f..%2f..%2f..%2f..%2f..%2f..%2f.." + secret, "ftp://127.0.0.1/x.mid"}) {
            SCOPED_TRACE(url);
            auto l = Load(Song(url));
            ASSERT_TRUE(l.error.has_value());
            EXPECT_NE(l.error->find("refused"), std::string::npos) << *l.error;
            EXPECT_EQ(l.parsedCalls, 0);
        }
    }
    EXPECT_EQ(server.Hits(), 0);
    EXPECT_FALSE(std::filesystem::exists(Writable(AssetDownloader::DB_FILE)));
}

}  // namespace
