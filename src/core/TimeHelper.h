#pragma once
// Calendar date-times and the conversions to and from Unix seconds that the profile and the
// preferences store (the life countdown as double seconds, the advertisement hold-back as
// whole 64-bit seconds).
#include <cstdint>
#include <functional>
#include <random>

namespace Quaverly::Utils {

enum class DateTimeKind { Unspecified, Utc, Local };

// A moment on the proleptic Gregorian calendar: 100-nanosecond ticks since 0001-01-01 00:00,
// from 0001-01-01 to 9999-12-31 23:59:59.9999999, plus what the wall clock refers to.
// Arithmetic that would leave that range stops at its ends.
class DateTime {
public:
    static constexpr int64_t TICKS_PER_MILLISECOND = 10'000;
    static constexpr int64_t TICKS_PER_SECOND = 10'000'000;
    static constexpr int64_t TICKS_PER_DAY = 86'400 * TICKS_PER_SECOND;
    static constexpr int64_t MIN_TICKS = 0;
    static constexpr int64_t MAX_TICKS = 3'652'059 * TICKS_PER_DAY - 1;

    constexpr DateTime() = default;
    explicit DateTime(int64_t ticks, DateTimeKind kind = DateTimeKind::Unspecified);
    // Fields out of range (month 13, February 30, hour 24 ...) give 0001-01-01 00:00.
    DateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int millisecond = 0,
             DateTimeKind kind = DateTimeKind::Unspecified);

    static bool IsValid(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                        int millisecond = 0);
    static bool IsLeapYear(int year);
    static int DaysInMonth(int year, int month);

    // The current moment, from the wall clock (WallClock below): in the device's time zone, and in UTC.
    static DateTime Now();
    static DateTime UtcNow();

    int64_t Ticks() const { return ticks; }
    DateTimeKind Kind() const { return kind; }
    int Year() const;
    int Month() const;
    int Day() const;
    int Hour() const;
    int Minute() const;
    int Second() const;
    int Millisecond() const;
    // The same moment's date at 00:00, same kind.
    DateTime Date() const { return DateTime(ticks - ticks % TICKS_PER_DAY, kind); }

    // Same kind; seconds and milliseconds are rounded to the nearest tick.
    DateTime AddTicks(int64_t value) const;
    DateTime AddMilliseconds(double value) const;
    DateTime AddSeconds(double value) const;
    DateTime AddMinutes(double value) const;
    DateTime AddHours(double value) const;
    DateTime AddDays(double value) const;

    // Through the device's time zone. A UTC value is already universal, a local one already local;
    // an unspecified value is taken as local by ToUniversalTime and as UTC by ToLocalTime.
    DateTime ToUniversalTime() const;
    DateTime ToLocalTime() const;
    DateTime WithKind(DateTimeKind newKind) const { return DateTime(ticks, newKind); }

    // Wall-clock difference in ticks; kinds are not looked at.
    friend int64_t operator-(const DateTime& a, const DateTime& b) { return a.ticks - b.ticks; }
    // Comparisons look at the ticks only, as the wall clock reads them.
    friend bool operator==(const DateTime& a, const DateTime& b) { return a.ticks == b.ticks; }
    friend auto operator<=>(const DateTime& a, const DateTime& b) { return a.ticks <=> b.ticks; }

private:
    int64_t ticks = 0;
    DateTimeKind kind = DateTimeKind::Unspecified;
};

// Where "now" comes from: the system clock, unless a test or tool has put its own source in
// place, so that time-based rules (life regeneration, reward days) can be checked against a
// clock that moves only when told.
class WallClock {
public:
    // Gives the current moment in UTC.
    using Source = std::function<DateTime()>;
    // An empty source goes back to the system clock.
    static void Install(Source source);
    static bool IsInstalled();
    // The current moment, of kind UTC.
    static DateTime UtcNow();
    static DateTime SystemUtcNow();
};

class TimeHelper {
public:
    // 1970-01-01 00:00:00.000 UTC.
    static const DateTime& dtEpoch();

    // The epoch plus that many seconds, of kind UTC (not turned into local time).
    static DateTime UnixTimeStampToDateTime(double unixTimeStamp);
    // Seconds from the epoch to the value as its wall clock reads, whatever its kind.
    static double DateTimeToUnixTimeStamp(const DateTime& dt);
};

class EpochTimeExtensions {
public:
    // Whole seconds since the epoch, truncated toward zero; a local value goes through the
    // device's time zone first.
    static int64_t ToEpochTime(const DateTime& dateTime);
};

// The shared random generator: time-seeded on first use.
class Random {
public:
    Random();
    explicit Random(uint32_t seed) : engine(seed) {}
    void Seed(uint32_t seed) { engine.seed(seed); }
    // 0 <= n < INT32_MAX.
    int Next();
    // 0 <= n < maxValue; 0 when maxValue <= 0.
    int Next(int maxValue);
    // minValue <= n < maxValue; minValue when the range is empty.
    int Next(int minValue, int maxValue);
    // 0.0 <= x < 1.0.
    double NextDouble();

private:
    std::mt19937 engine;
};

class GameUtils {
public:
    // Milliseconds since 1970 -> 1970-01-01 (kind unspecified) plus the whole seconds; the
    // milliseconds are dropped.
    static DateTime UnixTimeToDateTime(int64_t javaTimeStamp);
    static Random& rand();
};

}  // namespace Quaverly::Utils
