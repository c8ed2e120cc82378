// The restore notice a start may show over the home screen is read whole in its message box,
// measured with the real fonts: it may wrap and shrink, but it is never cut.
#include "platform/sdl/OffscreenCanvas.h"
#include "platform/ui/Layout.h"
#include "progression/ProfileHelper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Quaverly::Utils;
using namespace Quaverly::Utils::UI;
using Quaverly::Keyfall::ProfileHelper;

namespace {

TEST(NoticeFitTest, EveryRestoreNoticeFitsItsMessageBoxWhole) {
    OffscreenCanvas canvas(450, 800);
    ASSERT_TRUE(canvas.Valid());
    std::string error;
    LoadedLayout layout = Layout::LoadScene("MessageBoxPopup", error);
    ASSERT_TRUE(layout.root) << error;
    layout.root->Layout(Rect{0, 0, 450, 800}, {1, 1});
    auto* label = layout.root->FindAs<Label>("card/lbMessage");
    ASSERT_NE(label, nullptr);

    const std::vector<std::string> everything = {"life", "diamond", "listHighscore", "listBoughtSongs",
                                                 "isLoggedInFacebook", "timeStartCountdown", "timeToResumeAds",
                                                 "achievementPropertiesValueCSV"};
    const std::vector<std::string> notices = {
        ProfileHelper::NoticeRestoredFromCopy(),
        ProfileHelper::NoticeNotRestored(),
        ProfileHelper::NoticePartlyRestored({"diamond"}),
        // The longest a start can say: everything reset, and numbers held to their limits.
        ProfileHelper::WithLimitsNotice(ProfileHelper::NoticePartlyRestored(everything), {"life", "diamond", "highestScore"}),
        ProfileHelper::WithLimitsNotice(ProfileHelper::NoticeRestoredFromCopy(), {"life", "diamond", "highestScore"}),
    };
    for (const auto& notice : notices) {
        SCOPED_TRACE(notice);
        label->SetText(notice);
        const Label::Fitted& fitted = label->Fit(canvas.GetDrawer(), 1.0f);
        EXPECT_FALSE(fitted.cut);
        EXPECT_GE(fitted.lines.size(), 2u) << "wrapped, not squeezed onto one line";
        EXPECT_LE(fitted.height, label->WorldRect().h + 0.5f);
        std::string joined;
        for (const auto& line : fitted.lines) joined += (joined.empty() ? "" : " ") + line;
        EXPECT_EQ(joined, notice) << "every word is shown";
    }
}

}  // namespace
