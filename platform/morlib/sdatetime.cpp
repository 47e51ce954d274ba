/*
 * Holds a point in time as UTC milliseconds since 1970 plus a validity flag, and converts it to
 * and from wall-clock fields through an STimeZone. The constructors check the fields, turn date
 * and time into wall-clock milliseconds, then into UTC. GetFields goes the other way, and Format,
 * FormatDate and the OLE DATE conversions all work from those fields. The current time has a test
 * override held under a mutex, and its date comes from SDate::Today.
 */
#include "morlib/sdatetime.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace MorLib400 {
namespace {
constexpr int64_t kMsPerDay = 86400000;
// Day number (days since 1970) of 30 December 1899, the OLE epoch.
const int64_t kOleEpochDay = SDate(1899, 12, 30).ToDayNumber();

std::mutex g_nowMutex;
std::optional<SDateTime> g_nowForTesting;

// Rounds toward minus infinity, so -1 ms lies in second -1.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Wall-clock milliseconds since 1970 of valid fields, or nothing.
std::optional<int64_t> WallMs(const SDate& date, int32_t h, int32_t m, int32_t s, int32_t ms) {
    // Seconds stop at 59, so a leap second is refused. The date is checked before its day number
    // is taken, because ToDayNumber needs a valid date.
    if (!date.IsValid() || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || ms < 0 || ms > 999)
        return std::nullopt;
    return date.ToDayNumber() * kMsPerDay + ((int64_t(h) * 60 + m) * 60 + s) * 1000 + ms;
}

int64_t WallToUtcMs(int64_t wallMs, const STimeZone& zone) {
    // The zone converts whole seconds. Flooring keeps the millisecond remainder between 0 and 999,
    // so wall -1 ms becomes second -1 plus 999 ms.
    const int64_t sec = FloorDiv(wallMs, 1000);
    return zone.WallToUtc(sec) * 1000 + (wallMs - sec * 1000);
}

int64_t UtcToWallMs(int64_t utcMs, const STimeZone& zone) {
    // The offset, in seconds, is the one in force at that UTC second.
    return utcMs + zone.OffsetAtUtc(FloorDiv(utcMs, 1000)) * 1000;
}

void AppendNumber(std::u16string& out, int64_t value, int width) {
    char buf[32];
    // Pads with zeros to at least width digits; longer numbers are not cut.
    std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(value));
    for (const char* p = buf; *p; ++p) out += char16_t(*p);
}
}  // namespace

SDateTime::SDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                     int32_t millisecond, const STimeZone& zone)
    : SDateTime(SDate(year, month, day), hour, minute, second, millisecond, zone) {}

SDateTime::SDateTime(const SDate& date, int32_t hour, int32_t minute, int32_t second, int32_t millisecond,
                     const STimeZone& zone) {
    // Any field out of range leaves the default invalid time, with m_ms at 0.
    if (auto wall = WallMs(date, hour, minute, second, millisecond)) {
        m_valid = true;
        m_ms = WallToUtcMs(*wall, zone);
    }
}

// No range check: any count gives a valid time.
SDateTime SDateTime::FromUnixMilliseconds(int64_t ms) {
    SDateTime t;
    t.m_valid = true;
    t.m_ms = ms;
    return t;
}

SDateTime SDateTime::GetCurrentDateTime() {
    {
        std::lock_guard<std::mutex> lock(g_nowMutex);
        if (g_nowForTesting) return *g_nowForTesting;
    }
    // The date and the time of day are read separately, so CALHOST_TODAY or a test date is paired
    // with the real clock time. tm_sec can be 60 and is held to 59 so that WallMs accepts it.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    const std::time_t sec = now.tv_sec;
    localtime_r(&sec, &local);
    return SDateTime(SDate::Today(), local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                     int32_t(now.tv_nsec / 1000000));
}

void SDateTime::SetCurrentDateTimeForTesting(std::optional<SDateTime> now) {
    std::lock_guard<std::mutex> lock(g_nowMutex);
    g_nowForTesting = now;
}

