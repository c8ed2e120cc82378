/*
 * Paints one frame of a run straight from its current state, without changing the run.
 * FieldView::Draw builds a short-lived Painter, derives pixel sizes from the window, then calls
 * the drawing steps back to front, so a later step covers an earlier one. Movement comes from the
 * clock and from hashes of fixed indices; what carries over between frames is the eased background
 * colours and the time of the last draw. Positions from the field and its camera count y upwards
 * while drawing counts it downwards, so they are flipped on the way. Without a ready field, a
 * plain fill and a status message are drawn instead.
 */
#include "screens/FieldView.h"

#include "gameplay/InGameUIController.h"
#include "gameplay/KeyfallGamePlay.h"
#include "gameplay/NoteBonus.h"
#include "gameplay/NoteMulti.h"
#include "gameplay/NoteStart.h"
#include "gameplay/NoteTouchEffectManagement.h"
#include "platform/Engine.h"
#include "platform/ui/Localization.h"
#include "platform/ui/Node.h"
#include "progression/ProfileHelper.h"
#include "screens/RunSession.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace Quaverly::Keyfall {
using GameState = KeyfallGamePlay::GameState;
using Utils::Color;
using Utils::Drawer;
using Utils::Rect;
using Utils::Vector2;

namespace {

constexpr float PI = 3.14159265f;
constexpr Color Hex(uint32_t rgb, float a = 1.0f) { return Color::Hex(rgb, a); }
// The colour with its alpha multiplied by `a`.
Color Fade(Color c, float a) { return c.WithAlpha(c.a * std::clamp(a, 0.0f, 1.0f)); }
// Linear blend of all four channels, alpha included: t = 0 gives a, t = 1 gives b. t is not
// clamped here, so callers must keep it between 0 and 1.
Color Mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// The palette.
constexpr Color INK = Hex(0x1B1F2E);       // tiles
constexpr Color INK_PAIR = Hex(0x262E52);  // tiles of a pair
constexpr Color ACCENT = Hex(0x3D7BFF);
constexpr Color ACCENT_LIGHT = Hex(0x7FA9FF);
constexpr Color MISS = Hex(0xFF4D5E);
constexpr Color GOLD = Hex(0xFFC23D);
constexpr Color MARK_OFF = Hex(0xC9D0DC);
constexpr Color GEM = Hex(0x26C6F5);
constexpr Color TEXT = Hex(0x1B1F2E);
constexpr Color TEXT_SOFT = Hex(0x6B7385);
constexpr Color LINE = Hex(0xD9DFE9);
constexpr Color WHITE = Hex(0xFFFFFF);

// Background gradients, following the run's progress (the background animator's last trigger).
struct Backdrop {
    // Compared as text with the last trigger the run's background animator received, so the
    // spelling must match exactly.
    const char* trigger;
    Color top, bottom;
};
// The first entry is also the fallback: it is used for a trigger that is not in the table, and as
// the plain fill while no field is ready. Keep the neutral look in front.
constexpr std::array<Backdrop, 5> BACKDROPS{{
    {"Reset", Hex(0xF7F9FC), Hex(0xE7ECF4)},
    {"FirstStar", Hex(0xF5F8FF), Hex(0xDFE8FA)},
    {"FirstCrown", Hex(0xF8F5FF), Hex(0xE6DFF7)},
    {"SecondCrown", Hex(0xFFF7F1), Hex(0xF5E3D6)},
    {"ThirdCrown", Hex(0xF2FBF7), Hex(0xD9F0E6)},
}};

// Floor rather than truncation, so negative input wraps into the same range: -0.25 gives 0.75.
// Hash depends on this, since its sine is negative half of the time.
float Frac(float x) { return x - std::floor(x); }
// A repeatable pseudo-random value from 0 up to 1. The same index gives the same value every
// frame, which lets particles and sparks keep their own speed and place without being stored.
float Hash(int i) { return Frac(std::sin(static_cast<float>(i) * 12.9898f) * 43758.5453f); }

// Text styles: face and size as a share of the screen height.
enum Font { SCORE, TITLE, LABEL, SMALL, RESULT, FONT_COUNT };
struct FontSpec {
    const char* font;
    float share;
};
// Indexed by Font, so the rows must stay in the order of the enum. Draw turns each share into a
// pixel size.
constexpr std::array<FontSpec, FONT_COUNT> FONTS{{{FieldView::FONT_BOLD, 0.075f},
                                                   {FieldView::FONT_BOLD, 0.034f},
                                                   {FieldView::FONT_REGULAR, 0.024f},
                                                   {FieldView::FONT_REGULAR, 0.019f},
                                                   {FieldView::FONT_BOLD, 0.1f}}};

// One frame's drawing.
struct Painter {
    Drawer& d;
    // References to the view's own colours: DrawBackground eases them a little each frame, and the
    // result must outlive this Painter.
    Color& bgTop;
    Color& bgBottom;
    // Clock time of the previous draw, negative before there has been one. It is a copy, so it
    // stays the same during the whole frame.
    double lastTime;
    int W = 0, H = 0;
    float unit = 1.0f;  // a pixel size that scales with the screen (1 at 800 px high)
    std::array<float, FONT_COUNT> sizes{};
    // Null while no run is ready. The field steps dereference it unchecked, so Draw must not call
    // them in that case; the status and text helpers do without it.
    const InGameUIController* field = nullptr;

    // ----- text -----

    Utils::TextSize Measure(Font font, const std::string& s) { return d.MeasureText(FONTS[font].font, sizes[font], s); }

    void Text(Font font, const std::string& s, float x, float y, Color color) {
        d.DrawText(FONTS[font].font, sizes[font], s, x, y, color);
    }

