#include "levels/TileFileText.h"

#include "data/JsonFields.h"
#include "support/TestEnvironment.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace Quaverly::Keyfall;

namespace {
float FromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Tiles whose fields take every kind of float (any bit pattern, whole numbers, zeros of both
// signs, non-finite ones) and integers near the limits.
SongTileData WildTiles(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    auto anyFloat = [&]() -> float {
        switch (rng() % 6) {
            case 0: return FromBits(static_cast<uint32_t>(rng()));
            case 1: return static_cast<float>(static_cast<int32_t>(rng() % 2000000) - 1000000);
            case 2: return (rng() % 2) ? 0.0f : -0.0f;
            case 3: return std::array<float, 3>{std::numeric_limits<float>::infinity(), std::nanf(""), 1e30f}[rng() % 3];
            default: return static_cast<float>(rng() % 100000) / 480.0f;
        }
    };
    auto anyInt = [&]() -> int32_t { return static_cast<int32_t>(rng()); };
    SongTileData data;
    data.songDataModel.name = "Naïve \"quoted\"\n\x01 tab\t";
    data.songDataModel.storeID = "S1";
    data.songDataModel.version = 2;
    data.songDataModel.speedPerStar = {1.5f, 0.1f};
    data.BPM = anyFloat();
    data.tickPerQuarterNote = anyInt();
    data.denominator = anyInt();
    for (int i = 0; i < count; ++i) {
        TileData tile;
        for (uint32_t n = rng() % 4; n > 0; --n)
            tile.notes.push_back(std::make_shared<NoteData>(NoteData{anyFloat(), anyInt(), anyFloat(), anyInt(), anyInt(), anyFloat()}));
        if (rng() % 10 == 0) tile.notes.push_back(nullptr);
        tile.type = static_cast<TileType>(anyInt());
        tile.subType = static_cast<TileType>(rng() % 11);
        tile.soundDelay = anyFloat();
        tile.startTime = anyFloat();
        tile.startTimeInTicks = anyFloat();
        tile.durationInTicks = anyInt();
        tile.duration = anyFloat();
        tile.score = anyInt();
        data.titledata.push_back(std::move(tile));
    }
    return data;
}

// A sequence every value of which a prepared tile can have.
SongTileData PlayableTiles(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    SongTileData data;
    data.songDataModel.name = "Song";
    data.songDataModel.storeID = "S1";
    data.songDataModel.version = 2;
    for (int i = 0; i < count; ++i) {
        TileData tile;
        const int32_t tick = i * 240;
        for (uint32_t n = rng() % 4; n > 0; --n)
            tile.notes.push_back(std::make_shared<NoteData>(NoteData{static_cast<float>(tick) / 777.0f, int32_t(rng() % 128),
                                                                     0.3f, 144, tick, float(rng() % 128) / 127.0f}));
        tile.type = rng() % 2 ? TileType::LongNote : TileType::Normal;
        tile.subType = std::array<TileType, 3>{TileType::Normal, TileType::Dual, TileType::Big}[rng() % 3];
        tile.soundDelay = rng() % 3 == 0 ? 0.15625f : 0.0f;
        tile.startTime = static_cast<float>(tick) / 777.0f;
        tile.startTimeInTicks = static_cast<float>(tick);
        tile.durationInTicks = 240;
        tile.duration = 0.3125f;
        tile.score = int32_t(rng() % 5);
        data.titledata.push_back(std::move(tile));
    }
    return data;
}

std::string General(const SongTileData& data, int indent = -1) { return JsonFields::Serialize(data, indent); }
}  // namespace

// The streaming writer must give the bytes of the general serializer: shipped tile files and
// old caches are compared and read in that form.
TEST(TileFileTextTest, WriterGivesTheSerializersBytesForAnyValue) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        const SongTileData data = WildTiles(seed, 3000);
        ASSERT_EQ(TileFileWriter::Write(data), General(data)) << seed;
    }
    SongTileData empty;
    EXPECT_EQ(TileFileWriter::Write(empty), General(empty));

    // In steps, and narrowed to ASCII for the cache.
    const SongTileData data = WildTiles(4, 100);
    TileFileWriter writer(data, data.titledata, /*asciiOnly=*/true);
    int steps = 0;
    while (!writer.Step(7)) ++steps;
    EXPECT_EQ(steps, 14);
    EXPECT_EQ(writer.Text().find("Na?ve"), General(data).find("Naïve"));
    for (char c : writer.Text()) ASSERT_LT(static_cast<unsigned char>(c), 0x80);
}

