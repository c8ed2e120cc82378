#include "core/TimeHelper.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>

namespace Quaverly::Utils {
namespace {
// Days from 0001-01-01 to 1970-01-01.
constexpr int64_t DAYS_TO_UNIX_EPOCH = 719'162;
constexpr int64_t UNIX_EPOCH_TICKS = DAYS_TO_UNIX_EPOCH * DateTime::TICKS_PER_DAY;

int64_t Clamp(int64_t ticks) { return std::clamp(ticks, DateTime::MIN_TICKS, DateTime::MAX_TICKS); }

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Proleptic Gregorian civil date <-> days since 1970-01-01 (H. Hinnant's algorithms).
int64_t DaysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    int64_t year;
    int month;
    int day;
};

Civil CivilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

Civil CivilOf(int64_t ticks) { return CivilFromDays(FloorDiv(ticks, DateTime::TICKS_PER_DAY) - DAYS_TO_UNIX_EPOCH); }

// The device time zone's offset from UTC, in seconds, at a moment given in Unix seconds.
int64_t LocalOffsetAt(int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) return 0;
    return local.tm_gmtoff;
}

// Adds a number of ticks given as a double, rounded to the nearest tick, saturating at the range's ends.
int64_t AddScaled(int64_t ticks, double value, double ticksPerUnit) {
    if (std::isnan(value)) return ticks;
    const double delta = std::round(value * ticksPerUnit);
    const double result = static_cast<double>(ticks) + delta;
    if (result <= static_cast<double>(DateTime::MIN_TICKS)) return DateTime::MIN_TICKS;
    if (result >= static_cast<double>(DateTime::MAX_TICKS)) return DateTime::MAX_TICKS;
    return Clamp(ticks + static_cast<int64_t>(delta));
}
}  // namespace

DateTime::DateTime(int64_t value, DateTimeKind k) : ticks(Clamp(value)), kind(k) {}

DateTime::DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond, DateTimeKind k)
    : kind(k) {
    if (!IsValid(year, month, day, hour, minute, second, millisecond)) return;
    const int64_t days = DaysFromCivil(year, month, day) + DAYS_TO_UNIX_EPOCH;
    ticks = days * TICKS_PER_DAY + ((hour * 60LL + minute) * 60LL + second) * TICKS_PER_SECOND +
            millisecond * TICKS_PER_MILLISECOND;
}

bool DateTime::IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DateTime::DaysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool DateTime::IsValid(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month) &&
           hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 && millisecond >= 0 &&
           millisecond < 1000;
}

namespace {
WallClock::Source& InstalledSource() {
    static WallClock::Source source;
    return source;
}
}  // namespace

void WallClock::Install(Source source) { InstalledSource() = std::move(source); }

bool WallClock::IsInstalled() { return static_cast<bool>(InstalledSource()); }

DateTime WallClock::UtcNow() {
    if (const auto& source = InstalledSource()) return source().WithKind(DateTimeKind::Utc);
    return SystemUtcNow();
}

DateTime DateTime::UtcNow() { return WallClock::UtcNow(); }

DateTime WallClock::SystemUtcNow() {
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, DateTime::TICKS_PER_SECOND>>;
    const auto sinceEpoch = std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch());
    return DateTime(UNIX_EPOCH_TICKS + sinceEpoch.count(), DateTimeKind::Utc);
}

DateTime DateTime::Now() { return UtcNow().ToLocalTime(); }

int DateTime::Year() const { return static_cast<int>(CivilOf(ticks).year); }
int DateTime::Month() const { return CivilOf(ticks).month; }
int DateTime::Day() const { return CivilOf(ticks).day; }
int DateTime::Hour() const { return static_cast<int>(ticks / (3600 * TICKS_PER_SECOND) % 24); }
int DateTime::Minute() const { return static_cast<int>(ticks / (60 * TICKS_PER_SECOND) % 60); }
int DateTime::Second() const { return static_cast<int>(ticks / TICKS_PER_SECOND % 60); }
int DateTime::Millisecond() const { return static_cast<int>(ticks / TICKS_PER_MILLISECOND % 1000); }

DateTime DateTime::AddTicks(int64_t value) const {
    if (value > 0 && ticks > MAX_TICKS - value) return DateTime(MAX_TICKS, kind);
    if (value < 0 && ticks < MIN_TICKS - value) return DateTime(MIN_TICKS, kind);
    return DateTime(ticks + value, kind);
}