    // Centred at (cx, cy) within maxWidth: shrunk down to 60 % of its size, then cut with "…".
    void TextFitted(Font font, const std::string& s, float cx, float cy, Color color, float maxWidth) {
        if (s.empty()) return;
        // Starts from the style's size and changes only this local copy, so the style is
        // unaffected for later texts.
        float size = sizes[font];
        Utils::TextSize t = d.MeasureText(FONTS[font].font, size, s);
        // The limit is tested before each step, so the last step may end a little below it: 0.92
        // to the sixth is about 0.61, which still allows a seventh step to about 0.56.
        while (t.width > maxWidth && size > sizes[font] * 0.6f) {
            size *= 0.92f;
            t = d.MeasureText(FONTS[font].font, size, s);
        }
        std::string text = s;
        // Reached with a text still too wide at the smallest size. Each pass takes off the
        // ellipsis added by the pass before, removes one more character, puts the ellipsis back
        // and measures again.
        while (t.width > maxWidth && !text.empty()) {
            // Drop one UTF-8 character (and a space before the ellipsis).
            if (text.size() >= 3 && text.compare(text.size() - 3, 3, "\xE2\x80\xA6") == 0) text.resize(text.size() - 3);
            while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
            // The loop above has removed the continuation bytes (those of the form 10xxxxxx), so
            // this takes the lead byte or a plain ASCII character. For "é", stored as C3 A9, A9
            // goes first and C3 here.
            if (!text.empty()) text.pop_back();
            while (!text.empty() && text.back() == ' ') text.pop_back();
            // Three bytes in UTF-8, which is why the check at the start of the pass compares and
            // removes exactly three.
            text += "\xE2\x80\xA6";
            t = d.MeasureText(FONTS[font].font, size, text);
        }
        d.DrawText(FONTS[font].font, size, text, cx - t.width * 0.5f, cy - t.height * 0.5f, color);
    }

    // Centred at (cx, cy).
    void TextCentred(Font font, const std::string& s, float cx, float cy, Color color, float scale = 1.0f) {
        if (s.empty()) return;
        const Utils::TextSize t = Measure(font, s);
        // A scaled text is still measured and requested at the style's own size, with the scale
        // applied to the half extents, so it grows evenly around its centre.
        if (scale == 1.0f)
            Text(font, s, cx - t.width * 0.5f, cy - t.height * 0.5f, color);
        else
            d.DrawTextScaled(FONTS[font].font, sizes[font], s, cx - t.width * scale * 0.5f, cy - t.height * scale * 0.5f,
                             color, scale);
    }

    // ----- shapes -----

    void FillRect(float x, float y, float w, float h, Color c) { d.FillRect({x, y, w, h}, c); }
    void RoundRect(float x, float y, float w, float h, float r, Color c) { d.FillRoundRect({x, y, w, h}, r, c); }
    void Disk(float cx, float cy, float r, Color c) { d.FillCircle(cx, cy, r, c); }
    void Glow(float cx, float cy, float r, Color c) { d.FillGlow(cx, cy, r, c); }

    // A soft shadow: two faint rounded boxes, offset down.
    void Shadow(float x, float y, float w, float h, float r, float strength) {
        // Strength multiplies the alpha and may exceed 1: the cards pass 2, giving 0.20 and 0.10.
        // Tiles pass their opacity, so the shadow fades along with the body.
        RoundRect(x - 1.0f, y + 1.5f * unit, w + 2.0f, h + 1.0f, r + 1.0f, Hex(0x0A0F1E, 0.10f * strength));
        RoundRect(x - 2.5f, y + 4.0f * unit, w + 5.0f, h + 2.0f, r + 3.0f, Hex(0x0A0F1E, 0.05f * strength));
    }

    // A polygon given around the origin at unit size, drawn at (cx, cy) scaled by `scale`.
    template <size_t N>
    void Fan(float cx, float cy, const std::array<Vector2, N>& shape, float scale, Color c) {
        // The centre is handed over together with the outline, so a shape has to be laid out
        // around (0, 0), with negative y towards the top of the screen.
        std::array<Vector2, N> points;
        for (size_t i = 0; i < N; ++i) points[i] = {cx + shape[i].x * scale, cy + shape[i].y * scale};
        d.FillPolygon({cx, cy}, points, c);
    }

    void Star(float cx, float cy, float r, Color c) {
        // Ten corners 36 degrees apart, alternating between the outer radius 1 and the inner
        // radius 0.45. Starting at -90 degrees puts the first tip at (0, -1), straight up because
        // y grows downwards.
        std::array<Vector2, 10> pts;
        for (int i = 0; i < 10; ++i) {
            const float radius = (i % 2 == 0) ? 1.0f : 0.45f;
            const float angle = -PI * 0.5f + static_cast<float>(i) * PI / 5.0f;
            pts[static_cast<size_t>(i)] = {std::cos(angle) * radius, std::sin(angle) * radius};
        }
        Fan(cx, cy, pts, r, c);
    }

    void Crown(float cx, float cy, float r, Color c) {
        // Three spikes over a flat lower edge. Moved down by 0.1 r, that edge lies at 0.45 r, and
        // the separate band begins at 0.5 r, which leaves a thin gap between the two.
        static constexpr std::array<Vector2, 8> pts{{{-1.0f, 0.35f}, {-1.0f, -0.75f}, {-0.5f, -0.2f}, {0.0f, -1.0f},
                                                     {0.5f, -0.2f}, {1.0f, -0.75f}, {1.0f, 0.35f}, {0.0f, 0.35f}}};
        Fan(cx, cy + 0.1f * r, pts, r, c);
        FillRect(cx - r, cy + 0.5f * r, 2.0f * r, 0.28f * r, c);
    }

    void Gem(float cx, float cy, float r, Color c, float opacity) {
        static constexpr std::array<Vector2, 5> body{{{-0.55f, -0.6f}, {0.55f, -0.6f}, {1.0f, -0.15f}, {0.0f, 0.95f}, {-1.0f, -0.15f}}};
        static constexpr std::array<Vector2, 4> shine{{{-0.55f, -0.6f}, {0.0f, -0.6f}, {-0.35f, -0.15f}, {-1.0f, -0.15f}}};
        // The caller's opacity multiplies the colour's own alpha, and the highlight takes 0.55 of
        // it, so both parts fade out together.
        Fan(cx, cy, body, r, Fade(c, opacity));
        Fan(cx - 0.45f * r, cy - 0.35f * r, shine, 0.6f * r, Fade(WHITE, 0.55f * opacity));
    }

    // ----- field -----

