#include "gameplay/MidiPlayer.h"

#include "gameplay/AudioManager.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "platform/Resources.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace Quaverly::Keyfall {

using Utils::AudioManager;

namespace {
constexpr size_t MAP_ROOM = 100;

std::string SamplePath(const std::string& folder, int32_t key) {
    std::string path = folder;
    path += static_cast<char>(std::filesystem::path::preferred_separator);
    path += std::to_string(key);
    return path;
}
}  // namespace

MidiPlayer::MidiPlayer() {
    if (auto bytes = Utils::Resources::LoadBytes(BACKGROUND_MIDI_RESOURCE)) backgroundMidiFile = std::move(*bytes);
}

MidiPlayer::~MidiPlayer() {
    if (!Utils::Engine::Exists()) return;
    auto& scheduler = Utils::Scheduler::Main();
    scheduler.Stop(loadingTask);
    for (auto handle : noteTasks) scheduler.Stop(handle);
}

void MidiPlayer::Initialize() {
    pianoSoundIndexByName.clear();
    pianoSoundIndexByName.reserve(MAP_ROOM);
    pianoSoundIndexByID.clear();
    pianoSoundIndexByID.reserve(MAP_ROOM);
    StartLoading(nullptr);
    AudioManager::Instance().SetVolume(STARTUP_VOLUME);
}

void MidiPlayer::SwitchAllSoundAndroidWithType(bool bestPreformance, Utils::Callback onCompleted) {
    auto& audio = AudioManager::Instance();
    if (bestPreformance)
        audio.UnLoadSoundForAndroidNative();
    else
        audio.UnLoadSoundForAudioClip();
    pianoSoundIndexByName.clear();
    pianoSoundIndexByID.clear();
    audio.bestPerformance = bestPreformance;
    audio.InitAudioControllWithDevice();
    StartLoading(std::move(onCompleted));
}

bool MidiPlayer::IsLoading() const {
    return loadingTask && Utils::Engine::Exists() && Utils::Scheduler::Main().IsRunning(loadingTask);
}

void MidiPlayer::StartLoading(Utils::Callback onCompleted) {
    auto& scheduler = Utils::Scheduler::Main();
    // A reload replaces a load still under way: its ids belong to the old back-end.
    if (loadingTask) scheduler.Stop(loadingTask);
    loadedKeys = 0;
    loadingTask = scheduler.Start(C_LoadAllSounds(PIANO_FOLDER, std::move(onCompleted)));
}

Utils::Task MidiPlayer::C_LoadAllSounds(std::string folder, Utils::Callback onCompleted) {
    const auto& clock = Utils::Engine::Instance().GetClock();
    // Not before the first frame is on screen: the window shows at once, the piano comes after.
    while (clock.FrameCount() < 2) co_await Utils::NextFrame();
    double sliceStart = clock.RealTimeSinceStartup();
    auto used = [&] { return clock.RealTimeSinceStartup() - sliceStart; };
    double lastCost = 0.0;  // the working time the last sample took: the guess for the next one
    for (int32_t key = FIRST_KEY; key <= LAST_KEY; ++key) {
        if (key > FIRST_KEY && used() + std::min(lastCost, loadSliceSeconds) > loadSliceSeconds) {
            co_await Utils::NextFrame();
            sliceStart = clock.RealTimeSinceStartup();
        }
        double cost = 0.0;
        double stepStart = clock.RealTimeSinceStartup();
        auto& audio = AudioManager::Instance();
        if (!audio.isInitialized) audio.Initialize();
        const std::string path = SamplePath(folder, key);
        auto decoder = audio.OpenSound(audio.bestPerformance ? path : path + ".ogg");
        int id = -1;
        if (decoder) {
            // A long sample goes on in the next frame where this one's slice is used up; a decoding
            // step may overrun what it is given by one piece, which the allowance covers.
            while (!decoder->Step(loadSliceSeconds - LOAD_STEP_ALLOWANCE - used())) {
                cost += clock.RealTimeSinceStartup() - stepStart;
                co_await Utils::NextFrame();
                sliceStart = stepStart = clock.RealTimeSinceStartup();
            }
            id = audio.AddSound(decoder->Take());
        }
        cost += clock.RealTimeSinceStartup() - stepStart;
        if (id < 0) Utils::Log::Warning("Piano key {} has no sample ({})", key, path);
        pianoSoundIndexByName[std::to_string(key)] = id;
        pianoSoundIndexByID[key] = id;
        ++loadedKeys;
        lastCost = cost;
    }
    loadingTask = {};
    onCompleted();
    shouldPlay = true;
    isInitialized = true;
}

void MidiPlayer::ForgetFinishedTasks() {
    auto& scheduler = Utils::Scheduler::Main();
    noteTasks.erase(std::remove_if(noteTasks.begin(), noteTasks.end(),
                                   [&](Utils::TaskHandle h) { return !scheduler.IsRunning(h); }),
                    noteTasks.end());
}

