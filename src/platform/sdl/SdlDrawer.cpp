/*
 * Draws shapes, images and text through an SDL renderer, keeping what is costly to make in caches
 * of textures and fonts. The public methods at the end are thin wrappers over Impl, which holds
 * the caches, the clip stack and the scratch buffers. Positions and sizes come in as drawing
 * pixels; text and SVG images are rasterised at the output's density and scaled back when drawn.
 * Text goes from resource name to font source, to opened font, to cached white rendering, which is
 * tinted at each draw. EndFrame must follow each frame's drawing, because it ages the text cache.
 */
#include "platform/sdl/SdlDrawer.h"

#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/Resources.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Quaverly::Utils {
namespace {

constexpr float PI = 3.14159265f;
// Coverage disks, one per size, so a shape is never drawn from a texture much larger or smaller
// than itself (a scaled-up disk has a blurred edge, a scaled-down one a jagged edge).
constexpr std::array<int, 6> DISK_SIZES{16, 32, 64, 128, 256, 512};
// SVG images are rasterised at the first of these at least as large as shown.
constexpr std::array<int, 14> IMAGE_BUCKETS{16, 24, 32, 48, 64, 96, 128, 192, 256, 384, 512, 768, 1024, 2048};

Uint8 Channel(float v) { return static_cast<Uint8>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }
SDL_Color ToSdl(Color c) { return {Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a)}; }

// The modulation stays on the texture after the draw. As textures are shared between draws of
// different colours, it has to be set again before each copy.
void Modulate(SDL_Texture* t, Color c) {
    const SDL_Color s = ToSdl(c);
    SDL_SetTextureColorMod(t, s.r, s.g, s.b);
    SDL_SetTextureAlphaMod(t, s.a);
}

