/*
 * Keeps the player's profile in memory: loads it, repairs it when the stored text is damaged,
 * serves its values and writes it back. Loading tries the profile file, then the backup copy, then
 * a field-by-field salvage, and ends with a fresh profile; each route installs its result through
 * SetRawUserData. Initialize comes first, since it sets the device id that new profiles are
 * stamped with, and InitializeUserData then sets isInit. Until that is set, the life, diamond and
 * countdown accessors give defaults and their setters do nothing. Setters change the memory copy
 * and mark it changed, while SaveLocalUserData adds the current achievement state and has
 * GameManager write the file.
 */
#include "progression/ProfileHelper.h"

#include "core/FileUtilities.h"
#include "data/GameManager.h"
#include "data/ScreenState.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "progression/AchievementState.h"
#include "progression/HighScoreManager.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace Quaverly::Keyfall {
namespace Log = Utils::Log;
using Utils::MessageBus::Message;
using Utils::MessageBus::MessageBus;
using Utils::MessageBus::MessageBusType;
using Utils::MessageBus::MessageHandler;

// One shared message serves every announcement and is given no payload here, so listeners read the
// new count from the profile.
const std::shared_ptr<Message>& ProfileHelper::MSG_LIFE_CHANGED() {
    static const auto message = std::make_shared<Message>(MessageBusType::LifeChanged);
    return message;
}

const std::shared_ptr<Message>& ProfileHelper::MSG_DIAMOND_CHANGED() {
    static const auto message = std::make_shared<Message>(MessageBusType::DiamondChanged);
    return message;
}

ProfileHelper::ProfileHelper() = default;

ProfileHelper::~ProfileHelper() {
    // Nothing is unsubscribed unless Initialize has run, and the bus is left alone when it has
    // gone first.
    if (subscribed && MessageBus::Exists())
        MessageBus::Instance().Unsubscribe(MessageBusType::AchievementDataChanged,
                                           MessageHandler(this, &ProfileHelper::OnAchivementDataChanged));
}

namespace {
std::string Join(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}
}  // namespace

// --- Startup ------------------------------------------------------------------------------------

void ProfileHelper::Initialize(std::function<void(bool)> onCompleted) {
    // Taken before any profile is loaded, because PrepareNewUserData and InstallRestoredUserData
    // write it into the profile they install.
    currentDevice = GameManager::Instance().DeviceID();
    if (!subscribed) {
        subscribed = true;
        MessageBus::Instance().Subscribe(MessageBusType::AchievementDataChanged,
                                         MessageHandler(this, &ProfileHelper::OnAchivementDataChanged));
    }
    if (onCompleted) onCompleted(true);
}

void ProfileHelper::InitializeUserData(std::function<void(bool)> onCompleted) {
    // Something that is there but is no file (a folder, a device) cannot be read now and must
    // not be replaced by a fresh player: the start reports it and offers a retry.
    const std::string& stored = GameManager::Instance().UserDataWritePath();
    if (Utils::FileSystem::Exists(stored) && !Utils::FileSystem::IsFile(stored)) {
        Log::Error("The player profile {} is not a readable file", stored);
        // isInit is left untouched, so after a failed first start the accessors go on giving their
        // defaults. A later call that gets past this check clears loadFailed again.
        loadFailed = true;
        if (onCompleted) onCompleted(false);
        return;
    }
    loadFailed = false;
    LoadLocalUserData();
    if (!rawUserData) {
        // The stored text could not be read (it has been kept aside); every caller
        // expects a profile, so the player starts afresh rather than with a broken game.
        Log::Warning("Starting with a new player profile");
        PrepareNewUserData();
    }
    // Set before the callback so that it can already use the accessors. During a first load isInit
    // is still false, which also decides what MaxLife returns in PrepareNewUserData.
    isInit = true;
    if (onCompleted) onCompleted(true);
}

