#pragma once
// A drawing surface in memory with SDL's software renderer: no window, no video driver, no
// display. For tests, tools, benchmarks and screenshots.
#include "platform/Draw.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace Quaverly::Utils {

class SdlDrawer;

class OffscreenCanvas {
public:
    struct Pixel {
        uint8_t r = 0, g = 0, b = 0, a = 0;
        friend bool operator==(const Pixel&, const Pixel&) = default;
    };

    // `width` x `height` drawing pixels; `pixelRatio` output pixels each way per drawing pixel
    // (2 draws as a high-density display would: the surface is twice as wide and high).
    OffscreenCanvas(int width, int height, float pixelRatio = 1.0f);
    ~OffscreenCanvas();
    OffscreenCanvas(const OffscreenCanvas&) = delete;
    OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;

    // False when the surface could not be made; drawing then does nothing.
    bool Valid() const { return drawer != nullptr; }
    Drawer& GetDrawer();
    // The SDL drawer itself (its caches and counters), null when not valid.
    SdlDrawer* Sdl() const { return drawer.get(); }
    // In drawing pixels.
    int Width() const { return width; }
    int Height() const { return height; }

    // The whole surface, at its output resolution.
    bool SavePng(const std::filesystem::path& path);
    // What has been drawn at the output pixel (x, y); transparent black outside.
    Pixel ReadPixel(int x, int y);

private:
    void* surface = nullptr;   // SDL_Surface*
    void* renderer = nullptr;  // SDL_Renderer*
    std::unique_ptr<SdlDrawer> drawer;
    int width = 0;
    int height = 0;
    int outWidth = 0;
    int outHeight = 0;
};

}  // namespace Quaverly::Utils
