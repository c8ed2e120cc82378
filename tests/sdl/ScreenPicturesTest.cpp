// The screens in the states a player meets but a resting picture hides, rendered offscreen by
// keyfall-screens (--set states) and looked at where each fault showed: a scrolled song list
// (rows under the title, a blank band above the tab bar), a run at a hit (no flash, no sparks,
// no streak), a paused run (nothing said), and the icons inside texts (the buy question's
// diamond, the continue offer's next star, both missing from their sentences).
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {
namespace fs = std::filesystem;

struct Rgb {
    int r, g, b;
};

class Picture {
public:
    explicit Picture(const fs::path& file) {
        if (SDL_Surface* loaded = IMG_Load(file.string().c_str())) {
            surface = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
            SDL_FreeSurface(loaded);
        }
    }
    ~Picture() {
        if (surface) SDL_FreeSurface(surface);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    bool Valid() const { return surface != nullptr; }
    int Width() const { return surface ? surface->w : 0; }
    int Height() const { return surface ? surface->h : 0; }
    Rgb At(int x, int y) const {
        const auto* p = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch + x * 4;
        return {p[0], p[1], p[2]};
    }
    // The smallest box holding the pixels of [x0, x1) x [y0, y1) that pass `test`; empty
    // (x1 <= x0) when none does.
    struct Box {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool Empty() const { return x1 <= x0; }
    };
    Box Bounds(int x0, int y0, int x1, int y1, const std::function<bool(Rgb)>& test) const {
        Box b{x1, y1, x0, y0};
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (test(At(x, y))) {
                    b.x0 = std::min(b.x0, x);
                    b.y0 = std::min(b.y0, y);
                    b.x1 = std::max(b.x1, x + 1);
                    b.y1 = std::max(b.y1, y + 1);
                }
        return b;
    }
    // Pixels of the box [x0, x1) x [y0, y1) that pass `test`.
    int Count(int x0, int y0, int x1, int y1, const std::function<bool(Rgb)>& test) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += test(At(x, y)) ? 1 : 0;
        return n;
    }

private:
    SDL_Surface* surface = nullptr;
};

bool White(Rgb c) { return c.r >= 253 && c.g >= 253 && c.b >= 253; }
bool Ink(Rgb c) { return c.r < 70 && c.g < 70 && c.b < 90; }
// The accent blue of texts and marks (#3D7BFF and its edges).
bool Accent(Rgb c) { return c.b > 200 && c.b - c.r > 120; }
// A spark's gold (#FFC23D).
bool Gold(Rgb c) { return c.r > 200 && c.g > 140 && c.r - c.b > 90; }
// The flash's pale blue glow (#7FA9FF fading out) over the light field or a dark tile; bluer
// than any grey of the field, paler than a long tile's accent filling.
bool Glow(Rgb c) { return c.b >= 100 && c.b - c.r >= 40 && c.b - c.r <= 120; }

// The diamond's cyan (#26C6F5), not the accent blue of buttons.
bool Cyan(Rgb c) { return c.r < 130 && c.g > 160 && c.b > 200; }
// The grey of a popup's softer text (#6B7385 and its edges on white).
bool SoftInk(Rgb c) { return c.r < 190 && c.b >= c.r && c.b - c.r < 45 && c.g >= c.r - 5; }

class ScreenPicturesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = fs::temp_directory_path() / ("keyfall-pictures-" + std::to_string(getpid()));
        fs::create_directories(folder);
        const std::string command = std::string("\"") + KEYFALL_SCREENS_TOOL + "\" --set states --out \"" + folder.string() +
                                    "\" >/dev/null 2>\"" + (folder / "stderr.txt").string() + "\"";
        status = Quaverly::Testing::RunProgram(command).status;
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    void SetUp() override { ASSERT_EQ(status, 0) << "keyfall-screens --set states failed"; }

    inline static fs::path folder;
    inline static int status = -1;
};

// Scrolled to between two rows: the title stands alone above the list (no row's white under or
// over it beside the text), and rows reach down to the tab bar's backdrop (no blank band).
TEST_F(ScreenPicturesTest, AScrolledSongListShowsItsTitleAloneAndFillsDownToTheTabBar) {
    Picture list(folder / "song-list-scrolled.png");
    ASSERT_TRUE(list.Valid());
    ASSERT_EQ(list.Width(), 450);
    ASSERT_EQ(list.Height(), 800);
    EXPECT_GT(list.Count(180, 70, 270, 100, Ink), 80) << "no title";
    // Beside the title, inside the rows' width: the screen's background only.
    EXPECT_EQ(list.Count(24, 74, 170, 100, White), 0) << "a row lies under the title";
    EXPECT_EQ(list.Count(280, 74, 426, 100, White), 0) << "a row lies under the title";
    // The band above the tab bar's backdrop holds rows.
    EXPECT_GT(list.Count(24, 650, 426, 700, White), 8000) << "a blank band above the tab bar";
}

