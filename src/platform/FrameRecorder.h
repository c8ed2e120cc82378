#pragma once
// A drawer that keeps a frame's drawing instead of doing it. The loop draws the menus into it,
// compares the frame's fingerprint with the one last shown, and only when they differ plays the
// drawing on the real drawer: an unchanged menu costs no rendering and no present. On the way
// it leaves out what cannot be seen: drawing outside the output or its clip, and drawing that a
// later opaque rectangle covers whole.
#include "platform/Draw.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quaverly::Utils {

class FrameRecorder : public Drawer {
public:
    // What the last Replay drew.
    struct Stats {
        int recorded = 0;  // draw calls the frame made
        int drawn = 0;     // draw calls that reached the drawer
        double area = 0;   // pixels those calls cover (text at its measured size), summed
    };

    // Starts a frame for `target`: sizes and measurements come from it (labels fit their text
    // with the real fonts).
    void Begin(Drawer& target);
    // The frame's fingerprint: the same drawing gives the same number.
    uint64_t Fingerprint() const { return hash; }
    // Draws the kept frame on the drawer given to Begin (clipping nests as recorded).
    void Replay();
    const Stats& LastStats() const { return stats; }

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
    bool MeasureImage(std::string_view image, float& width, float& height) override;
    TextSize MeasureText(std::string_view font, float size, std::string_view utf8) override;
    void DrawText(std::string_view font, float size, std::string_view utf8, float x, float y, Color color) override;
    void DrawTextScaled(std::string_view font, float size, std::string_view utf8, float x, float y, Color color,
                        float scale) override;
    void PushClip(const Rect& rect) override;
    void PopClip() override;
    void EndFrame() override;
    bool SavePng(const std::filesystem::path& path) override;

private:
    enum class Kind : uint8_t { Clear, Rect, RoundRect, Circle, Glow, Polygon, Image, Text, TextScaled, PushClip, PopClip };
    struct Command {
        Kind kind = Kind::Clear;
        FillMethod method = FillMethod::Horizontal;
        Rect rect;       // shapes and images; the text's box (estimated); the clip
        Vector2 at;      // a circle's centre
        Color color;
        float a = 0;     // radius, fill amount, font size
        float b = 0;     // text scale
        uint32_t text = 0, textLength = 0;  // image name or text, in `strings`
        uint32_t font = 0, fontLength = 0;
        uint32_t points = 0, pointCount = 0;
        Rect bounds;     // where it draws, clipped (empty: nothing shows)
    };
    Command& Add(Kind kind);
    uint32_t Keep(std::string_view s);
    std::string_view Text(uint32_t at, uint32_t length) const { return {strings.data() + at, length}; }
    void Mix(const void* data, size_t size);
    void MixCommand(const Command& c);
    void Cull();

    Drawer* target = nullptr;
    std::vector<Command> commands;
    std::string strings;
    std::vector<Vector2> points;
    std::vector<Rect> clips;  // while recording
    std::vector<uint8_t> hidden;
    uint64_t hash = 0;
    Stats stats;
};

}  // namespace Quaverly::Utils