Utils::Task MidiPlayer::C_PlayAfter(double seconds, int32_t soundId, float volume) {
    co_await Utils::WaitSeconds(seconds);
    AudioManager::Instance().PlaySound(soundId, volume);
}

void MidiPlayer::PlayPianoNotes(const NoteList& listNotes, float timeRatio, bool respectTimeStampDifferent,
                                float delay) {
    if (listNotes.empty() || !listNotes.front()) return;
    // A ratio that is not positive would send the notes to the far future (or the past).
    const float ratio = timeRatio > 0.0f ? timeRatio : 1.0f;
    const float t0 = listNotes.front()->timeAppear;
    ForgetFinishedTasks();
    for (const auto& note : listNotes) {
        if (!note) continue;
        auto found = pianoSoundIndexByID.find(note->nodeID);
        if (found == pianoSoundIndexByID.end()) continue;
        const double offset = respectTimeStampDifferent ? static_cast<double>(note->timeAppear) - t0 : 0.0;
        // Note times are 32-bit floats and frame times are sums of deltas: without a little slack a
        // note due exactly on a frame (0.2 s = 12 frames at 60 Hz) would slip to the frame after.
        const double wait = (offset + delay) / ratio - NOTE_TIME_TOLERANCE;
        if (wait <= 0.0) {
            AudioManager::Instance().PlaySound(found->second, note->volume);
        } else {
            noteTasks.push_back(Utils::Scheduler::Main().Start(C_PlayAfter(wait, found->second, note->volume)));
        }
    }
}

void MidiPlayer::PlayPianoNote(int32_t noteID, float volume) {
    auto found = pianoSoundIndexByID.find(noteID);
    if (found == pianoSoundIndexByID.end()) return;
    AudioManager::Instance().PlaySound(found->second, volume);
}

bool MidiPlayer::LoadSong(std::span<const uint8_t> midiData) {
    data = MidiData{};
    const bool parsed = MidiParser::ParseNotesData(midiData, data);
    auto track = data.notesData.find(MidiParser::PlaybackTrack);
    notesData = track != data.notesData.end() ? track->second : NoteList{};
    // Chords: the notes that start together, in time order; within a chord, list order.
    std::map<float, std::vector<int32_t>> groups;
    float end = 0.0f;  // where the last note stops: the song's length
    for (const auto& note : notesData)
        if (note) {
            groups[note->timeAppear].push_back(note->nodeID);
            end = std::max(end, note->timeAppear + note->duration);
        }
    queueNoteData.clear();
    queueChordSeconds.clear();
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        const auto next = std::next(it);
        // The last chord lasts to the song's end, so that the cycle keeps the file's pace.
        const double gap = next != groups.end() ? next->first - it->first : end - it->first;
        queueNoteData.push_back(std::move(it->second));
        queueChordSeconds.push_back(std::max(gap, MIN_CHORD_SECONDS));
    }
    nextChordAt = -1.0;
    if (!parsed) Utils::Log::Warning("The background MIDI file does not parse; no background chords");
    return parsed;
}

double MidiPlayer::PlayNextNote() { return PlayChord(-1.0f); }

double MidiPlayer::PlayChord(float scale) {
    auto& audio = AudioManager::Instance();
    if (audio.MuteSFX || !isInitialized || !shouldPlay || queueNoteData.empty()) return 0.0;
    std::vector<int32_t> chord = std::move(queueNoteData.front());
    queueNoteData.pop_front();
    double gap = MIN_CHORD_SECONDS;
    if (!queueChordSeconds.empty()) {
        gap = queueChordSeconds.front();
        queueChordSeconds.pop_front();
        queueChordSeconds.push_back(gap);
    }
    for (int32_t key : chord) PlayPianoNote(key, scale < 0.0f ? -1.0f : scale * ChordVolume(key));
    queueNoteData.push_back(std::move(chord));
    return gap;
}

void MidiPlayer::Update() {
    auto& audio = AudioManager::Instance();
    if (audio.MuteSFX || !isInitialized || !shouldPlay || backgroundHeld || queueNoteData.empty()) {
        nextChordAt = -1.0;  // the next one comes as soon as playing is allowed again
        return;
    }
    const double now = Utils::Engine::Instance().GetClock().Time();
    if (nextChordAt >= 0.0 && now < nextChordAt) return;
    nextChordAt = now + PlayChord(BACKGROUND_VOLUME);
}

float MidiPlayer::ChordVolume(int32_t key) const {
    for (const auto& note : notesData)
        if (note && note->nodeID == key) return note->volume;
    return 1.0f;
}

bool MidiPlayer::StoredBackgroundMusicOn() { return Utils::PlayerPrefs::GetInt(PREF_BACKGROUND_MUSIC, 1) != 0; }

void MidiPlayer::StoreBackgroundMusicOn(bool on) {
    Utils::PlayerPrefs::SetInt(PREF_BACKGROUND_MUSIC, on ? 1 : 0);
    Utils::PlayerPrefs::Save();
}

}  // namespace Quaverly::Keyfall