void ProfileHelper::LoadLocalUserData() {
    auto& game = GameManager::Instance();
    const std::string& userdataWritePath = game.UserDataWritePath();
    const std::string& userdataBackupWritePath = game.UserDataBackupWritePath();
    // Missing and unreadable files take different routes, and the loaded text alone does not tell
    // them apart. A missing file leads to the backup copy or a new player; an unreadable one goes
    // to RecoverUnreadableProfile, which first sets the damaged file aside.
    const bool present = Utils::FileSystem::Exists(userdataWritePath);
    auto text = Utils::FileUtilities::LoadFileWithPassword(userdataWritePath, GameManager::ENCRYPTION_KEY, true);
    if (!present) {
        // A first start, unless a last good copy says there was a profile that went missing.
        auto backup = Utils::FileUtilities::LoadFileWithPassword(userdataBackupWritePath, GameManager::ENCRYPTION_KEY, true);
        std::vector<std::string> clamped;
        if (auto data = backup && !backup->empty() ? UserDataModel::Parse(*backup, &clamped) : std::nullopt) {
            Log::Warning("The player profile {} is missing; its last good copy is used", userdataWritePath);
            InstallRestoredUserData(std::move(*data), WithLimitsNotice(NoticeRestoredFromCopy(), clamped));
            // Puts the restored profile back in the main file's place, so the next start does not
            // depend on the copy again.
            game.SaveUserData(false);
            return;
        }
        // Empty text is how DeserializeUserData is asked for a new player.
        DeserializeUserData("");
        return;
    }
    // The check for empty text matters: DeserializeUserData would accept it as a first start and
    // install a new player, while a file that exists but is empty is damage and has to go through
    // recovery and the backup copy.
    if (text && !text->empty() && DeserializeUserData(*text)) return;
    if (text && text->empty()) Log::Error("The player profile {} is empty", userdataWritePath);
    if (!text) Log::Error("The player profile {} cannot be read", userdataWritePath);
    RecoverUnreadableProfile(text.value_or(std::string()));
}

void ProfileHelper::RecoverUnreadableProfile(const std::string& damagedText) {
    auto& game = GameManager::Instance();
    const std::string& userdataBackupWritePath = game.UserDataBackupWritePath();
    // Has to happen before the saves below, which write a new profile where the damaged one was.
    game.PreserveUnreadableProfile();
    auto backup = Utils::FileUtilities::LoadFileWithPassword(userdataBackupWritePath, GameManager::ENCRYPTION_KEY, true);
    if (backup && !backup->empty()) {
        std::vector<std::string> clamped;
        // A copy that parses as a whole is preferred to salvaging the newer but damaged file, so
        // progress made since that copy is given up for a consistent profile.
        if (auto data = UserDataModel::Parse(*backup, &clamped)) {
            InstallRestoredUserData(std::move(*data), WithLimitsNotice(NoticeRestoredFromCopy(), clamped));
            game.SaveUserData(false);
            return;
        }
        Log::Warning("The last good copy {} cannot be read either", userdataBackupWritePath);
    }
    // No usable copy: keep every field that still reads, from the damaged file or else the copy.
    auto salvaged = UserDataModel::Salvage(damagedText);
    // The copy is salvaged only when the damaged text gave nothing readable. The two sources are
    // not merged, so a field lost from a partly readable file is reset even if the copy still has
    // it.
    if (!salvaged.readable && backup) salvaged = UserDataModel::Salvage(*backup);
    if (!salvaged.readable) {
        InstallRestoredUserData(UserDataModel{}, NoticeNotRestored());
    } else {
        if (!salvaged.clamped.empty())
            Log::Warning("{} profile values out of range were held to their limits", salvaged.clamped.size());
        // Only the data member is moved from; reset and clamped stay intact for the notice built
        // in the same call.
        InstallRestoredUserData(std::move(salvaged.data),
                                WithLimitsNotice(NoticePartlyRestored(salvaged.reset), salvaged.clamped));
    }
    // Written at once: the damaged file has been moved aside, and a crash now must not lose this.
    game.SaveUserData(false);
}

// --- Serialisation ------------------------------------------------------------------------------

bool ProfileHelper::DeserializeUserData(std::string_view json) {
    // Empty text means a player without a profile and counts as success.
    if (json.empty()) {
        PrepareNewUserData();
        return true;
    }
    std::vector<std::string> clamped;
    auto parsed = UserDataModel::Parse(json, &clamped);
    // A failed parse leaves the installed profile and the notice as they were; the caller decides
    // on recovery.
    if (!parsed) {
        Log::Error("Could not de-serialize user data...");
        return false;
    }
    if (!clamped.empty()) Log::Warning("Player profile values out of range were held to their limits: {}", Join(clamped));
    SetRawUserData(std::move(*parsed));
    // Assigned even when empty, which clears a notice left by an earlier load. A held field that
    // has no player wording gives an empty notice and shows up only in the log line above.
    restoreNotice = NoticeHeldToLimits(clamped);
    if (!restoreNotice.empty()) Log::Warning("{}", restoreNotice);
    return true;
}

void ProfileHelper::InstallRestoredUserData(UserDataModel data, std::string notice) {
    // A restored profile keeps the device it was last saved on; only one without a device gets the
    // current id.
    if (data.lastsyncDevice.empty()) data.lastsyncDevice = currentDevice;
    SetRawUserData(std::move(data));
    restoreNotice = std::move(notice);
    if (!restoreNotice.empty()) Log::Warning("{}", restoreNotice);
}

