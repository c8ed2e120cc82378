// keyfall-import: turns an ordinary Standard MIDI File into a two-track song the game can play:
// track 0 holds every note (heard when tiles are touched), track 1 a rhythm line taken from the
// melody and snapped to the tile grid.
#include "levels/MidiFile.h"
#include "levels/MidiWriter.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using Quaverly::Keyfall::EncodeMidiFile;
using Quaverly::Keyfall::MidiTrackWriter;
using Quaverly::Utils::MidiChannelKind;
using Quaverly::Utils::MidiFile;
using Quaverly::Utils::MidiMetaKind;

namespace {

constexpr uint64_t TICKS_PER_QUARTER = 480;
// One short tile is an eighth note; notes up to a quarter make short tiles, longer ones are held.
constexpr uint64_t TICKS_PER_TILE = TICKS_PER_QUARTER / 2;
constexpr uint64_t LONGEST_SHORT_NOTE = TICKS_PER_QUARTER;
constexpr uint8_t DRUM_CHANNEL = 9;
constexpr int LOWEST_PIANO_KEY = 21;
constexpr int HIGHEST_PIANO_KEY = 108;
constexpr uint32_t DEFAULT_TEMPO = 500000;

const char* USAGE =
    "usage: keyfall-import FILE.mid [--track N] --out SONG.mid\n"
    "\n"
    "Makes a song from any Standard MIDI File (format 0 or 1). Track 0 of the song holds every\n"
    "note of the file (drums left out, keys outside the piano moved by octaves into it); track 1\n"
    "is the rhythm line: the highest voice of the melody track, one note per eighth-note slot at\n"
    "most, notes up to a quarter long as short tiles and longer notes held. The melody track is\n"
    "track N of the file (0-based, as stored) or, without --track, the track with the most notes.\n"
    "Ticks are rescaled to 480 per quarter note; the file's first tempo and time signature are\n"
    "kept (the game plays a whole song at one tempo).\n"
    "Errors print one line on stderr and exit with status 2.\n";

struct Note {
    uint64_t start = 0;
    uint64_t end = 0;
    int key = 0;
    uint8_t velocity = 0;
};

uint64_t Rescale(uint64_t tick, uint16_t division) {
    return (tick * TICKS_PER_QUARTER + division / 2) / division;
}

int FoldIntoPiano(int key) {
    while (key < LOWEST_PIANO_KEY) key += 12;
    while (key > HIGHEST_PIANO_KEY) key -= 12;
    return key;
}

// Pairs note-ons with note-offs per channel and key (latest start first); a note still sounding
// at the end of its track ends there.
std::vector<Note> TrackNotes(const Quaverly::Utils::MidiTrack& track, uint16_t division) {
    std::vector<Note> notes;
    std::map<int, std::vector<const Quaverly::Utils::MidiEvent*>> pending;
    uint64_t last = 0;
    for (const auto& e : track.events) {
        last = std::max(last, e.absoluteTick);
        if (e.IsMeta() || e.channel == DRUM_CHANNEL) continue;
        int slot = e.channel * 128 + e.data1;
        if (e.channelKind == MidiChannelKind::NoteOn) {
            pending[slot].push_back(&e);
        } else if (e.channelKind == MidiChannelKind::NoteOff) {
            auto it = pending.find(slot);
            if (it == pending.end() || it->second.empty()) continue;
            const auto* on = it->second.back();
            it->second.pop_back();
            notes.push_back(Note{Rescale(on->absoluteTick, division), Rescale(e.absoluteTick, division),
                                 FoldIntoPiano(on->data1), on->data2});
        }
    }
    for (auto& [slot, ons] : pending)
        for (const auto* on : ons)
            notes.push_back(Note{Rescale(on->absoluteTick, division), Rescale(last, division),
                                 FoldIntoPiano(on->data1), on->data2});
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
    return notes;
}

// The top line: at each start time the highest note, unless a higher note is still held over it.
std::vector<Note> HighestVoice(const std::vector<Note>& notes) {
    std::vector<Note> voice;
    size_t i = 0;
    while (i < notes.size()) {
        size_t j = i;
        const Note* top = &notes[i];
        while (j < notes.size() && notes[j].start == notes[i].start) {
            if (notes[j].key > top->key) top = &notes[j];
            ++j;
        }
        i = j;
        if (!voice.empty()) {
            Note& held = voice.back();
            if (held.end > top->start && held.key > top->key) continue;  // an inner voice under the melody
            held.end = std::min(held.end, top->start);
        }
        voice.push_back(*top);
    }
    return voice;
}

// Snaps the melody to eighth-note slots and gives each note its tile length.
std::vector<Note> RhythmLine(const std::vector<Note>& melody, uint64_t songEnd) {
    std::vector<Note> slots;
    for (const Note& n : melody) {
        uint64_t start = (n.start + TICKS_PER_TILE / 2) / TICKS_PER_TILE * TICKS_PER_TILE;
        if (!slots.empty() && slots.back().start == start) continue;  // one tile per slot
        Note snapped = n;
        snapped.start = start;
        uint64_t length = n.end > n.start ? n.end - n.start : 0;
        snapped.end = start + std::max<uint64_t>(TICKS_PER_TILE, (length + TICKS_PER_TILE / 2) / TICKS_PER_TILE *
                                                                       TICKS_PER_TILE);
        slots.push_back(snapped);
    }
    for (size_t k = 0; k < slots.size(); ++k) {
        uint64_t next = k + 1 < slots.size() ? slots[k + 1].start
                                             : std::max(songEnd, slots[k].start + TICKS_PER_TILE);
        uint64_t length = std::min(slots[k].end, next) - slots[k].start;
        // Held tiles only for notes longer than a quarter; shorter ones are tapped and leave a gap.
        if (length <= LONGEST_SHORT_NOTE) length = TICKS_PER_TILE;
        slots[k].end = slots[k].start + std::max(length, TICKS_PER_TILE);
    }
    return slots;
}

int Fail(const std::string& text) {
    std::cerr << "keyfall-import: " << text << "\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Quaverly::Utils::Log::SetConsoleEnabled(false);
    std::string input, output;
    std::optional<long> melodyTrack;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << USAGE;
            return 0;
        }
        if (arg == "--out" || arg == "--track") {
            if (i + 1 >= argc) return Fail(arg + " needs a value (see --help)");
            std::string value = argv[++i];
            if (arg == "--out") {
                output = value;
            } else {
                char* end = nullptr;
                long n = std::strtol(value.c_str(), &end, 10);
                if (value.empty() || *end != '\0' || n < 0) return Fail("--track takes a track number from 0");
                melodyTrack = n;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            return Fail("unknown option " + arg + " (see --help)");
        } else if (input.empty()) {
            input = arg;
        } else {
            return Fail("one file at a time (see --help)");
        }
    }
    if (input.empty() || output.empty()) {
        // One line, as for any other mistake; --help has the rest.
        const std::string_view usage(USAGE);
        std::cerr << usage.substr(0, usage.find('\n')) << " (see --help)\n";
        return 2;
    }