SDateTime::Fields SDateTime::GetFields(const STimeZone& zone) const {
    Fields f;
    if (!m_valid) return f;
    // Flooring the day keeps the remainder non-negative before 1970: wall -1 ms is day -1 with
    // 86399999 ms, that is 31 December 1969 23:59:59.999.
    const int64_t wall = UtcToWallMs(m_ms, zone);
    const int64_t day = FloorDiv(wall, kMsPerDay);
    int64_t rest = wall - day * kMsPerDay;
    const SDate date = SDate::FromDayNumber(day);
    f.year = date.GetYear();
    f.month = date.GetMonth();
    f.day = date.GetDay();
    f.dayOfWeek = date.GetDayOfWeek();
    f.millisecond = int32_t(rest % 1000);
    rest /= 1000;
    f.second = int32_t(rest % 60);
    rest /= 60;
    f.minute = int32_t(rest % 60);
    f.hour = int32_t(rest / 60);
    return f;
}

SDate SDateTime::GetDate(const STimeZone& zone) const {
    if (!m_valid) return SDate();
    const Fields f = GetFields(zone);
    return SDate(f.year, f.month, f.day);
}

SWCharString SDateTime::Format(const SWCharString& pattern, const STimeZone& zone) const {
    return Format(pattern, zone, SWCharString(u"AM"), SWCharString(u"PM"));
}