std::string ProfileHelper::NoticeRestoredFromCopy() {
    return "Your saved progress was damaged. It has been restored from the backup copy made at your last save.";
}

namespace {
// What the player would miss, in their words; bookkeeping fields are not worth a mention.
std::vector<std::string> PlayerWords(const std::vector<std::string>& fields) {
    // The table's order, not that of the input, sets the order of the words, and fields sharing a
    // word are named once: highestStar, listHighscore and life become "lives", "best scores".
    // Fields not listed here are dropped.
    static const std::pair<const char*, const char*> NAMES[] = {
        {"life", "lives"},
        {"diamond", "diamonds"},
        {"listHighscore", "best scores"},
        {"listBoughtSongs", "bought songs"},
        {"isLoggedInFacebook", "account link"},
        {"timeStartCountdown", "life timer"},
        {"timeToResumeAds", "ad pause"},
        {"achievementPropertiesValueCSV", "achievements"},
        {"achievementUnlockedAndClaimedCSV", "achievements"},
        {"highestScore", "best scores"},
        {"highestStar", "best scores"},
        {"highestCrown", "best scores"},
    };
    std::vector<std::string> words;
    for (const auto& [field, name] : NAMES)
        if (std::find(fields.begin(), fields.end(), field) != fields.end() &&
            std::find(words.begin(), words.end(), name) == words.end())
            words.emplace_back(name);
    return words;
}

std::string List(const std::vector<std::string>& words) {
    std::string list;
    for (size_t i = 0; i < words.size(); ++i) {
        // The last word is joined with "and", the earlier ones with commas: three words give
        // "lives, diamonds and best scores", two give "lives and diamonds".
        if (i > 0) list += i + 1 == words.size() ? " and " : ", ";
        list += words[i];
    }
    return list;
}
}  // namespace

std::string ProfileHelper::NoticePartlyRestored(const std::vector<std::string>& resetFields) {
    const auto lost = PlayerWords(resetFields);
    // Fields were reset here, but none that PlayerWords has a name for, so the player is not shown
    // a list.
    if (lost.empty()) return "Your saved progress was damaged. Everything that matters could be restored.";
    return "Your saved progress was damaged and only part of it could be restored. These were reset: " + List(lost) + ".";
}

std::string ProfileHelper::NoticeHeldToLimits(const std::vector<std::string>& clampedFields) {
    const auto held = PlayerWords(clampedFields);
    // An empty result means there is nothing to tell; WithLimitsNotice and DeserializeUserData
    // both test for it.
    if (held.empty()) return {};
    return "Some saved numbers were out of range and were held to their limits: " + List(held) + ".";
}

// Either part may be empty: the result is then the other one alone, without a stray space.
std::string ProfileHelper::WithLimitsNotice(std::string notice, const std::vector<std::string>& clampedFields) {
    const std::string held = NoticeHeldToLimits(clampedFields);
    if (held.empty()) return notice;
    return notice.empty() ? held : notice + " " + held;
}

std::string ProfileHelper::NoticeNotRestored() {
    return "Your saved progress was damaged and could not be restored. You start again with a new profile.";
}

void ProfileHelper::PrepareNewUserData() {
    UserDataModel data;
    // During a first load isInit is not yet set, so this is DEFAULT_MAX_LIFE and not one of the
    // configured limits.
    data.life = MaxLife();
    data.diamond = UserDataModel::NEW_PROFILE_DIAMOND;
    data.lastsyncDevice = currentDevice;
    SetRawUserData(std::move(data));
}

std::string ProfileHelper::SerializedUserData() const { return rawUserData ? GetJSONString(*rawUserData) : std::string(); }

std::string ProfileHelper::GetJSONString(const UserDataModel& data) { return data.ToJsonText(); }

void ProfileHelper::SetRawUserData(std::optional<UserDataModel> data) {
    // An empty optional is ignored, so a profile already installed cannot be removed through this
    // call.
    if (!data) return;
    rawUserData = std::move(data);
    isUserDataInitialized = true;
    const auto holds = [](const std::optional<std::string>& dump) { return dump && !dump->empty(); };
    // From here until the achievement engine has restored itself, the dumps in the profile are the
    // ones to keep. Both must hold text for a restore to be waited for; otherwise the engine's own
    // state may be saved straight away.
    achievementDumpsPending =
        holds(rawUserData->achievementPropertiesValueCSV) && holds(rawUserData->achievementUnlockedAndClaimedCSV);
    const auto* achievements = AchievementState::Current();
    // Remembers how many restores the engine had done before this profile arrived, so that an
    // earlier one is not taken for this profile's. With no engine yet the mark is 0, and its first
    // restore counts.
    restoresAtInstall = achievements ? achievements->RestoreCount() : 0;
}