    Rect FieldRect(float x, float y, float w, float h) const {
        // Converts two opposite corners and flips y, since the rect handed to the drawer starts at
        // its top left. With H = 800, corners at heights 100 and 300 give y = 500 and h = 200.
        const auto a = field->FieldToScreen({x, y, 0.0f}, static_cast<float>(W), static_cast<float>(H));
        const auto b = field->FieldToScreen({x + w, y + h, 0.0f}, static_cast<float>(W), static_cast<float>(H));
        return {a.x, static_cast<float>(H) - b.y, b.x - a.x, b.y - a.y};
    }
    float FieldToPixels(float fieldLength) const {
        // Converts a length by subtracting two converted points, so any offset of the field on the
        // screen cancels out.
        const auto a = field->FieldToScreen({0.0f, 0.0f, 0.0f}, static_cast<float>(W), static_cast<float>(H));
        const auto b = field->FieldToScreen({0.0f, fieldLength, 0.0f}, static_cast<float>(W), static_cast<float>(H));
        return b.y - a.y;
    }
    // Tests the vertical extent alone. A rect that merely touches the top or bottom edge counts as
    // outside.
    bool Visible(const Rect& r) const { return r.y < static_cast<float>(H) && r.y + r.h > 0.0f; }

    void DrawBackground(const KeyfallGamePlay& run, double now) {
        // Preset to the first backdrop, so a trigger that matches no row leaves valid colours.
        Color top = BACKDROPS[0].top, bottom = BACKDROPS[0].bottom;
        const std::string last = run.bgAnimator.Last();
        for (const auto& b : BACKDROPS)
            if (last == b.trigger) top = b.top, bottom = b.bottom;
        // Ease towards the new backdrop over about a second.
        const float dt = lastTime < 0.0 ? 1.0f : static_cast<float>(std::clamp(now - lastTime, 0.0, 0.25));
        // Exponential easing, so the speed does not depend on the frame rate: a 1/60 s frame
        // closes about 5 % of the remaining gap, and one second about 95 %. The 0.25 s cap on dt
        // limits a long stall to roughly half the gap. With no earlier frame, t = 1 takes the
        // target at once.
        const float t = lastTime < 0.0 ? 1.0f : 1.0f - std::exp(-3.0f * dt);
        bgTop = Mix(bgTop, top, t);
        bgBottom = Mix(bgBottom, bottom, t);
        const float w = static_cast<float>(W), h = static_cast<float>(H);
        // The gradient as opaque bands: as smooth to the eye, and cheap for a software renderer.
        constexpr int BANDS = 48;
        // Both edges come from the same rounded formula, so a band ends exactly where the next
        // begins, with no gap or overlap. At 800 px high the first two cover 0 to 16 and 16 to 33.
        // The colour is sampled at the band's middle.
        for (int i = 0; i < BANDS; ++i) {
            const float y0 = std::floor(h * static_cast<float>(i) / BANDS), y1 = std::floor(h * static_cast<float>(i + 1) / BANDS);
            FillRect(0.0f, y0, w, y1 - y0, Mix(bgTop, bgBottom, (static_cast<float>(i) + 0.5f) / BANDS));
        }
        // Starts at 1 and stops before TILE_COLUMN: lines go between the columns, none along the
        // outer edges. The width is kept to at least one pixel so that they survive in a small
        // window.
        for (int c = 1; c < TILE_COLUMN; ++c) {
            const auto p = field->FieldToScreen({static_cast<float>(c * InGameUIController::tileWidth), 0.0f, 0.0f}, w, h);
            FillRect(std::round(p.x) - 0.5f * unit, 0.0f, std::max(1.0f, unit), h, LINE);
        }
    }

    void DrawParticles(const KeyfallGamePlay& run, double now) {
        const float w = static_cast<float>(W), h = static_cast<float>(H);
        if (run.particleBubble.shown) {
            // Caps the drawing cost at 24 disks, whatever the particle system asks for.
            const int n = std::min(run.particleBubble.maxParticles, 24);
            for (int i = 0; i < n; ++i) {
                // The height is a pure function of time and index, wrapping at the top. Speeds lie
                // between 0.04 and 0.09 screen heights per second, so a bubble takes about 11 to
                // 25 seconds to cross.
                const float rise = Frac(Hash(i) + static_cast<float>(now) * (0.04f + 0.05f * Hash(i + 7)));
                const float x = w * Hash(i + 3) + std::sin(static_cast<float>(now) * 1.3f + static_cast<float>(i)) * 8.0f * unit;
                // Opacity falls to zero as the bubble reaches the top, so its jump back to the
                // bottom is not seen as a sudden disappearance.
                Disk(x, h * (1.0f - rise), (3.0f + 6.0f * Hash(i + 11)) * unit, Fade(ACCENT_LIGHT, 0.22f * (1.0f - rise)));
            }
        }
        if (run.particleSnow.shown) {
            for (int i = 0; i < 30; ++i) {
                // The hash indices start at 40, above those the bubbles use, so the two kinds of
                // particle do not share places and speeds.
                const float fall = Frac(Hash(i + 40) + static_cast<float>(now) * (0.05f + 0.04f * Hash(i + 50)));
                const float x = w * Hash(i + 60) + std::sin(static_cast<float>(now) * 0.9f + static_cast<float>(i)) * 12.0f * unit;
                Disk(x, h * fall, (1.5f + 2.5f * Hash(i + 70)) * unit, Fade(WHITE, 0.85f));
            }
        }
    }

    // The gap comes off all four sides, which keeps neighbouring tiles visibly apart. The rect
    // must be larger than twice the gap in both directions.
    Rect Inset(const Rect& r, float gap) const { return {r.x + gap, r.y + gap, r.w - 2.0f * gap, r.h - 2.0f * gap}; }

    void DrawShortTile(const NoteSimple& note, Color body, float radius) {
        const Rect r = FieldRect(note.X(), note.Y(), 272.0f, static_cast<float>(note.height));
        if (!Visible(r)) return;
        const float o = note.BodyOpacity();
        const Rect b = Inset(r, 1.5f * unit);
        // A tile at half opacity or less gets no shadow, as the shadow would show through the
        // faded body. The long tiles follow the same rule.
        if (o > 0.5f) Shadow(b.x, b.y, b.w, b.h, radius, o);
        RoundRect(b.x, b.y, b.w, b.h, radius, Fade(body, o));
    }