TEST(TileFileTextTest, QuickAndGeneralReadingAgree) {
    const SongTileData data = PlayableTiles(5, 500);
    const std::string compact = TileFileWriter::Write(data);
    const std::string expected = General(data);
    // The usual form, read whole and in small steps; other spellings of the same JSON go to
    // the general parser and give the same sequence.
    for (const std::string& text : {compact, General(data, 2), " " + compact + "\n",
                                    "{\"extra\":1," + compact.substr(1)}) {
        auto read = TileFileReader::Read(text);
        ASSERT_TRUE(read) << text.substr(0, 40);
        EXPECT_EQ(General(*read), expected);
    }
    TileFileReader reader(compact);
    float last = 0.0f;
    int steps = 0;
    while (reader.Step(3) == TileFileReader::Status::Working) {
        EXPECT_GT(reader.Progress(), last);
        EXPECT_LT(reader.Progress(), 1.0f);
        last = reader.Progress();
        ++steps;
    }
    EXPECT_GE(steps, 160);
    auto stepped = reader.Take();
    ASSERT_TRUE(stepped);
    EXPECT_EQ(General(*stepped), expected);
    // The notes read are fresh objects.
    for (size_t i = 0; i < data.titledata.size(); ++i) {
        if (!data.titledata[i].notes.empty()) {
            EXPECT_NE(stepped->titledata[i].notes[0], data.titledata[i].notes[0]);
        }
    }

    // Every float reads back to the same bits by either reader.
    std::mt19937 rng(9);
    SongTileData floats = PlayableTiles(8, 2000);
    for (TileData& tile : floats.titledata) {
        tile.startTime = std::fabs(FromBits(static_cast<uint32_t>(rng()) & 0x7F7FFFFFu));
        tile.duration = static_cast<float>(rng() % 1000000) / static_cast<float>(1 + rng() % 100000);
    }
    const std::string floatText = TileFileWriter::Write(floats);
    auto quick = TileFileReader::Read(floatText);
    auto slow = TileFileReader::Read(" " + floatText);
    ASSERT_TRUE(quick && slow);
    EXPECT_EQ(TileFileWriter::Write(*quick), floatText);
    EXPECT_EQ(TileFileWriter::Write(*slow), floatText);

    // Numbers in any form, "-0" as an integer 0 (the general parser's reading).
    auto zero = TileFileReader::Read(
        "{\"songDataModel\":{},\"titledata\":[{\"notes\":[],\"type\":1,\"subType\":1,\"soundDelay\":-0,"
        "\"startTime\":2.5E-1,\"startTimeInTicks\":1e2,\"durationInTicks\":240,\"duration\":0.5,\"score\":0}],"
        "\"BPM\":0.0,\"tickPerQuarterNote\":0,\"denominator\":0}");
    ASSERT_TRUE(zero);
    EXPECT_FALSE(std::signbit(zero->titledata[0].soundDelay));
    EXPECT_EQ(zero->titledata[0].startTime, 0.25f);
    EXPECT_EQ(zero->titledata[0].startTimeInTicks, 100.0f);
}

// A file whose values no prepared tile can have is not played: it reads as no tile sequence,
// whether it is in the usual form or another spelling.
TEST(TileFileTextTest, ImpossibleValuesAreRejected) {
    SongTileData data = PlayableTiles(6, 3);
    data.titledata[1].notes = {std::make_shared<NoteData>(NoteData{0.5f, 60, 0.25f, 120, 240, 0.5f})};
    const std::string good = TileFileWriter::Write(data);
    ASSERT_TRUE(TileFileReader::Read(good));
    // Each case changes one value of the second tile (or its note).
    const size_t second = good.find("{\"notes\":[{\"timeAppear\":0.5,");
    ASSERT_NE(second, std::string::npos);
    struct Case {
        const char* what;
        std::string from, to;
    } cases[] = {
        {"negative start", "\"startTime\":", "\"startTime\":-"},
        {"negative start in ticks", "\"startTimeInTicks\":", "\"startTimeInTicks\":-"},
        {"negative length", "\"duration\":0.3125", "\"duration\":-0.3125"},
        {"negative length in ticks", "\"durationInTicks\":240", "\"durationInTicks\":-240"},
        {"negative delay", "\"soundDelay\":", "\"soundDelay\":-1"},
        {"negative score", "\"score\":", "\"score\":-7,\"x\":"},
        {"score beyond 32 bits", "\"score\":", "\"score\":9999999999"},
        {"unknown tile type", "\"type\":", "\"type\":4"},
        {"tile type far off", "\"type\":", "\"type\":1234"},
        {"unknown sub-type", "\"subType\":", "\"subType\":7"},
        {"type as text", "\"type\":", "\"type\":\"x\",\"t\":"},
        {"not a number", "\"startTime\":", "\"startTime\":null,\"x\":"},
        {"note number", "\"nodeID\":60", "\"nodeID\":128"},
        {"negative note number", "\"nodeID\":60", "\"nodeID\":-1"},
        {"loud note", "\"volume\":0.5", "\"volume\":1.5"},
        {"negative note tick", "\"tickAppear\":240", "\"tickAppear\":-240"},
        {"negative note length", "\"durationInTick\":120", "\"durationInTick\":-120"},
        {"negative note time", "\"timeAppear\":0.5", "\"timeAppear\":-0.5"},
        {"note not an object", "{\"timeAppear\":0.5,", "7,{\"timeAppear\":0.5,"},
        {"tile not an object", "{\"notes\":[{\"timeAppear\":0.5,", "3,{\"notes\":[{\"timeAppear\":0.5,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = good;
        const size_t at = bad.find(c.from, second);
        ASSERT_NE(at, std::string::npos);
        bad.replace(at, c.from.size(), c.to);
        std::string why;
        EXPECT_FALSE(TileFileReader::Read(bad, &why));
        EXPECT_FALSE(why.empty());
        // The same in another spelling, which the general parser reads.
        EXPECT_FALSE(TileFileReader::Read(" " + bad));
    }
}
