#pragma once
// A drawer for tests: every code point is half the font size wide and the line is the font size
// high; draw calls are recorded so tests can check what a tree drew.
#include "platform/Draw.h"

#include <string>
#include <vector>

namespace Quaverly::Testing {

class FakeDrawer : public Utils::Drawer {
public:
    struct Call {
        std::string what;  // "rect", "round", "circle", "image", "text", "clip", "unclip"
        std::string text;  // image name or text
        std::string font;
        float size = 0;
        Utils::Rect rect;
        Utils::Color color;
    };
    std::vector<Call> calls;
    int measured = 0;
    int width = 450, height = 800;

    static int CodePoints(std::string_view s) {
        int n = 0;
        for (unsigned char c : s) n += (c & 0xC0) != 0x80;
        return n;
    }
    int Width() const override { return width; }
    int Height() const override { return height; }
    void Clear(Utils::Color) override {}
    void FillRect(const Utils::Rect& r, Utils::Color c) override { calls.push_back({"rect", {}, {}, 0, r, c}); }
    void FillRoundRect(const Utils::Rect& r, float, Utils::Color c) override { calls.push_back({"round", {}, {}, 0, r, c}); }
    void FillCircle(float x, float y, float radius, Utils::Color c) override {
        calls.push_back({"circle", {}, {}, radius, {x, y, 0, 0}, c});
    }
    bool DrawImage(std::string_view image, const Utils::Rect& r, Utils::Color c, float, Utils::FillMethod) override {
        calls.push_back({"image", std::string(image), {}, 0, r, c});
        return true;
    }
    Utils::TextSize MeasureText(std::string_view, float size, std::string_view utf8) override {
        ++measured;
        return {CodePoints(utf8) * size * 0.5f, size};
    }
    void DrawText(std::string_view font, float size, std::string_view utf8, float x, float y, Utils::Color c) override {
        calls.push_back({"text", std::string(utf8), std::string(font), size, {x, y, CodePoints(utf8) * size * 0.5f, size}, c});
    }
    void PushClip(const Utils::Rect& r) override { calls.push_back({"clip", {}, {}, 0, r, {}}); }
    void PopClip() override { calls.push_back({"unclip", {}, {}, 0, {}, {}}); }
    bool SavePng(const std::filesystem::path&) override { return false; }

    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.what == "text") out.push_back(c.text);
        return out;
    }
};

}  // namespace Quaverly::Testing