// Tells whether a save may replace the profile's achievement dumps with the engine's. With a count
// of 2 at install, the answer stays false until the engine reports 3. The flag is then cleared, so
// the answer stays true until SetRawUserData installs another profile with both dumps.
bool ProfileHelper::AchievementDumpsRestored() {
    const auto* achievements = AchievementState::Current();
    if (achievementDumpsPending && achievements && achievements->RestoreCount() > restoresAtInstall)
        achievementDumpsPending = false;
    return !achievementDumpsPending;
}

// --- Saving -------------------------------------------------------------------------------------

void ProfileHelper::SaveLocalUserData() {
    if (!rawUserData) {
        Log::Warning("No player profile to save");
        // Having nothing to save is reported as a failed save.
        lastSaveSucceeded = false;
        return;
    }
    rawUserData->lastsyncDevice = currentDevice;
    // Before the engine has taken over the stored dumps its state lacks the player's progress, and
    // dumping it would overwrite that progress. The rest of the profile is saved either way.
    if (const auto* achievements = AchievementState::Current(); achievements && AchievementDumpsRestored()) {
        // An engine without a catalog dumps nothing; keep what the profile holds then.
        if (auto dump = achievements->DumpCurrentProperties(); !dump.empty())
            rawUserData->achievementPropertiesValueCSV = std::move(dump);
        if (auto dump = achievements->DumpUnlockedAndClaimedAchievements(); !dump.empty())
            rawUserData->achievementUnlockedAndClaimedCSV = std::move(dump);
    }
    lastSaveSucceeded = GameManager::Instance().SaveUserData(false);
}

void ProfileHelper::IncreaseDataVersion() {
    if (!rawUserData) return;
    rawUserData->lastsyncDevice = currentDevice;
    // Held at the top of its range: a counter at its limit must not wrap to negative.
    if (rawUserData->dataVersion < std::numeric_limits<int32_t>::max()) rawUserData->dataVersion += 1;
}

// The argument is not read. Pushing clears the changed mark and saves locally; lastSaveSucceeded
// tells how the save went.
void ProfileHelper::PushUserData(bool) {
    if (!rawUserData) {
        Log::Warning("Trying to push null data. No-go.");
        return;
    }
    isUserDatachanged = false;
    SaveLocalUserData();
}

// --- Accessors ----------------------------------------------------------------------------------

int32_t ProfileHelper::CurrentLife() const { return isInit && rawUserData ? rawUserData->life : 0; }

void ProfileHelper::SetCurrentLife(int32_t value) {
    if (!isInit || !rawUserData) return;
    // Updated on every accepted call, so after setting an equal value oldLife matches the current
    // count.
    oldLife = rawUserData->life;
    rawUserData->life = value;
    // Only a real change is announced, and only after the new value is stored, so a listener such
    // as LivesManager reads the new count. Unlike diamonds, lives are not written to disk here;
    // they wait for the next save.
    if (value != oldLife) {
        isUserDatachanged = true;
        MessageBus::Annouce(MSG_LIFE_CHANGED());
    }
}

int32_t ProfileHelper::CurrentDiamond() const { return isInit && rawUserData ? rawUserData->diamond : 0; }

void ProfileHelper::SetCurrentDiamond(int32_t value) {
    if (!isInit || !rawUserData) return;
    oldDiamond = rawUserData->diamond;
    rawUserData->diamond = value;
    if (value == oldDiamond) return;
    // Diamonds picked up during a run stay in memory until the run's result is saved; a
    // purchase or reward anywhere else must survive a crash right after it.
    if (!ScreenState::IsMainGameCurrent()) SaveLocalUserData();
    // Set even when the profile was just saved, so the change still counts as pending until
    // PushUserData clears the mark.
    isUserDatachanged = true;
    MessageBus::Annouce(MSG_DIAMOND_CHANGED());
}

int32_t ProfileHelper::MaxLife() const {
    // Before the profile is ready its account link is unknown, so neither configured limit can be
    // chosen.
    if (!isInit) return DEFAULT_MAX_LIFE;
    const auto& configs = GameManager::Instance().GameConfigs();
    // Worked out on each call, so linking an account changes the limit at once, without a
    // LifeChanged from here.
    return HasConnectedFacebook() ? configs.maxLifeLinkedUser : configs.maxLifeGuestUser;
}

