#include "levels/MidiImport.h"

#include "levels/MidiFile.h"
#include "levels/MidiWriter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <map>
#include <set>

namespace Quaverly::Keyfall {

using Utils::MidiChannelKind;
using Utils::MidiFile;
using Utils::MidiMetaKind;

namespace {

constexpr uint64_t TICKS_PER_QUARTER = 480;
// One short tile is an eighth note; notes up to a quarter make short tiles, longer ones are held.
constexpr uint64_t TICKS_PER_TILE = TICKS_PER_QUARTER / 2;
constexpr uint64_t LONGEST_SHORT_NOTE = TICKS_PER_QUARTER;
// Notes this close (a 128th) count as struck together.
constexpr uint64_t TOGETHER_TICKS = TICKS_PER_QUARTER / 32;
// A melody rest longer than this (a bar of four) is filled from the other voices.
constexpr uint64_t REST_FILLED_TICKS = 4 * TICKS_PER_QUARTER;
constexpr uint8_t DRUM_CHANNEL = 9;
constexpr int LOWEST_PIANO_KEY = 21;
constexpr int HIGHEST_PIANO_KEY = 108;
constexpr uint32_t DEFAULT_TEMPO = 500000;
// General MIDI's percussive programs (Tinkle Bell to Reverse Cymbal, counted from 0).
constexpr int FIRST_PERCUSSIVE_PROGRAM = 112;
constexpr int LAST_PERCUSSIVE_PROGRAM = 119;

struct Note {
    uint64_t start = 0;
    uint64_t end = 0;
    int key = 0;
    uint8_t velocity = 0;
};

// The notes a track plays on one channel.
struct Voice {
    size_t track = 0;
    uint8_t channel = 0;
    int program = 0;
    std::vector<Note> notes;
    std::vector<Note> top;  // its highest line
    bool drums = false;
};

int FoldIntoPiano(int key) {
    while (key < LOWEST_PIANO_KEY) key += 12;
    while (key > HIGHEST_PIANO_KEY) key -= 12;
    return key;
}

// The first track name (meta 0x03) of every track; the reader keeps no texts, so the names are
// read from the bytes the reader has already checked (every length is checked again here).
std::vector<std::string> TrackNames(std::span<const uint8_t> bytes) {
    if (bytes.size() < 14) return {};
    std::vector<std::string> names;
    size_t pos = 0;
    auto u32 = [&](size_t at) {
        return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
    };
    while (pos + 8 <= bytes.size()) {
        const bool isTrack = bytes[pos] == 'M' && bytes[pos + 1] == 'T' && bytes[pos + 2] == 'r' && bytes[pos + 3] == 'k';
        const size_t length = u32(pos + 4);
        const size_t body = pos + 8;
        if (length > bytes.size() - body) break;
        pos = body + length;
        if (!isTrack) continue;
        std::string name;
        size_t i = body;
        const size_t end = body + length;
        uint8_t running = 0;
        auto vlq = [&](size_t& at, uint64_t& out) {
            out = 0;
            for (int n = 0; n < 4; ++n) {
                if (at >= end) return false;
                const uint8_t b = bytes[at++];
                out = (out << 7) | (b & 0x7F);
                if (b < 0x80) return true;
            }
            return false;
        };
        while (i < end && name.empty()) {
            uint64_t delta = 0;
            if (!vlq(i, delta) || i >= end) break;
            uint8_t status = bytes[i];
            if (status == 0xFF) {
                if (i + 1 >= end) break;
                const uint8_t type = bytes[i + 1];
                i += 2;
                uint64_t len = 0;
                if (!vlq(i, len) || len > end - i) break;
                if (type == 0x03) name.assign(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.begin() + static_cast<std::ptrdiff_t>(i + len));
                i += len;
                if (type == 0x2F) break;
            } else if (status == 0xF0 || status == 0xF7) {
                ++i;
                uint64_t len = 0;
                if (!vlq(i, len) || len > end - i) break;
                i += len;
            } else {
                if (status & 0x80) {
                    running = status;
                    ++i;
                }
                if (!(running & 0x80)) break;
                const uint8_t kind = running & 0xF0;
                i += (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
            }
        }
        names.push_back(name);
    }
    return names;
}

std::string Trimmed(const std::string& text) {
    size_t a = 0, b = text.size();
    while (a < b && (std::isspace(static_cast<unsigned char>(text[a])) || text[a] == '\0')) ++a;
    while (b > a && (std::isspace(static_cast<unsigned char>(text[b - 1])) || text[b - 1] == '\0')) --b;
    return text.substr(a, b - a);
}

// A name as the file stores it, made valid UTF-8 for labels and JSON: UTF-8 stays, any other
// byte is read as Latin-1 (what older files use), control characters become spaces.
std::string AsUtf8(const std::string& raw) {
    auto validUtf8 = [](const std::string& t) {
        for (size_t i = 0; i < t.size();) {
            const auto c = static_cast<unsigned char>(t[i]);
            size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
            if (n == 0 || i + n > t.size()) return false;
            for (size_t k = 1; k < n; ++k)
                if ((static_cast<unsigned char>(t[i + k]) >> 6) != 0x2) return false;
            i += n;
        }
        return true;
    };
    std::string out;
    if (validUtf8(raw)) {
        out = raw;
    } else {
        for (char ch : raw) {
            const auto c = static_cast<unsigned char>(ch);
            if (c < 0x80) {
                out += ch;
            } else {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
    }
    for (char& ch : out)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = ' ';
    return out;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Only kick, snare, toms, hi-hats and cymbals, short, with at least two of kick, snare and hi-hat
// (or one of them alone).
bool PlaysDrumNotesOnly(const std::vector<Note>& notes) {
    static const std::set<int> drumKeys = {35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
                                           48, 49, 50, 51, 52, 53, 55, 56, 57, 59};
    if (notes.empty()) return false;
    bool kick = false, snare = false, hat = false;
    std::vector<uint64_t> lengths;
    for (const Note& n : notes) {
        if (!drumKeys.count(n.key)) return false;
        kick |= n.key == 35 || n.key == 36;
        snare |= n.key == 38 || n.key == 40;
        hat |= n.key == 42 || n.key == 44 || n.key == 46;
        lengths.push_back(n.end - n.start);
    }
    std::nth_element(lengths.begin(), lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 2), lengths.end());
    const bool short_ = lengths[lengths.size() / 2] <= TICKS_PER_QUARTER / 4;
    // A kit spread over channels gives each drum its own: one family alone counts too.
    const int families = int{kick} + int{snare} + int{hat};
    std::set<int> keys;
    for (const Note& n : notes) keys.insert(n.key);
    return short_ && (families >= 2 || (families == 1 && keys.size() <= 2));
}

// The top line: at each start time the highest note, unless a higher note is still held over it.
std::vector<Note> HighestLine(const std::vector<Note>& notes) {
    std::vector<Note> line;
    size_t i = 0;
    while (i < notes.size()) {
        size_t j = i;
        const Note* top = &notes[i];
        while (j < notes.size() && notes[j].start == notes[i].start) {
            if (notes[j].key > top->key) top = &notes[j];
            ++j;
        }
        i = j;
        if (!line.empty()) {
            Note& held = line.back();
            if (held.end > top->start && held.key > top->key) continue;  // an inner voice under the melody
            held.end = std::min(held.end, top->start);
        }
        line.push_back(*top);
    }
    return line;
}

// The melody on the tile grid: one tile (or a pair) per eighth-note slot at most.
std::vector<std::vector<Note>> RhythmLine(const std::vector<Note>& top, const std::vector<Note>& voice, uint64_t songEnd) {
    struct Slot {
        Note note;
        int second = -1;  // key of a note struck together with it, or -1
    };
    std::vector<Slot> slots;
    for (const Note& n : top) {
        const uint64_t start = (n.start + TICKS_PER_TILE / 2) / TICKS_PER_TILE * TICKS_PER_TILE;
        if (!slots.empty() && slots.back().note.start == start) continue;  // one tile per slot
        Slot slot{n};
        slot.note.start = start;
        // The highest other note of the voice starting with it (the voice is sorted by start).
        const uint64_t from = n.start > TOGETHER_TICKS ? n.start - TOGETHER_TICKS : 0;
        auto other = std::lower_bound(voice.begin(), voice.end(), from, [](const Note& a, uint64_t t) { return a.start < t; });
        for (; other != voice.end() && other->start <= n.start + TOGETHER_TICKS; ++other)
            if (other->key < n.key && (slot.second < 0 || other->key > slot.second)) slot.second = other->key;
        const uint64_t length = n.end > n.start ? n.end - n.start : 0;
        slot.note.end = start + std::max<uint64_t>(TICKS_PER_TILE, (length + TICKS_PER_TILE / 2) / TICKS_PER_TILE * TICKS_PER_TILE);
        slots.push_back(slot);
    }
    std::vector<std::vector<Note>> tiles;
    bool lastWasPair = false;
    for (size_t k = 0; k < slots.size(); ++k) {
        Note note = slots[k].note;
        const uint64_t next = k + 1 < slots.size() ? slots[k + 1].note.start : std::max(songEnd, note.start + TICKS_PER_TILE);
        uint64_t length = std::min(note.end, next) - note.start;
        // Held tiles only for notes longer than a quarter; shorter ones are tapped and leave a gap.
        if (length <= LONGEST_SHORT_NOTE) length = TICKS_PER_TILE;
        note.end = note.start + std::max(length, TICKS_PER_TILE);
        std::vector<Note> tile{note};
        const bool room = next >= note.start + 2 * TICKS_PER_TILE;
        if (slots[k].second >= 0 && room && !lastWasPair) {
            Note below = note;
            below.key = FoldIntoPiano(slots[k].second);
            if (below.key != note.key) tile.push_back(below);
        }
        lastWasPair = tile.size() == 2;
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

}  // namespace

std::vector<std::string> MidiTrackNames(std::span<const uint8_t> bytes) { return TrackNames(bytes); }

MidiImportResult ImportMidi(std::span<const uint8_t> bytes, const MidiImportOptions& options) {
    MidiImportResult result;
    auto read = MidiFile::Read(bytes);
    if (!read) {
        result.error = "not a MIDI file we can read (" + read.reason + ")";
        return result;
    }
    const MidiFile& file = *read.file;
    const uint16_t division = file.TicksPerQuarterNote();
    const auto* tempoEvent = file.FirstMetaEvent(MidiMetaKind::Tempo);
    const uint32_t tempo = tempoEvent && tempoEvent->parameters[0] > 0 ? tempoEvent->parameters[0] : DEFAULT_TEMPO;
    const std::vector<std::string> names = TrackNames(bytes);

    // A faster file is written at a slower tempo with the same timing: fewer ticks per beat.
    const double tileSeconds = static_cast<double>(TICKS_PER_TILE) * tempo / TICKS_PER_QUARTER / 1e6;
    const int divisor = std::max(1, static_cast<int>(std::ceil(MIN_TILE_SECONDS / tileSeconds - 1e-9)));
    result.tempoDivisor = divisor;
    auto rescale = [&](uint64_t tick) {
        const uint64_t scale = static_cast<uint64_t>(division) * static_cast<uint64_t>(divisor);
        return (tick * TICKS_PER_QUARTER + scale / 2) / scale;
    };

    // The voices: each track's notes split by channel.
    std::vector<Voice> voices;
    const auto& tracks = file.Tracks();
    for (size_t t = 0; t < tracks.size(); ++t) {
        std::map<int, std::vector<const Utils::MidiEvent*>> pending;
        std::map<uint8_t, size_t> voiceOf;
        std::map<uint8_t, int> program;
        uint64_t last = 0;
        auto voiceFor = [&](uint8_t channel) -> Voice& {
            auto found = voiceOf.find(channel);
            if (found == voiceOf.end()) {
                found = voiceOf.emplace(channel, voices.size()).first;
                voices.push_back(Voice{t, channel, program.count(channel) ? program[channel] : 0, {}, {}, false});
            }
            return voices[found->second];
        };
        for (const auto& e : tracks[t].events) {
            last = std::max(last, e.absoluteTick);
            if (e.IsMeta()) continue;
            if (e.channelKind == MidiChannelKind::ProgramChange) {
                program[e.channel] = e.data1;
                continue;
            }
            const int slot = e.channel * 128 + e.data1;
            if (e.channelKind == MidiChannelKind::NoteOn) {
                pending[slot].push_back(&e);
                voiceFor(e.channel);
            } else if (e.channelKind == MidiChannelKind::NoteOff) {
                auto it = pending.find(slot);
                if (it == pending.end() || it->second.empty()) continue;
                const auto* on = it->second.back();
                it->second.pop_back();
                voiceFor(e.channel).notes.push_back(Note{rescale(on->absoluteTick), rescale(e.absoluteTick), on->data1, on->data2});
            }
        }
        // A note still sounding at the end of its track ends there.
        for (auto& [slot, ons] : pending)
            for (const auto* on : ons)
                voiceFor(static_cast<uint8_t>(slot / 128)).notes.push_back(Note{rescale(on->absoluteTick), rescale(last), on->data1, on->data2});
    }
    for (Voice& v : voices) {
        std::stable_sort(v.notes.begin(), v.notes.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
        const std::string name = Lower(v.track < names.size() ? names[v.track] : "");
        const bool namedDrums = name.find("drum") != std::string::npos || name.find("perc") != std::string::npos ||
                                name.find("kit") != std::string::npos;
        v.drums = v.channel == DRUM_CHANNEL || (v.program >= FIRST_PERCUSSIVE_PROGRAM && v.program <= LAST_PERCUSSIVE_PROGRAM) ||
                  namedDrums || PlaysDrumNotesOnly(v.notes);
        for (Note& n : v.notes) n.key = FoldIntoPiano(n.key);
        std::stable_sort(v.notes.begin(), v.notes.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
        v.top = HighestLine(v.notes);
    }

    // The melody: the chosen track, or the highest busy voice.
    const Voice* melody = nullptr;
    if (options.melodyTrack) {
        if (*options.melodyTrack >= tracks.size()) {
            result.error = "it has " + std::to_string(tracks.size()) + " tracks; track " + std::to_string(*options.melodyTrack) +
                           " is not one of them";
            return result;
        }
        for (const Voice& v : voices)
            if (v.track == *options.melodyTrack && !v.notes.empty() && (!melody || v.top.size() > melody->top.size())) melody = &v;
        if (!melody) {
            result.error = "track " + std::to_string(*options.melodyTrack) + " has no notes";
            return result;
        }
    } else {
        size_t busiest = 0;
        for (const Voice& v : voices)
            if (!v.drums) busiest = std::max(busiest, v.top.size());
        // A busy voice its track names as the melody comes first; then the highest.
        auto named = [&](const Voice& v) {
            const std::string name = Lower(v.track < names.size() ? names[v.track] : "");
            for (const char* word : {"melod", "lead", "vocal", "voice", "solo", "sing"})
                if (name.find(word) != std::string::npos) return true;
            return false;
        };
        double highest = -1.0;
        bool highestNamed = false;
        for (const Voice& v : voices) {
            if (v.drums || v.top.empty() || v.top.size() * 4 < busiest) continue;
            double sum = 0.0;
            for (const Note& n : v.top) sum += n.key;
            const double mean = sum / static_cast<double>(v.top.size());
            const bool isNamed = named(v);
            if ((isNamed && !highestNamed) || (isNamed == highestNamed && mean > highest)) {
                highest = mean;
                highestNamed = isNamed;
                melody = &v;
            }
        }
        if (!melody) {
            result.error = "it has no notes to play (only drums, or nothing at all)";
            return result;
        }
    }
    result.melodyTrack = melody->track;

    // Every note that is heard, then long silences shortened (the rhythm follows the same cuts).
    std::vector<Note> heard;
    for (const Voice& v : voices)
        if (!v.drums) heard.insert(heard.end(), v.notes.begin(), v.notes.end());
    std::stable_sort(heard.begin(), heard.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
    const double secondsPerTick = static_cast<double>(tempo) * divisor / TICKS_PER_QUARTER / 1e6;
    const auto longest = static_cast<uint64_t>(LONGEST_SILENCE_SECONDS / secondsPerTick);
    // (position, ticks removed from there on)
    std::vector<std::pair<uint64_t, uint64_t>> cuts;
    {
        uint64_t removed = 0, soundingUntil = 0;
        bool first = true;
        for (const Note& n : heard) {
            const uint64_t gapStart = first ? 0 : soundingUntil;
            if (n.start > gapStart) {
                const uint64_t gap = n.start - gapStart;
                const uint64_t keep = first ? 0 : std::max(longest, TICKS_PER_QUARTER);
                if (gap > keep) {
                    // Whole beats only, so the tiles stay on their grid.
                    uint64_t cut = (gap - keep + TICKS_PER_QUARTER - 1) / TICKS_PER_QUARTER * TICKS_PER_QUARTER;
                    if (!first) cut = std::min(cut, (gap - TICKS_PER_QUARTER) / TICKS_PER_QUARTER * TICKS_PER_QUARTER);
                    else cut = gap / TICKS_PER_QUARTER * TICKS_PER_QUARTER;
                    if (cut > 0) {
                        removed += cut;
                        cuts.emplace_back(n.start, removed);
                    }
                }
            }
            first = false;
            soundingUntil = std::max(soundingUntil, n.end);
        }
    }
    // Cuts are in order of position: the last one at or before a tick says what it loses.
    auto shift = [&cuts](uint64_t tick) {
        auto after = std::upper_bound(cuts.begin(), cuts.end(), tick, [](uint64_t t, const auto& cut) { return t < cut.first; });
        const uint64_t removed = after == cuts.begin() ? 0 : std::prev(after)->second;
        return tick - std::min(tick, removed);
    };
    auto shiftAll = [&](std::vector<Note> notes) {
        for (Note& n : notes) {
            const uint64_t length = n.end - n.start;
            n.start = shift(n.start);
            n.end = n.start + length;
        }
        return notes;
    };
    heard = shiftAll(std::move(heard));
    std::vector<Note> melodyNotes = shiftAll(melody->notes);
    std::vector<Note> melodyTop = shiftAll(melody->top);
    uint64_t songEnd = 0;
    for (const Note& n : heard) songEnd = std::max(songEnd, n.end);
    // Where the melody rests for more than a bar (before it starts, too), the top line of
    // everything heard carries the tiles, so no music goes by without a tile to play it.
    {
        const std::vector<Note> everything = HighestLine(heard);
        std::vector<Note> fill, fillVoice;
        // Both lists are sorted by start: each gap looks only at its own stretch.
        auto within = [](const std::vector<Note>& notes, uint64_t from, uint64_t to, std::vector<Note>& into) {
            auto it = std::lower_bound(notes.begin(), notes.end(), from, [](const Note& a, uint64_t t) { return a.start < t; });
            for (; it != notes.end() && it->start + TICKS_PER_TILE <= to; ++it) into.push_back(*it);
        };
        auto addGap = [&](uint64_t from, uint64_t to) {
            if (to <= from || to - from <= REST_FILLED_TICKS) return;
            within(everything, from, to, fill);
            within(heard, from, to, fillVoice);
        };
        uint64_t sounding = 0;
        for (const Note& n : melodyTop) {
            addGap(sounding, n.start);
            sounding = std::max(sounding, n.end);
        }
        addGap(sounding, songEnd + TICKS_PER_TILE);
        auto merge = [](std::vector<Note>& into, const std::vector<Note>& more) {
            into.insert(into.end(), more.begin(), more.end());
            std::stable_sort(into.begin(), into.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
        };
        merge(melodyTop, fill);
        merge(melodyNotes, fillVoice);
    }
    const auto rhythm = RhythmLine(melodyTop, melodyNotes, songEnd);

    // The title.
    std::string title = names.empty() ? "" : Trimmed(AsUtf8(names[0]));
    if (title.empty()) {
        std::string base = options.fileName;
        const size_t slash = base.find_last_of("/\\");
        if (slash != std::string::npos) base = base.substr(slash + 1);
        const size_t dot = base.find_last_of('.');
        if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
        std::replace(base.begin(), base.end(), '_', ' ');
        title = Trimmed(AsUtf8(base));
    }
    if (title.empty()) title = "My song";
    result.title = title;

    std::vector<MidiTrackWriter> out(2);
    out[0].Text(0, 0x03, title);
    out[0].Tempo(0, tempo * static_cast<uint32_t>(divisor));
    if (const auto* sig = file.FirstMetaEvent(MidiMetaKind::TimeSignature))
        out[0].TimeSignature(0, static_cast<uint8_t>(sig->parameters[0]), static_cast<uint8_t>(sig->parameters[1]));
    out[0].Program(0, 0, 0);
    for (const Note& n : heard) out[0].Note(n.start, std::max<uint64_t>(1, n.end - n.start), 0, static_cast<uint8_t>(n.key), n.velocity);
    out[1].Text(0, 0x03, "Rhythm");
    out[1].Program(0, 1, 0);
    for (const auto& tile : rhythm)
        for (const Note& n : tile) out[1].Note(n.start, n.end - n.start, 1, static_cast<uint8_t>(n.key), n.velocity);
    result.song = EncodeMidiFile(1, TICKS_PER_QUARTER, out);
    result.heardNotes = heard.size();
    for (const auto& tile : rhythm) result.rhythmNotes += tile.size();
    result.ok = true;
    return result;
}

}  // namespace Quaverly::Keyfall
