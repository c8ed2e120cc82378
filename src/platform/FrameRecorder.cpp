/*
 * Turns drawing calls into a list of commands, hashing each one as it arrives, and plays the list
 * on the target later. Begin has to come first, since it sets the target and empties the buffers.
 * From then on a drawing call appends one command, puts its text or points into shared buffers
 * that the command refers to by offset, and mixes it into the fingerprint, which is therefore
 * ready before anything is drawn. Replay has Cull mark what is hidden, then sends the rest on in
 * recorded order. Measurements skip the list and go straight to the target.
 */
#include "platform/FrameRecorder.h"

#include <algorithm>
#include <cmath>

namespace Quaverly::Utils {
namespace {

// Rectangles that only touch along an edge count as not meeting. {0, 0, 10, 10} and {5, 5, 10, 10}
// give {5, 5, 5, 5}.
Rect Intersect(const Rect& a, const Rect& b) {
    const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

bool Empty(const Rect& r) { return r.w <= 0 || r.h <= 0; }

// Shared edges count as inside, so a rectangle covers another of the same place and size.
bool Inside(const Rect& inner, const Rect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

// Counts the bytes that do not begin with the bits 10, which mark continuation bytes in UTF-8: "é"
// is the two bytes C3 A9 and counts once.
int CodePoints(std::string_view s) {
    int n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Covers that are worth testing against: a sixteenth of the output or more.
constexpr float COVER_SHARE = 1.0f / 16.0f;

}  // namespace

void FrameRecorder::Begin(Drawer& drawer) {
    // Only the pointer is kept, so the drawer must live until the last Replay of this frame.
    target = &drawer;
    commands.clear();
    strings.clear();
    points.clear();
    clips.clear();
    hash = 1469598103934665603ull;
    // The output size is hashed first, so the same drawing at another size does not pass for the
    // picture already shown.
    const int size[2] = {drawer.Width(), drawer.Height()};
    Mix(size, sizeof size);
}

int FrameRecorder::Width() const { return target ? target->Width() : 0; }
int FrameRecorder::Height() const { return target ? target->Height() : 0; }

// An FNV-1a step per byte: the multiplication after each xor makes the order of the bytes matter,
// not just their values. The product wraps at 64 bits, which is well defined for unsigned numbers.
void FrameRecorder::Mix(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
}

// Call it once the command is filled in: a field set later would not reach the fingerprint. The
// bounds are left out because Cull works them out afterwards from boxes, clips and the output
// size, all hashed already.
void FrameRecorder::MixCommand(const Command& c) {
    // Field by field: the padding between them is not part of the drawing.
    const uint8_t kind[2] = {static_cast<uint8_t>(c.kind), static_cast<uint8_t>(c.method)};
    Mix(kind, sizeof kind);
    const float values[12] = {c.rect.x, c.rect.y, c.rect.w, c.rect.h, c.at.x, c.at.y,
                              c.color.r, c.color.g, c.color.b, c.color.a, c.a, c.b};
    Mix(values, sizeof values);
    Mix(strings.data() + c.text, c.textLength);
    // The lengths keep the two strings apart. Without them, text "ab" with font "c" would feed in
    // the same bytes as text "a" with font "bc".
    const uint32_t lengths[2] = {c.textLength, c.fontLength};
    Mix(lengths, sizeof lengths);
    Mix(strings.data() + c.font, c.fontLength);
    if (c.pointCount) Mix(points.data() + c.points, c.pointCount * sizeof(Vector2));
}

// The reference points into the vector and holds only until the next Add, which may move the
// commands.
FrameRecorder::Command& FrameRecorder::Add(Kind kind) {
    Command& c = commands.emplace_back();
    c.kind = kind;
    return c;
}

// Returns an offset, not a view, because a later append may move the buffer. The copy also means
// the caller's string need not last until Replay.
uint32_t FrameRecorder::Keep(std::string_view s) {
    const auto at = static_cast<uint32_t>(strings.size());
    strings.append(s);
    return at;
}

void FrameRecorder::Clear(Color color) {
    Command& c = Add(Kind::Clear);
    c.color = color;
    // The box lets Cull treat a clear like a full-size rectangle; Replay passes on only the
    // colour.
    c.rect = {0, 0, static_cast<float>(Width()), static_cast<float>(Height())};
    MixCommand(c);
}

void FrameRecorder::FillRect(const Rect& rect, Color color) {
    Command& c = Add(Kind::Rect);
    c.rect = rect;
    c.color = color;
    MixCommand(c);
}

void FrameRecorder::FillRoundRect(const Rect& rect, float radius, Color color) {
    Command& c = Add(Kind::RoundRect);
    c.rect = rect;
    c.color = color;
    c.a = radius;
    MixCommand(c);
}

void FrameRecorder::FillCircle(float cx, float cy, float radius, Color color) {
    Command& c = Add(Kind::Circle);
    // The box serves culling, while Replay draws from centre and radius. A circle at 10, 10 with
    // radius 4 gets {6, 6, 8, 8}.
    c.rect = {cx - radius, cy - radius, radius * 2, radius * 2};
    c.at = {cx, cy};
    c.color = color;
    c.a = radius;
    MixCommand(c);
}

void FrameRecorder::FillGlow(float cx, float cy, float radius, Color color) {
    Command& c = Add(Kind::Glow);
    c.rect = {cx - radius, cy - radius, radius * 2, radius * 2};
    c.at = {cx, cy};
    c.color = color;
    c.a = radius;
    MixCommand(c);
}

void FrameRecorder::FillPolygon(Vector2 centre, std::span<const Vector2> shape, Color color) {
    Command& c = Add(Kind::Polygon);
    c.color = color;
    c.points = static_cast<uint32_t>(points.size());
    c.pointCount = static_cast<uint32_t>(shape.size());
    // The centre goes in ahead of the outline and is counted with it, so a shape of 5 points has a
    // pointCount of 6. Replay splits it off again.
    points.push_back(centre);
    points.insert(points.end(), shape.begin(), shape.end());
    ++c.pointCount;
    // The box grows from the centre, so it is well formed even when the shape has no points.
    float x0 = centre.x, y0 = centre.y, x1 = centre.x, y1 = centre.y;
    for (const Vector2& p : shape) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    c.rect = {x0, y0, x1 - x0, y1 - y0};
    MixCommand(c);
}

bool FrameRecorder::DrawImage(std::string_view image, const Rect& rect, Color tint, float fill, FillMethod method) {
    Command& c = Add(Kind::Image);
    c.rect = rect;
    c.color = tint;
    c.a = fill;
    c.method = method;
    c.text = Keep(image);
    c.textLength = static_cast<uint32_t>(image.size());
    MixCommand(c);
    // Whether it loads is known when it is drawn; the menus do not depend on the answer.
    return true;
}

bool FrameRecorder::MeasureImage(std::string_view image, float& width, float& height) {
    return target && target->MeasureImage(image, width, height);
}

TextSize FrameRecorder::MeasureText(std::string_view font, float size, std::string_view utf8) {
    return target ? target->MeasureText(font, size, utf8) : TextSize{};
}

// Recorded as the plain Text kind, just as a scaled call with scale 1 is, so both give the same
// fingerprint.
void FrameRecorder::DrawText(std::string_view font, float size, std::string_view utf8, float x, float y, Color color) {
    DrawTextScaled(font, size, utf8, x, y, color, 1.0f);
}

void FrameRecorder::DrawTextScaled(std::string_view font, float size, std::string_view utf8, float x, float y,
                                   Color color, float scale) {
    Command& c = Add(scale == 1.0f ? Kind::Text : Kind::TextScaled);
    // The box is an estimate (culling and the covered area only need its order of size): the
    // real width would cost a measurement per label and frame.
    const float s = size * scale;
    // Ten characters at size 20 and scale 1 get a box 120 wide and 28 high.
    c.rect = {x, y, static_cast<float>(CodePoints(utf8)) * s * 0.6f, s * 1.4f};
    c.color = color;
    c.a = size;
    c.b = scale;
    c.text = Keep(utf8);
    c.textLength = static_cast<uint32_t>(utf8.size());
    c.font = Keep(font);
    c.fontLength = static_cast<uint32_t>(font.size());
    // Its place is x, y (the box above is derived from them).
    MixCommand(c);
}

void FrameRecorder::PushClip(const Rect& rect) {
    Command& c = Add(Kind::PushClip);
    c.rect = rect;
    MixCommand(c);
}

void FrameRecorder::PopClip() {
    Command& c = Add(Kind::PopClip);
    MixCommand(c);
}

// Does not replay by itself: the frame must have been played on the target before this call.
void FrameRecorder::EndFrame() {
    if (target) target->EndFrame();
}

bool FrameRecorder::SavePng(const std::filesystem::path& path) {
    Replay();
    return target && target->SavePng(path);
}

// Marks go into a list parallel to the commands, so the recording stays whole and can be replayed
// again.
void FrameRecorder::Cull() {
    const Rect output{0, 0, static_cast<float>(Width()), static_cast<float>(Height())};
    hidden.assign(commands.size(), 0);
    // Where each command draws: its box within the clips around it.
    std::vector<Rect>& stack = clips;
    stack.clear();
    // The output lies at the bottom and is not popped, so back() is valid even after more pops
    // than pushes.
    stack.push_back(output);
    for (Command& c : commands) {
        switch (c.kind) {
            case Kind::PushClip: stack.push_back(Intersect(stack.back(), c.rect)); break;
            case Kind::PopClip:
                if (stack.size() > 1) stack.pop_back();
                break;
            default: c.bounds = Intersect(stack.back(), c.rect); break;
        }
    }
    // Opaque rectangles large enough to hide something, newest last.
    struct Cover {
        size_t index;
        Rect rect;
    };
    std::vector<Cover> covers;
    const float share = output.w * output.h * COVER_SHARE;
    for (size_t i = 0; i < commands.size(); ++i) {
        const Command& c = commands[i];
        if (c.color.a < 1.0f) continue;
        Rect opaque;
        if (c.kind == Kind::Rect || c.kind == Kind::Clear) opaque = c.bounds;
        else if (c.kind == Kind::RoundRect) {
            // The part between the rounded corners.
            const float r = std::min(c.a, std::min(c.rect.w, c.rect.h) * 0.5f);
            // A box of 100 by 40 with radius 10 leaves a band of 100 by 20. Holding the radius to
            // half the shorter side keeps the height from going negative.
            opaque = Intersect(c.bounds, {c.rect.x, c.rect.y + r, c.rect.w, c.rect.h - 2 * r});
        } else {
            continue;
        }
        // The clipped area is what counts: on an output of 1600 by 900 a cover needs at least
        // 90000 pixels.
        if (opaque.w * opaque.h >= share) covers.push_back({i, opaque});
    }
    for (size_t i = 0; i < commands.size(); ++i) {
        Command& c = commands[i];
        // Clips are kept even when everything between them is hidden, so that the target's clip
        // nesting matches the recording.
        if (c.kind == Kind::PushClip || c.kind == Kind::PopClip) continue;
        if (Empty(c.bounds) || (c.kind != Kind::Clear && c.color.a <= 0.0f)) {
            hidden[i] = 1;
            continue;
        }
        // Covers are in drawing order, so the walk from the newest can stop at the first one not
        // drawn after this command. One cover must hold the whole box; two that hide half each do
        // not count.
        for (auto it = covers.rbegin(); it != covers.rend() && it->index > i; ++it)
            if (Inside(c.bounds, it->rect)) {
                hidden[i] = 1;
                break;
            }
    }
}

void FrameRecorder::Replay() {
    if (!target) return;
    Cull();
    stats = {};
    for (size_t i = 0; i < commands.size(); ++i) {
        const Command& c = commands[i];
        const bool drawing = c.kind != Kind::PushClip && c.kind != Kind::PopClip;
        if (drawing) ++stats.recorded;
        if (hidden[i]) continue;
        if (drawing) {
            ++stats.drawn;
            stats.area += static_cast<double>(c.bounds.w) * c.bounds.h;
        }
        switch (c.kind) {
            case Kind::Clear: target->Clear(c.color); break;
            case Kind::Rect: target->FillRect(c.rect, c.color); break;
            case Kind::RoundRect: target->FillRoundRect(c.rect, c.a, c.color); break;
            case Kind::Circle: target->FillCircle(c.at.x, c.at.y, c.a, c.color); break;
            case Kind::Glow: target->FillGlow(c.at.x, c.at.y, c.a, c.color); break;
            case Kind::Polygon:
                target->FillPolygon(points[c.points], std::span<const Vector2>(points.data() + c.points + 1, c.pointCount - 1),
                                    c.color);
                break;
            case Kind::Image: target->DrawImage(Text(c.text, c.textLength), c.rect, c.color, c.a, c.method); break;
            case Kind::Text:
                target->DrawText(Text(c.font, c.fontLength), c.a, Text(c.text, c.textLength), c.rect.x, c.rect.y, c.color);
                break;
            case Kind::TextScaled:
                target->DrawTextScaled(Text(c.font, c.fontLength), c.a, Text(c.text, c.textLength), c.rect.x, c.rect.y,
                                       c.color, c.b);
                break;
            case Kind::PushClip: target->PushClip(c.rect); break;
            case Kind::PopClip: target->PopClip(); break;
        }
    }
}

}  // namespace Quaverly::Utils
