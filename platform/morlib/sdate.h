// The base library's calendar date and time span.
//
// A date is a (year, month, day) triple with a full 32-bit signed year; nothing is ever narrowed,
// so year 67544 stays 67544. Dates are laid on one continuous line of days:
//   - the Julian calendar up to and including Thursday 4 October 1582,
//   - the Gregorian calendar from Friday 15 October 1582 on,
//   - 5 to 14 October 1582 do not exist: such a date is not valid (IsValid is false), and
//     4 October 1582 plus one day is 15 October 1582.
// Both calendars extend without limit in either direction (years 0 and below included, counted
// astronomically). The leap rule is the one of IsLeapYear: Julian before 1582, Gregorian from 1582;
// 1582 itself is a common year in both.
//
// A date that is not valid (month 0, 31 April, a day of the 1582 gap, a default-constructed date)
// still compares field by field, year first, so comparisons never fail; adding a span to it gives
// an invalid date, and a difference involving it is an empty span.
#pragma once
#include <compare>
#include <cstdint>
#include <optional>

namespace MorLib400 {

// A signed length of time: whole days plus a part of a day in milliseconds.
class STimeSpan {
public:
    STimeSpan() = default;
    // A span of milliseconds.
    explicit STimeSpan(int64_t milliseconds) : STimeSpan(0, 0, 0, 0, milliseconds) {}
    // Days, hours, minutes, seconds and milliseconds; any of them may be negative or exceed its
    // usual range, the total is what counts (STimeSpan(0, 25, 0, 0, 0) is a day and an hour).
    STimeSpan(int64_t days, int64_t hours, int64_t minutes, int64_t seconds, int64_t milliseconds);

    static constexpr int64_t kMillisecondsPerDay = 86400000;

    // Whole days of the span, truncated toward zero (-25 hours gives -1).
    int64_t GetDays() const;
    // The span in whole days, rounded toward minus infinity, and the remainder of the day.
    int64_t GetFloorDays() const { return m_days; }
    int64_t GetMillisecondsOfDay() const { return m_ms; }

    STimeSpan operator-() const;
    friend STimeSpan operator+(const STimeSpan& a, const STimeSpan& b);
    friend STimeSpan operator-(const STimeSpan& a, const STimeSpan& b) { return a + (-b); }

    friend bool operator==(const STimeSpan&, const STimeSpan&) = default;
    friend auto operator<=>(const STimeSpan&, const STimeSpan&) = default;

private:
    static STimeSpan FromParts(int64_t days, int64_t ms);
    // Normalised: 0 <= m_ms < kMillisecondsPerDay.
    int64_t m_days = 0;
    int64_t m_ms = 0;
};

class SDate {
public:
    // Not a valid date (all fields 0); meant to be followed by Set or an assignment.
    SDate() = default;
    // Day kLastDayOfMonth (100) stands for the last day of the month (29 February 2008 for
    // SDate(2008, 2, 100)); any other day that does not exist gives an invalid date.
    static constexpr int32_t kLastDayOfMonth = 100;
    SDate(int32_t year, int32_t month, int32_t day) { Set(year, month, day); }
    void Set(int32_t year, int32_t month, int32_t day) {
        m_year = year;
        m_month = month;
        m_day = day == kLastDayOfMonth && month >= 1 && month <= 12 ? DaysInMonth(year, month) : day;
    }

    int32_t GetYear() const { return m_year; }
    int32_t GetMonth() const { return m_month; }
    int32_t GetDay() const { return m_day; }

    // Month 1-12, day within the month, and not one of the days skipped in October 1582.
    bool IsValid() const;
    // 0 = Sunday ... 6 = Saturday; -1 for an invalid date.
    int GetDayOfWeek() const;

    // Days since 1 January 1970 (Gregorian) on the continuous line described above; only for a
    // valid date.
    int64_t ToDayNumber() const;
    // The date of a day number; invalid when its year does not fit 32 bits.
    static SDate FromDayNumber(int64_t dayNumber);

    // Julian leap rule before 1582, Gregorian from 1582 on.
    static bool IsLeapYear(int32_t year);
    // Days of the month in that year (0 for a month outside 1-12).
    static int32_t DaysInMonth(int32_t year, int32_t month);

    // "YYYY-MM-DD" as CALHOST_TODAY gives it: the date, or nothing unless the text is exactly that
    // and the date exists.
    static std::optional<SDate> FromIsoText(const char* text);
    // Today in local time. A date set for testing wins; otherwise the environment variable
    // CALHOST_TODAY=YYYY-MM-DD (a valid date) fixes it for the whole process; otherwise the clock.
    static SDate Today();
    // Fixes Today() for this process until it is called with no date.
    static void SetTodayForTesting(std::optional<SDate> date);

    SDate& operator+=(const STimeSpan& span) { return *this = *this + span; }
    SDate& operator-=(const STimeSpan& span) { return *this = *this - span; }
    // Moves by the span's whole days (STimeSpan::GetDays); the part of a day is dropped.
    friend SDate operator+(const SDate& date, const STimeSpan& span);
    friend SDate operator-(const SDate& date, const STimeSpan& span) { return date + (-span); }
    // The number of days from b to a; empty when either date is invalid.
    friend STimeSpan operator-(const SDate& a, const SDate& b);

    // Field by field, year first: time order for valid dates, and a total order for any.
    friend bool operator==(const SDate&, const SDate&) = default;
    friend auto operator<=>(const SDate&, const SDate&) = default;

private:
    int32_t m_year = 0;
    int32_t m_month = 0;
    int32_t m_day = 0;
};

}  // namespace MorLib400
