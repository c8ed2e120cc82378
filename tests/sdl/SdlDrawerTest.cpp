// The SDL drawer on the offscreen canvas (SDL's software renderer: no display needed), checked
// by reading the drawn pixels back.
#include "platform/FileSystem.h"
#include "platform/Resources.h"
#include "platform/sdl/OffscreenCanvas.h"
#include "platform/sdl/SdlDrawer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace Quaverly::Utils {
namespace {
namespace fs = std::filesystem;
using Pixel = OffscreenCanvas::Pixel;

constexpr Color BLACK = Color::Hex(0x000000);
constexpr Color WHITE = Color::Hex(0xFFFFFF);
constexpr Color RED = Color::Hex(0xFF0000);

bool Near(Pixel p, Pixel want, int tolerance = 3) {
    return std::abs(p.r - want.r) <= tolerance && std::abs(p.g - want.g) <= tolerance &&
           std::abs(p.b - want.b) <= tolerance;
}
const Pixel P_BLACK{0, 0, 0, 255};
const Pixel P_WHITE{255, 255, 255, 255};
const Pixel P_RED{255, 0, 0, 255};

// A resources folder of its own with a white 40x40 PNG ("Images/white") made by the canvas,
// the shipped fonts and icons still found through the build's and the source tree's folders.
class SdlDrawerTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("keyfall-draw-" + std::to_string(::getpid()));
        fs::create_directories(root / "Images");
        OffscreenCanvas white(40, 40);
        white.GetDrawer().Clear(WHITE);
        ASSERT_TRUE(white.SavePng(root / "Images" / "white.png"));
    }
    void TearDown() override {
        Resources::ResetRoot();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void UseTestResources() { Resources::SetRoot(root); }

    fs::path root;
};

TEST_F(SdlDrawerTest, ShapesCoverWhatWasAskedAndNothingElse) {
    OffscreenCanvas canvas(100, 100);
    ASSERT_TRUE(canvas.Valid());
    Drawer& d = canvas.GetDrawer();
    EXPECT_EQ(d.Width(), 100);
    EXPECT_EQ(d.Height(), 100);
    d.Clear(BLACK);
    d.FillRect({10, 10, 20, 20}, RED);
    EXPECT_TRUE(Near(canvas.ReadPixel(10, 10), P_RED));
    EXPECT_TRUE(Near(canvas.ReadPixel(29, 29), P_RED));
    EXPECT_TRUE(Near(canvas.ReadPixel(30, 30), P_BLACK));
    EXPECT_TRUE(Near(canvas.ReadPixel(9, 15), P_BLACK));

    // Rounded: the corner pixel stays clear, the edge middles and the centre are filled.
    d.FillRoundRect({40, 10, 40, 30}, 10, WHITE);
    EXPECT_TRUE(Near(canvas.ReadPixel(40, 10), P_BLACK));
    EXPECT_TRUE(Near(canvas.ReadPixel(79, 39), P_BLACK));
    EXPECT_TRUE(Near(canvas.ReadPixel(60, 10), P_WHITE));
    EXPECT_TRUE(Near(canvas.ReadPixel(40, 25), P_WHITE));
    EXPECT_TRUE(Near(canvas.ReadPixel(60, 25), P_WHITE));

    // A circle of radius 15 at (30, 70): centre in, the box's corner out, soft edge between.
    d.FillCircle(30, 70, 15, WHITE);
    EXPECT_TRUE(Near(canvas.ReadPixel(30, 70), P_WHITE));
    EXPECT_TRUE(Near(canvas.ReadPixel(17, 57), P_BLACK));
    EXPECT_TRUE(Near(canvas.ReadPixel(30, 57), P_WHITE, 40));
    EXPECT_TRUE(Near(canvas.ReadPixel(30, 87), P_BLACK));

    // A star-shaped polygon: its tip row and centre in, beside its tip out.
    const Vector2 triangle[] = {{70, 55}, {90, 90}, {50, 90}};
    d.FillPolygon({70, 80}, triangle, RED);
    EXPECT_TRUE(Near(canvas.ReadPixel(70, 80), P_RED));
    EXPECT_TRUE(Near(canvas.ReadPixel(52, 60), P_BLACK));
}

