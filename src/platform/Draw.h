#pragma once
// The drawing interface: everything the game and the UI toolkit draw goes through it. The SDL
// implementation draws with SDL_Renderer (a window, or SDL's software renderer on an offscreen
// surface for tests, tools and screenshots). Coordinates are output pixels, origin top left,
// y down.
#include "platform/Input.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace Quaverly::Utils {

struct Color {
    float r = 1, g = 1, b = 1, a = 1;  // 0..1 each

    static constexpr Color Hex(uint32_t rgb, float alpha = 1.0f) {
        return {((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, alpha};
    }
    constexpr Color WithAlpha(float alpha) const { return {r, g, b, alpha}; }
    constexpr Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
    friend bool operator==(const Color&, const Color&) = default;
};

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    bool Contains(float px, float py) const { return px >= x && py >= y && px < x + w && py < y + h; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// How an image is cut when only part of it shows (progress fills, countdown rings).
enum class FillMethod { Horizontal, Vertical, Radial };

struct TextSize {
    float width = 0;
    float height = 0;  // the font's line height at that size
};

class Drawer {
public:
    virtual ~Drawer() = default;

    // Size of the output in pixels.
    virtual int Width() const = 0;
    virtual int Height() const = 0;

    virtual void Clear(Color color) = 0;
    virtual void FillRect(const Rect& rect, Color color) = 0;
    // Corners of `radius` pixels (held to half the shorter side); radius 0 is a plain rectangle.
    virtual void FillRoundRect(const Rect& rect, float radius, Color color) = 0;
    virtual void FillCircle(float cx, float cy, float radius, Color color) = 0;
    // A soft glow: `color` at the centre fading out towards `radius`.
    virtual void FillGlow(float cx, float cy, float radius, Color color) {
        FillCircle(cx, cy, radius * 0.5f, color.WithAlpha(color.a * 0.5f));
    }
    // A polygon every point of which is seen from `centre` (convex shapes, stars), filled as a fan
    // of triangles around `centre`.
    virtual void FillPolygon(Vector2 centre, std::span<const Vector2> points, Color color) {}

    // An image resource ("Icons/diamond" finds resources/Icons/diamond.svg or .png) scaled into
    // `rect`, multiplied by `tint` (its alpha is the opacity). `fill` < 1 shows only that part,
    // cut by `method` (from the left, from the bottom, or clockwise from the top).
    // False when the image cannot be loaded (it is then drawn as nothing).
    virtual bool DrawImage(std::string_view image, const Rect& rect, Color tint, float fill = 1.0f,
                           FillMethod method = FillMethod::Horizontal) = 0;

    // Natural size of an image in pixels (for preserveAspect); false when unknown, and the image
    // then fills its rectangle.
    virtual bool MeasureImage(std::string_view image, float& width, float& height) { return false; }

    // Text in one line. `font` is a resource path ("Fonts/fontLatin"); `size` is in pixels.
    // Rendered text is cached per (font, size, text), so an unchanged label costs no rendering.
    virtual TextSize MeasureText(std::string_view font, float size, std::string_view utf8) = 0;
    // Pixels from the top of the line box down to the baseline (where an icon inside the text
    // stands). Drawers that know the font say it; the rest take a Latin font's proportion.
    virtual float TextAscent(std::string_view font, float size) {
        return MeasureText(font, size, "").height * 0.78f;
    }
    // (x, y) is the top left of the line box.
    virtual void DrawText(std::string_view font, float size, std::string_view utf8, float x, float y,
                          Color color) = 0;
    // The text of `size` drawn `scale` times as large from the same rendering, so a label that
    // grows for a moment (a score's pop) costs no new rendering. (x, y) is the top left of the
    // scaled box.
    virtual void DrawTextScaled(std::string_view font, float size, std::string_view utf8, float x, float y,
                                Color color, float scale) {
        DrawText(font, size * scale, utf8, x, y, color);
    }

    // Clipping nests: drawing is limited to the intersection of the pushed rectangles.
    virtual void PushClip(const Rect& rect) = 0;
    virtual void PopClip() = 0;

    // Frees cached text renderings that were not drawn for a while (call once per frame).
    virtual void EndFrame() {}

    // Saves what has been drawn as a PNG file; false on failure.
    virtual bool SavePng(const std::filesystem::path& path) = 0;
};

}  // namespace Quaverly::Utils