bool EndsWith(const std::string& s, std::string_view suffix) {
    // Without this test a string shorter than the suffix would be read past its beginning by the
    // backward comparison below.
    if (s.size() < suffix.size()) return false;
    return std::equal(suffix.rbegin(), suffix.rend(), s.rbegin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// Next code point of UTF-8 text (a malformed sequence reads as U+FFFD, one byte at a time).
char32_t NextCodePoint(std::string_view s, size_t& i) {
    // The caller must pass i below s.size(); each path moves i forward by at least one byte.
    const auto b0 = static_cast<unsigned char>(s[i]);
    // The number of bytes that follow the lead byte; 9 marks a byte that cannot start a sequence,
    // such as a stray continuation byte.
    const size_t extra = b0 < 0x80 ? 0 : (b0 & 0xE0) == 0xC0 ? 1 : (b0 & 0xF0) == 0xE0 ? 2 : (b0 & 0xF8) == 0xF0 ? 3 : 9;
    // i + extra is the index of the sequence's last byte, so this also catches a sequence cut off
    // by the end of the text.
    if (extra == 0 || extra == 9 || i + extra >= s.size()) {
        ++i;
        return extra == 0 ? b0 : 0xFFFD;
    }
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three following
    // bytes. For C3 A9, 0xC3 gives 3, then (3 << 6) | 0x29 = 0xE9.
    char32_t cp = b0 & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        // Only the lead byte is skipped here, so the byte that broke the sequence is read again as
        // a possible start of its own.
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += extra + 1;
    return cp;
}

// One rendered text. w and h are in output pixels, so drawing divides them by the density. A null
// texture records a rendering that failed, which stops it being tried on each draw.
struct TextEntry {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    uint64_t lastFrame = 0;
    uint64_t lastUse = 0;  // order of the latest draw, also within one frame
};

// w and h are the size of the loaded raster, not the size shown; DrawImage needs them to cut out
// part of the picture.
struct ImageEntry {
    SDL_Texture* texture = nullptr;  // null: the image could not be loaded
    int w = 0, h = 0;
};

// Tells Font what to open; face is the index within a font collection and stays 0 unless
// faces.json names another.
struct FontSource {
    std::string path;  // empty: not found
    long face = 0;
};

}  // namespace

// Owns its textures and fonts but not the renderer. It must be destroyed before the renderer,
// since destroying an SDL renderer also frees its textures and the destructor here would then free
// them twice.
struct SdlDrawer::Impl {
    SDL_Renderer* renderer;
    bool ttf = false;
    // Parallel to DISK_SIZES and filled on first use by Disk; null means not made yet, or that
    // making it failed, and is tried again.
    std::array<SDL_Texture*, DISK_SIZES.size()> disks{};
    SDL_Texture* glow = nullptr;
    // Scratch space shared by FillPolygon and RadialFill, which each clear it first, so repeated
    // draws need no new allocations.
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;

    std::unordered_map<std::string, FontSource> fontSources;  // per font resource
    // A null value means the font could not be opened; keeping it avoids opening the file and
    // warning again on each call.
    std::unordered_map<std::string, TTF_Font*> fonts;         // per font resource and pixel size
    std::unordered_map<std::string, TextEntry> texts;         // per font, size and text
    // The cache lookups overwrite this one string, so its value does not survive a call to another
    // of them. Font and Text copy it before calling on, and Measure builds its key only after Font
    // has returned.
    std::string key;                                          // reused to build cache keys
    uint64_t frame = 1;
    uint64_t uses = 0;
    uint64_t renders = 0;

    std::unordered_map<std::string, std::optional<std::string>> imagePaths;  // per image resource
    std::unordered_map<std::string, ImageEntry> images;                      // per file and size bucket

    // Each entry is already cut to the one below it, so the last alone is the clip in force.
    std::vector<SDL_Rect> clips;
    bool clippedOut = false;  // the clip is empty: nothing shows

    explicit Impl(SDL_Renderer* r) : renderer(r) {
        // A failure is not fatal: Font then returns null, text is not drawn and measures as zero,
        // while shapes and images still work.
        ttf = TTF_Init() == 0;
        if (!ttf) Log::Error("Cannot start the font library: {}", TTF_GetError());
        vertices.reserve(64);
        // Three indices for each of the 64 reserved vertices, the most a closed fan needs.
        indices.reserve(192);
    }

    ~Impl() {
        for (auto& [k, t] : texts)
            if (t.texture) SDL_DestroyTexture(t.texture);
        // Fonts have to be closed before TTF_Quit shuts the library down.
        for (auto& [k, f] : fonts)
            if (f) TTF_CloseFont(f);
        for (auto& [k, i] : images)
            if (i.texture) SDL_DestroyTexture(i.texture);
        for (SDL_Texture* d : disks)
            if (d) SDL_DestroyTexture(d);
        if (glow) SDL_DestroyTexture(glow);
        if (ttf) TTF_Quit();
    }

    // Output pixels per drawing pixel (2 on a high-density display): text and SVG images are
    // rasterised at the output's resolution so they stay sharp.
    float Density() const {
        float sx = 1.0f, sy = 1.0f;
        SDL_RenderGetScale(renderer, &sx, &sy);
        // With unequal scales the larger one wins, so neither direction is rasterised too
        // coarsely. The result is above zero, which lets callers divide by it.
        const float k = std::max(sx, sy);
        return k > 0.0f ? k : 1.0f;
    }

    std::pair<int, int> Size() const {
        int w = 0, h = 0;
        // A logical size, when set, is the drawing size itself. Without one the output size is
        // divided by the scale: 2560 output pixels at scale 2 give 1280.
        SDL_RenderGetLogicalSize(renderer, &w, &h);
        if (w > 0 && h > 0) return {w, h};
        SDL_GetRendererOutputSize(renderer, &w, &h);
        float sx = 1.0f, sy = 1.0f;
        SDL_RenderGetScale(renderer, &sx, &sy);
        return {static_cast<int>(std::lround(static_cast<float>(w) / (sx > 0.0f ? sx : 1.0f))),
                static_cast<int>(std::lround(static_cast<float>(h) / (sy > 0.0f ? sy : 1.0f)))};
    }

    // ----- shapes -----

    // A white disk whose alpha is the pixel's coverage (or, soft, a glow falling off squared).
    SDL_Texture* MakeRadial(int size, bool soft) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!s) return nullptr;
        auto* pixels = static_cast<Uint32*>(s->pixels);
        // The centre in pixel indices, and c + 0.5 is the radius: size 16 gives centre 7.5 and
        // radius 8. Thus d is 1 on the circle's rim.
        const float c = (static_cast<float>(size) - 1.0f) * 0.5f;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const float d = std::hypot(static_cast<float>(x) - c, static_cast<float>(y) - c) / (c + 0.5f);
                // For a hard disk, (1 - d) times the radius is the distance inside the rim in
                // pixels, which makes a ramp one pixel wide. At size 16, pixel (0, 7) lies 7.517
                // from the centre, so it is 0.483 covered and gets alpha 123.
                const float a = soft ? std::pow(std::max(0.0f, 1.0f - d), 2.0f)
                                     : std::clamp((1.0f - d) * (c + 0.5f), 0.0f, 1.0f);
                const Uint32 alpha = static_cast<Uint32>(a * 255.0f + 0.5f);
                // The pitch is in bytes and may include padding, hence the division by 4 for a
                // row's step. Pixels stay white even at alpha 0, because filtering would otherwise
                // mix dark colour into the edge.
                pixels[y * (s->pitch / 4) + x] = (alpha << 24) | 0x00FFFFFFu;
            }
        }
        SDL_Texture* t = SDL_CreateTextureFromSurface(renderer, s);
        SDL_FreeSurface(s);
        if (t) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        return t;
    }

    // The disk texture for a shape `diameter` pixels across, and its size.
    std::pair<SDL_Texture*, int> Disk(float diameter) {
        // Picks the first size not smaller than the shape: 20 pixels use the 32 disk. Above 512
        // the loop stops at the last entry, which is then scaled up.
        size_t i = 0;
        while (i + 1 < DISK_SIZES.size() && static_cast<float>(DISK_SIZES[i]) < diameter) ++i;
        if (!disks[i]) disks[i] = MakeRadial(DISK_SIZES[i], false);
        return {disks[i], DISK_SIZES[i]};
    }

    void SetDrawColor(Color c) {
        const SDL_Color s = ToSdl(c);
        SDL_SetRenderDrawColor(renderer, s.r, s.g, s.b, s.a);
    }

    void FillRect(float x, float y, float w, float h, Color c) {
        // The clippedOut test is needed in the drawing methods themselves, because ApplyClip does
        // not pass an empty clip on to SDL.
        if (w <= 0.0f || h <= 0.0f || c.a <= 0.0f || clippedOut) return;
        // Opaque fills skip blending (a plain fill for the software renderer).
        SDL_SetRenderDrawBlendMode(renderer, c.a >= 0.999f ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SetDrawColor(c);
        const SDL_FRect r{x, y, w, h};
        SDL_RenderFillRectF(renderer, &r);
    }

    // Corners are quarters of a disk texture; the rest three rectangles that do not overlap, so
    // translucent boxes blend evenly.
    void FillRoundRect(float x, float y, float w, float h, float r, Color c) {
        // Draws nothing for an empty box, and falls back to a plain rectangle when the radius is
        // too small or there is no disk texture.
        if (clippedOut || c.a <= 0.0f) return;
        // Whole pixels, so that the pieces neither overlap nor leave seams.
        const float x1 = std::round(x + w), y1 = std::round(y + h);
        x = std::round(x);
        y = std::round(y);
        w = x1 - x;
        h = y1 - y;
        r = std::round(r);
        if (w <= 0.0f || h <= 0.0f) return;
        // Rounding down keeps the radius whole and the middle strip's width from going negative: a
        // width of 21 allows 10 at most, leaving a strip of 1.
        r = std::min({r, std::floor(w * 0.5f), std::floor(h * 0.5f)});
        // The radius is whole by now, so this catches zero and negative values.
        if (r < 0.75f) return FillRect(x, y, w, h, c);
        auto [disk, size] = Disk(2.0f * r);
        if (!disk) return FillRect(x, y, w, h, c);
        Modulate(disk, c);
        const int half = size / 2;
        const SDL_Rect quarters[4] = {{0, 0, half, half}, {half, 0, half, half}, {0, half, half, half}, {half, half, half, half}};
        const SDL_FRect corners[4] = {{x, y, r, r}, {x + w - r, y, r, r}, {x, y + h - r, r, r}, {x + w - r, y + h - r, r, r}};
        for (int i = 0; i < 4; ++i) SDL_RenderCopyF(renderer, disk, &quarters[i], &corners[i]);
        // The middle strip has the full height and the two sides fill only between the corners. A
        // 100 by 40 box with radius 10 gives 80 by 40, then twice 10 by 20.
        FillRect(x + r, y, w - 2.0f * r, h, c);
        FillRect(x, y + r, r, h - 2.0f * r, c);
        FillRect(x + w - r, y + r, r, h - 2.0f * r, c);
    }

    // Accepts a null texture, so callers can pass on the result of Disk or MakeRadial without a
    // test of their own.
    void Radial(SDL_Texture* t, float cx, float cy, float r, Color c) {
        if (!t || r <= 0.0f || clippedOut || c.a <= 0.0f) return;
        Modulate(t, c);
        const SDL_FRect dst{cx - r, cy - r, 2.0f * r, 2.0f * r};
        SDL_RenderCopyF(renderer, t, nullptr, &dst);
    }

    // Fills a fan of triangles around the centre, so each outline point must be visible from the
    // centre in a straight line inside the shape.
    void FillPolygon(Vector2 centre, std::span<const Vector2> points, Color c) {
        if (points.size() < 2 || clippedOut || c.a <= 0.0f) return;
        const SDL_Color s = ToSdl(c);
        vertices.clear();
        indices.clear();
        vertices.push_back({{centre.x, centre.y}, s, {0.0f, 0.0f}});
        for (const Vector2& p : points) vertices.push_back({{p.x, p.y}, s, {0.0f, 0.0f}});
        const int n = static_cast<int>(points.size());
        for (int i = 0; i < n; ++i) {
            indices.push_back(0);
            indices.push_back(1 + i);
            // The remainder closes the outline: with four points the last triangle is 0, 4, 1.
            indices.push_back(1 + (i + 1) % n);
        }
        // Geometry without a texture uses the renderer's draw blend mode, which an opaque FillRect
        // may have left at none.
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        SDL_RenderGeometry(renderer, nullptr, vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                           static_cast<int>(indices.size()));
    }

    // ----- images -----

    const std::optional<std::string>& ImagePath(std::string_view image) {
        // Misses are kept as well as hits, so a missing image is looked for and warned about once.
        // The returned reference stays valid as the map grows.
        key.assign(image);
        auto it = imagePaths.find(key);
        if (it != imagePaths.end()) return it->second;
        std::optional<std::string> path;
        if (auto found = Resources::Find(image)) path = found->string();
        else Log::Warning("No image resource {}", image);
        return imagePaths.emplace(key, std::move(path)).first->second;
    }

    const ImageEntry& LoadImage(const std::string& path, float width, float height) {
        const bool svg = EndsWith(path, ".svg");
        int bucket = 0;
        // The longer side decides which dimension the bucket applies to.
        bool byWidth = width >= height;
        if (svg) {
            // A 100 by 40 image at density 2 asks for 200 by 80, so it wants 200 and gets the 256
            // bucket by width. Nearby sizes share one raster instead of making a new one for each
            // step of an animation.
            const float want = std::max(width, height);
            // Kept when no bucket is large enough, which caps the raster at 2048 along the longer
            // side.
            bucket = IMAGE_BUCKETS.back();
            for (int b : IMAGE_BUCKETS)
                if (static_cast<float>(b) >= want) {
                    bucket = b;
                    break;
                }
        }
        key = path;
        key += '#';
        key += std::to_string(bucket);
        key += byWidth ? 'w' : 'h';
        auto it = images.find(key);
        if (it != images.end()) return it->second;
        ImageEntry entry;
        SDL_Surface* s = nullptr;
        if (svg) {
            if (SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb")) {
                // The zero leaves the other dimension to SDL_image, which derives it from the
                // picture's own proportions.
                s = IMG_LoadSizedSVG_RW(rw, byWidth ? bucket : 0, byWidth ? 0 : bucket);
                // The sized SVG loader leaves the stream open, so it is closed here whether or not
                // loading worked.
                SDL_RWclose(rw);
            }
        } else {
            s = IMG_Load(path.c_str());
        }
        if (s) {
            entry.texture = SDL_CreateTextureFromSurface(renderer, s);
            entry.w = s->w;
            entry.h = s->h;
            SDL_FreeSurface(s);
            if (entry.texture) {
                SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
                SDL_SetTextureScaleMode(entry.texture, SDL_ScaleModeLinear);
            }
        }
        if (!entry.texture) Log::Warning("Cannot load the image {}: {}", path, IMG_GetError());
        // A failed load is stored too, with a null texture, so the same key is not read from disk
        // again.
        return images.emplace(key, entry).first->second;
    }

    // The image cut clockwise from the top, as a fan of textured triangles whose outer points run
    // along the rectangle's edge.
    void RadialFill(SDL_Texture* t, const Rect& r, Color tint, float fill) {
        // Relies on DrawImage having ruled out an empty rectangle and a fill of 0 or 1; the
        // texture coordinates below divide by the width and height.
        const float cx = r.x + r.w * 0.5f, cy = r.y + r.h * 0.5f;
        const float hw = r.w * 0.5f, hh = r.h * 0.5f;
        const float end = fill * 2.0f * PI;
        const float corner = std::atan2(hw, hh);  // top right, clockwise from straight up
        std::array<float, 6> angles{};
        size_t n = 0;
        angles[n++] = 0.0f;
        // Each corner the sweep has passed needs its own point, or the fan would cut straight
        // across it. A square at fill 0.5 ends at PI and includes the corners at PI/4 and 3PI/4.
        // The four corners with start and end fill the array of 6 exactly.
        for (float a : {corner, PI - corner, PI + corner, 2.0f * PI - corner})
            if (a < end) angles[n++] = a;
        angles[n++] = end;
        // The tint goes into the vertices because SDL_RenderGeometry ignores the texture's own
        // modulation.
        const SDL_Color s = ToSdl(tint);
        vertices.clear();
        indices.clear();
        vertices.push_back({{cx, cy}, s, {0.5f, 0.5f}});
        for (size_t i = 0; i < n; ++i) {
            const float dx = std::sin(angles[i]), dy = -std::cos(angles[i]);
            // Stretches the direction until it meets the nearer side; the huge value stands for a
            // side the ray runs parallel to. For a 100 by 100 square at PI/4, k is 50 / 0.7071 =
            // 70.7, which lands on the corner (50, -50) with texture point (1, 0).
            const float k = std::min(std::abs(dx) > 1e-6f ? hw / std::abs(dx) : 1e30f,
                                     std::abs(dy) > 1e-6f ? hh / std::abs(dy) : 1e30f);
            const float px = dx * k, py = dy * k;
            vertices.push_back({{cx + px, cy + py}, s, {0.5f + px / r.w, 0.5f + py / r.h}});
        }
        // Unlike FillPolygon, the fan stays open: no triangle joins the last point to the first.
        for (int i = 1; i + 1 < static_cast<int>(vertices.size()); ++i) {
            indices.push_back(0);
            indices.push_back(i);
            indices.push_back(i + 1);
        }
        SDL_RenderGeometry(renderer, t, vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                           static_cast<int>(indices.size()));
    }

    // Returns false only when the image cannot be found or loaded. A draw with nothing to show
    // still returns true, so the result tells whether the image is usable.
    bool DrawImage(std::string_view image, const Rect& r, Color tint, float fill, FillMethod method) {
        const auto& path = ImagePath(image);
        if (!path) return false;
        const float k = Density();
        // Loading comes before the visibility tests, so the result does not depend on the clip,
        // the fill or the tint.
        const ImageEntry& entry = LoadImage(*path, r.w * k, r.h * k);
        if (!entry.texture) return false;
        fill = std::clamp(fill, 0.0f, 1.0f);
        if (clippedOut || r.w <= 0.0f || r.h <= 0.0f || fill <= 0.0f || tint.a <= 0.0f) return true;
        // A full radial fill is just the whole image and goes on to the plain copy below.
        if (method == FillMethod::Radial && fill < 1.0f) {
            RadialFill(entry.texture, r, tint, fill);
            return true;
        }
        Modulate(entry.texture, tint);
        const float tw = static_cast<float>(entry.w), th = static_cast<float>(entry.h);
        if (fill >= 1.0f) {
            const SDL_FRect dst{r.x, r.y, r.w, r.h};
            SDL_RenderCopyF(renderer, entry.texture, nullptr, &dst);
        } else if (method == FillMethod::Horizontal) {
            // Source and target shrink by the same fraction, so the image is uncovered from the
            // left, not squeezed. A 256-wide raster at fill 0.25 shows its first 64 columns; at
            // least one column is taken, so a tiny fill has something to copy.
            const SDL_Rect src{0, 0, std::max(1, static_cast<int>(std::lround(tw * fill))), entry.h};
            const SDL_FRect dst{r.x, r.y, r.w * fill, r.h};
            SDL_RenderCopyF(renderer, entry.texture, &src, &dst);
        } else {
            // The vertical fill rises from the bottom. For a raster 128 high at 0.25, rows 96 to
            // 127 go to the lowest quarter of the rectangle.
            const int sh = std::max(1, static_cast<int>(std::lround(th * fill)));
            const SDL_Rect src{0, entry.h - sh, entry.w, sh};
            const SDL_FRect dst{r.x, r.y + r.h * (1.0f - fill), r.w, r.h * fill};
            SDL_RenderCopyF(renderer, entry.texture, &src, &dst);
        }
        return true;
    }

    // ----- text -----

    // Where a font resource is, and which face of a collection it means (Fonts/faces.json beside
    // the file names the face per resource).
    const FontSource& Source(std::string_view font) {
        key.assign(font);
        auto it = fontSources.find(key);
        if (it != fontSources.end()) return it->second;
        FontSource source;
        if (auto found = Resources::Find(font)) {
            source.path = found->string();
            const auto faces = found->parent_path() / "faces.json";
            if (auto text = FileSystem::ReadTextFile(faces)) {
                // Parsing without exceptions turns broken JSON into a value that is not an object,
                // and the face then stays 0.
                const auto json = nlohmann::json::parse(*text, nullptr, false);
                const std::string stem = found->stem().string();
                if (json.is_object() && json.contains(stem) && json[stem].is_number_integer())
                    source.face = std::max<long>(0, json[stem].get<long>());
            }
        } else if (Resources::RequestLate(font)) {
            static const FontSource coming;  // not kept: looked for again until it has come
            return coming;
        } else {
            Log::Warning("No font resource {}", font);
        }
        return fontSources.emplace(std::string(font), std::move(source)).first->second;
    }

    // Sizes that round to the same whole pixel share a font and its renderings, so 14.4 and 13.6
    // both use 14. At least 1, so no font is opened at size zero.
    static int PixelSize(float size) { return std::max(1, static_cast<int>(std::lround(size))); }

    TTF_Font* Font(std::string_view font, float size) {
        if (!ttf) return nullptr;
        const int px = PixelSize(size);
        key.assign(font);
        key += '\n';
        key += std::to_string(px);
        auto it = fonts.find(key);
        if (it != fonts.end()) return it->second;
        // Source below overwrites the shared key, so a copy is needed for storing the font.
        std::string fontKey = key;
        const FontSource& source = Source(font);
        TTF_Font* f = nullptr;
        if (!source.path.empty()) {
            f = TTF_OpenFontIndex(source.path.c_str(), px, source.face);
            if (!f) Log::Warning("Cannot open the font {}: {}", source.path, TTF_GetError());
        } else if (Resources::RequestLate(font)) {
            // Nothing is stored while the font is still to come; a stored null would keep it from
            // loading later.
            return nullptr;
        }
        return fonts.emplace(std::move(fontKey), f).first->second;
    }

    // The text goes last, so line breaks inside it cannot be taken for separators. The size passed
    // in is already in output pixels.
    void TextKey(std::string_view font, float size, std::string_view utf8) {
        key.assign(font);
        key += '\n';
        key += std::to_string(PixelSize(size));
        key += '\n';
        key.append(utf8);
    }

    // The cached rendering, made now if needed; null for empty text or a font that cannot load.
    TextEntry* Text(std::string_view font, float size, std::string_view utf8) {
        if (utf8.empty()) return nullptr;
        TextKey(font, size, utf8);
        auto it = texts.find(key);
        if (it == texts.end()) {
            // Copied because Font builds its own key in the same string.
            std::string textKey = key;
            TextEntry entry;
            TTF_Font* f = Font(font, size);
            if (!f && Resources::RequestLate(font)) return nullptr;  // drawn once the font has come
            if (f) {
                const std::string s(utf8);
                // Rendered in white, so one texture serves every colour through Modulate.
                if (SDL_Surface* surface = TTF_RenderUTF8_Blended(f, s.c_str(), SDL_Color{255, 255, 255, 255})) {
                    ++renders;
                    entry.texture = SDL_CreateTextureFromSurface(renderer, surface);
                    entry.w = surface->w;
                    entry.h = surface->h;
                    SDL_FreeSurface(surface);
                    if (entry.texture) SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
                }
            }
            it = texts.emplace(std::move(textKey), entry).first;
        }
        // Both stamps are renewed on each request, cached or new; EndFrame decides by them what to
        // drop. The returned pointer holds until EndFrame removes the entry.
        it->second.lastFrame = frame;
        it->second.lastUse = ++uses;
        return it->second.texture ? &it->second : nullptr;
    }

    // Sizes in drawing pixels; the font is opened at the output's pixel size.
    TextSize Measure(std::string_view font, float size, std::string_view utf8) {
        const float k = Density();
        // At density 2, size 20 opens the 40-pixel font, and a width of 90 there is reported as
        // 45.
        TTF_Font* f = Font(font, size * k);
        if (!f) return {};
        // The height comes from the font alone, so empty text still has a line height.
        TextSize result{0.0f, static_cast<float>(TTF_FontHeight(f)) / k};
        if (utf8.empty()) return result;
        TextKey(font, size * k, utf8);
        // A cached rendering already knows its width. Measuring neither renders the text nor
        // renews its stamps, so measuring alone does not keep an entry alive.
        if (auto it = texts.find(key); it != texts.end() && it->second.texture) {
            result.width = static_cast<float>(it->second.w) / k;
            return result;
        }
        int w = 0, h = 0;
        const std::string s(utf8);
        if (TTF_SizeUTF8(f, s.c_str(), &w, &h) == 0) result.width = static_cast<float>(w) / k;
        return result;
    }

    void DrawText(std::string_view font, float size, std::string_view utf8, float x, float y, Color c, float scale) {
        if (clippedOut || c.a <= 0.0f) return;
        const float k = Density();
        TextEntry* t = Text(font, size * k, utf8);
        if (!t) return;
        Modulate(t->texture, c);
        // Set at each draw, since scaled and unscaled draws of the same text share the texture.
        // Nearest is exact when a texel meets a pixel; a scaled copy needs filtering.
        SDL_SetTextureScaleMode(t->texture, scale == 1.0f ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
        // An unscaled rendering lands on whole output pixels: sampled one to one at a fractional
        // place, a GL renderer drops or doubles a column here and there (seams in the stems).
        if (scale == 1.0f) {
            // At density 2, x = 10.3 becomes 21 / 2 = 10.5, which is output pixel 21.
            x = std::round(x * k) / k;
            y = std::round(y * k) / k;
        }
        const SDL_FRect dst{x, y, static_cast<float>(t->w) * scale / k, static_cast<float>(t->h) * scale / k};
        SDL_RenderCopyF(renderer, t->texture, nullptr, &dst);
    }

    void EndFrame() {
        // Renderings not drawn for a while go; past the limit, the least recently drawn too.
        // Kept: drawn in one of the last TEXT_KEEP_FRAMES frames, this one included.
        const uint64_t keepFrom = frame >= TEXT_KEEP_FRAMES ? frame - TEXT_KEEP_FRAMES + 1 : 0;
        std::vector<std::pair<uint64_t, const std::string*>> ages;
        for (auto it = texts.begin(); it != texts.end();) {
            // If 60 frames were kept, frame 100 would give keepFrom 41, so entries last drawn in
            // frames 41 to 100 stay.
            if (it->second.lastFrame < keepFrom) {
                if (it->second.texture) SDL_DestroyTexture(it->second.texture);
                it = texts.erase(it);
            } else {
                ++it;
            }
        }
        if (texts.size() > TEXT_CACHE_LIMIT) {
            // By the order of the draws themselves: texts drawn in the same frame would otherwise
            // tie, and the ones dropped would depend on where the heap put their keys.
            for (const auto& [k, t] : texts) ages.emplace_back(t.lastUse, &k);
            // Oldest first. The lastUse values are all different, so the key pointers never decide
            // the order.
            std::sort(ages.begin(), ages.end());
            std::vector<std::string> drop;
            // Adding the limit to i, instead of subtracting it from the size, cannot underflow.
            // With a limit of 3 and 5 entries, the two oldest go. The keys are copied because the
            // pointers refer into entries about to be erased.
            for (size_t i = 0; i + TEXT_CACHE_LIMIT < ages.size(); ++i) drop.push_back(*ages[i].second);
            for (const auto& k : drop) {
                auto it = texts.find(k);
                if (it->second.texture) SDL_DestroyTexture(it->second.texture);
                texts.erase(it);
            }
        }
        // Comes last, so the stamps of this frame's draws were compared with their own frame
        // number.
        ++frame;
    }

    // ----- clipping -----

    void ApplyClip() {
        if (clips.empty()) {
            clippedOut = false;
            SDL_RenderSetClipRect(renderer, nullptr);
            return;
        }
        const SDL_Rect& c = clips.back();
        // An empty clip is only noted in the flag and SDL keeps its earlier rectangle, so a new
        // drawing method must test clippedOut itself.
        clippedOut = c.w <= 0 || c.h <= 0;
        if (!clippedOut) SDL_RenderSetClipRect(renderer, &c);
    }

    void PushClip(const Rect& r) {
        // The edges are rounded, not the size, so clips that share an edge also share its pixel: x
        // 10.4 with width 10.4 runs from 10 to 21.
        int x0 = static_cast<int>(std::lround(r.x)), y0 = static_cast<int>(std::lround(r.y));
        int x1 = static_cast<int>(std::lround(r.x + r.w)), y1 = static_cast<int>(std::lround(r.y + r.h));
        if (!clips.empty()) {
            const SDL_Rect& o = clips.back();
            x0 = std::max(x0, o.x);
            y0 = std::max(y0, o.y);
            x1 = std::min(x1, o.x + o.w);
            y1 = std::min(y1, o.y + o.h);
        }
        // Clips that do not meet get a size of 0 instead of a negative one. They are still pushed,
        // so each PopClip matches its PushClip.
        clips.push_back({x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)});
        ApplyClip();
    }

    // Returns to the enclosing clip, or to none after the last; a call with nothing pushed does
    // nothing.
    void PopClip() {
        if (clips.empty()) return;
        clips.pop_back();
        ApplyClip();
    }
};

