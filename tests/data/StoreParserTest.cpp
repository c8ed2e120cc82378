// The CSV reader and the catalog built from it.
#include "data/StoreParser.h"
#include "platform/CsvReader.h"
#include "platform/Log.h"
#include "platform/Resources.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <set>

namespace Quaverly::Keyfall {
namespace {

using Utils::CsvHeader;
using Utils::CsvReader;
using Utils::LogCapture;
using Utils::LogLevel;
using Records = std::vector<std::vector<std::string>>;

// Each case gives the reader one whole text and compares the complete set of records, so a surplus
// or lost record fails just as a wrong field does. EXPECT rather than ASSERT lets the remaining
// cases run after a failure, and the case name tells them apart.
TEST(CsvReaderTest, SplitsRecordsAndFields) {
    struct Case {
        const char* name;
        std::string text;
        Records expected;
    };
    // The less obvious rules: a quote opens a quoted field only at the field's start, so ab"c
    // keeps its quote, while text after a closing quote is joined on and "ab"c gives abc. Carriage
    // returns are dropped even inside quotes, where the line feed stays. A line with nothing on it
    // gives no record at all, not a record with one empty field. In the byte order mark case the
    // last hex escape ends before the I; a column name starting with A to F would be swallowed by
    // it.
    const Case cases[] = {
        {"plain", "a,b,c\n1,2,3\n", {{"a", "b", "c"}, {"1", "2", "3"}}},
        {"no final line end", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
        {"empty fields", ",a,,\n", {{"", "a", "", ""}}},
        {"quoted comma", "\"x,y\",z\n", {{"x,y", "z"}}},
        {"doubled quote", "\"say \"\"hi\"\"\",b\n", {{"say \"hi\"", "b"}}},
        {"only a quote", "\"\"\"\"\n", {{"\""}}},
        {"empty quoted", "\"\",\"\"\n", {{"", ""}}},
        {"line break in quotes", "\"two\nlines\",b\nc,d\n", {{"two\nlines", "b"}, {"c", "d"}}},
        {"windows line ends", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        {"carriage returns anywhere", "a\r,\"b\r\nc\"\r\n", {{"a", "b\nc"}}},
        {"quote inside a plain field", "ab\"c,d\n", {{"ab\"c", "d"}}},
        {"text after closing quote", "\"ab\"c,d\n", {{"abc", "d"}}},
        {"blank lines skipped", "\n\na\n\r\n\nb\n\n", {{"a"}, {"b"}}},
        {"spaces kept", " a , b \n", {{" a ", " b "}}},
        {"byte order mark", "\xEF\xBB\xBFID,name\n", {{"ID", "name"}}},
        {"unicode", "Für Elise,\"Ü, ö\"\n", {{"Für Elise", "Ü, ö"}}},
        {"empty text", "", {}},
        {"unterminated quote", "a,\"open\nstill", {{"a", "open\nstill"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(CsvReader::ReadAll(c.text), c.expected) << c.name;
}

TEST(CsvReaderTest, ReportsLineNumbersAndCutOffQuotes) {
    // Physical lines: 1 is the header, 2 and 3 hold the quoted break, 4 is blank and 5 has the
    // open quote. The number reported for a record is the line it starts on, so the second record
    // gives 2, and the third gives 5 because both the break and the blank line are counted.
    const std::string text = "h1,h2\n\"multi\nline\",x\n\ny,\"never closed";
    CsvReader reader(text);
    std::vector<std::string> fields;
    ASSERT_TRUE(reader.Next(fields));
    EXPECT_EQ(reader.LineNumber(), 1u);
    ASSERT_TRUE(reader.Next(fields));
    EXPECT_EQ(reader.LineNumber(), 2u);
    // Asked before the last record is read, because the flag must not be raised by a quoted field
    // that spans lines but does close.
    EXPECT_FALSE(reader.UnterminatedQuote());
    ASSERT_TRUE(reader.Next(fields));
    EXPECT_EQ(reader.LineNumber(), 5u);
    EXPECT_TRUE(reader.UnterminatedQuote());
    EXPECT_EQ(fields, (std::vector<std::string>{"y", "never closed"}));
    // Asked twice: once the text is used up, further calls must go on returning false.
    EXPECT_FALSE(reader.Next(fields));
    EXPECT_FALSE(reader.Next(fields));
}

TEST(CsvHeaderTest, FindsColumnsByName) {
    // The padded name is found as "name", so header names are trimmed before they are compared.
    const CsvHeader header({"ID", " name ", "ID", "x"});
    EXPECT_EQ(header.Size(), 4u);
    EXPECT_EQ(header.IndexOf("ID"), 0);  // a repeated name keeps its first position
    EXPECT_EQ(header.IndexOf("name"), 1);
    EXPECT_EQ(header.IndexOf("missing"), -1);
    // Two fields under a four-column header: "name" has index 1 and is present, "x" has index 3
    // and lies past the end of the row. Field answers null both for that and for an unknown
    // column, so callers have to test the pointer before using it.
    const std::vector<std::string> row = {"7", "Song"};
    ASSERT_NE(header.Field(row, "name"), nullptr);
    EXPECT_EQ(*header.Field(row, "name"), "Song");
    EXPECT_EQ(header.Field(row, "x"), nullptr);  // row too short
    EXPECT_EQ(header.Field(row, "missing"), nullptr);
}

// Thirteen columns. Rows appended to this header need exactly thirteen fields, or the parser skips
// them.
const std::string HEADER =
    "ID,name,author,songURL,fileVersion,storeID,price,starsToUnlock,maxBPM,tickPerTile,speedModifier,"
    "speedPerStar,type\n";

// Row(2, 1) gives 2,Song,Someone,S2.mid,1,S2,10,3,180,240,0.9,"1,2,3",1. The quotes make "1,2,3" a
// single field; without them the line would have fifteen fields and be skipped. The name is pasted
// in as it is, so one that contains a comma must bring its own quotes.
std::string Row(int id, int type, const std::string& name = "Song") {
    const std::string n = std::to_string(id);
    return n + "," + name + ",Someone,S" + n + ".mid,1,S" + n + ",10,3,180,240,0.9,\"1,2,3\"," +
           std::to_string(type) + "\n";
}

TEST(StoreParserTest, BuildsSongsAndSections) {
    // Type 1 also goes into the hot list and type 2 into the new list. Types 0 and 7 appear only
    // in the full list, so an unknown number does not make the parse fail. Each list keeps the
    // order of the rows, hence hot songs 2 and then 5.
    const auto store = ParseStoreData(HEADER + Row(1, 0) + Row(2, 1) + Row(3, 2) + Row(4, 7) + Row(5, 1));
    ASSERT_TRUE(store);
    ASSERT_EQ(store->listAllSongs.size(), 5u);
    ASSERT_EQ(store->listHotSongs.size(), 2u);
    ASSERT_EQ(store->listNewSongs.size(), 1u);
    EXPECT_EQ(store->listHotSongs[0].ID, 2);
    EXPECT_EQ(store->listHotSongs[1].ID, 5);
    EXPECT_EQ(store->listNewSongs[0].ID, 3);
    // The catalog version does not come from the text: the fileVersion column, 1 in these rows,
    // fills the version of each song instead.
    EXPECT_EQ(store->version, 0);

    const SongDataModel& song = store->listAllSongs[1];
    EXPECT_EQ(song.ID, 2);
    EXPECT_EQ(song.name, "Song");
    EXPECT_EQ(song.author, "Someone");
    EXPECT_EQ(song.songURL, "S2.mid");
    EXPECT_EQ(song.storeID, "S2");
    EXPECT_EQ(song.version, 1);
    EXPECT_EQ(song.pricePrimary, 10);
    EXPECT_EQ(song.starsToUnlock, 3);
    EXPECT_EQ(song.maxBPM, 180.0f);
    EXPECT_EQ(song.tickPerTile, 240);
    EXPECT_EQ(song.speedModifier, 0.9f);
    EXPECT_TRUE(song.speedPerStar.empty());  // the column is required but never read
    EXPECT_EQ(song.type, SongItemType::Hot);
}

// Values are found through the header names, not by position. The unknown "notes" column is
// ignored but still counts towards the fourteen fields that the row must have, and the empty
// speedPerStar field is accepted because nothing parses it.
TEST(StoreParserTest, ColumnsMayComeInAnyOrderWithExtras) {
    const std::string text =
        "type,notes,speedPerStar,speedModifier,tickPerTile,maxBPM,starsToUnlock,price,storeID,"
        "fileVersion,songURL,author,name,ID\r\n"
        "1,\"free text, with comma\",,1.25,120,200,-1,99,K9,4,http://h/k9.mid,\"The \"\"Band\"\"\",\"A, B\",42\r\n";
    const auto store = ParseStoreData(text);
    ASSERT_TRUE(store);
    ASSERT_EQ(store->listAllSongs.size(), 1u);
    const auto& song = store->listAllSongs[0];
    EXPECT_EQ(song.ID, 42);
    EXPECT_EQ(song.name, "A, B");
    EXPECT_EQ(song.author, "The \"Band\"");
    EXPECT_EQ(song.songURL, "http://h/k9.mid");
    EXPECT_EQ(song.storeID, "K9");
    EXPECT_EQ(song.version, 4);
    EXPECT_EQ(song.pricePrimary, 99);
    // A negative star count is passed through unchanged, neither rejected nor raised to zero.
    EXPECT_EQ(song.starsToUnlock, -1);
    EXPECT_EQ(song.tickPerTile, 120);
    EXPECT_EQ(song.speedModifier, 1.25f);
    EXPECT_EQ(store->listHotSongs.size(), 1u);
}

TEST(StoreParserTest, LinesWithTheWrongFieldCountAreSkipped) {
    LogCapture log;
    // Fourteen fields here and eleven in the next line, against thirteen in the header. A wrong
    // count costs only that one line, whereas a value that cannot be parsed fails the whole
    // catalog, as the failure cases below show.
    const std::string tooMany = "9,X,Y,S9.mid,1,S9,0,0,120,240,1,,0,extra\n";
    const std::string tooFew = "8,X,Y,S8.mid,1,S8,0,0,120,240,1\n";
    const auto store = ParseStoreData(HEADER + Row(1, 0) + tooMany + Row(2, 2) + tooFew + "\n" + Row(3, 0));
    ASSERT_TRUE(store);
    ASSERT_EQ(store->listAllSongs.size(), 3u);
    EXPECT_EQ(store->listAllSongs[0].ID, 1);
    EXPECT_EQ(store->listAllSongs[1].ID, 2);
    EXPECT_EQ(store->listAllSongs[2].ID, 3);
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "line 3"));
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "line 5"));
}

TEST(StoreParserTest, FailuresLeaveTheCatalogUntouched) {
    struct Case {
        const char* name;
        std::string text;
        const char* logged;
    };
    // The row used with this header has twelve fields to match it, so the missing column is the
    // only reason left for the failure.
    const std::string noType =
        "ID,name,author,songURL,fileVersion,storeID,price,starsToUnlock,maxBPM,tickPerTile,speedModifier,speedPerStar\n";
    // The random bytes need the explicit length 7, since a plain C string would end at the
    // embedded zero. "0,9" is quoted to keep the field count right, so that the number parser is
    // what rejects it. 1e99 would fit a double but not a float. In the "x2" case a good row comes
    // first, which shows that songs already parsed are dropped too.
    const Case cases[] = {
        {"empty", "", "empty"},
        {"only blank lines", "\n\r\n", "no header"},
        {"missing column", noType + "1,a,b,c,1,S1,0,0,1,1,1,\n", "\"type\""},
        {"random bytes", std::string("\x01\xff,\"\x00zz", 7), "lacks the column"},
        {"text in an integer column", HEADER + Row(1, 0) + "x2,a,b,c,1,S2,0,0,120,240,1,,0\n", "\"ID\""},
        {"fraction in an integer column", HEADER + "2,a,b,c,1,S2,1.5,0,120,240,1,,0\n", "\"price\""},
        {"empty number", HEADER + "2,a,b,c,1,S2,0,,120,240,1,,0\n", "\"starsToUnlock\""},
        {"overflow", HEADER + "2,a,b,c,1,S2,0,0,120,99999999999,1,,0\n", "\"tickPerTile\""},
        {"bad decimal", HEADER + "2,a,b,c,1,S2,0,0,120,240,1.5x,,0\n", "\"speedModifier\""},
        {"not a finite decimal", HEADER + "2,a,b,c,1,S2,0,0,120,240,1e99,,0\n", "\"speedModifier\""},
        {"decimal comma", HEADER + "2,a,b,c,1,S2,0,0,120,240,\"0,9\",,0\n", "\"speedModifier\""},
        {"bad type", HEADER + "2,a,b,c,1,S2,0,0,120,240,1,,hot\n", "\"type\""},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case, so that a warning logged by one cannot satisfy the check
        // of the next.
        LogCapture log;
        StoreDataModel store;
        // The sizes and the version differ from those of a new, empty store, so a parser that
        // cleared or partly filled the target before failing would be noticed.
        store.version = 3;
        store.listAllSongs.resize(2);
        store.listHotSongs.resize(1);
        EXPECT_FALSE(ParseStoreData(c.text, store)) << c.name;
        EXPECT_EQ(store.version, 3) << c.name;
        EXPECT_EQ(store.listAllSongs.size(), 2u) << c.name;
        EXPECT_EQ(store.listHotSongs.size(), 1u) << c.name;
        EXPECT_TRUE(log.Contains(LogLevel::Warning, c.logged)) << c.name;
    }
}

TEST(StoreParserTest, SuccessReplacesListsButKeepsVersion) {
    StoreDataModel store;
    store.version = 8;
    store.listAllSongs.resize(5);
    store.listNewSongs.resize(2);
    // The old five songs and two new songs must give way to exactly the two rows parsed here, of
    // which only the first has type 1. The second row also tries the number formats: padding, a
    // leading plus and an exponent, where 1e0 is 1.
    ASSERT_TRUE(ParseStoreData(HEADER + Row(1, 1) + " 2 ,B,C,S2.mid, 1 ,S2,+5,0,150.5,240,1e0,,0\n", store));
    EXPECT_EQ(store.version, 8);
    ASSERT_EQ(store.listAllSongs.size(), 2u);
    EXPECT_EQ(store.listHotSongs.size(), 1u);
    EXPECT_TRUE(store.listNewSongs.empty());
    EXPECT_EQ(store.listAllSongs[1].ID, 2);  // surrounding spaces and a plus sign are fine
    EXPECT_EQ(store.listAllSongs[1].pricePrimary, 5);
    EXPECT_EQ(store.listAllSongs[1].maxBPM, 150.5f);
    EXPECT_EQ(store.listAllSongs[1].speedModifier, 1.0f);

    // A header alone is a valid, empty catalog.
    ASSERT_TRUE(ParseStoreData(HEADER, store));
    // The two songs from the previous call are gone, so an empty result replaces the list as well.
    // Text without any header is a failure instead.
    EXPECT_TRUE(store.listAllSongs.empty());
}

// Adds nothing to its base; TEST_F takes the suite name from the fixture class, so the suite needs
// a class of its own.
class ShippedCatalogTest : public Testing::KeyfallTest {};

TEST_F(ShippedCatalogTest, ParsesCompletelyWithAPlayableCurve) {
    const auto text = Utils::Resources::LoadText("store");
    ASSERT_TRUE(text);
    // Created after the resource is loaded, so that only messages from the parser count.
    LogCapture log;
    const auto store = ParseStoreData(*text);
    ASSERT_TRUE(store);
    // The streamed part runs only if the check fails, which is when there is an entry for front()
    // to return.
    EXPECT_TRUE(log.Entries().empty()) << log.Entries().front().text;  // no line was skipped

    // The order is part of the check, because songs are compared index by index. Adding or moving
    // a song in the catalog means changing this list at the same place.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"S1", "Ode to Joy"},  {"S2", "Twinkle Twinkle Little Star"},
        {"S3", "Für Elise"},  {"S18", "Silent Night"},
        {"S27", "Moonlight Sonata"},  {"S21", "Largo from the New World"},
        {"S4", "Canon in D"},  {"S25", "Bridal Chorus"},
        {"S28", "Habanera"},  {"S22", "Scarborough Fair"},
        {"S20", "Auld Lang Syne"},  {"S17", "Amazing Grace"},
        {"S14", "Mary Had a Little Lamb"},  {"S16", "Lullaby"},
        {"S24", "When the Saints Go Marching In"},  {"S13", "Swan Lake theme"},
        {"S6", "Greensleeves"},  {"S26", "The Blue Danube"},
        {"S15", "Frère Jacques"},  {"S23", "Oh! Susanna"},
        {"S39", "Row, Row, Row Your Boat"},  {"S12", "The Entertainer"},
        {"S7", "Jingle Bells"},  {"S37", "Deck the Halls"},
        {"S5", "Minuet in G"},  {"S10", "Spring from The Four Seasons"},
        {"S29", "Symphony No. 5"},  {"S19", "We Wish You a Merry Christmas"},
        {"S34", "Prelude in C"},  {"S40", "Shchedryk"},
        {"S11", "Morning Mood"},  {"S30", "Jesu, Joy of Man's Desiring"},
        {"S8", "Eine kleine Nachtmusik"},  {"S32", "Can-Can"},
        {"S38", "Yankee Doodle"},  {"S31", "In the Hall of the Mountain King"},
        {"S9", "Turkish March"},  {"S33", "William Tell Overture"},
        {"S36", "Flight of the Bumblebee"},  {"S35", "Hanon Exercise No. 1"}};
    ASSERT_EQ(store->listAllSongs.size(), expected.size());
    std::set<int32_t> ids;
    // The last positive star count seen. Songs with a negative count leave it alone, so the rising
    // order is checked across them.
    int lastStars = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& song = store->listAllSongs[i];
        SCOPED_TRACE(song.storeID);
        EXPECT_EQ(song.storeID, expected[i].first);
        EXPECT_EQ(song.name, expected[i].second);
        EXPECT_FALSE(song.author.empty());
        EXPECT_EQ(song.songURL, song.storeID + ".mid");
        // insert reports false in second when the ID is already in the set.
        EXPECT_TRUE(ids.insert(song.ID).second) << "duplicate ID";
        EXPECT_EQ(song.version, 1);
        EXPECT_EQ(song.tickPerTile, 240);
        EXPECT_GT(song.speedModifier, 0.5f);
        EXPECT_LT(song.speedModifier, 1.5f);
        EXPECT_GT(song.maxBPM, 100.0f);
        if (i < 3) {
            EXPECT_EQ(song.starsToUnlock, 0) << "the first songs are free";
        } else {
            // A negative count passes here and skips the two star rules below, but such a song
            // must still have a price.
            EXPECT_NE(song.starsToUnlock, 0) << "later songs must be earned";
            EXPECT_GT(song.pricePrimary, 0) << "a locked song can be bought";
            if (song.starsToUnlock > 0) {
                EXPECT_GT(song.starsToUnlock, lastStars) << "stars needed keep rising";
                // The limit is three stars for each song before this one: at index 3 it is 9, at
                // index 10 it is 30.
                EXPECT_LE(song.starsToUnlock, 3 * static_cast<int>(i)) << "reachable with earlier songs";
                lastStars = song.starsToUnlock;
            }
        }
    }
    EXPECT_FALSE(store->listHotSongs.empty());
    EXPECT_FALSE(store->listNewSongs.empty());
    ASSERT_NE(store->GetSongDataModelById(store->listAllSongs[0].ID), nullptr);
}

}  // namespace
}  // namespace Quaverly::Keyfall
