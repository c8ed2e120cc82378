#pragma once
// The sampled piano: which sample belongs to which key, the timed playback of a tile's notes,
// the loss note and the background chords of a screen control.
#include "core/Callback.h"
#include "core/MonoSingleton.h"
#include "levels/MidiParser.h"
#include "levels/NoteData.h"
#include "platform/Component.h"
#include "platform/Scheduler.h"

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace Quaverly::Keyfall {

class MidiPlayer : public Utils::Component, public Utils::MonoSingleton<MidiPlayer> {
public:
    static constexpr const char* PIANO_FOLDER = "Piano";
    static constexpr const char* BACKGROUND_MIDI_RESOURCE = "background.mid";
    static constexpr int32_t FIRST_KEY = 21;
    static constexpr int32_t LAST_KEY = 108;
    // Real time the sample loading may take in one frame: well inside a 60 Hz frame, so loading
    // never makes a frame late. A sample that would not fit waits for the next frame (each slice
    // loads at least one).
    static constexpr double LOAD_SLICE_SECONDS = 0.004;
    // Kept free of the slice for the last decoding piece, which may run past what it was given.
    static constexpr double LOAD_STEP_ALLOWANCE = 0.001;
    // While the splash screen waits for the piano its frames have nothing else to do: the
    // loader may take this much of each, still well inside a 60 Hz frame.
    static constexpr double STARTUP_LOAD_SLICE_SECONDS = 0.009;
    // Working time per frame the sample loader takes now (LOAD_SLICE_SECONDS once the game is on).
    double loadSliceSeconds = LOAD_SLICE_SECONDS;
    static constexpr float STARTUP_VOLUME = 0.8f;
    // Seconds a timed note may sound early, to absorb rounding of note and frame times.
    static constexpr double NOTE_TIME_TOLERANCE = 1e-4;

    MidiData data;                                             // the background MIDI file, parsed
    NoteList notesData;                                        // its track 0
    bool shouldPlay = true;                                    // background chords allowed
    bool backgroundHeld = false;  // something else plays the piano on a menu (a listening preview)
    std::unordered_map<std::string, int32_t> pianoSoundIndexByName;  // "60" -> sample id
    std::unordered_map<int32_t, int32_t> pianoSoundIndexByID;        // 60 -> sample id
    std::deque<std::vector<int32_t>> queueNoteData;            // background chords, cycled
    std::deque<double> queueChordSeconds;                      // with each chord: seconds to the next
    std::vector<uint8_t> backgroundMidiFile;                   // bytes of "background.mid"
    bool isInitialized = false;                                // all samples loaded

    // Once, at startup: starts loading the samples and sets the master volume to 0.8.
    void Initialize();
    // Drops the old back-end's samples, sets the new one up and reloads; onCompleted when done.
    void SwitchAllSoundAndroidWithType(bool bestPreformance, Utils::Callback onCompleted);

    // A tile's notes, with their relative timing divided by timeRatio; each note after
    // ((timeAppear - first timeAppear) + delay) / timeRatio seconds, at its own volume.
    void PlayPianoNotes(const NoteList& listNotes, float timeRatio, bool respectTimeStampDifferent, float delay);
    // One key; volume -1 = master volume. Keys without a sample play nothing.
    void PlayPianoNote(int32_t noteID, float volume = -1.0f);

    // Parses a background MIDI file and builds the chord queue; false when it does not parse.
    bool LoadSong(std::span<const uint8_t> midiData);
    // The next background chord (the queue cycles); the seconds until the chord after it, as the
    // file times them (0 when nothing played).
    double PlayNextNote();

    // The background chords play by themselves, one after another at the file's pace, while
    // `shouldPlay` holds (the menus: the navigation clears it for a run), the switch of the
    // settings is on (not `MuteSFX`) and the piano is loaded. Quietly: each note at its own
    // volume times this, times the master volume.
    static constexpr float BACKGROUND_VOLUME = 0.45f;
    // The setting is kept across starts under this preference (1 on, 0 off; on when absent).
    static constexpr const char* PREF_BACKGROUND_MUSIC = "backgroundMusic";
    static bool StoredBackgroundMusicOn();
    static void StoreBackgroundMusicOn(bool on);
    void Update() override;

    // True while a sample loading task runs.
    bool IsLoading() const;
    // How much of the keyboard the current loading has given samples to, 0 to 1.
    float LoadedFraction() const {
        return isInitialized ? 1.0f : static_cast<float>(loadedKeys) / static_cast<float>(LAST_KEY - FIRST_KEY + 1);
    }

    ~MidiPlayer() override;

private:
    friend class Utils::MonoSingleton<MidiPlayer>;
    MidiPlayer();
    void StartLoading(Utils::Callback onCompleted);
    Utils::Task C_LoadAllSounds(std::string folder, Utils::Callback onCompleted);
    int32_t loadedKeys = 0;
    Utils::Task C_PlayAfter(double seconds, int32_t soundId, float volume);
    void ForgetFinishedTasks();
    // Plays the next chord: at the master volume (scale < 0), or each note at its velocity times
    // `scale`; the seconds to the chord after it.
    double PlayChord(float scale);
    // The file's velocity of a background key (1 when it has none).
    float ChordVolume(int32_t key) const;
    static constexpr double MIN_CHORD_SECONDS = 0.25;

    Utils::TaskHandle loadingTask;
    std::vector<Utils::TaskHandle> noteTasks;
    double nextChordAt = -1.0;  // game time of the next background chord; -1: at once when allowed
};

}  // namespace Quaverly::Keyfall
