#pragma once
// Turns an ordinary Standard MIDI File (a player's own, format 0 or 1) into a two-track song the
// game plays: track 0 every note that is heard, track 1 the rhythm line made from the melody.
// keyfall-import and a file dropped on the game window both go through here.
//
// - The melody is the highest busy voice: among the voices (a track's notes on one channel) that
//   are not drums and whose top line has at least a quarter of the notes of the busiest one, the
//   one whose top line lies highest.
// - Drums are not heard: channel 10, a percussive program, a track named as drums, or a voice of
//   only the typical kick, snare and cymbal notes.
// - Silences longer than LONGEST_SILENCE_SECONDS are shortened to it (by whole beats), and the
//   silence before the first note is dropped.
// - Notes of the melody struck together become a pair of tiles where the tile has room (no pair
//   right after another, and the slot after it empty or the note held).
// - A short tile never lasts less than MIN_TILE_SECONDS (Hanon's eighths at 138 beats a minute,
//   the shortest of our own songs): a faster file is written at half (a third...) of its tempo
//   with the same timing, so its fast runs merge into one tile per beat.
// - The title is the file's sequence name (the first track's name) when it has one, else the
//   file's name without its extension and with underscores as spaces.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Quaverly::Keyfall {

inline constexpr double MIN_TILE_SECONDS = 0.21;
inline constexpr double LONGEST_SILENCE_SECONDS = 1.0;
// Touches a player's fingers manage in one second at the starting speed (our densest songs).
inline constexpr int MAX_TILES_PER_SECOND = 6;

struct MidiImportOptions {
    std::string fileName;                // for the title, when the file names none
    std::optional<size_t> melodyTrack;   // the track to take the melody from (0-based); none: chosen
};

struct MidiImportResult {
    bool ok = false;
    std::string error;             // in plain words, when not ok
    std::vector<uint8_t> song;     // the two-track file
    std::string title;
    size_t heardNotes = 0, rhythmNotes = 0;
    size_t melodyTrack = 0;        // the file's track the melody came from
    int tempoDivisor = 1;          // 2: written at half the file's tempo (fast runs merged)
};

MidiImportResult ImportMidi(std::span<const uint8_t> bytes, const MidiImportOptions& options);

// The first track name of every track chunk (empty for a track without one), read from the
// bytes of a file; what cannot be read is left out.
std::vector<std::string> MidiTrackNames(std::span<const uint8_t> bytes);

}  // namespace Quaverly::Keyfall