// The pointer must be an SDL_Renderer that outlives this object; it is borrowed, not taken over.
SdlDrawer::SdlDrawer(void* sdlRenderer) : impl(std::make_unique<Impl>(static_cast<SDL_Renderer*>(sdlRenderer))) {}
// Defined here because Impl has to be a complete type where it is destroyed.
SdlDrawer::~SdlDrawer() = default;

void* SdlDrawer::Renderer() const { return impl->renderer; }

int SdlDrawer::Width() const { return impl->Size().first; }
int SdlDrawer::Height() const { return impl->Size().second; }

void SdlDrawer::Clear(Color color) {
    impl->SetDrawColor(color);
    SDL_RenderClear(impl->renderer);
}

void SdlDrawer::FillRect(const Rect& r, Color color) { impl->FillRect(r.x, r.y, r.w, r.h, color); }

void SdlDrawer::FillRoundRect(const Rect& r, float radius, Color color) {
    impl->FillRoundRect(r.x, r.y, r.w, r.h, radius, color);
}

void SdlDrawer::FillCircle(float cx, float cy, float radius, Color color) {
    impl->Radial(impl->Disk(2.0f * radius).first, cx, cy, radius, color);
}

// One 128-pixel texture serves all radii: a glow has no sharp edge that scaling could blur or make
// jagged.
void SdlDrawer::FillGlow(float cx, float cy, float radius, Color color) {
    if (!impl->glow) impl->glow = impl->MakeRadial(128, true);
    impl->Radial(impl->glow, cx, cy, radius, color);
}

