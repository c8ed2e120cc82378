#pragma once
// Files the player hands the game from outside: dropped on the window (SDL's drop event) or, in
// the browser, picked. The platform delivers each one on the game thread, between frames; the
// game sets the one handler. Tests deliver files the same way the window does.
#include <filesystem>
#include <functional>

namespace Quaverly::Utils::FileDrop {

using Handler = std::function<void(const std::filesystem::path& path)>;

// Replaces the handler (an empty one drops files unseen).
void SetHandler(Handler handler);
// Hands one file to the handler; false (and a log line) when no one takes files.
bool Deliver(const std::filesystem::path& path);

}  // namespace Quaverly::Utils::FileDrop
