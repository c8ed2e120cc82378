#pragma once
// Draws a run with SDL's 2D renderer, from the state of the run rules and the note field every
// frame: the four columns, short and long tiles (filling, head, score digits), pairs, the start
// tile and its loading state, diamonds, the red mark, hold glows, the score with its pop, the
// star and crown rows, the "endless" label, the song card before the start and the result at
// the end. Every texture (shapes, glyph strips, texts) is made once and reused, so a frame draws
// without making textures.
//
// The header does not show SDL: renderers are passed as opaque pointers.
#include <memory>
#include <string>

namespace Quaverly::Keyfall {

class RunSession;

class FieldRenderer {
public:
    // `sdlRenderer` is an SDL_Renderer*; it must outlive this object.
    explicit FieldRenderer(void* sdlRenderer);
    ~FieldRenderer();
    FieldRenderer(const FieldRenderer&) = delete;
    FieldRenderer& operator=(const FieldRenderer&) = delete;

    // One frame of `width` x `height` drawing pixels.
    void Draw(const RunSession& session, int width, int height);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// An offscreen surface with SDL's software renderer, without a window or a video driver
// (benchmarks, tools).
class SoftwareCanvas {
public:
    SoftwareCanvas(int width, int height);
    ~SoftwareCanvas();
    SoftwareCanvas(const SoftwareCanvas&) = delete;
    SoftwareCanvas& operator=(const SoftwareCanvas&) = delete;

    bool Valid() const { return renderer != nullptr; }
    void* Renderer() const { return renderer; }
    int Width() const { return width; }
    int Height() const { return height; }
    // Clears to the field's background colour.
    void Clear();
    bool SavePng(const std::string& path) const;

private:
    void* surface = nullptr;
    void* renderer = nullptr;
    int width = 0;
    int height = 0;
    bool ownsTtf = false;
};

}  // namespace Quaverly::Keyfall
