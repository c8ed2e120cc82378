// keyfall-compose: compiles a song written as text (songs/*.txt, format in songs/README.md)
// into the two-track Standard MIDI File the game plays: track 0 is everything that is heard,
// track 1 the rhythm line that becomes the tiles.
#include "levels/MidiWriter.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using Quaverly::Keyfall::EncodeMidiFile;
using Quaverly::Keyfall::MidiTrackWriter;

namespace {

// Whole ticks are needed for each plain note value: a 64th is 1920 / 64 = 30 ticks and its triplet
// is 20, so the notes add up exactly at the bar lines.
constexpr int TICKS_PER_QUARTER = 480;
constexpr int TICKS_PER_WHOLE = TICKS_PER_QUARTER * 4;
// The game reads the rhythm line with one short tile per eighth note; anything shorter makes no tile.
constexpr int TICKS_PER_TILE = TICKS_PER_QUARTER / 2;
constexpr int LOWEST_PIANO_KEY = 21;
constexpr int HIGHEST_PIANO_KEY = 108;
constexpr int MAX_RHYTHM_CHORD = 3;

// main prints only the first line of this text when no song is given, so that line has to make
// sense alone.
const char* USAGE =
    "usage: keyfall-compose SONG.txt [--out SONG.mid]\n"
    "\n"
    "Compiles a song written as text into a two-track Standard MIDI File (format 1, 480 ticks\n"
    "per quarter note): track 0 holds the tempo, time and key signatures and every heard note,\n"
    "track 1 the rhythm line whose notes become the tiles. Without --out the file is written\n"
    "next to the text with the extension .mid. The text format is described in songs/README.md.\n"
    "Errors print one line (FILE:LINE: reason) on stderr and exit with status 2.\n";

// Thrown by Fail anywhere below Parse and caught in main, which puts the file name in front
// because the parser never learns it. The line counts from 1.
struct CompileError {
    int line;
    std::string text;
};

// Being noreturn, it lets the callers use an optional's value straight after the check that calls
// it.
[[noreturn]] void Fail(int line, std::string text) { throw CompileError{line, std::move(text)}; }

// One event stands for one struck note or chord, with all its keys sharing start, length and
// velocity. Times are in ticks from the start of the song, pickup included. Rests leave no event.
struct NoteEvent {
    long start = 0;
    long sound = 0;  // how long the keys are held
    std::vector<int> keys;
    int velocity = 0;
    int line = 0;
};

// A voice is both the result and the writing cursor: position moves forward with each note or
// rest, and its final value is the voice's length, which Parse compares between voices.
struct Voice {
    std::string name;
    int line = 0;
    int velocity = 90;
    long gate = 0;  // 0: every note sounds its whole value
    long position = 0;
    // A note without a written value takes the one before it, so a voice that opens with a bare
    // note starts on a quarter.
    long lastValue = TICKS_PER_QUARTER;
    std::vector<NoteEvent> notes;
};

// The index equals the track's place in Song::tracks, and Build uses it as the channel number too.
struct Track {
    int index = 0;
    std::string name;
    std::vector<Voice> voices;
};

struct Song {
    std::string title, composer;
    // Zero here and in the numerator means "not given yet"; Parse tests for it before it accepts a
    // track.
    double tempo = 0;  // quarter notes per minute
    // The denominator is kept as a power of two, as MIDI stores it: 3 means eighths. While it is
    // -1 the shifts in BarTicks and Where are invalid, so neither may be called before the time
    // signature is read.
    int numerator = 0, denominatorExponent = -1;
    int keySharps = 0;
    bool keyMinor = false;
    long pickup = 0;
    std::vector<Track> tracks;