// A hit: a flash where the tile was touched and the streak beside the score; a long tile's end
// or a chord: a burst of gold and blue sparks.
TEST_F(ScreenPicturesTest, AHitFlashesAndTheStreakShowsBesideTheScore) {
    Picture hit(folder / "run-hit.png");
    ASSERT_TRUE(hit.Valid());
    EXPECT_GT(hit.Count(250, 60, 450, 105, Accent), 40) << "no streak beside the score";
    EXPECT_GT(hit.Count(0, 200, 450, 800, Glow), 300) << "no flash";
    Picture burst(folder / "run-burst.png");
    ASSERT_TRUE(burst.Valid());
    EXPECT_GT(burst.Count(0, 200, 450, 800, Gold), 12) << "no sparks";
}

// A paused run says "Paused" on a card; once the window is back, the card says a tap goes on.
TEST_F(ScreenPicturesTest, APausedRunSaysSoAndThenAsksForTheTap) {
    for (const char* name : {"run-paused.png", "run-tap-to-go-on.png"}) {
        SCOPED_TRACE(name);
        Picture paused(folder / name);
        ASSERT_TRUE(paused.Valid());
        // The card in the middle, its title's ink and its blue line.
        EXPECT_GT(paused.Count(140, 200, 310, 280, White), 4000) << "no card";
        EXPECT_GT(paused.Count(140, 200, 310, 250, Ink), 150) << "no \"Paused\"";
        EXPECT_GT(paused.Count(120, 250, 330, 285, Accent), 40) << "no line under it";
    }
}

// The buy question names its price with the diamond icon inside the sentence: after the
// price's digits, as tall as they are and standing on their baseline, and before the "?".
TEST_F(ScreenPicturesTest, TheBuyQuestionShowsTheDiamondAfterThePriceInItsLine) {
    Picture question(folder / "song-buy-question.png");
    ASSERT_TRUE(question.Valid());
    // The message's box inside the card (the buttons below it are left out).
    const int left = 60, top = 288, right = 390, bottom = 448;
    EXPECT_GT(question.Count(left, top, right, bottom, Ink), 300) << "no question";
    const auto gem = question.Bounds(left, top, right, bottom, Cyan);
    ASSERT_FALSE(gem.Empty()) << "no diamond in the question";
    EXPECT_GT(question.Count(gem.x0, gem.y0, gem.x1, gem.y1, Cyan), 40);
    // The price just before it: its digits' ink about the same rows (a line above, when the
    // question wraps, is left out).
    const int h = gem.y1 - gem.y0;
    const auto price = question.Bounds(std::max(left, gem.x0 - 30), gem.y0 - h / 2, gem.x0, gem.y1 + 3, Ink);
    ASSERT_FALSE(price.Empty()) << "nothing before the diamond";
    EXPECT_NEAR(gem.y1, price.y1, 3) << "the diamond does not stand on the text's baseline";
    EXPECT_GE(gem.y1 - gem.y0, (price.y1 - price.y0) * 3 / 4) << "the diamond is smaller than the text";
    EXPECT_LE(gem.y1 - gem.y0, (price.y1 - price.y0) * 3 / 2) << "the diamond is larger than the text";
    EXPECT_GT(question.Count(gem.x1, gem.y0, std::min(right, gem.x1 + 20), gem.y1, Ink), 5) << "no \"?\" after it";
}

// The continue offer counts the tiles to the next star and ends its sentence with the star,
// on the text's line (not a row of stars under it).
TEST_F(ScreenPicturesTest, TheContinueOfferNamesTheNextStarAtTheEndOfItsSentence) {
    Picture offer(folder / "continue-next-star.png");
    ASSERT_TRUE(offer.Valid());
    // Between the countdown ring and the buttons.
    const int left = 40, top = 360, right = 410, bottom = 475;
    const auto text = offer.Bounds(left, top, right, bottom, SoftInk);
    ASSERT_FALSE(text.Empty()) << "no message";
    const auto star = offer.Bounds(left, top, right, bottom, Gold);
    ASSERT_FALSE(star.Empty()) << "no star";
    EXPECT_GT(offer.Count(star.x0, star.y0, star.x1, star.y1, Gold), 20);
    EXPECT_GE(star.y0, text.y0 - 2) << "the star is not on the text's line";
    EXPECT_LE(star.y1, text.y1 + 2) << "the star is not on the text's line";
    // The words come before it, on the same rows.
    EXPECT_GT(offer.Count(text.x0, star.y0, star.x0, star.y1, SoftInk), 200) << "the star does not follow the text";
    EXPECT_GT(star.x0 - text.x0, (text.x1 - text.x0) * 2 / 3) << "the star is not at the end of the sentence";
}

}  // namespace