    void DrawLongTile(const NoteMulti& note, bool missed, float radius) {
        const Rect r = FieldRect(note.X(), note.Y(), 272.0f, static_cast<float>(note.height));
        if (!Visible(r)) return;
        const Rect b = Inset(r, 1.5f * unit);
        const float o = note.BodyOpacity();
        // A miss wins over the pair colour, so a missed tile of a pair is red as well.
        const Color body = missed ? MISS : (note.IsDual() ? INK_PAIR : INK);
        if (o > 0.5f) Shadow(b.x, b.y, b.w, b.h, radius, o);
        RoundRect(b.x, b.y, b.w, b.h, radius, Fade(body, o));
        const float cx = b.x + b.w * 0.5f;
        // The track the filling runs up.
        FillRect(cx - 1.5f * unit, b.y + 0.12f * b.w, 3.0f * unit, b.h - 0.24f * b.w, Fade(Hex(0x3A4263), o));
        // FillHeight counts only once isFinish is set; until then the height is zero and the idle
        // head further down is drawn.
        const float fill = note.isFinish ? note.FillHeight() : 0.0f;
        if (fill > 0.0f) {
            // FillHeight is in field units, so it is converted to pixels, then capped so that the
            // filling cannot stick out above the tile.
            const float fillPx = std::min(b.h, FieldToPixels(fill));
            // Until the move is complete the filling stays fully opaque whatever the body does.
            // After that it follows the body's fading, but not below 0.35, so the result of the
            // hold remains readable.
            const float fo = note.isMoveComplete ? std::max(o, 0.35f) : 1.0f;
            // Anchored at the bottom: the top edge is the tile's bottom minus the filled height,
            // so a growing fill rises. The shortened height leaves a small margin below.
            RoundRect(b.x + 4.0f * unit, b.y + b.h - fillPx, b.w - 8.0f * unit, fillPx - 4.0f * unit, radius * 0.8f,
                      Fade(ACCENT, 0.9f * fo));
            // The head lies one disk radius below the filling's top edge, so its rim touches that
            // edge and travels up with it.
            const float headY = b.y + b.h - fillPx + 0.16f * b.w;
            const bool complete = note.spriteHead == NoteMulti::HEAD_COMPLETE;
            Disk(cx, headY, 0.16f * b.w, Fade(complete ? GOLD : WHITE, fo));
            Disk(cx, headY, 0.09f * b.w, Fade(complete ? WHITE : ACCENT, fo));
            // The glow swings between 0.15 and 0.55 opacity. It is timed by the previous frame's
            // clock value, the one this method can reach, as it is not given the current time.
            if (note.blinkPlaying)
                Glow(cx, headY, 0.3f * b.w, Fade(ACCENT_LIGHT, 0.35f + 0.2f * std::sin(static_cast<float>(lastTime) * 12.0f)));
        } else {
            // Idle head: where the finger goes.
            const float headY = b.y + b.h - 0.22f * b.w;
            Disk(cx, headY, 0.15f * b.w, Fade(Hex(0x3A4263), o));
            Disk(cx, headY, 0.08f * b.w, Fade(ACCENT_LIGHT, o));
        }
        // The label has its own opacity, separate from the body's, so it can stay visible while
        // the tile fades.
        if (note.lbScoreLabel.shown && note.ScoreLabelOpacity() > 0.01f)
            TextCentred(LABEL, note.lbScoreLabel.text, cx, b.y + 0.18f * b.w, Fade(ACCENT, note.ScoreLabelOpacity()));
    }

    void DrawStartTile(const NoteStart& start, double now, float radius) {
        if (!start.IsShown()) return;
        const Rect r = FieldRect(start.X(), start.Y(), 272.0f, 480.0f);
        if (!Visible(r)) return;
        const Rect b = Inset(r, 1.5f * unit);
        const float o = start.BodyOpacity();
        Shadow(b.x, b.y, b.w, b.h, radius, o);
        RoundRect(b.x, b.y, b.w, b.h, radius, Fade(ACCENT, o));
        const float cx = b.x + b.w * 0.5f, cy = b.y + b.h * 0.5f;
        if (start.IsLoading()) {
            // Three dots pulse one after another: each lags the one to its left by 0.7 radians,
            // and the pulse between 0 and 1 drives both radius and opacity. At 5 radians per
            // second a cycle takes about 1.26 s.
            for (int i = 0; i < 3; ++i) {
                const float phase = static_cast<float>(now) * 5.0f - static_cast<float>(i) * 0.7f;
                const float pulse = 0.5f + 0.5f * std::sin(phase);
                Disk(cx + (static_cast<float>(i) - 1.0f) * 0.2f * b.w, cy, (0.045f + 0.02f * pulse) * b.w,
                     Fade(WHITE, (0.45f + 0.55f * pulse) * o));
            }
        } else if (start.textStart.shown) {
            TextCentred(TITLE, "START", cx, cy, Fade(WHITE, o));
        }
    }

    void DrawBonus(const NoteBonus& bonus, double now) {
        if (!bonus.IsShown()) return;
        const Rect r = FieldRect(bonus.X(), bonus.Y(), 272.0f, 480.0f);
        if (!Visible(r)) return;
        const float o = bonus.BodyOpacity();
        const Rect b = Inset(r, 6.0f * unit);
        RoundRect(b.x, b.y, b.w, b.h, 14.0f * unit, Fade(GEM, 0.10f * o));
        // Only a clickable bonus bobs. The offset moves the gem and its glow, while the pale box
        // behind stays in place.
        const float bob = bonus.isClickable ? std::sin(static_cast<float>(now) * 4.0f) * 3.0f * unit : 0.0f;
        const float cx = r.x + r.w * 0.5f, cy = r.y + r.h * 0.5f + bob;
        Glow(cx, cy, 0.42f * r.w, Fade(GEM, 0.35f * o));
        Gem(cx, cy, 0.2f * r.w, GEM, o);
    }

