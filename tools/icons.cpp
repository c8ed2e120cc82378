// keyfall-icons: draws every icon of resources/Icons on one sheet (white on dark, tinted on
// light, at small, middle and large sizes) to check them by eye.
//
//   ./build/tools/keyfall-icons --sheet icons.png
#include "platform/CommandLine.h"
#include "platform/Resources.h"
#include "platform/sdl/OffscreenCanvas.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace Quaverly::Utils;

// Returns 2 for a mistake on the command line and 1 when there are no icons, an icon fails to load
// or the sheet cannot be saved.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    // Runs before the loop below, which refuses every option it does not know.
    if (!CommandLine::ApplyCommonFlags(args, error)) {
        std::fprintf(stderr, "keyfall-icons: %s\n", error.c_str());
        return 2;
    }
    std::string sheet;
    for (size_t i = 0; i < args.size(); ++i) {
        // When --sheet is the last argument this test fails and the later branch reports the
        // missing name.
        if (args[i] == "--sheet" && i + 1 < args.size()) {
            sheet = args[++i];
        } else if (args[i] == "--help" || args[i] == "-h") {
            std::printf("Usage: keyfall-icons --sheet FILE.png\n%s", CommandLine::COMMON_FLAGS_HELP);
            return 0;
        } else if (args[i] == "--sheet") {
            std::fprintf(stderr, "keyfall-icons: --sheet needs a file name (try --help)\n");
            return 2;
        } else {
            std::fprintf(stderr, "keyfall-icons: unknown option %s (try --help)\n", args[i].c_str());
            return 2;
        }
    }
    if (sheet.empty()) {
        std::fprintf(stderr, "keyfall-icons: --sheet FILE.png is needed (try --help)\n");
        return 2;
    }
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code passed in, a folder that cannot be opened gives an empty loop instead of
    // an exception, and the check for no names reports it.
    for (const auto& entry : std::filesystem::directory_iterator(Resources::Root() / "Icons", ec))
        if (entry.path().extension() == ".svg") names.push_back(entry.path().stem().string());
    // Directory order is unspecified; sorting keeps the sheet the same from run to run.
    std::sort(names.begin(), names.end());
    if (names.empty()) {
        std::fprintf(stderr, "keyfall-icons: no icons in %s\n", (Resources::Root() / "Icons").string().c_str());
        return 1;
    }

    constexpr int ROW = 110;
    OffscreenCanvas canvas(760, ROW * static_cast<int>(names.size()));
    Drawer& d = canvas.GetDrawer();
    d.Clear(Color::Hex(0xF4F6FA));
    // The dark band spans x 150 to 460. The white icons start at 170 and the largest ends at 378,
    // so they stay inside it.
    d.FillRect({150, 0, 310, static_cast<float>(canvas.Height())}, Color::Hex(0x1B1F2E));
    int failed = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        const float y = static_cast<float>(i) * ROW;
        const std::string image = "Icons/" + names[i];
        d.DrawText("Fonts/fontLatin", 18, names[i], 12, y + 42, Color::Hex(0x1B1F2E));
        bool ok = true;
        float x = 170;
        for (float size : {24.0f, 48.0f, 96.0f}) {
            // Centres each size in its row: 24 leaves (110 - 24) / 2 = 43 above. The &= still
            // draws the remaining sizes after one has failed.
            ok &= d.DrawImage(image, {x, y + (ROW - size) * 0.5f, size, size}, Color::Hex(0xFFFFFF));
            x += size + 20;
        }
        x = 480;
        for (uint32_t tint : {0x3D7BFFu, 0xFF4D5Eu, 0xFFC23Du}) {
            d.DrawImage(image, {x, y + 23, 64, 64}, Color::Hex(tint));
            x += 90;
        }
        if (!ok) {
            std::fprintf(stderr, "keyfall-icons: cannot load %s\n", image.c_str());
            ++failed;
        }
    }
    // The sheet is saved even if some icons failed, so the others can still be looked at.
    if (!canvas.SavePng(sheet)) return 1;
    std::printf("%zu icons on %s\n", names.size(), sheet.c_str());
    return failed == 0 ? 0 : 1;
}
