// keyfall-midi and keyfall-tiles run as content authors run them.
#include "gameplay/KeyfallGamePlay.h"
#include "levels/MidiParser.h"
#include "levels/MidiTestFile.h"
#include "levels/SaveBinarySongDataSystem.h"
#include "platform/FileSystem.h"
#include "support/RunProgram.h"
#include "support/TestEnvironment.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace Quaverly::Keyfall;
using namespace Quaverly::Testing;
namespace FileSystem = Quaverly::Utils::FileSystem;

namespace {
// Runs the command-line content tools as separate programs through the shell and checks their exit
// status, stdout and stderr. The fixture writes a small two-track MIDI file, builds the command
// line and collects what the program printed, so a test compares text and status and not return
// values. One test reads the note extraction, one compares printed tiles with those the gameplay
// code builds from the same bytes, and the others feed bad input and expect a one-line message.
// Files go under the fixture's writable folder, and the tile loader later finds its input there
// too.
struct ToolRun : ProgramRun {
    std::string err;
};

// Holds no state between calls beyond the files it writes: a second run replaces stderr.txt, so
// the text is copied into the result before returning.
class LevelToolsTest : public KeyfallTest {
protected:
    // The arguments go into the command unquoted, so a caller must quote a path that holds a
    // space, as Song() does. Stderr goes to a file of its own, which lets a test check that a
    // stream stayed empty.
    ToolRun Tool(const std::string& name, const std::string& arguments) {
        const auto errPath = Writable("stderr.txt");
        const std::string command =
            std::string(KEYFALL_TOOLS_DIR) + "/keyfall-" + name + " " + arguments + " 2>" + errPath.string();
        // The base part takes the status and stdout from RunProgram; err starts empty and is
        // filled from the file once the program has ended.
        ToolRun run{RunProgram(command), {}};
        // An unreadable file counts as no message, so a test that looks for a text then fails on
        // its own expectation.
        run.err = FileSystem::ReadTextFile(errPath).value_or("");
        return run;
    }

    // Returns the path already in single quotes, because the file name holds a space and the shell
    // would split it into two arguments. The name is also what the store ID falls back to in the
    // tiles test.
    std::string Song() {
        MidiTestTrack heard, rhythm;
        // 500000 microseconds a quarter note is 60000000 / 500000 = 120 beats per minute.
        heard.Tempo(0, 500000).TimeSignature(0, 3, 2);
        // Eight notes back to back, 240 ticks each: the last runs from 1680 to 1920, where the
        // second track ends too.
        for (int i = 0; i < 8; ++i) heard.NoteOn(i * 240, 48 + i).NoteOff(i * 240 + 240, 48 + i);
        // Five notes at four start times: 60 alone, 62 and 65 together at 240, then 64 for 960
        // ticks and 67 for 480. At 240 ticks per tile the last two span four rows and two rows, so
        // one song covers single, paired and long tiles.
        rhythm.NoteOn(0, 60).NoteOff(240, 60).NoteOn(240, 62).NoteOn(240, 65).NoteOff(480, 62).NoteOff(480, 65)
            .NoteOn(480, 64).NoteOff(1440, 64).NoteOn(1440, 67, 127).NoteOff(1920, 67);
        const auto path = Writable("song one.mid");
        // The order matters: heard becomes track 0 and rhythm track 1, the indexes the tests read
        // from notesData.
        const auto bytes = BuildMidiFile({heard, rhythm});
        FileSystem::WriteFileAtomic(path, bytes);
        return "'" + path.string() + "'";
    }
};
}  // namespace

