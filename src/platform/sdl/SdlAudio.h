#pragma once
// The real program's sound: an SDL audio device fed by our software mixer. Both back-ends (the
// native sound pool and the engine sources) are voices of that mixer, so both keep their samples
// small (mono 16-bit at the device's rate) and both place a sound's first sample at the time it
// was asked for (a touch's time) plus one fixed delay.
#include <cstdint>
#include <vector>

namespace Quaverly::Utils::SdlAudio {

// Buffer sizes asked of the device: the small one first; when the device only runs with larger
// buffers, the fallback (SDL then re-buffers to it).
#if defined(__EMSCRIPTEN__)
// The browser's back-end refuses 128-frame buffers (the page stops); 256 is its smallest.
inline constexpr int REQUESTED_BUFFER_FRAMES = 256;
#else
inline constexpr int REQUESTED_BUFFER_FRAMES = 128;
#endif
inline constexpr int FALLBACK_BUFFER_FRAMES = 256;
// Added to a device buffer's length for the fixed delay from a touch to its sound: room for the
// touch to wait out a frame's drawing and for the audio thread's wake-up jitter.
inline constexpr double DELAY_MARGIN_SECONDS = 0.006;

// Opens the audio device (48 kHz asked; what it gives is logged) and installs it as
// Audio::Current(). False when there is no device: the headless audio then stays in place and the
// game runs silent.
bool Open();
// Uninstalls and closes the device.
void Close();
// From a touch to its sound at the speaker: the fixed delay the game places notes at, plus what
// the output adds after the game (the browser's own base and output latency; 0 elsewhere).
// 0 while no device is open.
double TouchToSoundSeconds();

// Diagnostics for benchmarks: the output stream time (seconds of the steady clock) of the first
// sample of every sound started from now on: the time its buffer was handed to the device plus
// its place in that buffer.
void RecordOnsets(bool enabled);
std::vector<double> TakeOnsetTimes();
// Seconds of the steady clock, the base of the onset times.
double SteadySeconds();

}  // namespace Quaverly::Utils::SdlAudio