TEST_F(SdlDrawerTest, TranslucentFillsBlendByTheirAlpha) {
    OffscreenCanvas canvas(20, 20);
    Drawer& d = canvas.GetDrawer();
    d.Clear(BLACK);
    d.FillRect({0, 0, 20, 20}, WHITE.WithAlpha(0.5f));
    EXPECT_TRUE(Near(canvas.ReadPixel(5, 5), {128, 128, 128, 255}, 2));
    d.FillRoundRect({0, 0, 20, 20}, 4, RED.WithAlpha(0.0f));
    EXPECT_TRUE(Near(canvas.ReadPixel(10, 10), {128, 128, 128, 255}, 2));
}

TEST_F(SdlDrawerTest, ClippingNestsAsAnIntersection) {
    OffscreenCanvas canvas(100, 100);
    Drawer& d = canvas.GetDrawer();
    d.Clear(BLACK);
    d.PushClip({0, 0, 50, 50});
    d.PushClip({25, 25, 50, 50});
    d.FillRect({0, 0, 100, 100}, WHITE);
    EXPECT_TRUE(Near(canvas.ReadPixel(30, 30), P_WHITE));
    EXPECT_TRUE(Near(canvas.ReadPixel(10, 10), P_BLACK));  // outside the inner clip
    EXPECT_TRUE(Near(canvas.ReadPixel(60, 60), P_BLACK));  // outside the outer clip
    // Disjoint from the current clip: nothing at all shows.
    d.PushClip({80, 80, 10, 10});
    d.FillRect({0, 0, 100, 100}, RED);
    d.FillCircle(85, 85, 5, RED);
    d.DrawText("Fonts/fontLatin", 20, "Hidden", 80, 80, RED);
    EXPECT_TRUE(Near(canvas.ReadPixel(85, 85), P_BLACK));
    EXPECT_TRUE(Near(canvas.ReadPixel(30, 30), P_WHITE));
    d.PopClip();
    d.PopClip();
    d.FillRect({0, 0, 100, 100}, RED);
    EXPECT_TRUE(Near(canvas.ReadPixel(10, 10), P_RED));
    EXPECT_TRUE(Near(canvas.ReadPixel(60, 60), P_BLACK));
    d.PopClip();
    d.PopClip();  // one too many is ignored
    d.FillRect({0, 0, 100, 100}, WHITE);
    EXPECT_TRUE(Near(canvas.ReadPixel(90, 90), P_WHITE));
}