void SdlDrawer::FillPolygon(Vector2 centre, std::span<const Vector2> points, Color color) {
    impl->FillPolygon(centre, points, color);
}

bool SdlDrawer::DrawImage(std::string_view image, const Rect& rect, Color tint, float fill, FillMethod method) {
    return impl->DrawImage(image, rect, tint, fill, method);
}

TextSize SdlDrawer::MeasureText(std::string_view font, float size, std::string_view utf8) {
    return impl->Measure(font, size, utf8);
}

// The distance from the top of a line to its baseline, in drawing pixels; 0 when the font is not
// available.
float SdlDrawer::TextAscent(std::string_view font, float size) {
    const float k = impl->Density();
    TTF_Font* f = impl->Font(font, size * k);
    return f ? static_cast<float>(TTF_FontAscent(f)) / k : 0.0f;
}

void SdlDrawer::DrawText(std::string_view font, float size, std::string_view utf8, float x, float y, Color color) {
    impl->DrawText(font, size, utf8, x, y, color, 1.0f);
}

void SdlDrawer::DrawTextScaled(std::string_view font, float size, std::string_view utf8, float x, float y,
                               Color color, float scale) {
    // Zero or a negative scale counts as 1, which also selects the pixel-aligned drawing.
    impl->DrawText(font, size, utf8, x, y, color, scale > 0.0f ? scale : 1.0f);
}

