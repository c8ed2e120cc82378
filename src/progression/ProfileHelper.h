#pragma once
// The player profile service: owns the one UserDataModel of the process, guards every access
// until the startup load has run, announces life and diamond changes, and saves the profile
// through GameManager.
#include "core/MessageBus.h"
#include "core/MonoSingleton.h"
#include "data/ProfileState.h"
#include "platform/Component.h"
#include "progression/UserDataModel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quaverly::Keyfall {

class ProfileHelper : public Utils::Component, public Utils::MonoSingleton<ProfileHelper>, public ProfileState {
public:
    // Maximum life while no profile has been loaded (and so the lives of a new profile).
    static constexpr int32_t DEFAULT_MAX_LIFE = 20;
    // Built once and announced again on every change (no payload).
    static const std::shared_ptr<Utils::MessageBus::Message>& MSG_LIFE_CHANGED();
    static const std::shared_ptr<Utils::MessageBus::Message>& MSG_DIAMOND_CHANGED();

    // Startup, in this order.
    // Takes the device identifier and subscribes to achievement changes; onCompleted(true) when given.
    void Initialize(std::function<void(bool)> onCompleted = {});
    // Loads the profile file (a new profile when there is none or it is unreadable), then marks
    // the service initialised and calls onCompleted(true). A file that cannot be read as a
    // profile (an empty one included) is first kept beside it under "<name>.corrupt-<unix time>",
    // so a new profile never overwrites it; then the last good copy is installed, or else what
    // can still be read from the damaged text (the rest at new-profile values), and written back
    // at once. RestoreNotice tells the player what happened.
    void InitializeUserData(std::function<void(bool)> onCompleted = {});

    // Installs the profile in `json`: a new one for empty text. False (and the installed profile,
    // if any, is kept) when the text cannot be parsed. Numbers out of range are held to it (logged,
    // and the restore notice says which).
    bool DeserializeUserData(std::string_view json);

    // Damaged profiles. The load falls back to the last good copy, then to what can still be
    // read; the player is told once, in plain words, what came back. The notice stays readable
    // until a screen has shown it (ClearRestoreNotice); it is empty when nothing was restored.
    void InstallRestoredUserData(UserDataModel data, std::string notice);
    const std::string& RestoreNotice() const { return restoreNotice; }
    void ClearRestoreNotice() { restoreNotice.clear(); }
    static std::string NoticeRestoredFromCopy();
    // `resetFields`: UserDataModel field names that did not read.
    static std::string NoticePartlyRestored(const std::vector<std::string>& resetFields);
    static std::string NoticeNotRestored();
    // Numbers held to their ranges on loading (`clampedFields`: field names); empty when none
    // the player would notice. WithLimitsNotice appends it to another notice.
    static std::string NoticeHeldToLimits(const std::vector<std::string>& clampedFields);
    static std::string WithLimitsNotice(std::string notice, const std::vector<std::string>& clampedFields);
    // Installs a brand-new profile (20 lives, 20 diamonds, this device).
    void PrepareNewUserData();
    // JSON text of the loaded profile (empty without one); of any profile.
    std::string SerializedUserData() const override;
    static std::string GetJSONString(const UserDataModel& data);

    // Stamps the device and the achievement dumps, then has GameManager write the profile file.
    void SaveLocalUserData();
    // Whether the last SaveLocalUserData wrote the file (true before any save).
    bool LastSaveSucceeded() const { return lastSaveSucceeded; }
    // Called by GameManager before every write: stamps the device and counts the save.
    void IncreaseDataVersion() override;
    // Clears the changed flag and saves locally (`force` changes nothing: there is no remote copy).
    void PushUserData(bool force = false) override;

