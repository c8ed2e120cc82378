/*
 * Decides from the stored claim text and the local time whether today brings a reward, and writes
 * and reads that text. Decide cuts the text at its last underscore, has ParseDate read the date
 * and ParseDayIndex the streak day, then chooses by the calendar days between. An offer carries a
 * fresh text from OfferText that a later Decide must be able to read, so the format has to stay in
 * step on both sides. Nothing is remembered between calls.
 */
#include "progression/DailyReward.h"

#include "data/GameManager.h"
#include "platform/Log.h"

#include <cctype>
#include <charconv>
#include <cstdio>

namespace Quaverly::Keyfall {
namespace Log = Utils::Log;
using Utils::DateTime;

namespace {
// Digits at `pos` (advancing it); nullopt when there are none or too many.
std::optional<int> Number(std::string_view text, size_t& pos, size_t maxDigits) {
    const size_t start = pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && pos - start < maxDigits) ++pos;
    // A digit right after the allowed count fails the whole number instead of splitting it: with a
    // maximum of 2, "123" gives nullopt, not 12.
    if (pos == start || (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))) return std::nullopt;
    int value = 0;
    std::from_chars(text.data() + start, text.data() + pos, value);
    return value;
}

std::optional<DateTime> Make(int year, int month, int day) {
    // Checked before constructing, because ParseDate passes in unchecked numbers and relies on
    // nullopt to try another reading.
    if (!DateTime::IsValid(year, month, day)) return std::nullopt;
    return DateTime(year, month, day, 0, 0, 0, 0, Utils::DateTimeKind::Local);
}
}  // namespace

const std::vector<int32_t>& DailyRewardRules::DEFAULT_DIAMONDS() {
    static const std::vector<int32_t> table = {5, 7, 9, 0, 5, 7, 10};
    return table;
}

const std::vector<int32_t>& DailyRewardRules::DEFAULT_LIVES() {
    static const std::vector<int32_t> table = {0, 0, 0, 3, 2, 3, 5};
    return table;
}

// Returns a copy, so the caller's table does not depend on the configuration staying loaded. A
// configured table replaces the default whole; short ones are not filled up.
std::vector<int32_t> DailyRewardRules::Diamonds() {
    if (GameManager::Exists() && GameManager::Instance().HasGameConfigs() &&
        !GameManager::Instance().GameConfigs().dailyrewardDiamonds.empty())
        return GameManager::Instance().GameConfigs().dailyrewardDiamonds;
    return DEFAULT_DIAMONDS();
}

std::vector<int32_t> DailyRewardRules::Lives() {
    if (GameManager::Exists() && GameManager::Instance().HasGameConfigs() &&
        !GameManager::Instance().GameConfigs().dailyrewardLives.empty())
        return GameManager::Instance().GameConfigs().dailyrewardLives;
    return DEFAULT_LIVES();
}

std::string DailyRewardRules::FormatDate(const DateTime& localNow) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", localNow.Year(), localNow.Month(), localNow.Day());
    return text;
}

// Reads three numbers around one repeated separator, then picks the order from the digit counts
// and the separator. The position moves along with each number, so the digit counts are taken from
// it.
std::optional<DateTime> DailyRewardRules::ParseDate(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    size_t pos = 0;
    const auto a = Number(text, pos, 4);
    if (!a || pos >= text.size()) return std::nullopt;
    const size_t firstDigits = pos;
    const char separator = text[pos];
    if (separator != '-' && separator != '/' && separator != '.') return std::nullopt;
    ++pos;
    const auto b = Number(text, pos, 2);
    if (!b || pos >= text.size() || text[pos] != separator) return std::nullopt;
    ++pos;
    const size_t thirdStart = pos;
    const auto c = Number(text, pos, 4);
    if (!c) return std::nullopt;
    const size_t thirdDigits = pos - thirdStart;
    // After the date only a time may follow.
    if (pos < text.size() && text[pos] != ' ' && text[pos] != 'T') return std::nullopt;
    if (firstDigits == 4) {
        // Year first: ISO (2026-12-31) or the year-first slash form (2026/12/31).
        if (separator == '.') return std::nullopt;
        return Make(*a, *b, *c);
    }
    // With the year last, four digits are required and dashes are refused: "12/31/26" and
    // "12-31-2026" both give nullopt.
    if (thirdDigits != 4 || separator == '-') return std::nullopt;
    if (separator == '.') return Make(*c, *b, *a);  // 31.12.2026
    // 12/31/2026: month first, as the default form wrote it; 31/12/2026 only when it cannot be.
    if (auto monthFirst = Make(*c, *a, *b)) return monthFirst;
    // Reached when month first is no valid date: 31/12/2026 fails as month 31 and becomes 31
    // December, while 03/04/2026 has already returned as 4 March.
    return Make(*c, *b, *a);
}

std::string DailyRewardRules::OfferText(const DateTime& localNow, int32_t dayIndex) {
    return FormatDate(localNow) + "_" + std::to_string(dayIndex);
}

std::optional<int32_t> DailyRewardRules::ParseDayIndex(std::string_view offerText) {
    const auto underscore = offerText.rfind('_');
    if (underscore == std::string_view::npos) return std::nullopt;
    const std::string_view digits = offerText.substr(underscore + 1);
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The number must fill the rest of the text: "_3" gives 3, while "_", "_3x" and "_-1" give
    // nullopt.
    if (ec != std::errc() || end != digits.data() + digits.size() || value < 0) return std::nullopt;
    return value;
}

DailyRewardDecision DailyRewardRules::Decide(std::string_view stored, const DateTime& localNow) {
    DailyRewardDecision d;
    // Midnight today, so the subtraction below counts dates and not hours: a claim at 23:50 is one
    // day old at 00:10.
    const DateTime today = localNow.Date();
    auto offer = [&](int32_t index) {
        d.offer = true;
        d.dayIndex = index;
        d.offerText = OfferText(localNow, index);
        return d;
    };
    if (stored.empty()) return offer(0);
    const auto underscore = stored.rfind('_');
    const auto date = ParseDate(stored.substr(0, underscore == std::string_view::npos ? stored.size() : underscore));
    const auto index = ParseDayIndex(stored);
    if (!date || !index) {
        Log::Warning("The stored daily reward \"{}\" cannot be read; the streak starts again", std::string(stored));
        return offer(0);
    }
    // Indexes up to 7 step up by one and larger ones give 7: 2 becomes 3, 7 becomes 8, 8 becomes
    // 7. The limit also keeps a huge stored index from overflowing.
    const int32_t candidate = *index < 8 ? *index + 1 : 7;
    d.daysSinceClaim = static_cast<int>((today - *date) / DateTime::TICKS_PER_DAY);
    if (d.daysSinceClaim < 0) {
        d.clockSetBack = true;
        Log::Info("The daily reward was claimed on a later day than today: the clock was set back");
        return d;
    }
    // Without an offer the text stays empty and the stored claim stands, so a gap of 2 today is a
    // gap of 3 tomorrow and restarts at day 0.
    if (d.daysSinceClaim == 0 || d.daysSinceClaim == 2) return d;
    if (d.daysSinceClaim == 1) return offer(candidate);
    return offer(0);
}

}  // namespace Quaverly::Keyfall
