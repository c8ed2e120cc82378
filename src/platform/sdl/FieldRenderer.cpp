#include "platform/sdl/FieldRenderer.h"

#include "gameplay/InGameUIController.h"
#include "gameplay/KeyfallGamePlay.h"
#include "gameplay/NoteBonus.h"
#include "gameplay/NoteMulti.h"
#include "gameplay/NoteStart.h"
#include "gameplay/NoteTouchEffectManagement.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "progression/ProfileHelper.h"
#include "screens/RunSession.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

namespace Quaverly::Keyfall {
namespace Log = Utils::Log;
using GameState = KeyfallGamePlay::GameState;

namespace {

constexpr const char* FONT_REGULAR = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr float PI = 3.14159265f;

struct Rgba {
    float r, g, b, a;
};
constexpr Rgba Hex(uint32_t rgb, float a = 1.0f) {
    return {static_cast<float>((rgb >> 16) & 0xFF), static_cast<float>((rgb >> 8) & 0xFF),
            static_cast<float>(rgb & 0xFF), a};
}
Rgba WithAlpha(Rgba c, float a) { return {c.r, c.g, c.b, c.a * std::clamp(a, 0.0f, 1.0f)}; }
Rgba Mix(Rgba a, Rgba b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
SDL_Color ToSdl(Rgba c) {
    return {static_cast<Uint8>(std::clamp(c.r, 0.0f, 255.0f)), static_cast<Uint8>(std::clamp(c.g, 0.0f, 255.0f)),
            static_cast<Uint8>(std::clamp(c.b, 0.0f, 255.0f)), static_cast<Uint8>(std::clamp(c.a * 255.0f, 0.0f, 255.0f))};
}

// The palette.
constexpr Rgba INK = Hex(0x1B1F2E);          // tiles
constexpr Rgba INK_PAIR = Hex(0x262E52);     // tiles of a pair
constexpr Rgba ACCENT = Hex(0x3D7BFF);
constexpr Rgba ACCENT_LIGHT = Hex(0x7FA9FF);
constexpr Rgba MISS = Hex(0xFF4D5E);
constexpr Rgba GOLD = Hex(0xFFC23D);
constexpr Rgba MARK_OFF = Hex(0xC9D0DC);
constexpr Rgba GEM = Hex(0x26C6F5);
constexpr Rgba TEXT = Hex(0x1B1F2E);
constexpr Rgba TEXT_SOFT = Hex(0x6B7385);
constexpr Rgba LINE = Hex(0xD9DFE9);
constexpr Rgba WHITE = Hex(0xFFFFFF);

// Background gradients, following the run's progress (the background animator's last trigger).
struct Backdrop {
    const char* trigger;
    Rgba top, bottom;
};
constexpr std::array<Backdrop, 5> BACKDROPS{{
    {"Reset", Hex(0xF7F9FC), Hex(0xE7ECF4)},
    {"FirstStar", Hex(0xF5F8FF), Hex(0xDFE8FA)},
    {"FirstCrown", Hex(0xF8F5FF), Hex(0xE6DFF7)},
    {"SecondCrown", Hex(0xFFF7F1), Hex(0xF5E3D6)},
    {"ThirdCrown", Hex(0xF2FBF7), Hex(0xD9F0E6)},
}};

float Frac(float x) { return x - std::floor(x); }
float Hash(int i) { return Frac(std::sin(static_cast<float>(i) * 12.9898f) * 43758.5453f); }

enum Font { SCORE, TITLE, LABEL, SMALL, RESULT, FONT_COUNT };

struct Text {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
};

}  // namespace

struct FieldRenderer::Impl {
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* disk = nullptr;
    SDL_Texture* glow = nullptr;
    std::array<TTF_Font*, FONT_COUNT> fonts{};
    int fontHeight = 0;  // the screen height the fonts were opened for
    bool fontsMissing = false;
    // Glyphs "0"-"9" and "+" of each font, to draw numbers without making textures.
    std::array<std::array<Text, 11>, FONT_COUNT> digits{};
    std::unordered_map<std::string, Text> texts;
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    Rgba bgTop = BACKDROPS[0].top, bgBottom = BACKDROPS[0].bottom;
    double lastTime = -1.0;
    int W = 0, H = 0;
    float unit = 1.0f;  // a pixel size that scales with the screen (1 at 800 px high)

    explicit Impl(SDL_Renderer* r) : renderer(r) {
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        disk = MakeRadial(128, false);
        glow = MakeRadial(128, true);
        vertices.reserve(64);
        indices.reserve(96);
    }

    ~Impl() {
        CloseFonts();
        if (disk) SDL_DestroyTexture(disk);
        if (glow) SDL_DestroyTexture(glow);
    }

