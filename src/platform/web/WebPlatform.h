#pragma once
// What the browser needs beyond SDL: the page's frame callback instead of a loop of our own,
// the data folder kept in the browser's IndexedDB, the audio output's own latency, and files
// fetched from beside the page. Browser build only.
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace Quaverly::Utils::Web {

// The per-user data folder: mounted on IndexedDB and loaded before the game starts (see
// keyfall-pre.js).
inline constexpr const char* DATA_FOLDER = "/keyfall-data";
// Where the page writes a song file the player picks (in memory only: the import keeps its own
// copy); keyfall_file_picked(name) hands it to the game.
inline constexpr const char* PICKED_FOLDER = "/keyfall-picked";

// Calls `step` once per animation frame of the page until it returns false, then `finish` once.
// Never returns: the page's event loop runs the game from here on.
[[noreturn]] void RunFrames(std::function<bool()> step, std::function<void()> finish);

// Asks for the data folder to be written to IndexedDB soon; several asks while one write runs
// become one more write after it.
void RequestDataSync();

// The audio context's base and output latency (what the browser adds after our buffers).
double OutputLatencySeconds();

// The page's device pixel ratio (physical pixels per CSS pixel).
double DevicePixelRatio();
// The page's inner size in CSS pixels.
std::pair<int, int> ViewportSize();

// Fetches `url` (relative to the page) into the file `path` of the page's file system, once;
// `done(ok)` runs on the main thread when it has landed or failed. A second ask for the same
// path while one runs only adds its callback.
void FetchToFile(const std::string& url, const std::string& path, std::function<void(bool ok)> done);

// The late resources of the page (see Resources::SetLateProvider): the CJK font collection,
// one file beside the page for both the Japanese and the Korean face, fetched at the first ask.
bool BringLateResource(std::string_view resourcePath);

}  // namespace Quaverly::Utils::Web
