#include "levels/SaveBinarySongDataSystem.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/Resources.h"
#include "support/TestEnvironment.h"

#include <fstream>
#include <sstream>

using namespace Quaverly::Keyfall;
using namespace Quaverly::Testing;
using Quaverly::Utils::LogCapture;
namespace FileSystem = Quaverly::Utils::FileSystem;

namespace {
class TileCacheTest : public KeyfallTest {
protected:
    static SongTileData Sample(int tiles = 3) {
        SongTileData data;
        data.songDataModel.ID = 7;
        data.songDataModel.name = "Für Elise";
        data.songDataModel.storeID = "fur_elise";
        data.songDataModel.version = 4;
        data.songDataModel.tickPerTile = 240;
        data.songDataModel.speedModifier = 1.1f;
        auto shared = std::make_shared<NoteData>(NoteData{0.1f, 64, 0.3f, 144, 48, 100.0f / 127.0f});
        for (int i = 0; i < tiles; ++i) {
            TileData tile;
            tile.notes = {shared, std::make_shared<NoteData>(NoteData{1.0f / 3.0f, 60 + i % 12, 0.25f, 120, i * 240, 0.7f})};
            tile.type = i % 2 ? TileType::LongNote : TileType::Normal;
            tile.subType = i % 3 ? TileType::Dual : TileType::Big;
            tile.soundDelay = 0.125f;
            tile.startTime = static_cast<float>(i) * 0.1f;
            tile.startTimeInTicks = static_cast<float>(i * 240);
            tile.durationInTicks = 240;
            tile.duration = 0.3f;
            tile.score = i;
            data.titledata.push_back(tile);
        }
        return data;
    }

    void WriteRaw(const std::string& name, const std::string& bytes) {
        std::ofstream(Writable(name), std::ios::binary) << bytes;
    }
};
}  // namespace

TEST_F(TileCacheTest, RoundTripKeepsEveryFieldBitExactAndNarrowsToAscii) {
    const SongTileData data = Sample();
    ASSERT_TRUE(SaveBinarySongDataSystem::SaveTileData(data, "fur_elise"));
    EXPECT_EQ(SaveBinarySongDataSystem::GetSavePath("fur_elise"), Writable("fur_elise.bytes"));
    EXPECT_TRUE(SaveBinarySongDataSystem::IsTileDataExist("fur_elise"));

    const auto text = FileSystem::ReadTextFile(Writable("fur_elise.bytes"));
    ASSERT_TRUE(text);
    for (char c : *text) ASSERT_LT(static_cast<unsigned char>(c), 0x80);
    EXPECT_NE(text->find("\"name\":\"F?r Elise\""), std::string::npos);
    // Field order and short float forms.
    EXPECT_EQ(text->find("{\"songDataModel\":{\"ID\":7,"), 0u);
    EXPECT_NE(text->find("\"titledata\":[{\"notes\":[{\"timeAppear\":0.1,\"nodeID\":64,\"duration\":0.3,"
                         "\"durationInTick\":144,\"tickAppear\":48,\"volume\":0.78740156}"),
              std::string::npos);
    EXPECT_NE(text->find("\"type\":1,\"subType\":10,\"soundDelay\":0.125,\"startTime\":0.0,\"startTimeInTicks\":0.0,"
                         "\"durationInTicks\":240,\"duration\":0.3,\"score\":0}"),
              std::string::npos);
    EXPECT_NE(text->find("],\"BPM\":0.0,\"tickPerQuarterNote\":0,\"denominator\":0}"), std::string::npos);

    auto loaded = SaveBinarySongDataSystem::LoadTileData("fur_elise");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->songDataModel.name, "F?r Elise");
    EXPECT_EQ(loaded->songDataModel.version, 4);
    SongTileData expected = data;
    expected.songDataModel.name = "F?r Elise";
    EXPECT_EQ(SerializeSongTileData(*loaded), SerializeSongTileData(expected));
    ASSERT_EQ(loaded->titledata.size(), 3u);
    EXPECT_EQ(loaded->titledata[1].notes[1]->timeAppear, 1.0f / 3.0f);
    EXPECT_EQ(loaded->titledata[1].type, TileType::LongNote);
    // Read back as fresh objects, not shared any more.
    EXPECT_NE(loaded->titledata[0].notes[0], data.titledata[0].notes[0]);
    EXPECT_NE(loaded->titledata[0].notes[0], loaded->titledata[1].notes[0]);
}

