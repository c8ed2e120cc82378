#include "platform/Log.h"
#include "platform/ui/Localization.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace Quaverly::Utils;
using namespace Quaverly::Utils::UI;

namespace {

class UiLocalizationTest : public Quaverly::Testing::KeyfallTest {};

const char* TABLE =
    "\xEF\xBB\xBFkey,English,Vietnamese,Japanese\r\n"
    "play,Play,Ch\xC6\xA1i,\r\n"
    "quoted,\"Yes, \"\"really\"\"\",\"C\xC3\xB3\",\"\xE3\x81\xAF\xE3\x81\x84\"\r\n"
    "multi,\"Line one\nLine two\",,\n"
    "short,Only English\n";

TEST_F(UiLocalizationTest, ReadsQuotedAndMultiLineFieldsAndFallsBackToEnglish) {
    auto& loc = Localization::Instance();
    ASSERT_TRUE(loc.LoadCsv(TABLE));
    EXPECT_EQ(loc.Languages(), (std::vector<std::string>{"English", "Vietnamese", "Japanese"}));
    EXPECT_EQ(loc.CurrentLanguage(), "English");
    EXPECT_EQ(loc.Get("quoted"), "Yes, \"really\"");
    EXPECT_EQ(loc.Get("multi"), "Line one\nLine two");
    EXPECT_EQ(loc.Keys().size(), 4u);
    ASSERT_TRUE(loc.SetLanguage("Japanese"));
    EXPECT_EQ(loc.Get("quoted"), "\xE3\x81\xAF\xE3\x81\x84");
    EXPECT_EQ(loc.Get("play"), "Play");        // empty: English
    EXPECT_EQ(loc.Get("short"), "Only English");  // short row
    EXPECT_EQ(loc.Get("play", "Vietnamese"), "Ch\xC6\xA1i");
    EXPECT_EQ(loc.Get("play", "Klingon"), "");
}

TEST_F(UiLocalizationTest, MissingKeysShowTheKeyAndAreLoggedOnce) {
    auto& loc = Localization::Instance();
    ASSERT_TRUE(loc.LoadCsv(TABLE));
    LogCapture log;
    EXPECT_EQ(loc.Get("nope"), "nope");
    EXPECT_EQ(Tr("nope"), "nope");
    int lines = 0;
    for (const auto& e : log.Entries()) lines += e.text.find("nope") != std::string::npos;
    EXPECT_EQ(lines, 1);
    EXPECT_FALSE(loc.Has("nope"));
}

TEST_F(UiLocalizationTest, LanguagesChangeOnlyToKnownOnesAndTellListeners) {
    auto& loc = Localization::Instance();
    int calls = 0;
    int owner = 0;
    loc.AddListener(&owner, [&] { ++calls; });
    ASSERT_TRUE(loc.LoadCsv(TABLE));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(loc.SetLanguage("Klingon"));
    EXPECT_EQ(loc.CurrentLanguage(), "English");
    EXPECT_TRUE(loc.SetLanguage("English"));  // already: nothing changes
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(loc.SetLanguage("Vietnamese"));
    EXPECT_EQ(calls, 2);
    // A table that is not one keeps the old table.
    EXPECT_FALSE(loc.LoadCsv(""));
    EXPECT_FALSE(loc.LoadCsv("key\nplay\n"));
    EXPECT_EQ(loc.Get("play"), "Ch\xC6\xA1i");
    // The current language survives a reload that has it.
    ASSERT_TRUE(loc.LoadCsv("key,Vietnamese,English\nplay,Ch\xC6\xA1i!,Play!\n"));
    EXPECT_EQ(loc.Get("play"), "Ch\xC6\xA1i!");
    loc.RemoveListener(&owner);
    loc.SetLanguage("English");
    EXPECT_EQ(calls, 3);
}

}  // namespace
