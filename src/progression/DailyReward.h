#pragma once
// The daily reward's rules: whether today brings an offer, and for which day of the streak.
//
// The stored preference "DailyReward" holds the local date of the last claimed offer, "_", and
// that offer's day index (0 for the first day of a streak). The date is written as an ISO 8601
// local date ("2026-12-31"), the same whatever the system's language; reading also accepts the
// culture-dependent forms written before ("12/31/2026 10:15:30 PM", "12/31/2026 22:15:30",
// "2026/12/31 22:15:30", "31.12.2026 22:15:30"), so an update or a language change does not
// break a streak. A slash date with the year last is read month first, as the default form
// wrote it; only a first part above 12 makes it day first.
#include "core/TimeHelper.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quaverly::Keyfall {

enum class DailyRewardType : int32_t { Claimed = 0, Claimable = 1, Unclaimable = 2 };

struct DailyRewardDecision {
    bool offer = false;
    int32_t dayIndex = 0;
    std::string offerText;  // date "_" day index, passed to the popup and stored by the claim
    int daysSinceClaim = 0;  // calendar days from the stored date to today (0 without one)
    bool clockSetBack = false;
};

class DailyRewardRules {
public:
    static constexpr const char* PREF_DAILY_REWARD = "DailyReward";

    static const std::vector<int32_t>& DEFAULT_DIAMONDS();  // 5 7 9 0 5 7 10
    static const std::vector<int32_t>& DEFAULT_LIVES();     // 0 0 0 3 2 3 5
    // The configured tables, or the defaults when missing or empty.
    static std::vector<int32_t> Diamonds();
    static std::vector<int32_t> Lives();

    // "YYYY-MM-DD" of a local date-time.
    static std::string FormatDate(const Utils::DateTime& localNow);
    // The date (at 00:00) of any accepted form; nullopt for text that is none of them.
    static std::optional<Utils::DateTime> ParseDate(std::string_view text);
    // The offer text for today.
    static std::string OfferText(const Utils::DateTime& localNow, int32_t dayIndex);
    // The day index after the "_" of an offer text; nullopt when there is none.
    static std::optional<int32_t> ParseDayIndex(std::string_view offerText);

    // The rules: no stored claim -> day 0; a claim yesterday -> the next day of the streak; a
    // claim today or the day before yesterday -> nothing; longer ago -> day 0 again; a claim
    // "in the future" (the clock was set back) -> nothing. Unreadable stored text counts as none.
    static DailyRewardDecision Decide(std::string_view stored, const Utils::DateTime& localNow);
};

}  // namespace Quaverly::Keyfall