TEST_F(SdlDrawerTest, ImagesTakeTintOpacityAndFillAmount) {
    UseTestResources();
    OffscreenCanvas canvas(100, 100);
    Drawer& d = canvas.GetDrawer();
    d.Clear(BLACK);
    EXPECT_FALSE(d.DrawImage("Images/missing", {0, 0, 10, 10}, WHITE));
    ASSERT_TRUE(d.DrawImage("Images/white", {0, 0, 20, 20}, RED.WithAlpha(0.5f)));
    EXPECT_TRUE(Near(canvas.ReadPixel(10, 10), {128, 0, 0, 255}, 2));
    EXPECT_TRUE(Near(canvas.ReadPixel(25, 10), P_BLACK));

    struct Case {
        FillMethod method;
        float fill;
        std::vector<std::pair<int, int>> in, out;  // pixels of the 40x40 box at (50, 50)
    };
    const Case cases[] = {
        {FillMethod::Horizontal, 0.5f, {{52, 70}, {68, 52}}, {{72, 70}, {88, 88}}},
        {FillMethod::Vertical, 0.25f, {{70, 88}, {52, 82}}, {{70, 78}, {70, 52}}},
        {FillMethod::Radial, 0.25f, {{75, 55}, {85, 65}}, {{65, 55}, {75, 85}, {55, 75}}},
        {FillMethod::Radial, 0.75f, {{75, 55}, {75, 85}, {55, 75}}, {{62, 55}, {55, 62}}},
        {FillMethod::Radial, 0.0f, {}, {{75, 55}, {70, 70}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << static_cast<int>(c.method) << " fill " << c.fill);
        d.FillRect({50, 50, 40, 40}, BLACK);
        ASSERT_TRUE(d.DrawImage("Images/white", {50, 50, 40, 40}, WHITE, c.fill, c.method));
        for (auto [x, y] : c.in) EXPECT_TRUE(Near(canvas.ReadPixel(x, y), P_WHITE)) << x << "," << y;
        for (auto [x, y] : c.out) EXPECT_TRUE(Near(canvas.ReadPixel(x, y), P_BLACK)) << x << "," << y;
    }
}

TEST_F(SdlDrawerTest, TextMeasuresByLengthAndSizeAndDrawsInItsBox) {
    OffscreenCanvas canvas(300, 60);
    Drawer& d = canvas.GetDrawer();
    const TextSize small = d.MeasureText("Fonts/fontLatin", 16, "Play");
    const TextSize longer = d.MeasureText("Fonts/fontLatin", 16, "Play again");
    const TextSize large = d.MeasureText("Fonts/fontLatin", 32, "Play");
    EXPECT_GT(small.width, 0.0f);
    EXPECT_GT(small.height, 0.0f);
    EXPECT_GT(longer.width, small.width);
    EXPECT_FLOAT_EQ(longer.height, small.height);
    EXPECT_GT(large.width, small.width * 1.7f);
    EXPECT_GT(large.height, small.height * 1.7f);
    EXPECT_EQ(d.MeasureText("Fonts/fontLatin", 16, "").width, 0.0f);
    EXPECT_EQ(d.MeasureText("Fonts/noSuchFont", 16, "Play").width, 0.0f);

    d.Clear(BLACK);
    d.DrawText("Fonts/fontLatin", 32, "HHHH", 10, 10, WHITE);
    const TextSize box = d.MeasureText("Fonts/fontLatin", 32, "HHHH");
    int lit = 0, litOutside = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 300; ++x) {
            const bool on = canvas.ReadPixel(x, y).r > 128;
            const bool inside = x >= 10 && y >= 10 && x < 10 + box.width && y < 10 + box.height;
            (inside ? lit : litOutside) += on ? 1 : 0;
        }
    EXPECT_GT(lit, 100);
    EXPECT_EQ(litOutside, 0);
}

TEST_F(SdlDrawerTest, UnchangedTextIsRenderedOnceAndForgottenWhenNoLongerDrawn) {
    OffscreenCanvas canvas(200, 50);
    SdlDrawer& d = *canvas.Sdl();
    for (int frame = 0; frame < 10; ++frame) {
        d.Clear(BLACK);
        d.DrawText("Fonts/fontLatin", 20, "Score", 0, 0, WHITE);
        d.DrawText("Fonts/fontLatin", 20, std::to_string(frame / 5), 0, 25, WHITE);
        d.MeasureText("Fonts/fontLatin", 20, "Score");
        d.DrawTextScaled("Fonts/fontLatin", 20, "Score", 100, 0, WHITE, 1.2f);  // the same rendering
        d.EndFrame();
    }
    EXPECT_EQ(d.TextRenders(), 3u);  // "Score", "0", "1"
    EXPECT_EQ(d.CachedTexts(), 3u);
    // "0" was last drawn at frame 4; "Score" is drawn on.
    for (int frame = 0; frame < SdlDrawer::TEXT_KEEP_FRAMES; ++frame) {
        d.DrawText("Fonts/fontLatin", 20, "Score", 0, 0, WHITE);
        d.EndFrame();
    }
    EXPECT_EQ(d.CachedTexts(), 1u);
    d.DrawText("Fonts/fontLatin", 20, "0", 0, 25, WHITE);
    EXPECT_EQ(d.TextRenders(), 4u);

    // Many one-off texts: held to the limit, the most recently drawn kept.
    for (size_t i = 0; i < SdlDrawer::TEXT_CACHE_LIMIT; ++i)
        d.DrawText("Fonts/fontLatin", 12, "a" + std::to_string(i), 0, 0, WHITE);
    d.EndFrame();
    for (int i = 0; i < 40; ++i) d.DrawText("Fonts/fontLatin", 12, "b" + std::to_string(i), 0, 0, WHITE);
    d.EndFrame();
    EXPECT_EQ(d.CachedTexts(), SdlDrawer::TEXT_CACHE_LIMIT);
    const uint64_t before = d.TextRenders();
    for (int i = 0; i < 40; ++i) d.DrawText("Fonts/fontLatin", 12, "b" + std::to_string(i), 0, 0, WHITE);
    EXPECT_EQ(d.TextRenders(), before);
    d.DrawText("Fonts/fontLatin", 12, "a0", 0, 0, WHITE);
    EXPECT_EQ(d.TextRenders(), before + 1);
}