    // In 6/8 this is 6 * (1920 >> 3) = 1440 ticks.
    long BarTicks() const { return static_cast<long>(numerator) * (TICKS_PER_WHOLE >> denominatorExponent); }
    // Turns a tick into a place a composer can find. The pickup is bar 0 and full bars count from
    // 1. In 4/4 with a pickup of 480, tick 2640 falls in bar 2, which starts at 2400, and reads
    // "bar 2 beat 1+240/480".
    std::string Where(long tick) const {
        long bar = tick < pickup ? 0 : 1 + (tick - pickup) / BarTicks();
        long barStart = bar == 0 ? 0 : pickup + (bar - 1) * BarTicks();
        long beatTicks = TICKS_PER_WHOLE >> denominatorExponent;
        std::ostringstream out;
        out << "bar " << bar << " beat " << 1 + (tick - barStart) / beatTicks;
        long rest = (tick - barStart) % beatTicks;
        if (rest != 0) out << "+" << rest << "/" << beatTicks;
        return out.str();
    }
};

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Takes plain digits only, so signs and blanks are refused. The limit of nine digits keeps the sum
// within a long even where that has 32 bits.
std::optional<long> ParseInt(const std::string& s) {
    if (s.empty() || s.size() > 9) return std::nullopt;
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// "4" "8." "8t" "2+8" ... → ticks. `text` is what follows the '/'.
long ParseDuration(const std::string& text, int line) {
    // Values joined by '+' are summed like tied notes: "2+8" is 960 + 240 = 1200 ticks.
    long total = 0;
    std::stringstream parts(text);
    std::string part;
    bool any = false;
    while (std::getline(parts, part, '+')) {
        any = true;
        size_t digits = 0;
        while (digits < part.size() && std::isdigit(static_cast<unsigned char>(part[digits]))) ++digits;
        // Without leading digits the substring is empty and ParseInt gives nothing, so "/t" or
        // "/." ends in the same error as a wrong number.
        auto value = ParseInt(part.substr(0, digits));
        if (!value || (*value != 1 && *value != 2 && *value != 4 && *value != 8 && *value != 16 && *value != 32 &&
                       *value != 64))
            Fail(line, "bad duration '/" + text + "' (note values are 1 2 4 8 16 32 64)");
        long ticks = TICKS_PER_WHOLE / *value;
        // Each dot adds half of what was added before it: "8." is 240 + 120 = 360, and "4.." is
        // 480 + 240 + 120 = 840.
        long add = ticks;
        size_t i = digits;
        int dots = 0;
        while (i < part.size() && part[i] == '.') {
            add /= 2;
            ticks += add;
            ++i;
            ++dots;
        }
        if (dots > 2) Fail(line, "bad duration '/" + text + "' (at most two dots)");
        if (i < part.size() && part[i] == 't') {
            // The remainder is tested before the division so that a triplet is never rounded,
            // which would push later notes off the bar lines. "8t" gives 240 * 2 / 3 = 160.
            if ((ticks * 2) % 3 != 0) Fail(line, "bad duration '/" + text + "' (triplet too short)");
            ticks = ticks * 2 / 3;
            ++i;
        }
        // The order is fixed as digits, dots, then 't'; whatever is left over, such as a dot after
        // the 't', is an error.
        if (i != part.size()) Fail(line, "bad duration '/" + text + "'");
        total += ticks;
    }
    // getline yields no part at all from an empty string, so a bare '/' skips the loop and is
    // caught here.
    if (!any) Fail(line, "empty duration after '/'");
    return total;
}

// Scientific pitch: C4 is middle C (60); accidentals # ## b bb.
int ParsePitch(const std::string& text, int line) {
    // Semitones above the C of the same octave. Octave numbers change at C, not at A, which is why
    // A and B hold the largest values.
    static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (text.empty() || text[0] < 'A' || text[0] > 'G') Fail(line, "bad note '" + text + "'");
    int semitone = base[text[0] - 'A'];
    size_t i = 1;
    while (i < text.size() && (text[i] == '#' || text[i] == 'b') && i < 3) {
        semitone += text[i] == '#' ? 1 : -1;
        ++i;
    }
    // Exactly one character may remain and it must be a digit, so "C10" and a note without an
    // octave both stop here.
    if (i + 1 != text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        Fail(line, "bad note '" + text + "' (write a letter, an optional # or b, and an octave 0-8)");
    // For "Bb3" the semitone is 11 - 1 = 10 and the key 12 * 4 + 10 = 58. An accidental may cross
    // the octave: Cb4 is 59.
    int key = 12 * (text[i] - '0' + 1) + semitone;
    // Tested after the accidentals are applied. It also stops octave 9, which passes the digit
    // test, and it keeps each key small enough for the byte cast in Build.
    if (key < LOWEST_PIANO_KEY || key > HIGHEST_PIANO_KEY)
        Fail(line, "note '" + text + "' is outside the piano (A0 to C8)");
    return key;
}

// The line travels with the text through the expansion of repeats, so an error in any copy of a
// group points to where it was written.
struct Token {
    std::string text;
    int line;
};

// Splits at blanks but keeps a chord and its suffix together: "[C4 E4]/8 r" becomes "[C4 E4]/8"
// and "r". It appends to out, which lets Parse gather several lines into one list. No token is
// ever empty, and PlayTokens relies on that when it looks at the first character.
void Tokenize(const std::string& body, int line, std::vector<Token>& out) {
    size_t i = 0;
    while (i < body.size()) {
        if (std::isspace(static_cast<unsigned char>(body[i]))) {
            ++i;
            continue;
        }
        size_t start = i;
        if (body[i] == '[') {
            // Jumping past the bracket first keeps the blanks inside a chord from ending the
            // token.
            size_t close = body.find(']', i);
            if (close == std::string::npos) Fail(line, "chord '[' without ']' on the same line");
            i = close + 1;
        }
        while (i < body.size() && !std::isspace(static_cast<unsigned char>(body[i]))) {
            if (body[i] == '[' && i != start) Fail(line, "missing space before '['");
            ++i;
        }
        out.push_back(Token{body.substr(start, i - start), line});
    }
}

// Expands "( ... )xN" groups, nested or not.
std::vector<Token> ExpandRepeats(const std::vector<Token>& tokens, size_t& pos, bool nested, int openLine) {
    std::vector<Token> out;
    // pos is shared by reference with the nested calls, so after an inner group the outer loop
    // goes on just behind its closing token.
    while (pos < tokens.size()) {
        const Token& t = tokens[pos++];
        // The parenthesis has to stand alone between blanks; "(C4" does not open a group and is
        // passed on as a note.
        if (t.text == "(") {
            std::vector<Token> inner = ExpandRepeats(tokens, pos, true, t.line);
            // the closing token was consumed by the inner call and left its count in the last slot
            long count = std::stol(inner.back().text);
            inner.pop_back();
            // Inner groups are already written out here, so counts multiply: "( ( C4 )x2 D4 )x2"
            // gives C4 C4 D4 C4 C4 D4.
            for (long n = 0; n < count; ++n) out.insert(out.end(), inner.begin(), inner.end());
        } else if (t.text.size() >= 1 && t.text[0] == ')') {
            if (!nested) Fail(t.line, "')' without '('");
            auto count = t.text.size() > 2 && t.text[1] == 'x' ? ParseInt(t.text.substr(2)) : std::nullopt;
            if (!count || *count < 1 || *count > 64) Fail(t.line, "a group ends with ')xN', N from 1 to 64");
            // The count goes back to the caller as one extra token at the end. A nested call
            // either adds it or throws, so the caller can take the last slot without testing for
            // an empty list.
            out.push_back(Token{std::to_string(*count), t.line});
            return out;
        } else {
            out.push_back(t);
        }
    }
    if (nested) Fail(openLine, "'(' without ')xN'");
    return out;
}

// Turns expanded tokens into events, moving the voice's cursor along. The time signature and
// pickup must be known already, because bar lines are checked against them.
void PlayTokens(Song& song, Track& track, Voice& voice, const std::vector<Token>& tokens) {
    for (const Token& t : tokens) {
        const std::string& s = t.text;
        if (s == "|" || s == "||") {
            long pos = voice.position;
            // A bar line is a check only and moves nothing. In 3/4 with a pickup of 480 it fits at
            // 480, 1920, 3360 and so on; without a pickup it may also stand at the very start.
            bool onBar = pos == song.pickup || (pos > song.pickup && (pos - song.pickup) % song.BarTicks() == 0);
            if (!onBar) Fail(t.line, "bar line at " + song.Where(pos) + ": the bar before it is not full");
            continue;
        }
        std::string head, suffix;
        if (s[0] == '[') {
            size_t close = s.find(']');
            head = s.substr(1, close - 1);
            suffix = s.substr(close + 1);
        } else {
            // The head ends at the first '/' or '_', so "C4/8_" splits into "C4" and "/8_", and
            // "C4_" into "C4" and "_".
            size_t slash = s.find_first_of("/_");
            head = s.substr(0, slash);
            suffix = slash == std::string::npos ? "" : s.substr(slash);
        }
        // The underscore is taken off first, leaving either a duration or nothing. "C4_" therefore
        // holds the note for the value carried over from the token before.
        bool held = !suffix.empty() && suffix.back() == '_';
        if (held) suffix.pop_back();
        long value = voice.lastValue;
        if (!suffix.empty()) {
            if (suffix[0] != '/') Fail(t.line, "bad token '" + s + "'");
            value = ParseDuration(suffix.substr(1), t.line);
        }
        // Rests set the carried value too: in "r/8 C4" the note is an eighth. It also carries from
        // the end of a repeated group into its next copy.
        voice.lastValue = value;

        NoteEvent note;
        note.start = voice.position;
        note.line = t.line;
        note.velocity = voice.velocity;
        // The gate shortens the sound but not the time taken. With gate=/8 a quarter moves on by
        // 480 ticks and sounds for 240, a sixteenth keeps its 120, and an underscore lifts the
        // gate for that note.
        note.sound = held || voice.gate == 0 ? value : std::min(value, voice.gate);
        if (s[0] == '[') {
            std::vector<Token> inner;
            Tokenize(head, t.line, inner);
            if (inner.empty()) Fail(t.line, "empty chord");
            // Chord members are pitches only; a duration inside the brackets fails in ParsePitch,
            // since it belongs after the ']'.
            for (const Token& k : inner) note.keys.push_back(ParsePitch(k.text, t.line));
        } else if (head == "r") {
            if (held) Fail(t.line, "a rest cannot be held");
        } else {
            note.keys.push_back(ParsePitch(head, t.line));
        }
        // Must come before the test for keys, so that a rest takes up its time although it leaves
        // no event.
        voice.position += value;
        if (note.keys.empty()) continue;

        if (track.index == 1) {
            // The sounding length counts here, not the written one: a quarter under gate=/16
            // sounds for 120 ticks and is refused.
            if (note.sound < TICKS_PER_TILE)
                Fail(t.line, "rhythm note at " + song.Where(note.start) +
                                 " is shorter than an eighth: it would make no tile");
            if (note.keys.size() > static_cast<size_t>(MAX_RHYTHM_CHORD))
                Fail(t.line, "rhythm chord of more than three notes at " + song.Where(note.start) +
                                 ": it would make no tile");
        }
        voice.notes.push_back(std::move(note));
    }
}

// Words may come in any order, and one without '=' is the name. Blanks separate words, so none may
// stand around the '='.
void ParseVoiceHeader(const std::string& rest, int line, Voice& voice) {
    std::istringstream words(rest);
    std::string word;
    voice.line = line;
    while (words >> word) {
        size_t eq = word.find('=');
        if (eq == std::string::npos) {
            if (!voice.name.empty()) Fail(line, "voice has two names: '" + voice.name + "' and '" + word + "'");
            voice.name = word;
            continue;
        }
        std::string key = word.substr(0, eq), value = word.substr(eq + 1);
        if (key == "velocity") {
            auto v = ParseInt(value);
            // Zero is left out because a MIDI note-on with velocity 0 means note-off.
            if (!v || *v < 1 || *v > 127) Fail(line, "velocity must be 1 to 127");
            voice.velocity = static_cast<int>(*v);
        } else if (key == "gate") {
            if (value.empty() || value[0] != '/') Fail(line, "gate takes a note value, such as gate=/8");
            voice.gate = ParseDuration(value.substr(1), line);
        } else {
            Fail(line, "unknown voice setting '" + key + "' (velocity, gate)");
        }
    }
    if (voice.name.empty()) Fail(line, "a voice needs a name");
}

// The tables count sharps as positive and flats as negative, the form a MIDI key signature takes:
// "F# minor" gives 3 and "Eb major" gives -3.
void ParseKey(Song& song, const std::string& value, int line) {
    static const std::map<std::string, int> majors = {
        {"Cb", -7}, {"Gb", -6}, {"Db", -5}, {"Ab", -4}, {"Eb", -3}, {"Bb", -2}, {"F", -1}, {"C", 0},
        {"G", 1},   {"D", 2},   {"A", 3},   {"E", 4},   {"B", 5},   {"F#", 6},  {"C#", 7}};
    static const std::map<std::string, int> minors = {
        {"Ab", -7}, {"Eb", -6}, {"Bb", -5}, {"F", -4},  {"C", -3},  {"G", -2},  {"D", -1}, {"A", 0},
        {"E", 1},   {"B", 2},   {"F#", 3},  {"C#", 4},  {"G#", 5},  {"D#", 6},  {"A#", 7}};
    std::istringstream words(value);
    std::string tonic, mode;
    words >> tonic >> mode;
    const auto& table = mode == "minor" ? minors : majors;
    auto it = table.find(tonic);
    if ((mode != "major" && mode != "minor") || it == table.end())
        Fail(line, "bad key '" + value + "' (such as 'D major' or 'A minor')");
    song.keySharps = it->second;
    song.keyMinor = mode == "minor";
}

// Each setting simply overwrites its field, so one given twice keeps the later value.
void ParseHeader(Song& song, const std::string& key, const std::string& value, int line) {
    if (key == "title") {
        song.title = value;
    } else if (key == "composer") {
        song.composer = value;
    } else if (key == "tempo") {
        char* end = nullptr;
        double bpm = std::strtod(value.c_str(), &end);
        // The range is written as a negated "inside" test because strtod accepts "nan", for which
        // each comparison is false. The lower bound also keeps a tempo that was read from looking
        // like one not given.
        if (value.empty() || *end != '\0' || !(bpm >= 20 && bpm <= 400))
            Fail(line, "tempo is quarter notes per minute, 20 to 400");
        song.tempo = bpm;
    } else if (key == "time") {
        size_t slash = value.find('/');
        auto num = slash == std::string::npos ? std::nullopt : ParseInt(Trim(value.substr(0, slash)));
        auto den = slash == std::string::npos ? std::nullopt : ParseInt(Trim(value.substr(slash + 1)));
        int exponent = -1;
        // Only powers of two from 1 to 32 are found: for "6/8" the exponent becomes 3, while a
        // denominator of 6 leaves it at -1 and is refused below.
        for (int e = 0; e <= 5 && den; ++e)
            if ((1L << e) == *den) exponent = e;
        if (!num || *num < 1 || *num > 32 || exponent < 0) Fail(line, "bad time signature '" + value + "'");
        song.numerator = static_cast<int>(*num);
        song.denominatorExponent = exponent;
    } else if (key == "key") {
        ParseKey(song, value, line);
    } else if (key == "pickup") {
        if (value.empty() || value[0] != '/') Fail(line, "pickup takes a note value, such as pickup: /4");
        song.pickup = ParseDuration(value.substr(1), line);
    } else {
        Fail(line, "unknown setting '" + key + "' (title, composer, tempo, time, key, pickup)");
    }
}

// Reads settings until the first track line, then voices and their notes. Notes are only collected
// as tokens and are played once the voice is complete, so a repeat group may span lines. A
// returned song has exactly two tracks, each with a voice, and all voices end on the same tick.
Song Parse(std::istream& in) {
    Song song;
    std::string raw;
    int line = 0;
    // Both pointers lead into vectors that may move their elements when they grow, so each is
    // taken anew after an element is added.
    Track* track = nullptr;
    Voice* voice = nullptr;
    std::vector<Token> pending;

    // Plays what has been collected for the current voice, and does nothing before the first one.
    // It has to run at each point where a voice ends: the next voice, the next track and the end
    // of the text.
    auto flush = [&]() {
        if (!voice) return;
        size_t pos = 0;
        std::vector<Token> tokens = ExpandRepeats(pending, pos, false, 0);
        PlayTokens(song, *track, *voice, tokens);
        pending.clear();
    };

    while (std::getline(in, raw)) {
        ++line;
        // Comments are cut before anything else is looked at, so a title cannot contain a double
        // slash either.
        std::string text = raw.substr(0, raw.find("//"));
        text = Trim(text);
        if (text.empty()) continue;
        std::string first = text.substr(0, text.find_first_of(" \t"));
        std::string rest = Trim(text.substr(first.size()));

        if (first == "track") {
            // Comes before voice is cleared, since the pending tokens still belong to that voice.
            flush();
            voice = nullptr;
            // From here on bar positions are computed, and a missing time signature would mean
            // dividing by zero. Settings are not read after the first track, so these values stay
            // as they are.
            if (song.title.empty() || song.tempo == 0 || song.numerator == 0)
                Fail(line, "title, tempo and time must come before the first track");
            std::string number = rest.substr(0, rest.find_first_of(" \t"));
            auto index = ParseInt(number);
            // The number must equal the count of tracks so far, which enforces the order and
            // refuses repeats.
            if (!index || *index != static_cast<long>(song.tracks.size()) || *index > 1)
                Fail(line, "tracks are 'track 0' (heard) then 'track 1' (rhythm)");
            song.tracks.push_back(Track{static_cast<int>(*index), Trim(rest.substr(number.size())), {}});
            track = &song.tracks.back();
            continue;
        }
        if (first == "voice") {
            // Has to come before emplace_back, which may move the voice that the pointer still
            // refers to.
            flush();
            if (!track) Fail(line, "a voice must be inside a track");
            if (track->index == 1 && !track->voices.empty()) Fail(line, "track 1 takes a single voice");
            track->voices.emplace_back();
            voice = &track->voices.back();
            ParseVoiceHeader(rest, line, *voice);
            continue;
        }
        if (!track) {
            // Only the first colon separates, so a title may contain more of them.
            size_t colon = text.find(':');
            if (colon == std::string::npos) Fail(line, "expected 'setting: value' before the first track");
            ParseHeader(song, Trim(text.substr(0, colon)), Trim(text.substr(colon + 1)), line);
            continue;
        }
        if (!voice) Fail(line, "notes must follow a 'voice' line");
        Tokenize(text, line, pending);
    }
    // No header follows the last voice, so its notes are played here.
    flush();

    if (song.tracks.size() != 2) Fail(line, "a song needs 'track 0' and 'track 1'");
    long length = 0;
    for (const Track& t : song.tracks) {
        if (t.voices.empty()) Fail(line, "track " + std::to_string(t.index) + " has no voice");
        for (const Voice& v : t.voices) length = std::max(length, v.position);
    }
    // Every voice runs to the end: a voice that stops early usually lost a bar.
    for (const Track& t : song.tracks)
        for (const Voice& v : t.voices)
            if (v.position != length)
                Fail(v.line, "voice '" + v.name + "' ends at " + song.Where(v.position) + " but the song ends at " +
                                 song.Where(length) + " (fill with rests)");
    return song;
}

// Relies on the ranges Parse has enforced; the narrowing casts below lose nothing because of them.
std::vector<uint8_t> Build(const Song& song, size_t& heard, size_t& rhythm) {
    std::vector<MidiTrackWriter> tracks(2);
    MidiTrackWriter& arrangement = tracks[0];
    arrangement.Text(0, 0x03, song.title);
    if (!song.composer.empty()) arrangement.Text(0, 0x01, "Music: " + song.composer);
    // MIDI stores tempo as microseconds per quarter note: 120 becomes 500000.
    arrangement.Tempo(0, static_cast<uint32_t>(std::lround(60000000.0 / song.tempo)));
    arrangement.TimeSignature(0, static_cast<uint8_t>(song.numerator), static_cast<uint8_t>(song.denominatorExponent));
    arrangement.KeySignature(0, song.keySharps, song.keyMinor);
    arrangement.Program(0, 0, 0);
    tracks[1].Text(0, 0x03, song.tracks[1].name.empty() ? "Rhythm" : song.tracks[1].name);
    tracks[1].Program(0, 1, 0);

    for (const Track& t : song.tracks) {
        MidiTrackWriter& out = tracks[t.index];
        uint8_t channel = static_cast<uint8_t>(t.index);
        // Notes go out voice by voice, so start times fall back to the beginning with each new
        // voice; every call gives its absolute start tick.
        for (const Voice& v : t.voices)
            for (const NoteEvent& n : v.notes)
                for (int key : n.keys)
                    out.Note(static_cast<uint64_t>(n.start), static_cast<uint64_t>(n.sound), channel,
                             static_cast<uint8_t>(key), static_cast<uint8_t>(n.velocity));
    }
    heard = tracks[0].NoteCount();
    rhythm = tracks[1].NoteCount();
    return EncodeMidiFile(1, TICKS_PER_QUARTER, tracks);
}

}  // namespace

// Returns 0 on success or help and 2 on any reported mistake. The output is written only after the
// whole song has compiled.
int main(int argc, char** argv) {
    // Failures are reported as one line of ours; the library's log would repeat them.
    Quaverly::Utils::Log::SetConsoleEnabled(false);
    std::string input, output;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << USAGE;
            return 0;
        }
        if (arg == "--out") {
            if (i + 1 >= argc) {
                std::cerr << "keyfall-compose: --out needs a file name\n";
                return 2;
            }
            output = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            std::cerr << "keyfall-compose: unknown option " << arg << " (see --help)\n";
            return 2;
        } else if (input.empty()) {
            input = arg;
        } else {
            std::cerr << "keyfall-compose: one song at a time (see --help)\n";
            return 2;
        }
    }
    if (input.empty()) {
        // One line, as for any other mistake; --help has the rest.
        const std::string_view usage(USAGE);
        std::cerr << usage.substr(0, usage.find('\n')) << " (see --help)\n";
        return 2;
    }
    if (output.empty()) {
        // A dot counts as an extension only after the last slash: "songs/tune.txt" becomes
        // "songs/tune.mid", but "songs.v2/tune" becomes "songs.v2/tune.mid".
        size_t dot = input.find_last_of('.');
        size_t slash = input.find_last_of('/');
        output = (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? input.substr(0, dot) : input) +
                 ".mid";
    }

