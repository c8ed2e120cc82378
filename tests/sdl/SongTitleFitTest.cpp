// Every catalog title fits every place a song's title is shown (home and list rows, the last
// played card, the result, the unlock popup), measured with the real fonts: it may shrink,
// but it stays on one line within its box.
#include "platform/FileSystem.h"
#include "platform/Resources.h"
#include "platform/sdl/OffscreenCanvas.h"
#include "platform/ui/Layout.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace Quaverly::Utils;
using namespace Quaverly::Utils::UI;

namespace {

std::vector<std::string> CatalogTitles() {
    std::vector<std::string> titles;
    const auto text = FileSystem::ReadTextFile(Resources::Root() / "store.csv");
    if (!text) return titles;
    std::istringstream in(*text);
    std::string line;
    std::getline(in, line);  // header: ID,name,...
    while (std::getline(in, line)) {
        const auto first = line.find(',');
        const auto second = line.find(',', first + 1);
        if (first != std::string::npos && second != std::string::npos) titles.push_back(line.substr(first + 1, second - first - 1));
    }
    return titles;
}

TEST(SongTitleFitTest, EveryCatalogTitleFitsOnOneLineWhereverASongIsShown) {
    OffscreenCanvas canvas(450, 800);
    ASSERT_TRUE(canvas.Valid());
    const auto titles = CatalogTitles();
    ASSERT_GE(titles.size(), 10u);
    struct Place {
        const char* scene;
        const char* rowTemplate;  // or nullptr: the scene's own tree
        const char* label;
    };
    for (const Place& place : {Place{"HomeUI", "SongRow", "lbSongTitle"}, Place{"SongList", "SongRow", "lbSongTitle"},
                               Place{"SongUnlockedPopup", "SongRow", "lbSongTitle"},
                               Place{"HomeUI", nullptr, "itemLastPlay/lbSongTitle"},
                               Place{"ResultUI", nullptr, "songInfo/lbSongTitle"}}) {
        std::string error;
        LoadedLayout layout = Layout::LoadScene(place.scene, error);
        ASSERT_TRUE(layout.root) << error;
        std::unique_ptr<Node> row;
        Node* tree = layout.root.get();
        if (place.rowTemplate) {
            const Node* t = layout.Template(place.rowTemplate);
            ASSERT_NE(t, nullptr) << place.scene;
            row = t->Clone();
            tree = row.get();
        }
        tree->Layout(Rect{0, 0, 450, 800}, {1, 1});
        auto* label = tree->FindAs<Label>(place.label);
        ASSERT_NE(label, nullptr) << place.scene << "/" << place.label;
        for (const auto& title : titles) {
            label->SetText(title);
            const Label::Fitted& fitted = label->Fit(canvas.GetDrawer(), 1.0f);
            SCOPED_TRACE(std::string(place.scene) + "/" + place.label + ": " + title);
            EXPECT_EQ(fitted.lines.size(), 1u);
            EXPECT_FALSE(fitted.cut);
            EXPECT_LE(fitted.width, label->WorldRect().w + 0.5f);
        }
    }
}

// A locked row with a long title, drawn: the title's ink stops before the lock icon and the
// lock's text ("... more stars to unlock") and the title never share a column; the same for an
// unlocked row's stars.
TEST(SongTitleFitTest, ALongTitleStopsBeforeTheLockAndTheStars) {
    OffscreenCanvas canvas(450, 120);
    ASSERT_TRUE(canvas.Valid());
    for (const char* scene : {"SongList", "HomeUI"}) {
        std::string error;
        LoadedLayout layout = Layout::LoadScene(scene, error);
        ASSERT_TRUE(layout.root) << error;
        const Node* t = layout.Template("SongRow");
        ASSERT_NE(t, nullptr);
        for (bool locked : {true, false}) {
            SCOPED_TRACE(std::string(scene) + (locked ? " locked" : " unlocked"));
            auto row = t->Clone();
            for (const char* hidden : {"bannerHot", "bannerNew", "houseGroup", "crownImages", "playBadge"})
                if (Node* n = row->Find(hidden)) n->SetActive(false);
            row->Find("lockedGroup")->SetActive(locked);
            row->Find("unlockedGroup")->SetActive(!locked);
            row->FindAs<Label>("lbSongTitle")->SetText("Spring from The Four Seasons of the Year");
            row->FindAs<Label>("lbAuthor")->SetText("");
            row->FindAs<Label>("lbIndex")->SetText("");
            if (auto* more = row->FindAs<Label>("lblDeficientStar")) more->SetText("");
            if (auto* price = row->FindAs<Label>("priceRuby")) price->SetText("");
            row->Layout(Rect{20, 27, 410, 66}, {1, 1});
            canvas.GetDrawer().Clear(Color::Hex(0xFFFFFF));
            row->DrawTree(canvas.GetDrawer(), DrawContext{});
            // The first column of the lock icon or of the stars: where their own ink begins.
            const Node* right = locked ? row->Find("lockIcon") : row->Find("starImages");
            const int from = static_cast<int>(right->WorldRect().x);
            // The title's ink: dark pixels along the title's line, up to the right-hand part's start.
            const Rect title = row->Find("lbSongTitle")->WorldRect();
            int lastInk = -1;
            for (int y = static_cast<int>(title.y); y < static_cast<int>(title.y + title.h); ++y)
                for (int x = 0; x < 450; ++x) {
                    const auto p = canvas.ReadPixel(x, y);
                    // The title's ink (#1B1F2E), darker than the grey lock and its text.
                    if (p.r < 80 && p.g < 80 && p.b < 100) lastInk = std::max(lastInk, x);
                }
            ASSERT_GT(lastInk, 100) << "no title drawn";
            EXPECT_LT(lastInk, from - 3) << "the title runs into the " << (locked ? "lock" : "stars");
        }
    }
}

}  // namespace