TEST_F(LevelToolsTest, MidiPrintsTheExtraction) {
    const ToolRun run = Tool("midi", Song());
    ASSERT_EQ(run.status, 0) << run.err;
    // With exceptions off, bad JSON gives a discarded value, so the next check fails and shows the
    // output instead of throwing. The ordered type keeps the keys as printed, which makes the key
    // comparison below a check of their order too.
    auto json = nlohmann::ordered_json::parse(run.out, nullptr, false);
    ASSERT_TRUE(json.is_object()) << run.out;
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"beatsPerMinute", "deltaTickPerQuarterNote", "denominator", "notesData"}));
    EXPECT_EQ(json["beatsPerMinute"].get<double>(), 120.0);
    EXPECT_EQ(json["deltaTickPerQuarterNote"].get<double>(), 480.0);
    EXPECT_EQ(json["denominator"].get<int>(), 2);
    ASSERT_EQ(json["notesData"]["0"].size(), 8u);
    ASSERT_EQ(json["notesData"]["1"].size(), 5u);
    // The last rhythm note: 480 ticks at 480 per quarter and 0.5 s a quarter last 0.5 s, and
    // velocity 127 gives full volume.
    const auto& last = json["notesData"]["1"][4];
    EXPECT_EQ(last["nodeID"].get<int>(), 67);
    EXPECT_EQ(last["tickAppear"].get<int>(), 1440);
    EXPECT_EQ(last["durationInTick"].get<int>(), 480);
    // Nominally 1.5 s. The expected value repeats the division and multiplication in float, since
    // rounding may keep it from being exactly 1.5.
    EXPECT_EQ(static_cast<float>(last["timeAppear"].get<double>()), (0.5f / 480.0f) * 1440.0f);  // float arithmetic
    EXPECT_EQ(last["duration"].get<double>(), 0.5);
    EXPECT_EQ(last["volume"].get<double>(), 1.0);
    EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST_F(LevelToolsTest, TilesMatchTheGamesOwnPreparation) {
    const std::string song = Song();
    const ToolRun run = Tool("tiles", song + " --tick-per-tile 240 --store-id S1 --version 5");
    ASSERT_EQ(run.status, 0) << run.err;
    auto printed = ParseSongTileData(run.out);
    ASSERT_TRUE(printed) << run.out;
    EXPECT_EQ(printed->songDataModel.storeID, "S1");
    EXPECT_EQ(printed->songDataModel.version, 5);
    EXPECT_EQ(printed->songDataModel.tickPerTile, 240);
    EXPECT_EQ(printed->BPM, 120.0f);
    EXPECT_EQ(printed->tickPerQuarterNote, 480);
    EXPECT_EQ(printed->denominator, 2);

    // The game, from the same bytes: parse, sort, build.
    auto bytes = FileSystem::ReadFile(Writable("song one.mid"));
    MidiData midi;
    ASSERT_TRUE(MidiParser::ParseNotesData(*bytes, midi));
    auto level = std::make_shared<LevelDataModel>();
    level->songData = printed->songDataModel;
    // Track 1 makes the tiles and track 0 is the playback. Swapped, the eight heard notes would be
    // used for the tiles.
    level->noteData = midi.notesData[1];
    level->playbackData = midi.notesData[0];
    SortNotesByTimeAppear(level->noteData);
    SortNotesByTimeAppear(level->playbackData);
    KeyfallGamePlay gameplay;
    gameplay.SetLevelData(level);
    bool done = false;
    // The result arrives through the done callback, so the platform has to be run until the flag
    // is set before listTilesData is read.
    gameplay.PrepareTileData(nullptr, [&] { done = true; }, nullptr);
    ASSERT_TRUE(Platform().RunUntil([&] { return done; }, 5.0));
    ASSERT_EQ(gameplay.listTilesData.size(), 5u);  // single, pair, two long notes
    // Starting from a copy of the printed data and replacing just the tiles means a difference in
    // the serialized text can come from the tiles alone.
    SongTileData game = *printed;
    game.titledata = gameplay.listTilesData;
    EXPECT_EQ(SerializeSongTileData(game), SerializeSongTileData(*printed));

    // Written as a shipped tile file: the same text, and the game installs it.
    const auto out = Writable("S1.bytes");
    const ToolRun written = Tool("tiles", song + " --tick-per-tile 240 --store-id S1 --version 5 --out " + out.string());
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_TRUE(written.out.empty());
    // Stdout ends with a newline that the file does not have, so one is added before comparing.
    EXPECT_EQ(FileSystem::ReadTextFile(out).value_or("") + "\n", run.out);
    auto loaded = SaveBinarySongDataSystem::LoadTileData("S1");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->titledata.size(), 5u);

    // Without --store-id the file's name is used.
    const ToolRun named = Tool("tiles", song + " --tick-per-tile 240");
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(ParseSongTileData(named.out)->songDataModel.storeID, "song one");
}

