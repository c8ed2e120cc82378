#pragma once
// What the data services need to know of the screen stack, without depending on it: the
// scene navigator installs these when it is created (and clears them when it goes).
// Without a navigator the game is on no particular screen and there is no loading overlay.
#include <functional>
#include <utility>

namespace Quaverly::Keyfall::ScreenState {

namespace detail {
inline std::function<bool()>& MainGameQuery() {
    static std::function<bool()> query;
    return query;
}
inline std::function<void(bool)>& LoadingOverlay() {
    static std::function<void(bool)> handler;
    return handler;
}
}  // namespace detail

// True while the current screen is the main game screen (a run is on or being prepared).
inline void SetMainGameQuery(std::function<bool()> query) { detail::MainGameQuery() = std::move(query); }
inline bool IsMainGameCurrent() {
    const auto& query = detail::MainGameQuery();
    return query ? query() : false;
}

// Shows or hides the stack's loading overlay.
inline void SetLoadingOverlayHandler(std::function<void(bool)> handler) {
    detail::LoadingOverlay() = std::move(handler);
}
inline void SetLoadingVisible(bool visible) {
    if (const auto& handler = detail::LoadingOverlay()) handler(visible);
}

}  // namespace Quaverly::Keyfall::ScreenState
