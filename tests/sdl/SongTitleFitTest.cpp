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

}  // namespace
