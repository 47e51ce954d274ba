/*
 * Converts calendar dates to and from a count of days since 1 January 1970, using Julian rules
 * before 15 October 1582 and Gregorian rules from then on. Date arithmetic, the weekday and ISO
 * parsing are built on that count. Both calendars count from a year that starts on 1 March and is
 * grouped into eras of whole leap cycles, so each conversion takes a few divisions and no loops.
 * STimeSpan keeps whole days plus a normalised millisecond remainder, and SDate arithmetic moves
 * by its whole days through the day count. Today() first checks a test date held under a mutex,
 * then an environment variable, then the local clock.
 */
#include "morlib/sdate.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>

namespace MorLib400 {
namespace {

// Rounds toward minus infinity, so negative years fall into the era before zero: FloorDiv(-1, 400)
// is -1, where plain division gives 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Day counts use years that start on 1 March, so the leap day closes the year and the month
// lengths from March on follow one formula.
int64_t DayOfMarchYear(int32_t month, int32_t day) {
    int64_t mp = (month + 9) % 12;  // March = 0 ... February = 11
    // The first term is the offset of the month's first day in the March-based year. 1 May (mp 2)
    // gives (306+2)/5 = 61, after the 31 days of March and 30 of April, and 1 January (mp 10)
    // gives 306.
    return (153 * mp + 2) / 5 + day - 1;
}

void MonthDayOfMarchYear(int64_t doy, int32_t& month, int32_t& day) {
    int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
}

// Both counts give days since 1 January 1970 of the Gregorian calendar.
constexpr int64_t kGregorianShift = 719468;  // days from 1 March of year 0 (Gregorian) to 1970-01-01
constexpr int64_t kJulianShift = 719470;     // days from 1 March of year 0 (Julian) to 1970-01-01

int64_t GregorianDays(int64_t year, int32_t month, int32_t day) {
    // January and February belong to the previous March-based year. The era is a 400-year cycle of
    // 146097 days, and yoe is the year within it, 0 to 399. For 1970-01-01: y 1969, era 4, yoe
    // 369, doe 134685 + 92 - 3 + 306 = 135080, and 4*146097 + 135080 - 719468 = 0.
    int64_t y = year - (month <= 2 ? 1 : 0);
    int64_t era = FloorDiv(y, 400);
    int64_t yoe = y - era * 400;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + DayOfMarchYear(month, day);
    return era * 146097 + doe - kGregorianShift;
}

int64_t JulianDays(int64_t year, int32_t month, int32_t day) {
    int64_t y = year - (month <= 2 ? 1 : 0);
    int64_t era = FloorDiv(y, 4);
    int64_t yoe = y - era * 4;
    return era * 1461 + yoe * 365 + DayOfMarchYear(month, day) - kJulianShift;
}

void GregorianDate(int64_t z, int64_t& year, int32_t& month, int32_t& day) {
    z += kGregorianShift;
    int64_t era = FloorDiv(z, 146097);
    int64_t doe = z - era * 146097;
    // Removes the leap days before dividing by 365, so the last day of a cycle still falls in its
    // last year: doe 146096 gives (146096 - 100 + 4 - 1) / 365 = 399.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    MonthDayOfMarchYear(doy, month, day);
    year = era * 400 + yoe + (month <= 2 ? 1 : 0);
}

void JulianDate(int64_t z, int64_t& year, int32_t& month, int32_t& day) {
    z += kJulianShift;
    int64_t era = FloorDiv(z, 1461);
    int64_t doe = z - era * 1461;
    // Only the fourth year of a cycle has 366 days. Its last day, doe 1460, gives (1460 - 1) / 365
    // = 3.
    int64_t yoe = (doe - doe / 1460) / 365;
    int64_t doy = doe - 365 * yoe;
    MonthDayOfMarchYear(doy, month, day);
    year = era * 4 + yoe + (month <= 2 ? 1 : 0);
}

// 15 October 1582, the first Gregorian day.
const int64_t kFirstGregorianDay = GregorianDays(1582, 10, 15);

bool IsBeforeGregorian(int32_t year, int32_t month, int32_t day) {
    return SDate(year, month, day) < SDate(1582, 10, 15);
}

std::mutex g_todayMutex;
std::optional<SDate> g_todayForTesting;

// "YYYY-MM-DD" (the year may carry a sign and any number of digits); nullopt unless it is exactly
// that and a valid date.
std::optional<SDate> ParseIsoDate(const char* text) {
    const char* end = text + std::strlen(text);
    int32_t y = 0, m = 0, d = 0;
    const char* p = text;
    auto r = std::from_chars(p, end, y);
    if (r.ec != std::errc() || r.ptr == end || *r.ptr != '-') return std::nullopt;
    p = r.ptr + 1;
    r = std::from_chars(p, end, m);
    // The checks on *p reject a signed month or day, so "2024--01-05" fails instead of reading
    // month -1.
    if (r.ec != std::errc() || r.ptr == p || r.ptr == end || *r.ptr != '-' || *p == '-') return std::nullopt;
    p = r.ptr + 1;
    r = std::from_chars(p, end, d);
    if (r.ec != std::errc() || r.ptr != end || *p == '-') return std::nullopt;
    SDate date(y, m, d);
    if (!date.IsValid()) return std::nullopt;
    return date;
}

}  // namespace

STimeSpan::STimeSpan(int64_t days, int64_t hours, int64_t minutes, int64_t seconds, int64_t milliseconds) {
    // Summed wide so that out-of-range parts carry into days without overflow.
    __int128 ms = static_cast<__int128>(hours) * 3600000 + static_cast<__int128>(minutes) * 60000 +
                  static_cast<__int128>(seconds) * 1000 + milliseconds;
    // Example: STimeSpan(0, -1, 0, 0, 0) sums to -3600000 ms. Truncating division gives carry 0
    // and rest -3600000, which the step below turns into -1 day plus 82800000 ms.
    __int128 carry = ms / kMillisecondsPerDay;
    __int128 rest = ms % kMillisecondsPerDay;
    if (rest < 0) {
        rest += kMillisecondsPerDay;
        --carry;
    }
    m_days = static_cast<int64_t>(days + carry);
    m_ms = static_cast<int64_t>(rest);
}

STimeSpan STimeSpan::FromParts(int64_t days, int64_t ms) {
    STimeSpan s;
    s.m_days = days;
    s.m_ms = ms;
    return s;
}

// Floor days are one short for a negative span with a part of a day: -25 hours is stored as -2
// days plus 82800000 ms and gives -1.
int64_t STimeSpan::GetDays() const { return (m_days < 0 && m_ms != 0) ? m_days + 1 : m_days; }

STimeSpan STimeSpan::operator-() const {
    if (m_ms == 0) return FromParts(-m_days, 0);
    // -(d + m) with 0 < m < one day equals -(d + 1) plus (one day - m), which keeps the remainder
    // in range.
    return FromParts(-m_days - 1, kMillisecondsPerDay - m_ms);
}

STimeSpan operator+(const STimeSpan& a, const STimeSpan& b) {
    int64_t ms = a.m_ms + b.m_ms;
    int64_t days = 0;
    // Spans this large mean nothing; wrap rather than fault.
    __builtin_add_overflow(a.m_days, b.m_days, &days);
    if (ms >= STimeSpan::kMillisecondsPerDay) {
        ms -= STimeSpan::kMillisecondsPerDay;
        ++days;
    }
    return STimeSpan::FromParts(days, ms);
}

bool SDate::IsLeapYear(int32_t year) {
    // C++ % keeps the sign, so -4 % 4 is 0 and year -4 is a Julian leap year. 1582 is not
    // divisible by 4 and is common under either rule.
    if (year < 1582) return year % 4 == 0;
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t SDate::DaysInMonth(int32_t year, int32_t month) {
    static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month == 2 && IsLeapYear(year)) return 29;
    return kDays[month - 1];
}

bool SDate::IsValid() const {
    if (m_month < 1 || m_month > 12 || m_day < 1 || m_day > DaysInMonth(m_year, m_month)) return false;
    // The days dropped when the Gregorian calendar took over.
    return !(m_year == 1582 && m_month == 10 && m_day >= 5 && m_day <= 14);
}

int64_t SDate::ToDayNumber() const {
    return IsBeforeGregorian(m_year, m_month, m_day) ? JulianDays(m_year, m_month, m_day)
                                                      : GregorianDays(m_year, m_month, m_day);
}

SDate SDate::FromDayNumber(int64_t dayNumber) {
    // Far beyond any 32-bit year; keeps the conversions clear of overflow.
    if (dayNumber > (int64_t{1} << 40) || dayNumber < -(int64_t{1} << 40)) return SDate();
    int64_t year = 0;
    int32_t month = 0, day = 0;
    if (dayNumber < kFirstGregorianDay)
        JulianDate(dayNumber, year, month, day);
    else
        GregorianDate(dayNumber, year, month, day);
    if (year < std::numeric_limits<int32_t>::min() || year > std::numeric_limits<int32_t>::max()) return SDate();
    return SDate(static_cast<int32_t>(year), month, day);
}

int SDate::GetDayOfWeek() const {
    if (!IsValid()) return -1;
    // 1 January 1970 was a Thursday.
    int64_t w = (ToDayNumber() + 4) % 7;
    // % keeps the dividend's sign: day -5 gives (-5 + 4) % 7 = -1, which becomes 6, a Saturday.
    return static_cast<int>(w < 0 ? w + 7 : w);
}

SDate operator+(const SDate& date, const STimeSpan& span) {
    if (!date.IsValid()) return SDate();
    int64_t target = 0;
    // Uses truncated whole days, so -25 hours moves back one day. An overflowing sum, or a year
    // past 32 bits in FromDayNumber, gives an invalid date.
    if (__builtin_add_overflow(date.ToDayNumber(), span.GetDays(), &target)) return SDate();
    return SDate::FromDayNumber(target);
}

STimeSpan operator-(const SDate& a, const SDate& b) {
    if (!a.IsValid() || !b.IsValid()) return STimeSpan();
    return STimeSpan(a.ToDayNumber() - b.ToDayNumber(), 0, 0, 0, 0);
}

std::optional<SDate> SDate::FromIsoText(const char* text) { return text ? ParseIsoDate(text) : std::nullopt; }

SDate SDate::Today() {
    {
        // The lock covers only the read of the test date, which wins even over CALHOST_TODAY.
        std::lock_guard<std::mutex> lock(g_todayMutex);
        if (g_todayForTesting) return *g_todayForTesting;
    }
    if (const char* fixed = std::getenv("CALHOST_TODAY")) {
        if (auto date = ParseIsoDate(fixed)) return *date;
    }
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return SDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

void SDate::SetTodayForTesting(std::optional<SDate> date) {
    std::lock_guard<std::mutex> lock(g_todayMutex);
    g_todayForTesting = date;
}

}  // namespace MorLib400