void SdlDrawer::PushClip(const Rect& rect) { impl->PushClip(rect); }
void SdlDrawer::PopClip() { impl->PopClip(); }
void SdlDrawer::EndFrame() { impl->EndFrame(); }

// Must be called before the frame is presented, since the back buffer's content is undefined
// afterwards.
bool SdlDrawer::SavePng(const std::filesystem::path& path) {
    SDL_Renderer* r = impl->renderer;
    // The drawn area in output pixels (a window's game area may be scaled to the window).
    SDL_Rect viewport{};
    SDL_RenderGetViewport(r, &viewport);
    float sx = 1.0f, sy = 1.0f;
    SDL_RenderGetScale(r, &sx, &sy);
    // The viewport is reported in drawing units but read back in output pixels: 1280 by 720 at
    // scale 2 needs a surface of 2560 by 1440.
    const int w = static_cast<int>(std::lround(static_cast<float>(viewport.w) * sx));
    const int h = static_cast<int>(std::lround(static_cast<float>(viewport.h) * sy));
    if (w <= 0 || h <= 0) return false;
    SDL_Surface* shot = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!shot) return false;
    const bool ok = SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, shot->pixels, shot->pitch) == 0 &&
                    IMG_SavePNG(shot, path.string().c_str()) == 0;
    if (!ok) Log::Error("Cannot save {}: {}", path.string(), SDL_GetError());
    SDL_FreeSurface(shot);
    return ok;
}

