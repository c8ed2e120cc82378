#pragma once
// The drawing interface on SDL_Renderer: a window's renderer, or the software renderer of an
// OffscreenCanvas. Shapes are drawn from cached coverage textures (disks in a few sizes, a soft
// glow), so edges look anti-aliased on every renderer; images come from SDL_image (SVG icons
// rasterised at the size they are shown, in size buckets); text from SDL_ttf, with each
// (font, size, text) rendered once and kept while it is being drawn.
//
// The header does not show SDL: the renderer is passed as an opaque pointer.
#include "platform/Draw.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quaverly::Utils {

class SdlDrawer : public Drawer {
public:
    // `sdlRenderer` is an SDL_Renderer*; it must outlive this object. SDL_ttf is initialised for
    // the drawer's lifetime (SDL_ttf counts its users).
    explicit SdlDrawer(void* sdlRenderer);
    ~SdlDrawer() override;
    SdlDrawer(const SdlDrawer&) = delete;
    SdlDrawer& operator=(const SdlDrawer&) = delete;

    // The drawing size: the renderer's logical size when it has one (the window's game area),
    // else its output divided by its scale. Text and SVG images are rasterised for the output's
    // pixels (the renderer's scale), so they stay sharp on a high-density display.
    int Width() const override;
    int Height() const override;

    void Clear(Color color) override;
    void FillRect(const Rect& rect, Color color) override;
    void FillRoundRect(const Rect& rect, float radius, Color color) override;
    void FillCircle(float cx, float cy, float radius, Color color) override;
    void FillGlow(float cx, float cy, float radius, Color color) override;
    void FillPolygon(Vector2 centre, std::span<const Vector2> points, Color color) override;

    bool DrawImage(std::string_view image, const Rect& rect, Color tint, float fill = 1.0f,
                   FillMethod method = FillMethod::Horizontal) override;

    TextSize MeasureText(std::string_view font, float size, std::string_view utf8) override;
    float TextAscent(std::string_view font, float size) override;
    void DrawText(std::string_view font, float size, std::string_view utf8, float x, float y,
                  Color color) override;
    void DrawTextScaled(std::string_view font, float size, std::string_view utf8, float x, float y,
                        Color color, float scale) override;

    void PushClip(const Rect& rect) override;
    void PopClip() override;

    // Drops text renderings not drawn during the last TEXT_KEEP_FRAMES frames.
    void EndFrame() override;

    bool SavePng(const std::filesystem::path& path) override;

    // True when the font loads and provides a glyph for every character of `utf8` (no tofu).
    bool FontHasGlyphs(std::string_view font, std::string_view utf8);
    // True when the font resource can be opened.
    bool FontLoads(std::string_view font);
    // The opened face's family and style ("Noto Sans CJK KR Regular"); empty when it cannot load.
    std::string FontFaceName(std::string_view font);

    // Texts rendered since the drawer was made (each is a rasterisation and a texture upload).
    uint64_t TextRenders() const;
    // Text renderings held now.
    size_t CachedTexts() const;

    static constexpr int TEXT_KEEP_FRAMES = 120;
    // More than this many renderings held: the least recently drawn go first.
    static constexpr size_t TEXT_CACHE_LIMIT = 512;

    void* Renderer() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace Quaverly::Utils
