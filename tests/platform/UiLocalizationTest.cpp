/*
 * Checks the string table: reading CSV, choosing a language, falling back to English, plural forms
 * and placeholders. The tests work on the one Localization instance, so each loads its own table
 * first and then looks keys up through Get, Plural or the shorthands Tr and TrCount. The last test
 * runs the same lookups over the table shipped with the game to keep its languages consistent.
 */
#include "platform/Log.h"
#include "platform/FileSystem.h"
#include "platform/Resources.h"
#include "platform/ui/Localization.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace Quaverly::Utils;
using namespace Quaverly::Utils::UI;

namespace {

class UiLocalizationTest : public Quaverly::Testing::KeyfallTest {};

// Packs the awkward parts of CSV into one table: a byte order mark before the header, both kinds
// of line ending, doubled quotes, a comma and a line break inside quotes, empty cells and a row
// that ends early.
const char* TABLE =
    "\xEF\xBB\xBFkey,English,Vietnamese,Japanese\r\n"
    "play,Play,Ch\xC6\xA1i,\r\n"
    "quoted,\"Yes, \"\"really\"\"\",\"C\xC3\xB3\",\"\xE3\x81\xAF\xE3\x81\x84\"\r\n"
    "multi,\"Line one\nLine two\",,\n"
    "short,Only English\n";

TEST_F(UiLocalizationTest, ReadsQuotedAndMultiLineFieldsAndFallsBackToEnglish) {
    auto& loc = Localization::Instance();
    ASSERT_TRUE(loc.LoadCsv(TABLE));
    // The languages are the header cells after the key column, in file order. The byte order mark
    // must not end up in a name.
    EXPECT_EQ(loc.Languages(), (std::vector<std::string>{"English", "Vietnamese", "Japanese"}));
    EXPECT_EQ(loc.CurrentLanguage(), "English");
    EXPECT_EQ(loc.Get("quoted"), "Yes, \"really\"");
    EXPECT_EQ(loc.Get("multi"), "Line one\nLine two");
    // "multi" spans two lines of the file but is one record, so there are four keys.
    EXPECT_EQ(loc.Keys().size(), 4u);
    ASSERT_TRUE(loc.SetLanguage("Japanese"));
    EXPECT_EQ(loc.Get("quoted"), "\xE3\x81\xAF\xE3\x81\x84");
    EXPECT_EQ(loc.Get("play"), "Play");        // empty: English
    EXPECT_EQ(loc.Get("short"), "Only English");  // short row
    EXPECT_EQ(loc.Get("play", "Vietnamese"), "Ch\xC6\xA1i");
    // The fallback to English is for known languages; an unknown one gives an empty string.
    EXPECT_EQ(loc.Get("play", "Klingon"), "");
}

TEST_F(UiLocalizationTest, MissingKeysShowTheKeyAndAreLoggedOnce) {
    auto& loc = Localization::Instance();
    ASSERT_TRUE(loc.LoadCsv(TABLE));
    // The capture starts after the load, so it sees what the lookups log.
    LogCapture log;
    EXPECT_EQ(loc.Get("nope"), "nope");
    EXPECT_EQ(Tr("nope"), "nope");
    int lines = 0;
    for (const auto& e : log.Entries()) lines += e.text.find("nope") != std::string::npos;
    // Get and Tr both missed the same key, yet only the first miss is logged, so a label drawn
    // each frame does not flood the log.
    EXPECT_EQ(lines, 1);
    EXPECT_FALSE(loc.Has("nope"));
}

TEST_F(UiLocalizationTest, LanguagesChangeOnlyToKnownOnesAndTellListeners) {
    auto& loc = Localization::Instance();
    int calls = 0;
    int owner = 0;
    // The address of owner is the handle by which RemoveListener finds this callback again.
    loc.AddListener(&owner, [&] { ++calls; });
    ASSERT_TRUE(loc.LoadCsv(TABLE));
    // Loading a table counts as a change, so listeners hear of it without a SetLanguage call.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(loc.SetLanguage("Klingon"));
    EXPECT_EQ(loc.CurrentLanguage(), "English");
    EXPECT_TRUE(loc.SetLanguage("English"));  // already: nothing changes
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(loc.SetLanguage("Vietnamese"));
    EXPECT_EQ(calls, 2);
    // A table that is not one keeps the old table.
    EXPECT_FALSE(loc.LoadCsv(""));
    // A header with no language column is refused just like empty input.
    EXPECT_FALSE(loc.LoadCsv("key\nplay\n"));
    EXPECT_EQ(loc.Get("play"), "Ch\xC6\xA1i");
    // The current language survives a reload that has it.
    ASSERT_TRUE(loc.LoadCsv("key,Vietnamese,English\nplay,Ch\xC6\xA1i!,Play!\n"));
    // The columns have swapped places, so the language must be kept by its name and not by its
    // index.
    EXPECT_EQ(loc.Get("play"), "Ch\xC6\xA1i!");
    loc.RemoveListener(&owner);
    loc.SetLanguage("English");
    // The three calls are the first load, the switch to Vietnamese and the reload. The refused
    // tables gave none, and neither did the switch after RemoveListener.
    EXPECT_EQ(calls, 3);
}

}  // namespace