TEST_F(TileCacheTest, FilesLargerThanTheReadBufferAreReadCompletely) {
    const SongTileData data = Sample(2000);
    ASSERT_TRUE(SaveBinarySongDataSystem::SaveTileData(data, "big"));
    ASSERT_GT(std::filesystem::file_size(Writable("big.bytes")), 3 * SaveBinarySongDataSystem::READ_BUFFER_SIZE);
    auto loaded = SaveBinarySongDataSystem::LoadTileData("big");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->titledata.size(), 2000u);
    EXPECT_EQ(loaded->titledata.back().score, 1999);

    std::string bytes(SaveBinarySongDataSystem::READ_BUFFER_SIZE * 2 + 17, 'x');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    std::istringstream stream(bytes);
    auto read = SaveBinarySongDataSystem::ReadFully(stream);
    EXPECT_EQ(std::string(read.begin(), read.end()), bytes);
}

TEST_F(TileCacheTest, MissingEmptyAndMalformedCacheFilesGiveNull) {
    EXPECT_FALSE(SaveBinarySongDataSystem::IsTileDataExist("absent"));
    EXPECT_FALSE(SaveBinarySongDataSystem::LoadTileData("absent"));
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"truncated", SerializeSongTileData(Sample()).substr(0, 200)},
        {"not json", "\x89PNG\r\n"},
        {"array", "[1,2,3]"},
        {"no tiles", "{\"songDataModel\":{\"version\":4}}"},
        {"tiles not a list", "{\"songDataModel\":{\"version\":4},\"titledata\":5}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteRaw(std::string(c.name) + ".bytes", c.content);
        LogCapture log;
        EXPECT_TRUE(SaveBinarySongDataSystem::IsTileDataExist(c.name));
        EXPECT_FALSE(SaveBinarySongDataSystem::LoadTileData(c.name));
        EXPECT_TRUE(log.Contains(c.name));
    }
    // A folder where the file should be: no crash, null, and saving there fails.
    std::filesystem::create_directory(Writable("folder.bytes"));
    EXPECT_FALSE(SaveBinarySongDataSystem::LoadTileData("folder"));
    EXPECT_FALSE(SaveBinarySongDataSystem::SaveTileData(Sample(), "folder"));
}

TEST_F(TileCacheTest, AnyJsonNumberFormAndUnknownKeysAreRead) {
    WriteRaw("lenient.bytes",
             "{\"extra\":[1],\"songDataModel\":{\"version\":4.0,\"tickPerTile\":2.4e2},\"titledata\":[{\"notes\":["
             "{\"timeAppear\":5E-1,\"nodeID\":6.4e1,\"tickAppear\":480}],\"type\":7.0,\"durationInTicks\":3.6E2,"
             "\"startTime\":1}],\"BPM\":120}");
    auto loaded = SaveBinarySongDataSystem::LoadTileData("lenient");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->songDataModel.version, 4);
    EXPECT_EQ(loaded->songDataModel.tickPerTile, 240);
    ASSERT_EQ(loaded->titledata.size(), 1u);
    const TileData& tile = loaded->titledata[0];
    EXPECT_EQ(tile.type, TileType::LongNote);
    EXPECT_EQ(tile.subType, TileType::Normal);  // missing: default
    EXPECT_EQ(tile.durationInTicks, 360);
    EXPECT_EQ(tile.startTime, 1.0f);
    ASSERT_EQ(tile.notes.size(), 1u);
    EXPECT_EQ(tile.notes[0]->timeAppear, 0.5f);
    EXPECT_EQ(tile.notes[0]->nodeID, 64);
    EXPECT_EQ(loaded->BPM, 120.0f);
}