TEST_F(LevelToolsTest, BadInputPrintsOneLineAndExitsTwo) {
    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // tool opens it.
    std::ofstream(Writable("junk.mid")) << "not a midi file";
    const std::string song = Song();
    // One row is a tool, its arguments and a piece of the expected message. The number rows cover
    // zero, a non-number and 99999999999, which is above the 32-bit limit of 2147483647 and must
    // be quoted back as typed.
    struct Case {
        const char* tool;
        std::string arguments;
        const char* says;
    } cases[] = {
        {"midi", Writable("missing.mid").string(), "cannot be read"},
        {"midi", Writable("junk.mid").string(), "not a usable MIDI file"},
        {"midi", "--frobnicate", "unknown option"},
        {"tiles", Writable("missing.mid").string() + " --tick-per-tile 240", "cannot be read"},
        {"tiles", Writable("junk.mid").string() + " --tick-per-tile 240", "MThd"},
        {"tiles", song, "--tick-per-tile is required"},
        {"tiles", song + " --tick-per-tile 0", "from 1 to 2147483647"},
        {"tiles", song + " --tick-per-tile abc", "from 1 to 2147483647"},
        {"tiles", song + " --tick-per-tile 99999999999", "from 1 to 2147483647, not 99999999999"},
        {"tiles", song + " --tick-per-tile 240 --store-id ../x", "path separators"},
        {"tiles", song + " --tick-per-tile", "needs a value"},
        // Nothing given: the usage line, the rest is --help's.
        {"midi", "", "usage: keyfall-midi FILE.mid (see --help)"},
        {"tiles", "", "usage: keyfall-tiles FILE.mid"},
        {"import", "", "usage: keyfall-import FILE.mid"},
        {"compose", "", "usage: keyfall-compose SONG.txt"},
        {"catalog", "", "usage: keyfall-catalog STORE.csv"},
        {"catalog", "store.csv --content", "--content needs a folder"},
        {"catalog", "store.csv --bogus", "unknown option --bogus"},
        {"icons", "--bogus", "unknown option --bogus"},
        {"icons", "--sheet", "--sheet needs a file name"},
        {"icons", "", "--sheet FILE.png is needed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        // The icon sheet tool is built with the game.
        if (!std::filesystem::exists(std::string(KEYFALL_TOOLS_DIR) + "/keyfall-" + c.tool)) continue;
        const ToolRun run = Tool(c.tool, c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.empty());
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // Exactly one newline means one complete line: a missing line end fails as well as a
        // second line.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    // Every content tool: a folder given as the input, and an output that cannot be written
    // (a folder in the way, a folder that is a file), are one line and status 2, never a crash.
    std::filesystem::create_directory(Writable("taken"));
    // A song that compose can use, so that its row with a folder as output fails because of the
    // output and not the input.
    std::ofstream(Writable("song.txt")) << "title: T\ntempo: 120\ntime: 4/4\n\ntrack 0 Heard\nvoice v\n| C4/1 |\n\ntrack 1 Rhythm\nvoice r\n| C4/1 |\n";
    // underFile passes through junk.mid, a regular file, so the folder it names cannot exist or be
    // created.
    const std::string taken = Writable("taken").string(), underFile = Writable("junk.mid").string() + "/x.mid";
    const Case files[] = {
        {"midi", taken, "is a folder"},
        {"tiles", taken + " --tick-per-tile 240", "is a folder"},
        {"import", taken + " --out " + Writable("x.mid").string(), "is a folder"},
        {"import", Writable("missing.mid").string() + " --out " + Writable("x.mid").string(), "no such file"},
        {"compose", taken + " --out " + Writable("x.mid").string(), "is a folder"},
        {"tiles", song + " --tick-per-tile 240 --out " + taken, "cannot be written: is a folder"},
        {"tiles", song + " --tick-per-tile 240 --out " + underFile, "cannot be written"},
        {"import", song + " --out " + taken, "cannot be written: is a folder"},
        {"import", song + " --out " + underFile, "cannot be written"},
        {"compose", Writable("song.txt").string() + " --out " + taken, "cannot be written: is a folder"},
    };
    for (const auto& c : files) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        const ToolRun run = Tool(c.tool, c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    // Asking for help is a success: status 0 with the usage on stdout, unlike the missing-argument
    // rows above, which give status 2 and use stderr.
    for (const char* tool : {"midi", "tiles"}) {
        const ToolRun help = Tool(tool, "--help");
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("usage: keyfall-"), std::string::npos);
    }
    // A song file the simulator cannot use: status 1, one line naming the file once.
    const ToolRun sim = Tool("sim", "--song " + Writable("junk.mid").string() + " --bot perfect");
    EXPECT_EQ(sim.status, 1);
    EXPECT_EQ(std::count(sim.err.begin(), sim.err.end(), '\n'), 1) << sim.err;
    const std::string junk = Writable("junk.mid").string();
    EXPECT_NE(sim.err.find(junk + ": not a usable MIDI file"), std::string::npos) << sim.err;
    // First and last position being equal means the path occurs once. The check before it matters,
    // since two failed searches would also be equal.
    EXPECT_EQ(sim.err.find(junk), sim.err.rfind(junk)) << sim.err;
}

// The game's own options: a number that is not one is refused in one line, with status 2.
TEST_F(LevelToolsTest, TheGameRefusesABadFrameCount) {
#ifndef KEYFALL_GAME_PROGRAM
    GTEST_SKIP() << "the window program is not built";
#else
    // Covers no digits, zero, a negative number, trailing letters and a value too large for 32
    // bits.
    for (const char* frames : {"abc", "0", "-5", "12x", "99999999999"}) {
        SCOPED_TRACE(frames);
        const auto errPath = Writable("game-stderr.txt");
        // Bounded: a count read wrongly could make a very long run.
        const std::string command = std::string("DISPLAY= WAYLAND_DISPLAY= timeout 60 ") + KEYFALL_GAME_PROGRAM +
                                    " --screenshot " + Writable("x.png").string() + " --frames " + frames +
                                    " >/dev/null 2>" + errPath.string();
        // The shell reports the program's own status through timeout; a run stopped after 60
        // seconds gives 124 and fails here.
        EXPECT_EQ(RunProgram(command).status, 2);
        const std::string err = FileSystem::ReadTextFile(errPath).value_or("");
        EXPECT_NE(err.find(std::string("--frames needs a whole number above 0, not ") + frames), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // The refusal has to come before any picture is written.
        EXPECT_FALSE(std::filesystem::exists(Writable("x.png")));
    }
#endif
}