    auto bytes = Quaverly::Utils::FileSystem::ReadFile(input);
    if (!bytes) return Fail(input + ": cannot be read: " + Quaverly::Utils::FileSystem::ReadFailureReason(input));
    auto read = MidiFile::Read(*bytes);
    if (!read) return Fail(input + ": " + read.reason);
    const MidiFile& file = *read.file;
    uint16_t division = file.TicksPerQuarterNote();

    std::vector<std::vector<Note>> tracks;
    for (const auto& track : file.Tracks()) tracks.push_back(TrackNotes(track, division));
    size_t chosen = 0;
    if (melodyTrack) {
        if (*melodyTrack >= static_cast<long>(tracks.size()))
            return Fail(input + " has " + std::to_string(tracks.size()) + " tracks; --track " +
                        std::to_string(*melodyTrack) + " is not one of them");
        chosen = static_cast<size_t>(*melodyTrack);
        if (tracks[chosen].empty()) return Fail("track " + std::to_string(chosen) + " of " + input + " has no notes");
    } else {
        for (size_t t = 1; t < tracks.size(); ++t)
            if (tracks[t].size() > tracks[chosen].size()) chosen = t;
        if (tracks.empty() || tracks[chosen].empty()) return Fail(input + " has no notes");
    }

    std::vector<Note> heard;
    uint64_t songEnd = 0;
    for (const auto& t : tracks)
        for (const Note& n : t) {
            heard.push_back(n);
            songEnd = std::max(songEnd, n.end);
        }
    std::vector<Note> rhythm = RhythmLine(HighestVoice(tracks[chosen]), songEnd);

    std::vector<MidiTrackWriter> out(2);
    size_t slash = input.find_last_of('/');
    out[0].Text(0, 0x03, input.substr(slash == std::string::npos ? 0 : slash + 1));
    const auto* tempo = file.FirstMetaEvent(MidiMetaKind::Tempo);
    out[0].Tempo(0, tempo ? tempo->parameters[0] : DEFAULT_TEMPO);
    if (const auto* sig = file.FirstMetaEvent(MidiMetaKind::TimeSignature))
        out[0].TimeSignature(0, static_cast<uint8_t>(sig->parameters[0]), static_cast<uint8_t>(sig->parameters[1]));
    out[0].Program(0, 0, 0);
    for (const Note& n : heard)
        out[0].Note(n.start, n.end - n.start, 0, static_cast<uint8_t>(n.key), n.velocity);
    out[1].Text(0, 0x03, "Rhythm");
    out[1].Program(0, 1, 0);
    for (const Note& n : rhythm) out[1].Note(n.start, n.end - n.start, 1, static_cast<uint8_t>(n.key), n.velocity);

    std::vector<uint8_t> encoded = EncodeMidiFile(1, TICKS_PER_QUARTER, out);
    if (!Quaverly::Utils::FileSystem::WriteFileAtomic(output, encoded))
        return Fail(output + ": cannot be written: " + Quaverly::Utils::FileSystem::LastWriteFailure());
    std::printf("%s: %zu heard notes, %zu rhythm notes from track %zu\n", output.c_str(), heard.size(), rhythm.size(),
                chosen);
    return 0;
}