    void DrawField(double now) {
        const float radius = 10.0f * unit;
        // The order here is the stacking order: bonuses lie under the start tile and the notes,
        // red marks over the notes, finger glows and flying gems on top.
        for (const auto& bonus : field->listBonusTiles) DrawBonus(*bonus, now);
        if (const NoteStart* start = field->StartTile()) DrawStartTile(*start, now, radius);
        // Compared by address below, so exactly the note the field reports as missed turns red.
        // When nothing was missed, no note matches.
        const NoteSimple* missed = field->MissedNote();
        for (const NoteSimple* note : field->listNoteActive) {
            if (!note->IsShown()) continue;  // a missed tile blinks
            if (note->isLongNote) {
                // The cast is unchecked and relies on isLongNote being set on NoteMulti objects
                // alone.
                DrawLongTile(static_cast<const NoteMulti&>(*note), note == missed, radius);
            } else {
                const Color body = note == missed ? MISS : (note->IsDual() ? INK_PAIR : INK);
                DrawShortTile(*note, body, radius);
            }
        }
        for (const auto& mark : field->dieMarks) {
            const Rect r = Inset(FieldRect(mark->X(), mark->Y(), 272.0f, static_cast<float>(mark->height)), 1.5f * unit);
            // Slightly transparent, so a tile underneath can still be made out.
            RoundRect(r.x, r.y, r.w, r.h, radius, Fade(MISS, 0.85f));
        }
        // The glow under a finger that holds a long tile.
        if (field->noteTouchEffect) {
            for (const NoteTouchEffect* effect : field->noteTouchEffect->AllEffects()) {
                // Both flags have to be on, as the list holds effects that are not in use at the
                // moment too.
                if (!effect->rendererOn || !effect->show) continue;
                const auto p = field->noteCamera.WorldToScreenPoint(effect->node.WorldPosition(), static_cast<float>(W),
                                                                    static_cast<float>(H));
                Glow(p.x, static_cast<float>(H) - p.y, 0.16f * static_cast<float>(W), Fade(ACCENT_LIGHT, 0.55f));
            }
        }
        // Exists is asked before Instance, as with the other shared objects here, so drawing does
        // not depend on the controller having been set up.
        if (DiamondEffectController::Exists()) {
            for (const auto& image : DiamondEffectController::Instance().listDiamondIMG) {
                if (!image->ActiveInHierarchy()) continue;
                const auto p = field->noteCamera.WorldToScreenPoint(image->WorldPosition(), static_cast<float>(W),
                                                                    static_cast<float>(H));
                Gem(p.x, static_cast<float>(H) - p.y, 10.0f * unit, GEM, 1.0f);
            }
        }
    }

    // A flash where each recent hit was touched; a light burst of sparks at a long tile's end
    // and on a chord. At most MAX_HIT_EFFECTS at once, each a glow, a disk and a few sparks.
    void DrawHits(const KeyfallGamePlay& run, double now) {
        for (const auto& hit : run.hitEffects) {
            // A negative time marks a slot that holds no hit.
            if (hit.time < 0.0) continue;
            const float age = static_cast<float>(now - hit.time);
            const float life = hit.burst ? BURST_SECONDS : FLASH_SECONDS;
            // A hit stamped later than this frame's clock is skipped as well; a negative age would
            // give wrong sizes and opacities.
            if (age < 0.0f || age >= life) continue;
            Vector2 p;
            // A non-negative screenX means the touch position is known, and the flash appears
            // there. Otherwise it falls back to the hit's place in the field. Both have y pointing
            // up and are flipped.
            if (hit.screenX >= 0.0f) {
                p = {hit.screenX, static_cast<float>(H) - hit.screenY};
            } else {
                const auto s = field->FieldToScreen({hit.fieldX, hit.fieldY, 0.0f}, static_cast<float>(W), static_cast<float>(H));
                p = {s.x, static_cast<float>(H) - s.y};
            }
            const float colW = static_cast<float>(W) / TILE_COLUMN;
            // Held at 1 once the flash is over. A burst lives on until 0.45 s, so from 0.2 s
            // onwards its sparks are drawn without the glow and the disk.
            const float t = std::min(age / FLASH_SECONDS, 1.0f);
            if (t < 1.0f) {
                // Small on purpose: a software renderer pays for every pixel a glow covers.
                Glow(p.x, p.y, colW * (0.3f + 0.15f * t), Fade(ACCENT_LIGHT, 0.95f * (1.0f - t)));
                Disk(p.x, p.y, colW * (0.08f + 0.1f * t), Fade(WHITE, 0.9f * (1.0f - t)));
            }
            if (!hit.burst) continue;
            const float b = age / BURST_SECONDS;
            const float fade = 1.0f - b;
            // Eases out: sparks leave fast and slow down. The reach goes from 0.2 column widths at
            // the start to 0.65 at half time and 0.8 at the end.
            const float reach = colW * (0.2f + 0.6f * (1.0f - (1.0f - b) * (1.0f - b)));
            // Derived from the hit's own time, so a spark keeps its direction from frame to frame
            // while another hit gets a different pattern.
            const int seed = static_cast<int>(hit.time * 997.0);
            for (int i = 0; i < BURST_SPARKS; ++i) {
                // With ten sparks each has a 36 degree sector and is shifted by less than 0.6 of
                // it, under 21.6 degrees, so the ring looks irregular but no spark overtakes its
                // neighbour.
                const float angle = (static_cast<float>(i) + 0.6f * Hash(seed + i)) * 2.0f * PI / BURST_SPARKS;
                const float r = reach * (0.7f + 0.3f * Hash(seed + i + 17));
                Disk(p.x + std::cos(angle) * r, p.y + std::sin(angle) * r, (2.0f + 2.5f * fade) * unit,
                     Fade(i % 2 == 0 ? GOLD : ACCENT_LIGHT, fade));
            }
        }
    }
    // Must not exceed BURST_SECONDS: a burst is dropped after its own lifetime, which would cut a
    // longer flash short.
    static constexpr float FLASH_SECONDS = 0.2f;
    static constexpr float BURST_SECONDS = 0.45f;
    static constexpr int BURST_SPARKS = 10;

    // Texts of the run in the player's language, in the language's face.
    void LocalText(const std::string& s, bool bold, float size, float cx, float cy, Color color) {
        // Copied into a string because the bold name may be built by appending to it. The built-in
        // regular face has its own bold constant; any other face needs a bold one registered under
        // its name plus "Bold".
        std::string font(Utils::UI::FontSet::Resolve(Utils::UI::REFERENCE_FONT));
        if (bold && font == FieldView::FONT_REGULAR) font = FieldView::FONT_BOLD;
        else if (bold) font += "Bold";
        const Utils::TextSize t = d.MeasureText(font, size, s);
        d.DrawText(font, size, s, cx - t.width * 0.5f, cy - t.height * 0.5f, color);
    }