    // Guarded accessors: before the load step getters give 0 / empty / nullptr and setters do nothing.
    int32_t CurrentLife() const;
    void SetCurrentLife(int32_t value);  // announces LifeChanged when it changed; never saves
    int32_t CurrentDiamond() const override;
    // Announces DiamondChanged when it changed, and saves at once unless a run's screen is current.
    void SetCurrentDiamond(int32_t value) override;
    int32_t MaxLife() const;
    double LastLifeCountdownUnixTimeStamp() const;
    void SetLastLifeCountdownUnixTimeStamp(double value);
    // Not guarded (the ad code writes it directly), but needs an installed profile: 0 / ignored otherwise.
    int64_t TimeToResumeAds() const;
    void SetTimeToResumeAds(int64_t value);
    // The remove-ads package is owned (kept in the profile; needs an installed profile).
    bool IsAdsRemoved() const;
    void SetAdsRemoved(bool value);
    // The daily reward and daily achievements kept in the profile (empty without one); the
    // setters mark the profile changed and leave the save to the caller.
    std::string DailyRewardClaim() const { return rawUserData ? rawUserData->dailyRewardClaim : std::string(); }
    void SetDailyRewardClaim(std::string value);
    std::string DailyAchievementsDate() const { return rawUserData ? rawUserData->dailyAchievementsDate : std::string(); }
    void SetDailyAchievementsDate(std::string value);
    // The live list; callers append to it. nullptr without an installed profile.
    std::vector<std::string>* ListBoughtSongs();
    // The live record list; nullptr before the load step.
    std::vector<ScoreItemModel>* ListHighScore();
    void SetListHighScore(std::vector<ScoreItemModel> list);
    std::string AchievementPropertiesCSV() const;
    void SetAchievementPropertiesCSV(std::string value);
    std::string AchievementUnlockedAndClaimedCSV() const;
    void SetAchievementUnlockedAndClaimedCSV(std::string value);
    int32_t TotalStars() const;   // from HighScoreManager
    int32_t TotalCrowns() const;  // from HighScoreManager
    bool HasConnectedFacebook() const;

    bool IsUserDataInitialized() const override { return isUserDataInitialized; }
    bool HasUserData() const override { return rawUserData.has_value(); }
    bool IsInit() const { return isInit; }
    // The stored profile is there but is no file that can be read (InitializeUserData failed).
    bool LoadFailed() const { return loadFailed; }
    bool IsUserDataChanged() const { return isUserDatachanged; }
    int32_t OldLife() const { return oldLife; }
    int32_t OldDiamond() const { return oldDiamond; }
    const std::string& CurrentDevice() const { return currentDevice; }

    // The installed profile (nullptr when none); installing one marks the data initialised.
    UserDataModel* RawUserData() { return rawUserData ? &*rawUserData : nullptr; }
    const UserDataModel* RawUserData() const { return rawUserData ? &*rawUserData : nullptr; }
    void SetRawUserData(std::optional<UserDataModel> data);

    void OnAchivementDataChanged(const Utils::MessageBus::Message& message);

    // False while the installed profile holds both achievement dumps and the engine has not been
    // restored from them since: the engine's own dumps are then the fresh state, and taking them
    // into the profile would wipe the player's progress, so saves keep the stored ones.
    bool AchievementDumpsRestored();

    ~ProfileHelper() override;

private:
    friend class Utils::MonoSingleton<ProfileHelper>;
    ProfileHelper();

    // The two halves of InitializeUserData's reading of the stored profile.
    void LoadLocalUserData();
    void RecoverUnreadableProfile(const std::string& damagedText);

    std::optional<UserDataModel> rawUserData;
    bool isInit = false;
    bool isUserDataInitialized = false;
    bool isUserDatachanged = false;
    int32_t oldLife = 0;
    int32_t oldDiamond = 0;
    std::string currentDevice;
    bool subscribed = false;
    std::string restoreNotice;
    bool lastSaveSucceeded = true;
    bool loadFailed = false;
    // See AchievementDumpsRestored: the installed dumps still wait for a restore, and the
    // engine's restore count when they were installed.
    bool achievementDumpsPending = false;
    uint32_t restoresAtInstall = 0;
};

}  // namespace Quaverly::Keyfall
