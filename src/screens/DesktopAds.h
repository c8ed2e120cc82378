#pragma once
// The ad services of the desktop game. The interstitial is a house card for a catalog song the
// player has not played yet, closable at once; the rewarded video is a 15-second listening
// preview of a catalog song on the piano, which counts as completed only when it runs to its end.
#include "platform/Ads.h"
#include "platform/ui/ScreenStack.h"

#include <functional>
#include <string>
#include <vector>

namespace Quaverly::Keyfall {

class DesktopAdService : public Utils::IAdService {
public:
    static constexpr const char* HOUSE_CARD_SCENE = "HouseAdCard";
    static constexpr const char* PREVIEW_SCENE = "ListeningPreview";
    void ShowInterstitial() override;
    void ShowRewardedVideo(std::function<void(bool completed)> onFinished) override;
    // The catalog song a house card offers: the first one without a record, else the first.
    static std::string SongToOffer();
};

class HouseAdCardController : public Utils::UI::ScreenController {
public:
    Utils::UI::Label* lbSongName = nullptr;
    Utils::UI::Button* btnPlay = nullptr;
    Utils::UI::Button* btnClose = nullptr;
    std::string storeID;
    void Bind(Utils::UI::Binder& binder) override;
    void OnActivated() override;
};

class ListeningPreviewController : public Utils::UI::ScreenController {
public:
    static constexpr float PREVIEW_SECONDS = 15.0f;
    Utils::UI::Label* lbSongName = nullptr;
    Utils::UI::ProgressBar* progress = nullptr;
    Utils::UI::Label* lbRemaining = nullptr;
    Utils::UI::Button* btnClose = nullptr;

    void Bind(Utils::UI::Binder& binder) override;
    void OnSetData(const std::any& data) override;
    void OnActivated() override;
    void OnDeactivated() override;
    void Update(float dt) override;
    bool Animating() const override { return !finished; }
    void OnBackKey() override;
    // Notes still to play, as (seconds, key, volume).
    size_t PendingNotes() const { return notes.size() - nextNote; }

private:
    struct Note {
        float time;
        int key;
        float volume;
    };
    void Finish(bool completed);
    std::function<void(bool)> onFinished;
    std::vector<Note> notes;
    size_t nextNote = 0;
    float elapsed = 0;
    bool finished = true;
};

}  // namespace Quaverly::Keyfall