double ProfileHelper::LastLifeCountdownUnixTimeStamp() const {
    return isInit && rawUserData ? rawUserData->timeStartCountdown : 0.0;
}

void ProfileHelper::SetLastLifeCountdownUnixTimeStamp(double value) {
    if (!isInit || !rawUserData) return;
    // Exact comparison is enough, as it only keeps a rewrite of the same stamp from marking the
    // profile changed. The new stamp reaches the disk with the next save.
    if (rawUserData->timeStartCountdown == value) return;
    rawUserData->timeStartCountdown = value;
    isUserDatachanged = true;
}

// This accessor and those for ads, daily dates and bought songs below test only for a profile, not
// isInit, so they already work while InitializeUserData is still finishing.
int64_t ProfileHelper::TimeToResumeAds() const { return rawUserData ? rawUserData->timeToResumeAds : 0; }

void ProfileHelper::SetTimeToResumeAds(int64_t value) {
    if (!rawUserData) return;
    rawUserData->timeToResumeAds = value;
    // Marked on every call, even for an equal value, unlike the setters that follow.
    isUserDatachanged = true;
}

bool ProfileHelper::IsAdsRemoved() const { return rawUserData && rawUserData->isAdsRemoved; }

void ProfileHelper::SetAdsRemoved(bool value) {
    if (!rawUserData || rawUserData->isAdsRemoved == value) return;
    rawUserData->isAdsRemoved = value;
    isUserDatachanged = true;
}

void ProfileHelper::SetDailyRewardClaim(std::string value) {
    if (!rawUserData || rawUserData->dailyRewardClaim == value) return;
    rawUserData->dailyRewardClaim = std::move(value);
    isUserDatachanged = true;
}

void ProfileHelper::SetDailyAchievementsDate(std::string value) {
    if (!rawUserData || rawUserData->dailyAchievementsDate == value) return;
    rawUserData->dailyAchievementsDate = std::move(value);
    isUserDatachanged = true;
}

// Points into the live profile, and is null without one. Edits through it take effect in memory at
// once but do not set isUserDatachanged.
std::vector<std::string>* ProfileHelper::ListBoughtSongs() {
    return rawUserData ? &rawUserData->listBoughtSongs : nullptr;
}

// Needs isInit as well as a profile, so it can still be null when ListBoughtSongs is not.
std::vector<ScoreItemModel>* ProfileHelper::ListHighScore() {
    return isInit && rawUserData ? &rawUserData->listHighscore : nullptr;
}

// Replaces the whole list without setting isUserDatachanged; the two achievement setters below
// leave that mark alone too.
void ProfileHelper::SetListHighScore(std::vector<ScoreItemModel> list) {
    if (!isInit || !rawUserData) return;
    rawUserData->listHighscore = std::move(list);
}

std::string ProfileHelper::AchievementPropertiesCSV() const {
    if (!isInit || !rawUserData) return {};
    // A field missing from the profile and one stored as empty text look the same to the caller.
    return rawUserData->achievementPropertiesValueCSV.value_or(std::string());
}

void ProfileHelper::SetAchievementPropertiesCSV(std::string value) {
    if (!isInit || !rawUserData) return;
    // Holds until a later SaveLocalUserData takes a non-empty dump from the engine, which then
    // replaces this text.
    rawUserData->achievementPropertiesValueCSV = std::move(value);
}

std::string ProfileHelper::AchievementUnlockedAndClaimedCSV() const {
    if (!isInit || !rawUserData) return {};
    return rawUserData->achievementUnlockedAndClaimedCSV.value_or(std::string());
}

void ProfileHelper::SetAchievementUnlockedAndClaimedCSV(std::string value) {
    if (!isInit || !rawUserData) return;
    rawUserData->achievementUnlockedAndClaimedCSV = std::move(value);
}

// Stars and crowns are totalled by HighScoreManager, so these two do not depend on isInit here.
int32_t ProfileHelper::TotalStars() const { return HighScoreManager::Instance().TotalStars(); }

int32_t ProfileHelper::TotalCrowns() const { return HighScoreManager::Instance().TotalCrowns(); }

bool ProfileHelper::HasConnectedFacebook() const { return rawUserData && rawUserData->isLoggedInFacebook; }

void ProfileHelper::OnAchivementDataChanged(const Message&) {
    // Only marks the change. The achievement state itself is collected in SaveLocalUserData, so
    // many changes in a row cost one dump at the next save.
    if (rawUserData) isUserDatachanged = true;
}

}  // namespace Quaverly::Keyfall
