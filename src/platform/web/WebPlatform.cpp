/*
 * Ties the game to the browser page: it runs the frames, reads screen and audio figures through
 * short pieces of JavaScript, and downloads files into the page's file system. RunFrames leaves
 * its callbacks to OnAnimationFrame, which asks for a data sync after the last frame. FetchToFile
 * keeps one list of callbacks per target path, and EndFetch stores the file before calling them.
 * BringLateResource uses this to fetch one font file for two resources and remembers its state
 * between calls.
 */
#include "platform/web/WebPlatform.h"

#include "platform/Log.h"

#include <emscripten.h>
#include <emscripten/fetch.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace Quaverly::Utils::Web {
namespace {

struct Frames {
    std::function<bool()> step;
    std::function<void()> finish;
};

void OnAnimationFrame(void* user) {
    auto* frames = static_cast<Frames*>(user);
    if (frames->step()) return;
    // The loop is cancelled before finish runs, so step is not called again.
    emscripten_cancel_main_loop();
    if (frames->finish) frames->finish();
    RequestDataSync();
}

std::map<std::string, std::vector<std::function<void(bool)>>>& PendingFetches() {
    // Never destroyed, so a fetch ending during shutdown still finds the map.
    static auto* pending = new std::map<std::string, std::vector<std::function<void(bool)>>>();
    return *pending;
}

void EndFetch(emscripten_fetch_t* fetch, bool ok) {
    std::string path(static_cast<const char*>(fetch->userData));
    std::free(fetch->userData);
    if (ok) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        // Written under another name and renamed when complete, so the target path never holds
        // half a download.
        const std::string partial = path + ".part";
        std::FILE* file = std::fopen(partial.c_str(), "wb");
        ok = file && std::fwrite(fetch->data, 1, static_cast<size_t>(fetch->numBytes), file) == fetch->numBytes;
        // fclose writes out what is still buffered, so its failure counts too. It stands first so
        // that the file is closed even after a failed write.
        if (file) ok = std::fclose(file) == 0 && ok;
        if (ok) std::filesystem::rename(partial, path, ec);
        ok = ok && !ec;
        Log::Info("Fetched {} ({} bytes) into {}", fetch->url, fetch->numBytes, ok ? path : "nothing");
    } else {
        Log::Warning("Cannot fetch {}: HTTP {}", fetch->url, fetch->status);
    }
    emscripten_fetch_close(fetch);
    // The entry goes before the callbacks run, so a callback may ask for the same path again and
    // start a new fetch.
    auto callbacks = std::move(PendingFetches()[path]);
    PendingFetches().erase(path);
    for (auto& callback : callbacks) callback(ok);
}

}  // namespace

void RunFrames(std::function<bool()> step, std::function<void()> finish) {
    static Frames frames;  // lives for the page
    frames.step = std::move(step);
    frames.finish = std::move(finish);
    // 0: the browser's animation frames (the display's rate); true: nothing after this runs.
    emscripten_set_main_loop_arg(OnAnimationFrame, &frames, 0, true);
    std::abort();  // not reached
}

// Does nothing when the page has not defined the sync function.
void RequestDataSync() {
    EM_ASM({
        if (Module.keyfallSyncData) Module.keyfallSyncData();
    });
}

// In seconds; 0 without an audio context, and a figure the browser does not report counts as 0.
double OutputLatencySeconds() {
    return EM_ASM_DOUBLE({
        const context = Module.SDL2 && Module.SDL2.audioContext;
        if (!context) return 0;
        return (context.baseLatency || 0) + (context.outputLatency || 0);
    });
}

double DevicePixelRatio() { return EM_ASM_DOUBLE({ return window.devicePixelRatio || 1; }); }

std::pair<int, int> ViewportSize() {
    return {EM_ASM_INT({ return window.innerWidth; }), EM_ASM_INT({ return window.innerHeight; })};
}

void FetchToFile(const std::string& url, const std::string& path, std::function<void(bool ok)> done) {
    auto& pending = PendingFetches();
    // Must be read before the next line, which creates the entry. An entry means that a fetch is
    // under way.
    const bool running = pending.count(path) != 0;
    pending[path].push_back(std::move(done));
    if (running) return;
    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strcpy(attr.requestMethod, "GET");
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    // The fetch outlives this call, so it carries its own copy of the path, which EndFetch frees.
    attr.userData = strdup(path.c_str());
    attr.onsuccess = [](emscripten_fetch_t* fetch) { EndFetch(fetch, fetch->status >= 200 && fetch->status < 300); };
    attr.onerror = [](emscripten_fetch_t* fetch) { EndFetch(fetch, false); };
    emscripten_fetch(&attr, url.c_str());
}

// True only while the file is on its way. Other names, a landed file and a failed fetch all give
// false, and a failure is not tried again while the page lives.
bool BringLateResource(std::string_view resourcePath) {
    if (resourcePath != "Fonts/fontJapanese" && resourcePath != "Fonts/fontKorean") return false;
    enum class State { Idle, Coming, Landed, Failed };
    static State state = State::Idle;
    if (state == State::Idle) {
        state = State::Coming;
        static constexpr const char* FILE = "/resources-late/NotoSansCJK-Regular.ttc";
        FetchToFile("fonts/NotoSansCJK-Regular.ttc", FILE, [](bool ok) {
            // Both resources name the one file (faces.json picks each one's face).
            std::error_code ec;
            const std::filesystem::path fonts = std::string(KEYFALL_GENERATED_RESOURCES) + "/Fonts";
            std::filesystem::create_directories(fonts, ec);
            for (const char* name : {"fontJapanese.ttc", "fontKorean.ttc"})
                if (ok) std::filesystem::create_symlink(FILE, fonts / name, ec);
            state = ok && !ec ? State::Landed : State::Failed;
        });
    }
    return state == State::Coming;
}

}  // namespace Quaverly::Utils::Web
