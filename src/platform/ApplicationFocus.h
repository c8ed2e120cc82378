#pragma once
// Whether the application counts as paused, from what its window reports: a window that lost the
// player's attention (focus moved elsewhere, or minimised, or sent to the background) pauses the
// game, so a run does not go on unseen; it resumes when the window is back and focused. A window
// that never had focus (no window manager hands it out) is not paused for that.
namespace Quaverly::Utils {

class ApplicationFocus {
public:
    void FocusLost() { unfocused = true; }
    void FocusGained() { unfocused = false; }
    void Minimized() { minimized = true; }
    // Restored or maximised: shown again.
    void Shown() { minimized = false; }
    void EnteredBackground() { background = true; }
    void EnteredForeground() { background = false; }
    bool Paused() const { return unfocused || minimized || background; }

private:
    bool unfocused = false;
    bool minimized = false;
    bool background = false;
};

}  // namespace Quaverly::Utils
