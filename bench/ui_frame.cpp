// Cost of one menu frame: layout, update and drawing of a screen with a scroll list of 1000
// rows (recycled), a menu layer and a popup, on a drawer that only counts. A steady frame must
// measure no text: labels fit once per change.
#include "platform/Draw.h"
#include "platform/Engine.h"
#include "platform/Resources.h"
#include "platform/ui/Layout.h"
#include "platform/ui/ScreenStack.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace Quaverly::Utils;
using namespace Quaverly::Utils::UI;

namespace {

// Stands in for a renderer: shapes, images and text raise draws, each text measurement raises
// measures, and clears and clips count for nothing. Both totals only grow, so the benchmark takes
// a baseline and works with differences.
class CountingDrawer : public Drawer {
public:
    long measures = 0, draws = 0;
    int Width() const override { return 1080; }
    int Height() const override { return 1920; }
    void Clear(Color) override {}
    void FillRect(const Rect&, Color) override { ++draws; }
    void FillRoundRect(const Rect&, float, Color) override { ++draws; }
    void FillCircle(float, float, float, Color) override { ++draws; }
    // Reports success for whatever name it gets, so the star of the rows needs no image file under
    // the temporary root.
    bool DrawImage(std::string_view, const Rect&, Color, float, FillMethod) override { return ++draws, true; }
    TextSize MeasureText(std::string_view, float size, std::string_view t) override {
        ++measures;
        // The width is half the size per byte of text: "Song" at size 20 measures 4 * 20 * 0.5 =
        // 40 by 20. No font is needed and the same label fits the same way on every run.
        return {t.size() * size * 0.5f, size};
    }
    void DrawText(std::string_view, float, std::string_view, float, float, Color) override { ++draws; }
    void PushClip(const Rect&) override {}
    void PopClip() override {}
    bool SavePng(const std::filesystem::path&) override { return false; }
};

// A layout with a top bar of counters, a grid of 20 cards and a list.
std::string SceneJson() {
    std::string cards;
    // The comma goes before each card but the first, since JSON allows none after the last.
    for (int i = 0; i < 20; ++i)
        cards += std::string(i ? "," : "") + R"({"kind": "button", "name": "card)" + std::to_string(i) +
                 R"(", "children": [{"kind": "panel", "name": "bg", "anchor": "stretch", "radius": 8},
                   {"kind": "label", "name": "lb", "raw": "Achievement with a long title )" + std::to_string(i) +
                 R"(", "anchor": "stretch", "wrap": true, "overflow": "shrink"}]})";
    return R"({"templates": {"Row": {"kind": "button", "name": "row", "children": [
        {"kind": "panel", "name": "bg", "anchor": "stretch", "radius": 10},
        {"kind": "label", "name": "title", "anchor": "stretch", "raw": "Song", "align": "left"},
        {"kind": "sprite", "name": "star", "image": "Icons/star", "size": [24, 24]}]}},
      "root": {"kind": "node", "name": "Bench", "anchor": "stretch", "children": [
        {"kind": "grid", "name": "grid", "anchor": "stretchTop", "size": [0, 400], "cell": [100, 80], "children": [)" +
           cards + R"(]},
        {"kind": "scroll", "name": "list", "anchor": "stretchBottom", "pivot": [0.5, 1], "size": [0, 400],
         "row": "Row", "rowHeight": 80}]}})";
}

class BenchScene : public ScreenController {
public:
    void Bind(Binder& b) override {
        ScrollList* list = nullptr;
        if (b.Bind(list, "list")) {
            // The callback is in place before the count is set, so it is there whenever the list
            // first fills a row. A recycled row gets its new title here.
            list->onFillRow = [](Node& row, int index) {
                row.FindAs<Label>("title")->SetText("Song number " + std::to_string(index));
            };
            list->SetCount(1000);
        }
    }
};

void BM_MenuFrame(benchmark::State& state) {
    std::string error;
    auto folder = std::filesystem::temp_directory_path() / "keyfall-bench-ui";
    std::filesystem::create_directories(folder / "ui");
    {
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete on disk before OpenScreen reads it.
        std::ofstream(folder / "ui" / "Bench.json") << SceneJson();
    }
    Resources::SetRoot(folder);
    ScreenStack stack;
    stack.RegisterScene("Bench", [] { return std::make_unique<BenchScene>(); });
    stack.SetViewport(1080, 1920);
    if (!stack.OpenScreen("Bench")) {
        state.SkipWithError(stack.LastError().c_str());
        return;
    }
    auto* list = stack.Scene("Bench")->Root().FindAs<ScrollList>("list");
    CountingDrawer drawer;
    // The clock runs on virtual time and moves by one frame here, outside the timed loop.
    Engine::Instance().GetClock().UseVirtualTime(true);
    Engine::Instance().Frame(1.0 / 60);
    stack.Update();
    stack.Draw(drawer);  // first fits
    // Taken after the first update and draw, so the initial fitting of the labels stays out of the
    // per-frame figures.
    long measuresBefore = drawer.measures, draws = drawer.draws;
    bool scroll = state.range(0) != 0;
    float offset = 0;
    for (auto _ : state) {
        if (scroll) {
            // The list is 1000 * 80 = 80000 high and shows 400, so offsets up to 79600 are in
            // range; this one climbs to 70004 (1892 steps of 37) and starts again at 0. A new row
            // comes in about every second frame.
            offset = offset > 70000 ? 0 : offset + 37;
            list->SetOffset(offset);
        }
        stack.Update();
        stack.Draw(drawer);
    }
    state.counters["text_measures_per_frame"] =
        benchmark::Counter(static_cast<double>(drawer.measures - measuresBefore) / state.iterations());
    state.counters["draw_calls_per_frame"] = benchmark::Counter(static_cast<double>(drawer.draws - draws) / state.iterations());
    // The root is reset before its folder is deleted, so later lookups don't point into a removed
    // directory.
    Resources::ResetRoot();
    std::filesystem::remove_all(folder);
}
// Argument 0 measures the steady screen, 1 the same screen with the list moving each frame.
BENCHMARK(BM_MenuFrame)->Arg(0)->Arg(1)->ArgNames({"scrolling"});

}  // namespace

KEYFALL_BENCHMARK_MAIN()