    // "12 in a row" from its left edge, in the language's words around the number. The number
    // goes digit by digit and the words whole, each kept by the drawer's text cache, so a streak
    // that grows every hit renders no new text.
    void DrawStreak(int count, float x, float cy, Color color) {
        const std::string form = Utils::UI::Localization::Instance().Get(count == 1 ? "run_streak_one" : "run_streak_other");
        // The translation decides where the number goes. "Streak {n}!" splits into "Streak " and
        // "!", the three characters of the placeholder being skipped. A form without a placeholder
        // is put after the number with a space between.
        const size_t at = form.find("{n}");
        const std::string before = at == std::string::npos ? std::string() : form.substr(0, at);
        const std::string after = at == std::string::npos ? " " + form : form.substr(at + 3);
        std::string font(Utils::UI::FontSet::Resolve(Utils::UI::REFERENCE_FONT));
        font = font == FieldView::FONT_REGULAR ? std::string(FieldView::FONT_BOLD) : font + "Bold";
        const float size = sizes[SMALL];
        // Captures x by reference and moves it on by the width of what was drawn, so the pieces
        // must be drawn from left to right. Empty pieces are skipped.
        const auto piece = [&](const std::string& text) {
            if (text.empty()) return;
            const Utils::TextSize t = d.MeasureText(font, size, text);
            d.DrawText(font, size, text, x, cy - t.height * 0.5f, color);
            x += t.width;
        };
        piece(before);
        for (const char digit : std::to_string(count)) piece(std::string(1, digit));
        piece(after);
    }

    // A paused run says so, and that a tap goes on; the tile the tap leads to is marked, so
    // it is no surprise when the field moves again.
    void DrawPaused(const KeyfallGamePlay& run, double now) {
        const GameState state = run.State();
        if (state != GameState::Paused && state != GameState::Continue) return;
        const float w = static_cast<float>(W), h = static_cast<float>(H);
        FillRect(0, 0, w, h, Hex(0xF4F6FA, 0.45f));
        // Picks the clickable note with the smallest Y, which is the lowest on the screen. On
        // equal heights, as in a chord, the first in the list wins. It stays null when nothing can
        // be clicked, and then no tile is marked.
        const NoteSimple* next = nullptr;
        for (const NoteSimple* note : field->listNoteActive)
            if (note->IsShown() && note->isClickable && (!next || note->Y() < next->Y())) next = note;
        if (next) {
            // The height is capped so that the glow on a long tile sits near its lower end, where
            // the finger goes, and not halfway up its body.
            const Rect r = Inset(FieldRect(next->X(), next->Y(), 272.0f, static_cast<float>(std::min(next->height, 480))), 1.5f * unit);
            const float pulse = 0.5f + 0.5f * std::sin(static_cast<float>(now) * 5.0f);
            Glow(r.x + r.w * 0.5f, r.y + r.h * 0.5f, r.w * 0.9f, Fade(ACCENT, 0.25f + 0.25f * pulse));
        }
        // Above the tiles' lower half, where the next tile to touch usually is.
        const float cy = h * 0.3f;
        const float pw = w * 0.56f, ph = h * 0.13f;
        Shadow(w * 0.5f - pw * 0.5f, cy - ph * 0.5f, pw, ph, 18.0f * unit, 1.5f);
        RoundRect(w * 0.5f - pw * 0.5f, cy - ph * 0.5f, pw, ph, 18.0f * unit, WHITE);
        LocalText(Utils::UI::Tr("run_paused"), true, sizes[TITLE] * 1.2f, w * 0.5f, cy - ph * 0.16f, TEXT);
        // The two states differ in what a tap does: the invitation to tap is shown in Continue
        // alone, while Paused shows the waiting text.
        LocalText(Utils::UI::Tr(state == GameState::Continue ? "run_tap_to_go_on" : "run_paused_wait"), false, sizes[SMALL],
                  w * 0.5f, cy + ph * 0.24f, ACCENT);
    }

    // ----- heads-up display -----

    void DrawRecordMarks(float cx, float cy, float size, int count, int on, bool crowns, float opacity) {
        // A mark is two sizes wide, so this step leaves 0.6 of a size between neighbours. The row
        // is centred on cx: three marks stand at -step, 0 and +step.
        const float step = size * 2.6f;
        for (int i = 0; i < count; ++i) {
            const float x = cx + (static_cast<float>(i) - (static_cast<float>(count) - 1.0f) * 0.5f) * step;
            const Color c = Fade(i < on ? GOLD : MARK_OFF, opacity);
            if (crowns) Crown(x, cy, size, c);
            else Star(x, cy, size, c);
        }
    }