    SDL_Texture* MakeRadial(int size, bool soft) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!s) return nullptr;
        auto* pixels = static_cast<Uint32*>(s->pixels);
        const float c = (static_cast<float>(size) - 1.0f) * 0.5f;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const float d = std::hypot(static_cast<float>(x) - c, static_cast<float>(y) - c) / (c + 0.5f);
                float a = soft ? std::pow(std::max(0.0f, 1.0f - d), 2.0f) : std::clamp((1.0f - d) * (c + 0.5f), 0.0f, 1.0f);
                const Uint32 alpha = static_cast<Uint32>(a * 255.0f + 0.5f);
                pixels[y * (s->pitch / 4) + x] = (alpha << 24) | 0x00FFFFFFu;
            }
        }
        SDL_Texture* t = SDL_CreateTextureFromSurface(renderer, s);
        SDL_FreeSurface(s);
        if (t) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        return t;
    }

    // ----- text -----

    void CloseFonts() {
        for (auto& [key, text] : texts)
            if (text.texture) SDL_DestroyTexture(text.texture);
        texts.clear();
        for (auto& strip : digits)
            for (auto& glyph : strip) {
                if (glyph.texture) SDL_DestroyTexture(glyph.texture);
                glyph = {};
            }
        for (auto& f : fonts) {
            if (f) TTF_CloseFont(f);
            f = nullptr;
        }
    }

    void EnsureFonts(int height) {
        if (fontsMissing || (fonts[SCORE] && height == fontHeight)) return;
        CloseFonts();
        fontHeight = height;
        const float h = static_cast<float>(height);
        const std::array<std::pair<const char*, float>, FONT_COUNT> specs{{
            {FONT_BOLD, 0.075f}, {FONT_BOLD, 0.034f}, {FONT_REGULAR, 0.024f}, {FONT_REGULAR, 0.019f}, {FONT_BOLD, 0.1f}}};
        for (size_t i = 0; i < specs.size(); ++i) {
            fonts[i] = TTF_OpenFont(specs[i].first, std::max(8, static_cast<int>(h * specs[i].second)));
            if (!fonts[i]) {
                Log::Warning("Cannot open the font {}: {}; the field is drawn without text", specs[i].first, TTF_GetError());
                CloseFonts();
                fontsMissing = true;
                return;
            }
        }
        for (size_t f = 0; f < fonts.size(); ++f)
            for (int g = 0; g < 11; ++g) {
                const char glyph[2] = {g < 10 ? static_cast<char>('0' + g) : '+', 0};
                digits[f][static_cast<size_t>(g)] = Render(fonts[f], glyph);
            }
    }

    Text Render(TTF_Font* font, const char* utf8) {
        Text text;
        SDL_Surface* s = TTF_RenderUTF8_Blended(font, utf8, SDL_Color{255, 255, 255, 255});
        if (!s) return text;
        text.texture = SDL_CreateTextureFromSurface(renderer, s);
        text.w = s->w;
        text.h = s->h;
        SDL_FreeSurface(s);
        if (text.texture) SDL_SetTextureBlendMode(text.texture, SDL_BLENDMODE_BLEND);
        return text;
    }

    // Made the first time a text is shown, then kept.
    const Text* GetText(Font font, const std::string& s) {
        if (!fonts[font] || s.empty()) return nullptr;
        std::string key;
        key.reserve(s.size() + 2);
        key.push_back(static_cast<char>('0' + font));
        key.push_back('|');
        key += s;
        auto it = texts.find(key);
        if (it != texts.end()) return &it->second;
        if (texts.size() > 256) {  // many one-off texts (long song names, errors): start over
            for (auto& [k, t] : texts)
                if (t.texture) SDL_DestroyTexture(t.texture);
            texts.clear();
        }
        return &texts.emplace(std::move(key), Render(fonts[font], s.c_str())).first->second;
    }

    void Blit(const Text& t, float x, float y, Rgba color, float scale = 1.0f) {
        if (!t.texture) return;
        const SDL_Color c = ToSdl(color);
        SDL_SetTextureColorMod(t.texture, c.r, c.g, c.b);
        SDL_SetTextureAlphaMod(t.texture, c.a);
        const SDL_FRect dst{x, y, static_cast<float>(t.w) * scale, static_cast<float>(t.h) * scale};
        SDL_RenderCopyF(renderer, t.texture, nullptr, &dst);
    }

    // Centred at (cx, cy).
    void DrawText(Font font, const std::string& s, float cx, float cy, Rgba color, float scale = 1.0f) {
        if (const Text* t = GetText(font, s))
            Blit(*t, cx - static_cast<float>(t->w) * scale * 0.5f, cy - static_cast<float>(t->h) * scale * 0.5f, color, scale);
    }

    // Digits and "+" from the glyph strip; other characters fall back to a cached text.
    void DrawNumber(Font font, const std::string& s, float cx, float cy, Rgba color, float scale = 1.0f) {
        if (!fonts[font]) return;
        float width = 0.0f;
        int height = 0;
        for (char ch : s) {
            const int g = ch == '+' ? 10 : ch - '0';
            if (g < 0 || g > 10) return DrawText(font, s, cx, cy, color, scale);
            width += static_cast<float>(digits[font][static_cast<size_t>(g)].w) * scale;
            height = std::max(height, digits[font][static_cast<size_t>(g)].h);
        }
        float x = cx - width * 0.5f;
        const float y = cy - static_cast<float>(height) * scale * 0.5f;
        for (char ch : s) {
            const Text& glyph = digits[font][static_cast<size_t>(ch == '+' ? 10 : ch - '0')];
            Blit(glyph, x, y, color, scale);
            x += static_cast<float>(glyph.w) * scale;
        }
    }

    // ----- shapes -----

    void SetColor(Rgba c) {
        const SDL_Color s = ToSdl(c);
        SDL_SetRenderDrawColor(renderer, s.r, s.g, s.b, s.a);
    }

    void FillRect(float x, float y, float w, float h, Rgba c) {
        if (w <= 0.0f || h <= 0.0f) return;
        // Opaque fills skip blending (a plain fill for the software renderer).
        SDL_SetRenderDrawBlendMode(renderer, c.a >= 0.999f ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SetColor(c);
        const SDL_FRect r{x, y, w, h};
        SDL_RenderFillRectF(renderer, &r);
    }

    void Disk(float cx, float cy, float r, Rgba c, SDL_Texture* texture = nullptr) {
        SDL_Texture* t = texture ? texture : disk;
        if (!t || r <= 0.0f) return;
        const SDL_Color s = ToSdl(c);
        SDL_SetTextureColorMod(t, s.r, s.g, s.b);
        SDL_SetTextureAlphaMod(t, s.a);
        const SDL_FRect dst{cx - r, cy - r, 2.0f * r, 2.0f * r};
        SDL_RenderCopyF(renderer, t, nullptr, &dst);
    }

    // Corners are quarters of the disk texture; the rest three rectangles that do not overlap,
    // so translucent boxes blend evenly.
    void RoundRect(float x, float y, float w, float h, float r, Rgba c) {
        // Whole pixels, so that the pieces neither overlap nor leave seams.
        const float x1 = std::round(x + w), y1 = std::round(y + h);
        x = std::round(x);
        y = std::round(y);
        w = x1 - x;
        h = y1 - y;
        r = std::round(r);
        if (w <= 0.0f || h <= 0.0f) return;
        r = std::min({r, w * 0.5f, h * 0.5f});
        if (r < 0.75f || !disk) return FillRect(x, y, w, h, c);
        const SDL_Color s = ToSdl(c);
        SDL_SetTextureColorMod(disk, s.r, s.g, s.b);
        SDL_SetTextureAlphaMod(disk, s.a);
        const SDL_Rect quarters[4] = {{0, 0, 64, 64}, {64, 0, 64, 64}, {0, 64, 64, 64}, {64, 64, 64, 64}};
        const SDL_FRect corners[4] = {{x, y, r, r}, {x + w - r, y, r, r}, {x, y + h - r, r, r}, {x + w - r, y + h - r, r, r}};
        for (int i = 0; i < 4; ++i) SDL_RenderCopyF(renderer, disk, &quarters[i], &corners[i]);
        FillRect(x + r, y, w - 2.0f * r, h, c);
        FillRect(x, y + r, r, h - 2.0f * r, c);
        FillRect(x + w - r, y + r, r, h - 2.0f * r, c);
    }

    void Shadow(float x, float y, float w, float h, float r, float strength) {
        RoundRect(x - 1.0f, y + 1.5f * unit, w + 2.0f, h + 1.0f, r + 1.0f, Hex(0x0A0F1E, 0.10f * strength));
        RoundRect(x - 2.5f, y + 4.0f * unit, w + 5.0f, h + 2.0f, r + 3.0f, Hex(0x0A0F1E, 0.05f * strength));
    }

    void AddVertex(float x, float y, Rgba c) { vertices.push_back({{x, y}, ToSdl(c), {0.0f, 0.0f}}); }

    void FlushGeometry() {
        if (!vertices.empty() && !indices.empty())
            SDL_RenderGeometry(renderer, nullptr, vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                               static_cast<int>(indices.size()));
        vertices.clear();
        indices.clear();
    }

    // A polygon that every point of which is seen from its centre, as a triangle fan.
    void Fan(float cx, float cy, const float* points, int count, float scale, Rgba c) {
        const int base = static_cast<int>(vertices.size());
        AddVertex(cx, cy, c);
        for (int i = 0; i < count; ++i) AddVertex(cx + points[2 * i] * scale, cy + points[2 * i + 1] * scale, c);
        for (int i = 0; i < count; ++i) {
            indices.push_back(base);
            indices.push_back(base + 1 + i);
            indices.push_back(base + 1 + (i + 1) % count);
        }
        FlushGeometry();
    }

    void Star(float cx, float cy, float r, Rgba c) {
        float pts[20];
        for (int i = 0; i < 10; ++i) {
            const float radius = (i % 2 == 0) ? 1.0f : 0.45f;
            const float angle = -PI * 0.5f + static_cast<float>(i) * PI / 5.0f;
            pts[2 * i] = std::cos(angle) * radius;
            pts[2 * i + 1] = std::sin(angle) * radius;
        }
        Fan(cx, cy, pts, 10, r, c);
    }

    void Crown(float cx, float cy, float r, Rgba c) {
        static constexpr float pts[] = {-1.0f, 0.35f, -1.0f, -0.75f, -0.5f, -0.2f, 0.0f, -1.0f, 0.5f, -0.2f,
                                        1.0f,  -0.75f, 1.0f, 0.35f,  0.0f,  0.35f};
        Fan(cx, cy + 0.1f * r, pts, 8, r, c);
        FillRect(cx - r, cy + 0.5f * r, 2.0f * r, 0.28f * r, c);
    }

    void Gem(float cx, float cy, float r, Rgba c, float opacity) {
        static constexpr float body[] = {-0.55f, -0.6f, 0.55f, -0.6f, 1.0f, -0.15f, 0.0f, 0.95f, -1.0f, -0.15f};
        static constexpr float shine[] = {-0.55f, -0.6f, 0.0f, -0.6f, -0.35f, -0.15f, -1.0f, -0.15f};
        Fan(cx, cy, body, 5, r, WithAlpha(c, opacity));
        Fan(cx - 0.45f * r, cy - 0.35f * r, shine, 4, 0.6f * r, WithAlpha(WHITE, 0.55f * opacity));
    }

    // ----- field -----

    const InGameUIController* field = nullptr;

    SDL_FRect FieldRect(float x, float y, float w, float h) const {
        const auto a = field->FieldToScreen({x, y, 0.0f}, static_cast<float>(W), static_cast<float>(H));
        const auto b = field->FieldToScreen({x + w, y + h, 0.0f}, static_cast<float>(W), static_cast<float>(H));
        return {a.x, static_cast<float>(H) - b.y, b.x - a.x, b.y - a.y};
    }
    float FieldToPixels(float fieldLength) const {
        const auto a = field->FieldToScreen({0.0f, 0.0f, 0.0f}, static_cast<float>(W), static_cast<float>(H));
        const auto b = field->FieldToScreen({0.0f, fieldLength, 0.0f}, static_cast<float>(W), static_cast<float>(H));
        return b.y - a.y;
    }
    bool Visible(const SDL_FRect& r) const { return r.y < static_cast<float>(H) && r.y + r.h > 0.0f; }

    void DrawBackground(const KeyfallGamePlay& run, double now) {
        Rgba top = BACKDROPS[0].top, bottom = BACKDROPS[0].bottom;
        const std::string last = run.bgAnimator.Last();
        for (const auto& b : BACKDROPS)
            if (last == b.trigger) top = b.top, bottom = b.bottom;
        // Ease towards the new backdrop over about a second.
        const float dt = lastTime < 0.0 ? 1.0f : static_cast<float>(std::clamp(now - lastTime, 0.0, 0.25));
        const float t = lastTime < 0.0 ? 1.0f : 1.0f - std::exp(-3.0f * dt);
        bgTop = Mix(bgTop, top, t);
        bgBottom = Mix(bgBottom, bottom, t);
        const float w = static_cast<float>(W), h = static_cast<float>(H);
        // The gradient as opaque bands: as smooth to the eye, and cheap for a software renderer.
        constexpr int BANDS = 48;
        for (int i = 0; i < BANDS; ++i) {
            const float y0 = std::floor(h * static_cast<float>(i) / BANDS), y1 = std::floor(h * static_cast<float>(i + 1) / BANDS);
            FillRect(0.0f, y0, w, y1 - y0, Mix(bgTop, bgBottom, (static_cast<float>(i) + 0.5f) / BANDS));
        }
        for (int c = 1; c < TILE_COLUMN; ++c) {
            const auto p = field->FieldToScreen({static_cast<float>(c * InGameUIController::tileWidth), 0.0f, 0.0f}, w, h);
            FillRect(std::round(p.x) - 0.5f * unit, 0.0f, std::max(1.0f, unit), h, LINE);
        }
    }

    void DrawParticles(const KeyfallGamePlay& run, double now) {
        const float w = static_cast<float>(W), h = static_cast<float>(H);
        if (run.particleBubble.shown) {
            const int n = std::min(run.particleBubble.maxParticles, 24);
            for (int i = 0; i < n; ++i) {
                const float rise = Frac(Hash(i) + static_cast<float>(now) * (0.04f + 0.05f * Hash(i + 7)));
                const float x = w * Hash(i + 3) + std::sin(static_cast<float>(now) * 1.3f + static_cast<float>(i)) * 8.0f * unit;
                Disk(x, h * (1.0f - rise), (3.0f + 6.0f * Hash(i + 11)) * unit, WithAlpha(ACCENT_LIGHT, 0.22f * (1.0f - rise)));
            }
        }
        if (run.particleSnow.shown) {
            for (int i = 0; i < 30; ++i) {
                const float fall = Frac(Hash(i + 40) + static_cast<float>(now) * (0.05f + 0.04f * Hash(i + 50)));
                const float x = w * Hash(i + 60) + std::sin(static_cast<float>(now) * 0.9f + static_cast<float>(i)) * 12.0f * unit;
                Disk(x, h * fall, (1.5f + 2.5f * Hash(i + 70)) * unit, WithAlpha(WHITE, 0.85f));
            }
        }
    }

    void DrawShortTile(const NoteSimple& note, Rgba body, float radius) {
        const SDL_FRect r = FieldRect(note.X(), note.Y(), 272.0f, static_cast<float>(note.height));
        if (!Visible(r)) return;
        const float gap = 1.5f * unit;
        const float o = note.BodyOpacity();
        const SDL_FRect b{r.x + gap, r.y + gap, r.w - 2.0f * gap, r.h - 2.0f * gap};
        if (o > 0.5f) Shadow(b.x, b.y, b.w, b.h, radius, o);
        RoundRect(b.x, b.y, b.w, b.h, radius, WithAlpha(body, o));
    }

    void DrawLongTile(const NoteMulti& note, bool missed, float radius) {
        const SDL_FRect r = FieldRect(note.X(), note.Y(), 272.0f, static_cast<float>(note.height));
        if (!Visible(r)) return;
        const float gap = 1.5f * unit;
        const SDL_FRect b{r.x + gap, r.y + gap, r.w - 2.0f * gap, r.h - 2.0f * gap};
        const float o = note.BodyOpacity();
        const Rgba body = missed ? MISS : (note.IsDual() ? INK_PAIR : INK);
        if (o > 0.5f) Shadow(b.x, b.y, b.w, b.h, radius, o);
        RoundRect(b.x, b.y, b.w, b.h, radius, WithAlpha(body, o));
        const float cx = b.x + b.w * 0.5f;
        // The track the filling runs up.
        FillRect(cx - 1.5f * unit, b.y + 0.12f * b.w, 3.0f * unit, b.h - 0.24f * b.w, WithAlpha(Hex(0x3A4263), o));
        const float fill = note.isFinish ? note.FillHeight() : 0.0f;
        if (fill > 0.0f) {
            const float fillPx = std::min(b.h, FieldToPixels(fill));
            const float fo = note.isMoveComplete ? std::max(o, 0.35f) : 1.0f;
            RoundRect(b.x + 4.0f * unit, b.y + b.h - fillPx, b.w - 8.0f * unit, fillPx - 4.0f * unit, radius * 0.8f,
                      WithAlpha(ACCENT, 0.9f * fo));
            const float headY = b.y + b.h - fillPx + 0.16f * b.w;
            const bool complete = note.spriteHead == NoteMulti::HEAD_COMPLETE;
            Disk(cx, headY, 0.16f * b.w, WithAlpha(complete ? GOLD : WHITE, fo));
            Disk(cx, headY, 0.09f * b.w, WithAlpha(complete ? WHITE : ACCENT, fo));
            if (note.blinkPlaying)
                Disk(cx, headY, 0.3f * b.w, WithAlpha(ACCENT_LIGHT, 0.35f + 0.2f * std::sin(static_cast<float>(lastTime) * 12.0f)), glow);
        } else {
            // Idle head: where the finger goes.
            const float headY = b.y + b.h - 0.22f * b.w;
            Disk(cx, headY, 0.15f * b.w, WithAlpha(Hex(0x3A4263), o));
            Disk(cx, headY, 0.08f * b.w, WithAlpha(ACCENT_LIGHT, o));
        }
        if (note.lbScoreLabel.shown && note.ScoreLabelOpacity() > 0.01f)
            DrawNumber(LABEL, note.lbScoreLabel.text, cx, b.y + 0.18f * b.w, WithAlpha(ACCENT, note.ScoreLabelOpacity()));
    }

    void DrawStartTile(const NoteStart& start, double now, float radius) {
        if (!start.IsShown()) return;
        const SDL_FRect r = FieldRect(start.X(), start.Y(), 272.0f, 480.0f);
        if (!Visible(r)) return;
        const float gap = 1.5f * unit;
        const SDL_FRect b{r.x + gap, r.y + gap, r.w - 2.0f * gap, r.h - 2.0f * gap};
        const float o = start.BodyOpacity();
        Shadow(b.x, b.y, b.w, b.h, radius, o);
        RoundRect(b.x, b.y, b.w, b.h, radius, WithAlpha(ACCENT, o));
        const float cx = b.x + b.w * 0.5f, cy = b.y + b.h * 0.5f;
        if (start.IsLoading()) {
            for (int i = 0; i < 3; ++i) {
                const float phase = static_cast<float>(now) * 5.0f - static_cast<float>(i) * 0.7f;
                const float pulse = 0.5f + 0.5f * std::sin(phase);
                Disk(cx + (static_cast<float>(i) - 1.0f) * 0.2f * b.w, cy, (0.045f + 0.02f * pulse) * b.w,
                     WithAlpha(WHITE, (0.45f + 0.55f * pulse) * o));
            }
        } else if (start.textStart.shown) {
            DrawText(TITLE, "START", cx, cy, WithAlpha(WHITE, o));
        }
    }

    void DrawBonus(const NoteBonus& bonus, double now) {
        if (!bonus.IsShown()) return;
        const SDL_FRect r = FieldRect(bonus.X(), bonus.Y(), 272.0f, 480.0f);
        if (!Visible(r)) return;
        const float o = bonus.BodyOpacity();
        const float gap = 6.0f * unit;
        RoundRect(r.x + gap, r.y + gap, r.w - 2.0f * gap, r.h - 2.0f * gap, 14.0f * unit, WithAlpha(GEM, 0.10f * o));
        const float bob = bonus.isClickable ? std::sin(static_cast<float>(now) * 4.0f) * 3.0f * unit : 0.0f;
        const float cx = r.x + r.w * 0.5f, cy = r.y + r.h * 0.5f + bob;
        Disk(cx, cy, 0.42f * r.w, WithAlpha(GEM, 0.35f * o), glow);
        Gem(cx, cy, 0.2f * r.w, GEM, o);
    }

    void DrawField(const RunSession& session, double now) {
        const KeyfallGamePlay& run = session.Gameplay();
        const float radius = 10.0f * unit;
        for (const auto& bonus : field->listBonusTiles) DrawBonus(*bonus, now);
        if (const NoteStart* start = field->StartTile()) DrawStartTile(*start, now, radius);
        const NoteSimple* missed = field->MissedNote();
        for (const NoteSimple* note : field->listNoteActive) {
            if (!note->IsShown()) continue;  // a missed tile blinks
            if (note->isLongNote) {
                DrawLongTile(static_cast<const NoteMulti&>(*note), note == missed, radius);
            } else {
                const Rgba body = note == missed ? MISS : (note->IsDual() ? INK_PAIR : INK);
                DrawShortTile(*note, body, radius);
            }
        }
        for (const auto& mark : field->dieMarks) {
            const SDL_FRect r = FieldRect(mark->X(), mark->Y(), 272.0f, static_cast<float>(mark->height));
            const float gap = 1.5f * unit;
            RoundRect(r.x + gap, r.y + gap, r.w - 2.0f * gap, r.h - 2.0f * gap, radius, WithAlpha(MISS, 0.85f));
        }
        // The glow under a finger that holds a long tile.
        if (field->noteTouchEffect) {
            for (const NoteTouchEffect* effect : field->noteTouchEffect->AllEffects()) {
                if (!effect->rendererOn || !effect->show) continue;
                const auto p = field->noteCamera.WorldToScreenPoint(effect->node.WorldPosition(), static_cast<float>(W),
                                                                    static_cast<float>(H));
                Disk(p.x, static_cast<float>(H) - p.y, 0.16f * static_cast<float>(W), WithAlpha(ACCENT_LIGHT, 0.55f), glow);
            }
        }
        if (DiamondEffectController::Exists()) {
            for (const auto& image : DiamondEffectController::Instance().listDiamondIMG) {
                if (!image->ActiveInHierarchy()) continue;
                const auto p = field->noteCamera.WorldToScreenPoint(image->WorldPosition(), static_cast<float>(W),
                                                                    static_cast<float>(H));
                Gem(p.x, static_cast<float>(H) - p.y, 10.0f * unit, GEM, 1.0f);
            }
        }
        (void)run;
    }

    // ----- heads-up display -----

    void DrawRecordMarks(float cx, float cy, float size, int count, int on, bool crowns, float opacity) {
        const float step = size * 2.6f;
        for (int i = 0; i < count; ++i) {
            const float x = cx + (static_cast<float>(i) - (static_cast<float>(count) - 1.0f) * 0.5f) * step;
            const Rgba c = WithAlpha(i < on ? GOLD : MARK_OFF, opacity);
            if (crowns) Crown(x, cy, size, c);
            else Star(x, cy, size, c);
        }
    }

    void DrawHud(const RunSession& session, double now) {
        const KeyfallGamePlay& run = session.Gameplay();
        const float w = static_cast<float>(W), h = static_cast<float>(H);

        // Song title (top left) and diamonds (top right).
        const std::string& title = session.Song().name;
        if (const Text* t = GetText(SMALL, title)) {
            const float ph = static_cast<float>(t->h) + 8.0f * unit;
            RoundRect(8.0f * unit, 20.0f * unit - ph * 0.5f, static_cast<float>(t->w) + 16.0f * unit, ph, ph * 0.5f,
                      Hex(0xFFFFFF, 0.8f));
            Blit(*t, 16.0f * unit, 20.0f * unit - static_cast<float>(t->h) * 0.5f, TEXT_SOFT);
        }
        if (ProfileHelper::Exists() && ProfileHelper::Instance().IsInit()) {
            const std::string diamonds = std::to_string(ProfileHelper::Instance().CurrentDiamond());
            const float right = w - 14.0f * unit;
            float textW = 0.0f;
            for (char ch : diamonds) textW += static_cast<float>(digits[LABEL][static_cast<size_t>(ch - '0')].w);
            const float ph = static_cast<float>(digits[LABEL][0].h) + 6.0f * unit;
            RoundRect(right - textW - 28.0f * unit, 20.0f * unit - ph * 0.5f, textW + 36.0f * unit, ph, ph * 0.5f,
                      Hex(0xFFFFFF, 0.8f));
            DrawNumber(LABEL, diamonds, right - textW * 0.5f, 20.0f * unit, TEXT);
            Gem(right - textW - 14.0f * unit, 20.0f * unit, 8.0f * unit, GEM, 1.0f);
        }

        // Score with its pop on every change.
        if (run.lbScoreDisplay.shown && run.State() != GameState::Initialized) {
            float pop = 1.0f;
            const double since = now - run.anmScoreDisplay.lastPlayTime;
            if (run.anmScoreDisplay.lastPlayTime >= 0.0 && since >= 0.0 && since < 0.22)
                pop = 1.0f + 0.16f * std::sin(PI * static_cast<float>(since / 0.22));
            // A pale halo keeps the number readable over the tiles passing under it.
            const float o = run.lbScoreDisplay.opacity;
            const float d = 2.0f * unit;
            for (const auto& [dx, dy] : {std::pair{-d, 0.0f}, std::pair{d, 0.0f}, std::pair{0.0f, -d}, std::pair{0.0f, d}})
                DrawNumber(SCORE, run.lbScoreDisplay.text, w * 0.5f + dx, h * 0.1f + dy, WithAlpha(WHITE, 0.85f * o), pop);
            DrawNumber(SCORE, run.lbScoreDisplay.text, w * 0.5f, h * 0.1f, WithAlpha(TEXT, o), pop);
            // The records reached so far, small, under the score.
            const int reached = run.currentNumStar;
            if (reached > 3) DrawRecordMarks(w * 0.5f, h * 0.155f, 6.0f * unit, 3, reached - 3, true, 0.9f);
            else DrawRecordMarks(w * 0.5f, h * 0.155f, 6.0f * unit, 3, reached, false, 0.9f);
        }

        // The record row that shows a new star or crown for a moment.
        for (const auto* view : {&run.recordviewStars, &run.recordviewCrowns}) {
            if (!view->active || !view->widget.shown || view->widget.opacity <= 0.01f) continue;
            const bool crowns = view == &run.recordviewCrowns;
            const float size = 17.0f * unit;
            const float step = size * 2.6f;
            int shown = 0;
            for (const auto& item : view->recordItem) shown += item.shown ? 1 : 0;
            int i = 0;
            for (const auto& item : view->recordItem) {
                if (!item.shown) continue;
                const float x = w * 0.5f + (static_cast<float>(i) - (static_cast<float>(shown) - 1.0f) * 0.5f) * step;
                const Rgba c = WithAlpha(item.on ? GOLD : MARK_OFF, view->widget.opacity);
                Disk(x, h * 0.215f, size * 1.9f, WithAlpha(GOLD, 0.25f * view->widget.opacity), glow);
                if (crowns) Crown(x, h * 0.215f, size, c);
                else Star(x, h * 0.215f, size, c);
                ++i;
            }
        }

        if (run.endlessLabel.shown && run.endlessLabel.opacity > 0.01f) {
            DrawText(TITLE, "ENDLESS", w * 0.5f + 1.5f * unit, h * 0.3f + 2.0f * unit, Hex(0x0A0F1E, 0.15f));
            DrawText(TITLE, "ENDLESS", w * 0.5f, h * 0.3f, WithAlpha(ACCENT, run.endlessLabel.opacity));
        }

        if (run.btnStopAutoPlay.shown)
            DrawPill("Listening  \xC2\xB7  Space stops  \xC2\xB7  Esc quits", w * 0.5f, h * 0.95f);
    }

    void DrawPill(const std::string& text, float cx, float cy) {
        const Text* t = GetText(SMALL, text);
        if (!t) return;
        const float pw = static_cast<float>(t->w) + 28.0f * unit, ph = static_cast<float>(t->h) + 12.0f * unit;
        RoundRect(cx - pw * 0.5f, cy - ph * 0.5f, pw, ph, ph * 0.5f, Hex(0x1B1F2E, 0.78f));
        Blit(*t, cx - static_cast<float>(t->w) * 0.5f, cy - static_cast<float>(t->h) * 0.5f, WHITE);
    }

    void Card(float cx, float cy, float cw, float ch) {
        Shadow(cx - cw * 0.5f, cy - ch * 0.5f, cw, ch, 18.0f * unit, 2.0f);
        // Opaque: tiles passing behind would show through as grey ghosts.
        RoundRect(cx - cw * 0.5f, cy - ch * 0.5f, cw, ch, 18.0f * unit, WHITE);
    }

    void DrawSongCard(const RunSession& session) {
        const KeyfallGamePlay& run = session.Gameplay();
        if (run.State() != GameState::Initialized || !run.tilesContainer.shown) return;
        const float w = static_cast<float>(W), h = static_cast<float>(H);
        const float cy = h * 0.3f;
        Card(w * 0.5f, cy, w * 0.78f, h * 0.2f);
        DrawText(TITLE, run.infoTile.lbSongTitle.text, w * 0.5f, cy - h * 0.045f, TEXT);
        const std::string& best = run.infoTile.lbHighScore.text;
        if (const Text* label = GetText(SMALL, "BEST")) {
            Blit(*label, w * 0.5f - static_cast<float>(label->w) * 0.5f, cy - static_cast<float>(label->h) * 0.2f, TEXT_SOFT);
            DrawNumber(LABEL, best.empty() ? std::string("0") : best, w * 0.5f, cy + h * 0.03f, TEXT);
        }
        DrawText(SMALL, "Tap START or press Space \xC2\xB7 keys D F J K", w * 0.5f, cy + h * 0.075f, TEXT_SOFT);
    }

    void DrawResult(const RunSession& session) {
        if (!session.IsRunOver() || !session.LastResult()) return;
        const RunResult& result = *session.LastResult();
        const float w = static_cast<float>(W), h = static_cast<float>(H);
        FillRect(0, 0, w, h, Hex(0xF4F6FA, 0.72f));
        const float cy = h * 0.42f;
        Card(w * 0.5f, cy, w * 0.8f, h * 0.42f);
        DrawText(TITLE, session.Song().name, w * 0.5f, cy - h * 0.16f, TEXT);
        DrawNumber(RESULT, std::to_string(result.score), w * 0.5f, cy - h * 0.07f, TEXT);
        if (result.crowns > 0) DrawRecordMarks(w * 0.5f, cy + h * 0.02f, 15.0f * unit, 3, result.crowns, true, 1.0f);
        else DrawRecordMarks(w * 0.5f, cy + h * 0.02f, 15.0f * unit, 3, result.stars, false, 1.0f);
        if (!result.saved) {
            // A best that is not on disk would be gone at the next start: do not promise it.
            DrawText(SMALL, "Not saved: the data folder cannot be written", w * 0.5f, cy + h * 0.085f, ACCENT);
        } else if (result.newBest && result.score > 0) {
            DrawText(LABEL, "New best!", w * 0.5f, cy + h * 0.085f, ACCENT);
        } else if (const Text* label = GetText(LABEL, "Best")) {
            const std::string best = std::to_string(result.bestScore);
            float bw = 0.0f;
            for (char ch : best) bw += static_cast<float>(digits[LABEL][static_cast<size_t>(ch - '0')].w);
            const float total = static_cast<float>(label->w) + 8.0f * unit + bw;
            const float x0 = w * 0.5f - total * 0.5f;
            Blit(*label, x0, cy + h * 0.085f - static_cast<float>(label->h) * 0.5f, TEXT_SOFT);
            DrawNumber(LABEL, best, x0 + static_cast<float>(label->w) + 8.0f * unit + bw * 0.5f, cy + h * 0.085f, TEXT_SOFT);
        }
        DrawText(SMALL, "R  play again   \xC2\xB7   Esc  quit", w * 0.5f, cy + h * 0.155f, TEXT_SOFT);
    }

    void DrawStatus(const RunSession& session) {
        const float w = static_cast<float>(W), h = static_cast<float>(H);
        if (session.GetLoadState() == RunSession::LoadState::Loading) {
            DrawPill("Loading " + session.SongArgument() + " \xE2\x80\xA6", w * 0.5f, h * 0.5f);
        } else if (session.GetLoadState() == RunSession::LoadState::Failed) {
            Card(w * 0.5f, h * 0.45f, w * 0.86f, h * 0.18f);
            DrawText(LABEL, "This song cannot be played", w * 0.5f, h * 0.41f, MISS);
            std::string message = session.Error();
            if (message.size() > 48) message = message.substr(0, 45) + "...";
            DrawText(SMALL, message, w * 0.5f, h * 0.455f, TEXT_SOFT);
            DrawText(SMALL, "Esc to quit", w * 0.5f, h * 0.5f, TEXT_SOFT);
        }
    }

    void Draw(const RunSession& session, int width, int height) {
        W = width;
        H = height;
        // Text and details follow the height, but no further than a 9:16 screen of this width
        // allows: in a tall narrow window they would not fit across.
        const int sizeHeight = std::max(1, std::min(height, width * 16 / 9));
        unit = static_cast<float>(sizeHeight) / 800.0f;
        EnsureFonts(sizeHeight);
        const double now = Utils::Engine::Instance().GetClock().Time();
        const bool fieldReady = InGameUIController::Exists() && session.GetLoadState() == RunSession::LoadState::Ready;
        field = fieldReady ? &InGameUIController::Instance() : nullptr;
        if (field) {
            DrawBackground(session.Gameplay(), now);
            DrawParticles(session.Gameplay(), now);
            DrawField(session, now);
            DrawHud(session, now);
            DrawSongCard(session);
            DrawResult(session);
        } else {
            FillRect(0, 0, static_cast<float>(W), static_cast<float>(H), BACKDROPS[0].top);
            DrawStatus(session);
        }
        lastTime = now;
    }
};