namespace {

TEST_F(UiLocalizationTest, CountsPickTheirPluralFormAndPlaceholdersKeepEachLanguagesWordOrder) {
    auto& loc = Localization::Instance();
    ASSERT_TRUE(loc.LoadCsv("key,English,Japanese\n"
                            "stars_one,{n} more star,\n"
                            "stars_other,{n} more stars,\xE3\x81\x82\xE3\x81\xA8{n}\n"
                            "buy_other,Buy {song} for {n}?,\xE3\x80\x8C{song}\xE3\x80\x8D{n}\n"
                            "plain,Plain {n}\n"));
    struct Case {
        const char* key;
        long long n;
        std::string english, japanese;
    };
    // A count of 1 takes the "_one" text and other counts take "_other", also when a form is
    // absent in the key ("buy" has no "_one"). A key with neither suffix, such as "plain", is used
    // as it stands.
    for (const Case& c : {Case{"stars", 1, "1 more star", "1 more star"},  // no Japanese singular: English
                          Case{"stars", 0, "0 more stars", "\xE3\x81\x82\xE3\x81\xA8" "0"},
                          Case{"stars", 12, "12 more stars", "\xE3\x81\x82\xE3\x81\xA8" "12"},
                          Case{"buy", 1, "Buy {song} for 1?", "\xE3\x80\x8C{song}\xE3\x80\x8D" "1"},  // only one form
                          Case{"plain", 3, "Plain 3", "Plain 3"}}) {
        SCOPED_TRACE(c.key + std::to_string(c.n));
        ASSERT_TRUE(loc.SetLanguage("English"));
        EXPECT_EQ(loc.Plural(c.key, c.n), c.english);
        ASSERT_TRUE(loc.SetLanguage("Japanese"));
        EXPECT_EQ(loc.Plural(c.key, c.n), c.japanese);
    }
    // The loop ended in Japanese. The "{n}" inside the song's title must stay as it is: values
    // that are filled in are not searched for placeholders again.
    EXPECT_EQ(TrCount("buy", 40, {{"song", "Swan {n}"}}), "\xE3\x80\x8C" "Swan {n}\xE3\x80\x8D" "40");
    // The same rule on Fill alone: each "{a}" is replaced by the text "{a}" once, with no endless
    // loop.
    EXPECT_EQ(Localization::Fill("{a}{a}-{b}", {{"a", "{a}"}, {"b", "x"}}), "{a}{a}-x");
}

// The shipped table: a count text has both forms, and every placeholder of the English text is
// in each language's text too (a language may move it, never drop it).
TEST_F(UiLocalizationTest, ShippedCountTextsHaveBothFormsAndTheirPlaceholdersInEveryLanguage) {
    auto text = Quaverly::Utils::FileSystem::ReadTextFile(Quaverly::Utils::Resources::Find("Localization").value());
    ASSERT_TRUE(text);
    auto& loc = Localization::Instance();
    ASSERT_TRUE(loc.LoadCsv(*text));
    // Collects the "{name}" pieces with their braces. A set ignores order and repeats, so "Buy
    // {song} for {n}?" equals a translation that puts {n} first. A brace that is not closed is
    // skipped.
    const auto placeholders = [](const std::string& s) {
        std::set<std::string> found;
        for (size_t at = s.find('{'); at != std::string::npos; at = s.find('{', at + 1))
            if (size_t end = s.find('}', at); end != std::string::npos) found.insert(s.substr(at, end - at + 1));
        return found;
    };
    int counted = 0;
    for (const auto& key : loc.Keys()) {
        const bool one = key.ends_with("_one"), other = key.ends_with("_other");
        if (one) {
            // 4 is the length of "_one" and 6 below that of "_other": "stars_one" becomes "stars"
            // and then "stars_other".
            EXPECT_TRUE(loc.Has(key.substr(0, key.size() - 4) + "_other")) << key;
        }
        if (other) {
            EXPECT_TRUE(loc.Has(key.substr(0, key.size() - 6) + "_one")) << key;
        }
        counted += one ? 1 : 0;
        // English is asked for by name, so the result does not depend on the current language.
        const auto english = placeholders(loc.Get(key, "English"));
        for (const auto& language : loc.Languages())
            if (!loc.Get(key, language).empty()) {
                EXPECT_EQ(placeholders(loc.Get(key, language)), english) << key << " in " << language;
            }
    }
    // Keeps the loop from passing on a table in which no count text was recognised. Only "_one"
    // keys are counted, so a pair counts once.
    EXPECT_GE(counted, 3);
}

}  // namespace