    void DrawHud(const RunSession& session, double now) {
        const KeyfallGamePlay& run = session.Gameplay();
        const float w = static_cast<float>(W), h = static_cast<float>(H);

        // Song title (top left) and diamonds (top right).
        const std::string& title = session.Song().name;
        if (!title.empty()) {
            const Utils::TextSize t = Measure(SMALL, title);
            const float ph = t.height + 8.0f * unit;
            RoundRect(8.0f * unit, 20.0f * unit - ph * 0.5f, t.width + 16.0f * unit, ph, ph * 0.5f, Hex(0xFFFFFF, 0.8f));
            Text(SMALL, title, 16.0f * unit, 20.0f * unit - t.height * 0.5f, TEXT_SOFT);
        }
        // The balance is left out until the profile has been initialised, so no unloaded value is
        // displayed.
        if (ProfileHelper::Exists() && ProfileHelper::Instance().IsInit()) {
            const std::string diamonds = std::to_string(ProfileHelper::Instance().CurrentDiamond());
            // A fixed right edge for the number, so a longer balance pushes the gem and the pill's
            // left side outwards and stays inside the window.
            const float right = w - 14.0f * unit;
            const Utils::TextSize t = Measure(LABEL, diamonds);
            const float ph = t.height + 6.0f * unit;
            RoundRect(right - t.width - 28.0f * unit, 20.0f * unit - ph * 0.5f, t.width + 36.0f * unit, ph, ph * 0.5f,
                      Hex(0xFFFFFF, 0.8f));
            TextCentred(LABEL, diamonds, right - t.width * 0.5f, 20.0f * unit, TEXT);
            Gem(right - t.width - 14.0f * unit, 20.0f * unit, 8.0f * unit, GEM, 1.0f);
        }

        // Score with its pop on every change.
        if (run.lbScoreDisplay.shown && run.State() != GameState::Initialized) {
            float pop = 1.0f;
            // The pop is half a sine wave: scale 1, then 1.16 after 0.11 s, and back to 1 at 0.22
            // s. A negative lastPlayTime means that it has not played yet.
            const double since = now - run.anmScoreDisplay.lastPlayTime;
            if (run.anmScoreDisplay.lastPlayTime >= 0.0 && since >= 0.0 && since < 0.22)
                pop = 1.0f + 0.16f * std::sin(PI * static_cast<float>(since / 0.22));
            // A pale halo keeps the number readable over the tiles passing under it.
            const float o = run.lbScoreDisplay.opacity;
            const float dd = 2.0f * unit;
            // Four white copies, shifted left, right, up and down, make up the halo. They take the
            // same pop scale as the number, which is drawn over them afterwards.
            for (const auto& [dx, dy] : {std::pair{-dd, 0.0f}, std::pair{dd, 0.0f}, std::pair{0.0f, -dd}, std::pair{0.0f, dd}})
                TextCentred(SCORE, run.lbScoreDisplay.text, w * 0.5f + dx, h * 0.1f + dy, Fade(WHITE, 0.85f * o), pop);
            TextCentred(SCORE, run.lbScoreDisplay.text, w * 0.5f, h * 0.1f, Fade(TEXT, o), pop);
            // The records reached so far, small, under the score.
            const int reached = run.currentNumStar;
            // One counter covers both kinds of record: up to 3 it counts stars, above that crowns.
            // A value of 5 shows two of three crowns lit.
            if (reached > 3) DrawRecordMarks(w * 0.5f, h * 0.155f, 6.0f * unit, 3, reached - 3, true, 0.9f);
            else DrawRecordMarks(w * 0.5f, h * 0.155f, 6.0f * unit, 3, reached, false, 0.9f);
            // The streak, small, beside the score (from a second tile on).
            if (run.Combo() >= 2) {
                // Measured without the pop scale, so the streak keeps its place while the score
                // swells.
                const float scoreRight = w * 0.5f + Measure(SCORE, run.lbScoreDisplay.text).width * 0.5f;
                DrawStreak(run.Combo(), scoreRight + 12.0f * unit, h * 0.1f, Fade(ACCENT, o));
            }
        }

        // The record row that shows a new star or crown for a moment.
        for (const auto* view : {&run.recordviewStars, &run.recordviewCrowns}) {
            if (!view->active || !view->widget.shown || view->widget.opacity <= 0.01f) continue;
            // The two views are told apart by address; the row itself is laid out alike for both.
            const bool crowns = view == &run.recordviewCrowns;
            const float size = 17.0f * unit;
            const float step = size * 2.6f;
            int shown = 0;
            // Hidden items are counted out first, so the row is centred on what is really visible:
            // two marks stand half a step to either side of the middle.
            for (const auto& item : view->recordItem) shown += item.shown ? 1 : 0;
            int i = 0;
            for (const auto& item : view->recordItem) {
                if (!item.shown) continue;
                const float x = w * 0.5f + (static_cast<float>(i) - (static_cast<float>(shown) - 1.0f) * 0.5f) * step;
                const Color c = Fade(item.on ? GOLD : MARK_OFF, view->widget.opacity);
                Glow(x, h * 0.215f, size * 1.9f, Fade(GOLD, 0.25f * view->widget.opacity));
                if (crowns) Crown(x, h * 0.215f, size, c);
                else Star(x, h * 0.215f, size, c);
                // Advances for drawn items only, so hidden ones leave no hole in the row.
                ++i;
            }
        }

        if (run.endlessLabel.shown && run.endlessLabel.opacity > 0.01f) {
            // A dark copy shifted right and down acts as the shadow, so it has to be drawn before
            // the coloured text.
            TextCentred(TITLE, "ENDLESS", w * 0.5f + 1.5f * unit, h * 0.3f + 2.0f * unit, Hex(0x0A0F1E, 0.15f));
            TextCentred(TITLE, "ENDLESS", w * 0.5f, h * 0.3f, Fade(ACCENT, run.endlessLabel.opacity));
        }

        if (run.btnStopAutoPlay.shown)
            DrawPill("Listening  \xC2\xB7  Space stops  \xC2\xB7  Esc quits", w * 0.5f, h * 0.95f);
    }

    void DrawPill(const std::string& text, float cx, float cy) {
        const Utils::TextSize t = Measure(SMALL, text);
        // A text that measures to nothing would leave an empty capsule on the screen.
        if (t.width <= 0.0f) return;
        const float pw = t.width + 28.0f * unit, ph = t.height + 12.0f * unit;
        RoundRect(cx - pw * 0.5f, cy - ph * 0.5f, pw, ph, ph * 0.5f, Hex(0x1B1F2E, 0.78f));
        Text(SMALL, text, cx - t.width * 0.5f, cy - t.height * 0.5f, WHITE);
    }

    void Card(float cx, float cy, float cw, float ch) {
        Shadow(cx - cw * 0.5f, cy - ch * 0.5f, cw, ch, 18.0f * unit, 2.0f);
        // Opaque: tiles passing behind would show through as grey ghosts.
        RoundRect(cx - cw * 0.5f, cy - ch * 0.5f, cw, ch, 18.0f * unit, WHITE);
    }

    void DrawSongCard(const RunSession& session) {
        const KeyfallGamePlay& run = session.Gameplay();
        // The card belongs to the time before the first touch, and it also goes when the tiles'
        // container is hidden.
        if (run.State() != GameState::Initialized || !run.tilesContainer.shown) return;
        const float w = static_cast<float>(W), h = static_cast<float>(H);
        const float cy = h * 0.3f;
        Card(w * 0.5f, cy, w * 0.78f, h * 0.2f);
        // Song titles have no fixed length, so they are fitted to a width somewhat narrower than
        // the card.
        TextFitted(TITLE, run.infoTile.lbSongTitle.text, w * 0.5f, cy - h * 0.045f, TEXT, w * 0.7f);
        const std::string& best = run.infoTile.lbHighScore.text;
        const Utils::TextSize label = Measure(SMALL, "BEST");
        Text(SMALL, "BEST", w * 0.5f - label.width * 0.5f, cy - label.height * 0.2f, TEXT_SOFT);
        TextCentred(LABEL, best.empty() ? std::string("0") : best, w * 0.5f, cy + h * 0.03f, TEXT);
        // The two escaped bytes are a middle dot in UTF-8. The space after them also ends the
        // escape: a letter from A to F directly behind it would be read as part of the hex number.
        TextCentred(SMALL, "Tap START or press Space \xC2\xB7 keys D F J K", w * 0.5f, cy + h * 0.075f, TEXT_SOFT);
    }