FieldRenderer::FieldRenderer(void* sdlRenderer) : impl(std::make_unique<Impl>(static_cast<SDL_Renderer*>(sdlRenderer))) {}
FieldRenderer::~FieldRenderer() = default;

void FieldRenderer::Draw(const RunSession& session, int width, int height) { impl->Draw(session, width, height); }

SoftwareCanvas::SoftwareCanvas(int w, int h) : width(w), height(h) {
    if (!TTF_WasInit()) ownsTtf = TTF_Init() == 0;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) {
        Log::Error("Cannot make a {}x{} drawing surface: {}", w, h, SDL_GetError());
        return;
    }
    surface = s;
    renderer = SDL_CreateSoftwareRenderer(s);
    if (!renderer) Log::Error("Cannot make a software renderer: {}", SDL_GetError());
}

SoftwareCanvas::~SoftwareCanvas() {
    if (renderer) SDL_DestroyRenderer(static_cast<SDL_Renderer*>(renderer));
    if (surface) SDL_FreeSurface(static_cast<SDL_Surface*>(surface));
    if (ownsTtf) TTF_Quit();
}

void SoftwareCanvas::Clear() {
    if (!renderer) return;
    auto* r = static_cast<SDL_Renderer*>(renderer);
    SDL_SetRenderDrawColor(r, 0xF4, 0xF6, 0xFA, 0xFF);
    SDL_RenderClear(r);
}

bool SoftwareCanvas::SavePng(const std::string& path) const {
    return surface && IMG_SavePNG(static_cast<SDL_Surface*>(surface), path.c_str()) == 0;
}

}  // namespace Quaverly::Keyfall
