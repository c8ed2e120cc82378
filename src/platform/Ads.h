#pragma once
// Ad mediation as the game sees it: an interstitial shown without a callback, and a rewarded
// video whose completion is reported. Each platform installs its own service; without one,
// a recording service that shows nothing stands in (tests set whether videos complete).
#include <functional>
#include <memory>

namespace Quaverly::Utils {

class IAdService {
public:
    virtual ~IAdService() = default;
    virtual void ShowInterstitial() = 0;
    // onFinished(true) only when the video ran to its end.
    virtual void ShowRewardedVideo(std::function<void(bool completed)> onFinished) = 0;
};

class RecordingAdService : public IAdService {
public:
    int interstitialsShown = 0;
    int rewardedVideosShown = 0;
    bool completeRewardedVideos = true;
    void ShowInterstitial() override { ++interstitialsShown; }
    void ShowRewardedVideo(std::function<void(bool)> onFinished) override {
        ++rewardedVideosShown;
        if (onFinished) onFinished(completeRewardedVideos);
    }
};

namespace Ads {
IAdService& Current();
void Install(std::unique_ptr<IAdService> service);
// Tests: back to a fresh recording service.
void Reset();
}  // namespace Ads

}  // namespace Quaverly::Utils
