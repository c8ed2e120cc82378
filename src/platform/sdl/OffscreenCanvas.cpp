#include "platform/sdl/OffscreenCanvas.h"

#include "platform/Log.h"
#include "platform/sdl/SdlDrawer.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cmath>

namespace Quaverly::Utils {
namespace {

// Stands in for the drawer of a canvas that could not be made.
class NullDrawer : public Drawer {
public:
    int Width() const override { return 0; }
    int Height() const override { return 0; }
    void Clear(Color) override {}
    void FillRect(const Rect&, Color) override {}
    void FillRoundRect(const Rect&, float, Color) override {}
    void FillCircle(float, float, float, Color) override {}
    bool DrawImage(std::string_view, const Rect&, Color, float, FillMethod) override { return false; }
    TextSize MeasureText(std::string_view, float, std::string_view) override { return {}; }
    void DrawText(std::string_view, float, std::string_view, float, float, Color) override {}
    void PushClip(const Rect&) override {}
    void PopClip() override {}
    bool SavePng(const std::filesystem::path&) override { return false; }
};

}  // namespace

OffscreenCanvas::OffscreenCanvas(int w, int h, float pixelRatio) : width(w), height(h) {
    // PNG and SVG loading; SDL_image keeps its loaders until the process ends.
    IMG_Init(IMG_INIT_PNG);
    if (!(pixelRatio > 0.0f)) pixelRatio = 1.0f;
    outWidth = static_cast<int>(std::lround(static_cast<float>(w) * pixelRatio));
    outHeight = static_cast<int>(std::lround(static_cast<float>(h) * pixelRatio));
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, outWidth, outHeight, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) {
        Log::Error("Cannot make a {}x{} drawing surface: {}", w, h, SDL_GetError());
        return;
    }
    surface = s;
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(s);
    if (!r) {
        Log::Error("Cannot make a software renderer: {}", SDL_GetError());
        return;
    }
    renderer = r;
    if (pixelRatio != 1.0f) SDL_RenderSetScale(r, pixelRatio, pixelRatio);
    drawer = std::make_unique<SdlDrawer>(r);
}

OffscreenCanvas::~OffscreenCanvas() {
    drawer.reset();  // its textures belong to the renderer
    if (renderer) SDL_DestroyRenderer(static_cast<SDL_Renderer*>(renderer));
    if (surface) SDL_FreeSurface(static_cast<SDL_Surface*>(surface));
}

Drawer& OffscreenCanvas::GetDrawer() {
    static NullDrawer none;
    return drawer ? static_cast<Drawer&>(*drawer) : none;
}

bool OffscreenCanvas::SavePng(const std::filesystem::path& path) {
    if (!renderer) return false;
    SDL_RenderFlush(static_cast<SDL_Renderer*>(renderer));
    if (IMG_SavePNG(static_cast<SDL_Surface*>(surface), path.string().c_str()) == 0) return true;
    Log::Error("Cannot save {}: {}", path.string(), IMG_GetError());
    return false;
}

OffscreenCanvas::Pixel OffscreenCanvas::ReadPixel(int x, int y) {
    if (!renderer || x < 0 || y < 0 || x >= outWidth || y >= outHeight) return {};
    SDL_RenderFlush(static_cast<SDL_Renderer*>(renderer));
    auto* s = static_cast<SDL_Surface*>(surface);
    const Uint32 v = static_cast<const Uint32*>(s->pixels)[y * (s->pitch / 4) + x];
    return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v),
            static_cast<uint8_t>(v >> 24)};
}

}  // namespace Quaverly::Utils
