// libFuzzer target: the MIDI reader and the note extraction must survive any bytes.
#include "levels/MidiFile.h"
#include "levels/MidiParser.h"
#include "platform/Log.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Quaverly::Utils::Log::SetConsoleEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    auto result = Quaverly::Utils::MidiFile::Read(bytes);
    if (result) {
        // Walk what was read so that a bogus event count or tick shows up under the sanitizers.
        uint64_t sum = 0;
        for (const auto& track : result.file->Tracks())
            for (const auto& event : track.events) sum += event.absoluteTick + event.data1 + event.data2;
        (void)sum;
        Quaverly::Keyfall::MidiData midi;
        Quaverly::Keyfall::MidiParser::ParseNotesData(*result.file, midi);
    }
    return 0;
}
