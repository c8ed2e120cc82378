// libFuzzer target: the MIDI reader, the note extraction and the import of a player's file must
// survive any bytes, the ways of walking a file that was read must agree, and an imported song
// must read back as a two-track song.
#include "levels/MidiFile.h"
#include "levels/MidiImport.h"
#include "levels/MidiParser.h"
#include "platform/Log.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Quaverly::Utils::Log::SetConsoleEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Quaverly;
    std::span<const uint8_t> bytes(data, size);
    auto result = Utils::MidiFile::Read(bytes);
    auto inPlace = Utils::MidiFile::ReadInPlace(bytes);
    if (bool(result) != bool(inPlace) || result.error != inPlace.error) std::abort();
    if (!result) return 0;

    // The stored lists and the events decoded on demand are the same events.
    const auto& tracks = result.file->Tracks();
    if (tracks.size() != inPlace.file->TrackCount()) std::abort();
    for (size_t t = 0; t < tracks.size(); ++t) {
        size_t i = 0;
        inPlace.file->ForEachEvent(t, [&](const Utils::MidiEvent& event) {
            if (i >= tracks[t].events.size()) std::abort();
            const Utils::MidiEvent& stored = tracks[t].events[i++];
            if (stored.absoluteTick != event.absoluteTick || stored.channelKind != event.channelKind ||
                stored.metaKind != event.metaKind || stored.data1 != event.data1 || stored.data2 != event.data2)
                std::abort();
        });
        if (i != tracks[t].events.size()) std::abort();
    }
    Keyfall::MidiData fromFile, fromBytes;
    Keyfall::MidiParser::ParseNotesData(*result.file, fromFile);
    if (!Keyfall::MidiParser::ParseNotesData(bytes, fromBytes)) std::abort();
    if (fromFile.notesData.size() != fromBytes.notesData.size()) std::abort();
    for (const auto& [track, notes] : fromFile.notesData) {
        const auto& other = fromBytes.notesData.at(track);
        if (notes.size() != other.size()) std::abort();
        for (size_t i = 0; i < notes.size(); ++i)
            if (notes[i]->tickAppear != other[i]->tickAppear || notes[i]->durationInTick < 0) std::abort();
    }
    const auto imported = Keyfall::ImportMidi(bytes, {"fuzz.mid", std::nullopt});
    if (imported.ok) {
        Keyfall::MidiData song;
        if (!Keyfall::MidiParser::ParseNotesData(imported.song, song) || song.notesData.size() != 2) std::abort();
    }
    Keyfall::MidiTrackNames(bytes);
    return 0;
}