TEST_F(TileCacheTest, StoreIdsCannotNameFilesOutsideTheWritableFolder) {
    const auto outside = Platform().WritableFolder().parent_path() / "escaped.bytes";
    std::filesystem::remove(outside);
    for (const char* name : {"../escaped", "a/b", "..\\escaped", "/tmp/escaped", ""}) {
        SCOPED_TRACE(name);
        LogCapture log;
        EXPECT_TRUE(SaveBinarySongDataSystem::GetSavePath(name).empty());
        EXPECT_FALSE(SaveBinarySongDataSystem::SaveTileData(Sample(), name));
        EXPECT_TRUE(log.Contains(Quaverly::Utils::LogLevel::Warning, "cannot be a file name"));
        EXPECT_FALSE(SaveBinarySongDataSystem::IsTileDataExist(name));
        EXPECT_FALSE(SaveBinarySongDataSystem::LoadTileData(name));
        EXPECT_FALSE(SaveBinarySongDataSystem::LoadTileDataFromResource(name));
    }
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(std::filesystem::exists("/tmp/escaped.bytes"));
    EXPECT_TRUE(SaveBinarySongDataSystem::IsSafeName(std::string("a\0b", 3)) == false);
    // Dots alone stay inside: "..", with the extension, is the plain name "...bytes".
    ASSERT_TRUE(SaveBinarySongDataSystem::SaveTileData(Sample(), ".."));
    EXPECT_TRUE(std::filesystem::exists(Writable("...bytes")));
}

TEST_F(TileCacheTest, AFailedWriteKeepsTheOldCache) {
    ASSERT_TRUE(SaveBinarySongDataSystem::SaveTileData(Sample(1), "song"));
    FileSystem::SetWriteHook([](const auto&, size_t written) { return written == 0; });
    LogCapture log;
    EXPECT_FALSE(SaveBinarySongDataSystem::SaveTileData(Sample(3000), "song"));
    EXPECT_TRUE(log.Contains(Quaverly::Utils::LogLevel::Warning, "Tile cache not written"));
    FileSystem::SetWriteHook(nullptr);
    auto loaded = SaveBinarySongDataSystem::LoadTileData("song");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->titledata.size(), 1u);
}

TEST_F(TileCacheTest, ShippedTileFiles) {
    const auto root = Writable("resources");
    std::filesystem::create_directories(root / "songs");
    Quaverly::Utils::Resources::SetRoot(root);
    std::ofstream(root / "songs" / "fur_elise.bytes") << SerializeSongTileData(Sample(), 2);

    auto shipped = SaveBinarySongDataSystem::LoadTileDataFromResource("fur_elise");
    ASSERT_TRUE(shipped);
    EXPECT_EQ(shipped->titledata.size(), 3u);
    EXPECT_EQ(shipped->songDataModel.name, "Für Elise");  // resources are UTF-8 text

    LogCapture log;
    EXPECT_FALSE(SaveBinarySongDataSystem::LoadTileDataFromResource("missing"));
    EXPECT_TRUE(log.Contains("No shipped tile file for missing"));
    std::ofstream(root / "songs" / "broken.bytes") << "{\"songDataModel\":";
    EXPECT_FALSE(SaveBinarySongDataSystem::LoadTileDataFromResource("broken"));
    EXPECT_TRUE(log.Contains("broken"));
    Quaverly::Utils::Resources::ResetRoot();
}

TEST_F(TileCacheTest, AsciiNarrowing) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"é", "?"},
        {"日本", "??"},
        {"\xF0\x9F\x8E\xB9 piano", "?? piano"},  // beyond the basic plane: two UTF-16 units
        {"a\xC3", "a?"},                          // cut-off sequence
        {"\xFF\xFE", "??"},
        {"\xED\xA0\x80", "???"},                  // an encoded surrogate is not valid UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(SaveBinarySongDataSystem::EncodeAscii(c.in), c.out) << c.in;
    EXPECT_EQ(SaveBinarySongDataSystem::DecodeAscii({'a', 0xC3, 0xA9, 'b'}), "a??b");
}
