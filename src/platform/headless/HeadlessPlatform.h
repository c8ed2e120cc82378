#pragma once
// The platform for tests and command-line tools: a virtual clock that only moves when told,
// scripted touches, a device that opens nothing, and a temporary writable folder.
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/FramePacer.h"
#include "platform/FrameRecorder.h"

#include <filesystem>
#include <functional>

namespace Quaverly::Utils {

class HeadlessPlatform {
public:
    static constexpr double FRAME = 1.0 / 60.0;

    // An empty folder gives a fresh temporary one, removed again at the end.
    explicit HeadlessPlatform(const std::filesystem::path& writableFolder = {});
    ~HeadlessPlatform();
    HeadlessPlatform(const HeadlessPlatform&) = delete;
    HeadlessPlatform& operator=(const HeadlessPlatform&) = delete;

    void RunFrame(double delta = FRAME);
    void RunFrames(int count, double delta = FRAME);
    void RunSeconds(double seconds, double delta = FRAME);
    // Runs frames until the condition holds; false when maxSeconds of game time passed first.
    bool RunUntil(const std::function<bool()>& condition, double maxSeconds, double delta = FRAME);

    // Touches in screen pixels (origin bottom left); they reach the game at the next frame.
    void TouchBegan(int fingerId, float x, float y);
    void TouchMoved(int fingerId, float x, float y);
    void TouchEnded(int fingerId, float x, float y);
    // A touch as the window delivers one: stamped with the current real time and handled at once
    // by the engine's touch step, between frames (its hit and its sound do not wait for a frame).
    void TouchAtOnce(int fingerId, float x, float y, TouchPhase phase);

    // Frames paced as the window paces them (FramePacer): for `seconds` of virtual time, a frame
    // only when one is due, the loop resting in between. Each frame is drawn by the picture
    // set with SetPicture; one that differs from the last shown is presented (played on the
    // picture's drawer). Returns the frames presented.
    int RunPaced(double seconds);
    // What RunPaced draws: `draw` into a recorder measuring with `drawer`, which also receives
    // every presented frame.
    void SetPicture(std::function<void(Drawer&)> draw, Drawer& drawer);
    const FramePacer& Pacer() const { return pacer; }

    HeadlessDevice& Device() { return *device; }
    const std::filesystem::path& WritableFolder() const { return folder; }

private:
    std::filesystem::path folder;
    bool ownsFolder = false;
    HeadlessDevice* device = nullptr;
    FramePacer pacer{FRAME};
    FrameRecorder recorder;
    std::function<void(Drawer&)> picture;
    Drawer* pictureDrawer = nullptr;
};

}  // namespace Quaverly::Utils