// The fonts are made by the build, in the generated resources; the resources folder still comes
// first, so an installation may ship its own.
TEST_F(SdlDrawerTest, FontResourcesComeFromTheGeneratedFolderUnlessShipped) {
    const auto built = Resources::Find("Fonts/fontLatin");
    ASSERT_TRUE(built);
    EXPECT_EQ(built->parent_path().parent_path(), Resources::GeneratedRoot());
    EXPECT_EQ(built->filename(), "fontLatin.ttf");
    UseTestResources();
    fs::create_directories(root / "Fonts");
    ASSERT_TRUE(FileSystem::WriteTextFileAtomic(root / "Fonts" / "fontLatin.otf", "shipped"));
    EXPECT_EQ(Resources::Find("Fonts/fontLatin"), root / "Fonts" / "fontLatin.otf");
    EXPECT_EQ(Resources::Find("Fonts/fontKorean")->filename(), "fontKorean.ttc");
    EXPECT_FALSE(Resources::Find("../Fonts/fontKorean"));
}

TEST_F(SdlDrawerTest, EveryFontResourceLoadsWithItsScript) {
    OffscreenCanvas canvas(10, 10);
    SdlDrawer& d = *canvas.Sdl();
    struct Case {
        const char* font;
        const char* text;
        const char* face;  // part of the face's name: the collection's regional face
    };
    const Case cases[] = {
        {"Fonts/fontLatin", "Keyfall \xC3\xA9\xC3\xA0 \xD0\x96\xD0\xB8 Vi\xE1\xBB\x87t", "Noto Sans Regular"},
        {"Fonts/fontLatinBold", "Best 123", "Bold"},
        {"Fonts/fontJapanese", "\xE3\x82\xB9\xE3\x82\xBF\xE3\x83\xBC\xE3\x83\x88\xE9\x9F\xB3\xE6\xA5\xBD", "CJK JP"},  // スタート音楽
        {"Fonts/fontKorean", "\xEC\x8B\x9C\xEC\x9E\x91 \xEC\x9D\x8C\xEC\x95\x85", "CJK KR"},                          // 시작 음악
        // Bold labels in Japanese and Korean have a bold face of their own region.
        {"Fonts/fontJapaneseBold", "\xE3\x82\xB9\xE3\x82\xBF\xE3\x83\xBC\xE3\x83\x88", "CJK JP Bold"},
        {"Fonts/fontKoreanBold", "\xEC\x8B\x9C\xEC\x9E\x91", "CJK KR Bold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        EXPECT_TRUE(d.FontLoads(c.font));
        EXPECT_NE(d.FontFaceName(c.font).find(c.face), std::string::npos) << d.FontFaceName(c.font);
        EXPECT_TRUE(d.FontHasGlyphs(c.font, c.text));
        EXPECT_GT(d.MeasureText(c.font, 20, c.text).width, 20.0f);
    }
    // The Latin face has no kana: the check does tell a missing glyph.
    EXPECT_FALSE(d.FontHasGlyphs("Fonts/fontLatin", "\xE3\x82\xB9"));
    EXPECT_FALSE(d.FontLoads("Fonts/noSuchFont"));
}

// On a high-density output (2 output pixels per drawing pixel) shapes land on the scaled pixels
// and text measures the same in drawing pixels, rendered at the output's resolution.
TEST_F(SdlDrawerTest, HighDensityOutputDrawsInDrawingPixels) {
    OffscreenCanvas plain(100, 50);
    OffscreenCanvas dense(100, 50, 2.0f);
    Drawer& d = dense.GetDrawer();
    EXPECT_EQ(d.Width(), 100);
    EXPECT_EQ(d.Height(), 50);
    d.Clear(BLACK);
    d.FillRect({10, 10, 10, 10}, WHITE);
    EXPECT_TRUE(Near(dense.ReadPixel(20, 20), P_WHITE));
    EXPECT_TRUE(Near(dense.ReadPixel(39, 39), P_WHITE));
    EXPECT_TRUE(Near(dense.ReadPixel(41, 41), P_BLACK));
    const TextSize a = plain.GetDrawer().MeasureText("Fonts/fontLatin", 20, "Settings");
    const TextSize b = d.MeasureText("Fonts/fontLatin", 20, "Settings");
    EXPECT_NEAR(a.width, b.width, 2.0f);
    EXPECT_NEAR(a.height, b.height, 1.0f);
    // The text's ink reaches about twice as far in output pixels.
    d.Clear(BLACK);
    d.DrawText("Fonts/fontLatin", 20, "Settings", 0, 0, WHITE);
    int right = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if (dense.ReadPixel(x, y).r > 128) right = std::max(right, x);
    EXPECT_GT(right, static_cast<int>(a.width * 1.8f));
}

// Every shipped icon loads and draws something inside its box, and nothing outside it.
TEST_F(SdlDrawerTest, EveryIconLoadsAndDrawsInItsBox) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Resources::Root() / "Icons"))
        if (entry.path().extension() == ".svg") names.push_back(entry.path().stem().string());
    ASSERT_GE(names.size(), 21u);
    OffscreenCanvas canvas(64, 64);
    Drawer& d = canvas.GetDrawer();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        d.Clear(BLACK);
        ASSERT_TRUE(d.DrawImage("Icons/" + name, {8, 8, 48, 48}, WHITE));
        int inside = 0, outside = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const bool lit = canvas.ReadPixel(x, y).r > 64;
                const bool in = x >= 8 && y >= 8 && x < 56 && y < 56;
                (in ? inside : outside) += lit ? 1 : 0;
            }
        EXPECT_GT(inside, 48 * 48 / 10);
        EXPECT_EQ(outside, 0);
    }
}

