#include "platform/headless/HeadlessPlatform.h"

#include "platform/FileSystem.h"
#include "platform/Preferences.h"

#include <algorithm>

namespace Quaverly::Utils {

HeadlessPlatform::HeadlessPlatform(const std::filesystem::path& writableFolder) {
    Engine::Reset();
    Engine::Instance().GetClock().UseVirtualTime(true);
    if (writableFolder.empty()) {
        folder = FileSystem::UseTemporaryWritableFolder();
        ownsFolder = true;
    } else {
        folder = writableFolder;
        FileSystem::SetWritableFolder(folder);
    }
    PlayerPrefs::Reset();
    auto d = std::make_unique<HeadlessDevice>();
    device = d.get();
    Device::Install(std::move(d));
}

HeadlessPlatform::~HeadlessPlatform() {
    Engine::Reset();
    PlayerPrefs::Reset();
    FileSystem::SetWriteHook(nullptr);
    Device::Install(nullptr);
    if (ownsFolder) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
}

void HeadlessPlatform::RunFrame(double delta) { Engine::Instance().Frame(delta); }

void HeadlessPlatform::RunFrames(int count, double delta) {
    for (int i = 0; i < count; ++i) RunFrame(delta);
}

void HeadlessPlatform::RunSeconds(double seconds, double delta) {
    const double end = Engine::Instance().GetClock().Time() + seconds - delta * 0.5;
    while (Engine::Instance().GetClock().Time() < end) RunFrame(delta);
}

bool HeadlessPlatform::RunUntil(const std::function<bool()>& condition, double maxSeconds, double delta) {
    const double end = Engine::Instance().GetClock().Time() + maxSeconds;
    while (!condition()) {
        if (Engine::Instance().GetClock().Time() >= end) return false;
        RunFrame(delta);
    }
    return true;
}

void HeadlessPlatform::SetPicture(std::function<void(Drawer&)> draw, Drawer& drawer) {
    picture = std::move(draw);
    pictureDrawer = &drawer;
}

int HeadlessPlatform::RunPaced(double seconds) {
    Engine& engine = Engine::Instance();
    const Clock& clock = engine.GetClock();
    const int before = pacer.FramesPresented();
    const double end = clock.RealTimeSinceStartup() + seconds;
    for (;;) {
        const double now = clock.RealTimeSinceStartup();
        const double at = std::max(now, pacer.NextFrameAt(now));
        // Real time passes during the rest (up to the frame, or to the end), as on a screen.
        engine.GetClock().AdvanceRealTimeResting(std::min(at, end) - now);
        if (at > end) {
            // Scripted input may follow: game time stands at the end of the rest.
            pacer.CatchUp(end);
            break;
        }
        const FramePacer::FrameTimes times = pacer.BeginFrame(at);
        engine.Frame(times.delta, times.rested);
        uint64_t fingerprint = 0;
        if (picture && pictureDrawer) {
            recorder.Begin(*pictureDrawer);
            picture(recorder);
            fingerprint = recorder.Fingerprint();
        }
        if (pacer.EndFrame(fingerprint) && picture && pictureDrawer) recorder.Replay();
    }
    return pacer.FramesPresented() - before;
}

void HeadlessPlatform::TouchAtOnce(int fingerId, float x, float y, TouchPhase phase) {
    // As the window does: the event carries its time and is handled at once, between frames.
    Engine& engine = Engine::Instance();
    engine.GetInput().PushEvent({fingerId, {x, y}, phase, engine.GetClock().RealTimeSinceStartup()});
    engine.TouchStep();
}

void HeadlessPlatform::TouchBegan(int fingerId, float x, float y) {
    Engine::Instance().GetInput().PushEvent({fingerId, {x, y}, TouchPhase::Began});
}
void HeadlessPlatform::TouchMoved(int fingerId, float x, float y) {
    Engine::Instance().GetInput().PushEvent({fingerId, {x, y}, TouchPhase::Moved});
}
void HeadlessPlatform::TouchEnded(int fingerId, float x, float y) {
    Engine::Instance().GetInput().PushEvent({fingerId, {x, y}, TouchPhase::Ended});
}

}  // namespace Quaverly::Utils