    auto text = Quaverly::Utils::FileSystem::ReadTextFile(input);
    if (!text) {
        std::cerr << "keyfall-compose: " << input << ": cannot be read: "
                  << Quaverly::Utils::FileSystem::ReadFailureReason(input) << "\n";
        return 2;
    }
    std::istringstream in(*text);
    Song song;
    try {
        song = Parse(in);
    } catch (const CompileError& e) {
        std::cerr << input << ":" << e.line << ": " << e.text << "\n";
        return 2;
    }

    size_t heard = 0, rhythm = 0;
    std::vector<uint8_t> bytes = Build(song, heard, rhythm);
    if (!Quaverly::Utils::FileSystem::WriteFileAtomic(output, bytes)) {
        std::cerr << "keyfall-compose: " << output << ": cannot be written: "
                  << Quaverly::Utils::FileSystem::LastWriteFailure() << "\n";
        return 2;
    }
    long length = 0;
    for (const Track& t : song.tracks)
        for (const Voice& v : t.voices) length = std::max(length, v.position);
    // The length includes closing rests. 1920 ticks at tempo 120 are 4 quarters, or 2.0 s.
    double seconds = static_cast<double>(length) / TICKS_PER_QUARTER * 60.0 / song.tempo;
    std::printf("%s: \"%s\", %zu heard notes, %zu rhythm notes, %.1f s\n", output.c_str(), song.title.c_str(), heard,
                rhythm, seconds);
    return 0;
}