namespace {
// The pattern filled from the fields (see SDateTime::Format).
SWCharString FormatFields(const SDateTime::Fields& f, const SWCharString& pattern, const SWCharString& am,
                          const SWCharString& pm) {
    const std::u16string& p = pattern.str();
    std::u16string out;
    for (size_t i = 0; i < p.size();) {
        const char16_t c = p[i];
        if (c == u'\'') {  // quoted literal; '' is one quote, inside or outside
            if (i + 1 < p.size() && p[i + 1] == u'\'') {
                out += u'\'';
                i += 2;
                continue;
            }
            // An opening quote with no closing quote takes the rest of the pattern as literal
            // text.
            for (++i; i < p.size(); ++i) {
                if (p[i] != u'\'') {
                    out += p[i];
                } else if (i + 1 < p.size() && p[i + 1] == u'\'') {
                    out += u'\'';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
            continue;
        }
        // A letter's whole run is one field: "MMM" gives one two-digit month, and "S" or "SSS" one
        // three-digit millisecond.
        size_t run = 1;
        while (i + run < p.size() && p[i + run] == c) ++run;
        // Hours 0 and 12 both show as 12, and hour 13 gives 1.
        const int hour12 = f.hour % 12 == 0 ? 12 : f.hour % 12;
        switch (c) {
        case u'y':
            // "yy" gives the last two digits with the sign dropped (year -45 gives 45). Any other
            // run gives the full year padded to the run's length, so "y" is unpadded.
            if (run == 2) AppendNumber(out, f.year % 100 < 0 ? -(f.year % 100) : f.year % 100, 2);
            else AppendNumber(out, f.year, int(run));
            break;
        case u'M': AppendNumber(out, f.month, run >= 2 ? 2 : 1); break;
        case u'd': AppendNumber(out, f.day, run >= 2 ? 2 : 1); break;
        case u'H': AppendNumber(out, f.hour, run >= 2 ? 2 : 1); break;
        case u'h': AppendNumber(out, hour12, run >= 2 ? 2 : 1); break;
        case u'm': AppendNumber(out, f.minute, run >= 2 ? 2 : 1); break;
        case u's': AppendNumber(out, f.second, run >= 2 ? 2 : 1); break;
        case u'S': AppendNumber(out, f.millisecond, 3); break;
        case u't': out += (f.hour < 12 ? am : pm).str(); break;
        // Any other character, letters included, is copied with its whole run.
        default: out.append(run, c);
        }
        i += run;
    }
    return SWCharString(std::move(out));
}
}  // namespace

SWCharString SDateTime::Format(const SWCharString& pattern, const STimeZone& zone, const SWCharString& am,
                               const SWCharString& pm) const {
    if (!m_valid) return SWCharString();
    return FormatFields(GetFields(zone), pattern, am, pm);
}

SWCharString FormatDate(const SDate& date, const SWCharString& pattern) {
    if (!date.IsValid()) return SWCharString();
    // Hour, minute and second stay 0, so "h" shows 12 and "tt" shows AM.
    SDateTime::Fields f;
    f.year = date.GetYear();
    f.month = date.GetMonth();
    f.day = date.GetDay();
    f.dayOfWeek = date.GetDayOfWeek();
    return FormatFields(f, pattern, SWCharString(u"AM"), SWCharString(u"PM"));
}

SDateTime operator+(const SDateTime& t, const STimeSpan& span) {
    if (!t.m_valid) return t;
    // Floor days and the remainder of the day together give the exact span in milliseconds. An
    // invalid time is returned unchanged.
    return SDateTime::FromUnixMilliseconds(t.m_ms + span.GetFloorDays() * kMsPerDay + span.GetMillisecondsOfDay());
}

STimeSpan operator-(const SDateTime& a, const SDateTime& b) {
    if (!a.m_valid || !b.m_valid) return STimeSpan();
    // The constructor splits the millisecond difference into days and a normalised remainder.
    return STimeSpan(0, 0, 0, 0, a.m_ms - b.m_ms);
}

DATE qocSDateTimeToDATE(const SDateTime& time, const STimeZone& zone) {
    if (!time.IsValid()) return 0.0;
    const SDateTime::Fields f = time.GetFields(zone);
    // The day count comes from the wall-clock date in the zone, not the UTC date.
    const int64_t days = SDate(f.year, f.month, f.day).ToDayNumber() - kOleEpochDay;
    const double fraction = double(((int64_t(f.hour) * 60 + f.minute) * 60 + f.second) * 1000 + f.millisecond) / kMsPerDay;
    // Before the epoch the fraction still counts forward from midnight: -1.25 is 29 Dec 1899 06:00.
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

SDateTime qocDATEToSDateTime(DATE date, const STimeZone& zone) {
    // Non-finite values and magnitudes above 1e7 days give the invalid time.
    if (!std::isfinite(date) || std::fabs(date) > 1e7) return SDateTime();
    double whole = std::trunc(date);
    // The time of day is the fraction's absolute value rounded to milliseconds. 0.9999999999
    // rounds to 86400000, which the step below carries to midnight of the next day.
    int64_t dayMs = std::llround(std::fabs(date - whole) * kMsPerDay);
    int64_t days = int64_t(whole);
    if (dayMs >= kMsPerDay) {  // rounding reached the next midnight
        dayMs -= kMsPerDay;
        days += date < 0 ? -1 : 1;
    }
    // -0.5 is 30 Dec 1899 12:00: the sign belongs to the day part only.
    const SDate day = SDate::FromDayNumber(kOleEpochDay + days);
    const int64_t s = dayMs / 1000;
    // The fields are read as wall-clock time in the zone, so the UTC value stored depends on the
    // zone.
    return SDateTime(day, int32_t(s / 3600), int32_t(s / 60 % 60), int32_t(s % 60), int32_t(dayMs % 1000), zone);
}

SWCharString qocVariantDateToSString(const VARIANT& value) {
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) return SWCharString();
    VARIANT asDate;
    VariantInit(&asDate);
    // VariantChangeType converts any other type first; a failed conversion gives empty text.
    if (FAILED(VariantChangeType(&asDate, &value, 0, VT_DATE)) || asDate.vt != VT_DATE) return SWCharString();
    const DATE d = asDate.date;
    VariantClear(&asDate);
    // Using UTC for both conversions leaves the DATE's fields as they are, so the text does not
    // depend on the local zone.
    return qocDATEToSDateTime(d, STimeZone::TZ_UTC).Format(SWCharString(u"yyyy-MM-dd HH:mm:ss"), STimeZone::TZ_UTC);
}

}  // namespace MorLib400
