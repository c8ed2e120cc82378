#pragma once
// The real program's sound: SDL2_mixer opens the device; the native sound pool plays mixer
// chunks on mixer channels, and the engine sources are our software mixer added into the
// device's output after SDL_mixer's own mix, so both back-ends sound at the same time.

namespace Quaverly::Utils::SdlAudio {

// Opens the audio device (48 kHz, 256-frame buffers where the device allows; what it gives is
// logged) and installs it as Audio::Current(). False when there is no device: the headless
// audio then stays in place and the game runs silent.
bool Open();
// Uninstalls and closes the device.
void Close();

}  // namespace Quaverly::Utils::SdlAudio