DateTime DateTime::AddMilliseconds(double value) const {
    return DateTime(AddScaled(ticks, value, static_cast<double>(TICKS_PER_MILLISECOND)), kind);
}
DateTime DateTime::AddSeconds(double value) const {
    return DateTime(AddScaled(ticks, value, static_cast<double>(TICKS_PER_SECOND)), kind);
}
DateTime DateTime::AddMinutes(double value) const {
    return DateTime(AddScaled(ticks, value, 60.0 * TICKS_PER_SECOND), kind);
}
DateTime DateTime::AddHours(double value) const {
    return DateTime(AddScaled(ticks, value, 3600.0 * TICKS_PER_SECOND), kind);
}
DateTime DateTime::AddDays(double value) const {
    return DateTime(AddScaled(ticks, value, static_cast<double>(TICKS_PER_DAY)), kind);
}

DateTime DateTime::ToLocalTime() const {
    if (kind == DateTimeKind::Local) return *this;
    const int64_t unixSeconds = FloorDiv(ticks - UNIX_EPOCH_TICKS, TICKS_PER_SECOND);
    return AddTicks(LocalOffsetAt(unixSeconds) * TICKS_PER_SECOND).WithKind(DateTimeKind::Local);
}

DateTime DateTime::ToUniversalTime() const {
    if (kind == DateTimeKind::Utc) return *this;
    // The offset depends on the moment it is asked for, which is what we are looking for:
    // guess with the wall clock read as UTC, then correct once across a daylight-saving change.
    const int64_t wallSeconds = FloorDiv(ticks - UNIX_EPOCH_TICKS, TICKS_PER_SECOND);
    int64_t offset = LocalOffsetAt(wallSeconds);
    const int64_t corrected = LocalOffsetAt(wallSeconds - offset);
    if (corrected != offset) offset = corrected;
    return AddTicks(-offset * TICKS_PER_SECOND).WithKind(DateTimeKind::Utc);
}

const DateTime& TimeHelper::dtEpoch() {
    static const DateTime epoch(1970, 1, 1, 0, 0, 0, 0, DateTimeKind::Utc);
    return epoch;
}

DateTime TimeHelper::UnixTimeStampToDateTime(double unixTimeStamp) { return dtEpoch().AddSeconds(unixTimeStamp); }

double TimeHelper::DateTimeToUnixTimeStamp(const DateTime& dt) {
    return static_cast<double>(dt - dtEpoch()) / static_cast<double>(DateTime::TICKS_PER_SECOND);
}

int64_t EpochTimeExtensions::ToEpochTime(const DateTime& dateTime) {
    // Integer division truncates toward zero: half a second before the epoch is 0.
    return (dateTime.ToUniversalTime() - TimeHelper::dtEpoch()) / DateTime::TICKS_PER_SECOND;
}

Random::Random()
    : engine(static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count() ^
                                   std::chrono::steady_clock::now().time_since_epoch().count())) {}

int Random::Next() { return Next(0, std::numeric_limits<int32_t>::max()); }

int Random::Next(int maxValue) { return Next(0, maxValue); }

int Random::Next(int minValue, int maxValue) {
    if (maxValue <= minValue) return minValue;
    std::uniform_int_distribution<int64_t> distribution(minValue, static_cast<int64_t>(maxValue) - 1);
    return static_cast<int>(distribution(engine));
}

double Random::NextDouble() {
    // The distribution may round up to its upper end; the contract is a half-open range.
    const double x = std::uniform_real_distribution<double>(0.0, 1.0)(engine);
    return x < 1.0 ? x : std::nextafter(1.0, 0.0);
}

DateTime GameUtils::UnixTimeToDateTime(int64_t javaTimeStamp) {
    // Beyond the calendar's range either way: saturate rather than overflow the tick count.
    constexpr int64_t LIMIT = DateTime::MAX_TICKS / DateTime::TICKS_PER_SECOND + 1;
    const int64_t seconds = std::clamp<int64_t>(javaTimeStamp / 1000, -LIMIT, LIMIT);
    return DateTime(1970, 1, 1).AddTicks(seconds * DateTime::TICKS_PER_SECOND);
}

Random& GameUtils::rand() {
    static Random generator;
    return generator;
}

}  // namespace Quaverly::Utils