// Opens the font at a fixed size of 16 and leaves it in the font cache. Also false while the font
// is still on its way, so the answer may change later.
bool SdlDrawer::FontLoads(std::string_view font) { return impl->Font(font, 16.0f) != nullptr; }

std::string SdlDrawer::FontFaceName(std::string_view font) {
    TTF_Font* f = impl->Font(font, 16.0f);
    if (!f) return {};
    const char* family = TTF_FontFaceFamilyName(f);
    const char* style = TTF_FontFaceStyleName(f);
    std::string name = family ? family : "";
    // Either name may be missing, and the space is added only between two that are present.
    if (style && *style) name += std::string(name.empty() ? "" : " ") + style;
    return name;
}

bool SdlDrawer::FontHasGlyphs(std::string_view font, std::string_view utf8) {
    TTF_Font* f = impl->Font(font, 16.0f);
    if (!f) return false;
    // A malformed byte is looked up as U+FFFD, so the font must have that glyph for the answer to
    // be true. Empty text gives true once the font loads.
    for (size_t i = 0; i < utf8.size();)
        if (!TTF_GlyphIsProvided32(f, static_cast<Uint32>(NextCodePoint(utf8, i)))) return false;
    return true;
}

// Counts renderings made, not draws, so a number that stays the same between frames means the text
// came from the cache.
uint64_t SdlDrawer::TextRenders() const { return impl->renders; }
// Includes entries whose rendering failed, as they take up a place in the cache too.
size_t SdlDrawer::CachedTexts() const { return impl->texts.size(); }

}  // namespace Quaverly::Utils