    void DrawResult(const RunSession& session) {
        // The result is dereferenced on the next line, so a run that is over but has none yet
        // draws nothing.
        if (!session.IsRunOver() || !session.LastResult()) return;
        const RunResult& result = *session.LastResult();
        const float w = static_cast<float>(W), h = static_cast<float>(H);
        FillRect(0, 0, w, h, Hex(0xF4F6FA, 0.72f));
        const float cy = h * 0.42f;
        Card(w * 0.5f, cy, w * 0.8f, h * 0.42f);
        TextFitted(TITLE, session.Song().name, w * 0.5f, cy - h * 0.16f, TEXT, w * 0.72f);
        TextCentred(RESULT, std::to_string(result.score), w * 0.5f, cy - h * 0.07f, TEXT);
        // Crowns replace the stars: a result with at least one crown shows the crown row alone.
        if (result.crowns > 0) DrawRecordMarks(w * 0.5f, cy + h * 0.02f, 15.0f * unit, 3, result.crowns, true, 1.0f);
        else DrawRecordMarks(w * 0.5f, cy + h * 0.02f, 15.0f * unit, 3, result.stars, false, 1.0f);
        if (!result.saved) {
            // A best that is not on disk would be gone at the next start: do not promise it.
            TextCentred(SMALL, "Not saved: the data folder cannot be written", w * 0.5f, cy + h * 0.085f, ACCENT);
        } else if (result.newBest && result.score > 0) {
            // A best of 0 points is not celebrated; it goes to the branch below, which shows the
            // plain best score.
            TextCentred(LABEL, "New best!", w * 0.5f, cy + h * 0.085f, ACCENT);
        } else {
            const std::string best = std::to_string(result.bestScore);
            const Utils::TextSize label = Measure(LABEL, "Best");
            const float bw = Measure(LABEL, best).width;
            // Label, gap and number are centred as one group. With widths 40 and 60 and a gap of 8
            // the total is 108, so the label starts 54 left of the middle.
            const float total = label.width + 8.0f * unit + bw;
            const float x0 = w * 0.5f - total * 0.5f;
            Text(LABEL, "Best", x0, cy + h * 0.085f - label.height * 0.5f, TEXT_SOFT);
            TextCentred(LABEL, best, x0 + label.width + 8.0f * unit + bw * 0.5f, cy + h * 0.085f, TEXT_SOFT);
        }
        TextCentred(SMALL, "R  play again   \xC2\xB7   Esc  quit", w * 0.5f, cy + h * 0.155f, TEXT_SOFT);
    }

    void DrawStatus(const RunSession& session) {
        const float w = static_cast<float>(W), h = static_cast<float>(H);
        // The Ready state matches neither branch, so nothing but the plain fill is seen if the
        // session is ready before the field exists.
        if (session.GetLoadState() == RunSession::LoadState::Loading) {
            DrawPill("Loading " + session.SongArgument() + " \xE2\x80\xA6", w * 0.5f, h * 0.5f);
        } else if (session.GetLoadState() == RunSession::LoadState::Failed) {
            Card(w * 0.5f, h * 0.45f, w * 0.86f, h * 0.18f);
            TextCentred(LABEL, "This song cannot be played", w * 0.5f, h * 0.41f, MISS);
            std::string message = session.Error();
            // Keeps the message to one line of the card: 45 bytes plus three dots make 48, the
            // longest that passes uncut.
            if (message.size() > 48) message = message.substr(0, 45) + "...";
            TextCentred(SMALL, message, w * 0.5f, h * 0.455f, TEXT_SOFT);
            TextCentred(SMALL, "Esc to quit", w * 0.5f, h * 0.5f, TEXT_SOFT);
        }
    }
};

}  // namespace

void FieldView::Draw(Drawer& drawer, const RunSession& session, int width, int height) {
    // The order of the initialisers has to match the first four members of Painter. The colours
    // are bound by reference, the time is copied.
    Painter p{drawer, bgTop, bgBottom, lastTime};
    p.W = width;
    p.H = height;
    // Text and details follow the height, but no further than a 9:16 screen of this width
    // allows: in a tall narrow window they would not fit across.
    const int sizeHeight = std::max(1, std::min(height, width * 16 / 9));
    // A 450 by 1000 window is treated as 800 high, which gives a unit of 1 and not 1.25. The lower
    // limit of 1 on the height keeps the unit above zero.
    p.unit = static_cast<float>(sizeHeight) / 800.0f;
    // Sizes are cut to whole pixels and not allowed below 8. At a height of 400, SMALL would be
    // 7.6, so it becomes 8.
    for (size_t i = 0; i < FONTS.size(); ++i)
        p.sizes[i] = static_cast<float>(std::max(8, static_cast<int>(static_cast<float>(sizeHeight) * FONTS[i].share)));
    const double now = Utils::Engine::Instance().GetClock().Time();
    // Both conditions are needed: the session can be ready without a field controller, and a
    // controller can exist while a song is still loading or has failed.
    const bool fieldReady = InGameUIController::Exists() && session.GetLoadState() == RunSession::LoadState::Ready;
    p.field = fieldReady ? &InGameUIController::Instance() : nullptr;
    if (p.field) {
        // Must come first, as it paints over the whole window. The pause veil comes after the
        // score display so that it dims it too, and the result comes last to cover everything
        // else.
        p.DrawBackground(session.Gameplay(), now);
        p.DrawParticles(session.Gameplay(), now);
        p.DrawField(now);
        p.DrawHits(session.Gameplay(), now);
        p.DrawHud(session, now);
        p.DrawPaused(session.Gameplay(), now);
        p.DrawSongCard(session);
        p.DrawResult(session);
    } else {
        p.FillRect(0, 0, static_cast<float>(width), static_cast<float>(height), BACKDROPS[0].top);
        p.DrawStatus(session);
    }
    // Stored after drawing, because the background easing needs the time of the previous frame.
    // The status path stores it too, so time spent loading does not count as one long step.
    lastTime = now;
}

}  // namespace Quaverly::Keyfall