// An SVG is rasterised for the size it is shown at: drawn large it keeps hard edges, where a
// small rasterisation scaled up would show wide blurred ramps.
TEST_F(SdlDrawerTest, SvgIconsStayCrispWhenDrawnLarge) {
    OffscreenCanvas canvas(200, 200);
    Drawer& d = canvas.GetDrawer();
    for (float size : {16.0f, 192.0f}) d.DrawImage("Icons/close", {4, 4, size, size}, WHITE);  // both buckets made
    d.Clear(BLACK);
    ASSERT_TRUE(d.DrawImage("Icons/close", {4, 4, 192, 192}, WHITE));
    int lit = 0, ramp = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            const int v = canvas.ReadPixel(x, y).r;
            lit += v > 16 ? 1 : 0;
            ramp += v > 16 && v < 240 ? 1 : 0;
        }
    ASSERT_GT(lit, 2000);
    EXPECT_LT(ramp * 10, lit);  // under a tenth of the shape is edge
}

TEST_F(SdlDrawerTest, SavedPngReadsBackAsDrawn) {
    {
        OffscreenCanvas canvas(30, 20);
        canvas.GetDrawer().Clear(BLACK);
        canvas.GetDrawer().FillRect({0, 0, 15, 20}, RED);
        ASSERT_TRUE(canvas.GetDrawer().SavePng(root / "Images" / "drawn.png"));
        EXPECT_FALSE(canvas.SavePng(root / "no-such-folder" / "x.png"));
    }
    UseTestResources();
    OffscreenCanvas again(30, 20);
    again.GetDrawer().Clear(WHITE);
    ASSERT_TRUE(again.GetDrawer().DrawImage("Images/drawn", {0, 0, 30, 20}, WHITE));
    EXPECT_TRUE(Near(again.ReadPixel(5, 10), P_RED));
    EXPECT_TRUE(Near(again.ReadPixel(25, 10), P_BLACK));
}

}  // namespace
}  // namespace Quaverly::Utils
