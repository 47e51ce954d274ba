// A point in time with millisecond precision, its fields in a time zone, its text by pattern,
// and the OLE DATE conversions.
#pragma once
#include <cstdint>
#include <optional>

#include "com/variant.h"
#include "morlib/sdate.h"
#include "morlib/stimezone.h"
#include "morlib/swcharstring.h"

namespace MorLib400 {

class SDateTime {
public:
    // Not a valid point in time.
    SDateTime() = default;
    // The wall-clock time in the zone; invalid when a field is out of range or the date does not
    // exist (day 100 is the month's last day, as for SDate).
    SDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
              int32_t millisecond, const STimeZone& zone = STimeZone::TZ_Local);
    SDateTime(const SDate& date, int32_t hour, int32_t minute, int32_t second, int32_t millisecond,
              const STimeZone& zone = STimeZone::TZ_Local);
    static SDateTime FromUnixMilliseconds(int64_t ms);

    // Today's date of SDate::Today() (so CALHOST_TODAY holds) at the local wall-clock time of
    // day; a time set for testing wins.
    static SDateTime GetCurrentDateTime();
    static void SetCurrentDateTimeForTesting(std::optional<SDateTime> now);

    bool IsValid() const { return m_valid; }
    int64_t ToUnixMilliseconds() const { return m_ms; }

    struct Fields {
        int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
        int dayOfWeek = -1;  // 0 = Sunday
    };
    Fields GetFields(const STimeZone& zone = STimeZone::TZ_Local) const;
    SDate GetDate(const STimeZone& zone = STimeZone::TZ_Local) const;

    // The fields in the zone by pattern: yyyy, yy, MM, M, dd, d, HH, H, hh, h, mm, m, ss, s,
    // SSS (milliseconds), tt (AM/PM); text in single quotes and every other character as it is.
    // An invalid time gives the empty text.
    SWCharString Format(const SWCharString& pattern, const STimeZone& zone = STimeZone::TZ_Local) const;
    // The same with the day-half words of a locale.
    SWCharString Format(const SWCharString& pattern, const STimeZone& zone, const SWCharString& am,
                        const SWCharString& pm) const;

    friend SDateTime operator+(const SDateTime& t, const STimeSpan& span);
    friend SDateTime operator-(const SDateTime& t, const STimeSpan& span) { return t + (-span); }
    friend STimeSpan operator-(const SDateTime& a, const SDateTime& b);
    friend bool operator==(const SDateTime&, const SDateTime&) = default;
    friend auto operator<=>(const SDateTime&, const SDateTime&) = default;

private:
    bool m_valid = false;
    int64_t m_ms = 0;  // since 1970-01-01 00:00 UTC
};

// The date by the patterns of SDateTime::Format at midnight, with no time zone involved: "yyyy"
// the year in at least four digits, "M" and "d" month and day without leading zeros ("MM", "dd"
// with them). An invalid date gives the empty text.
SWCharString FormatDate(const SDate& date, const SWCharString& pattern);

// OLE DATE: days since 30 December 1899 as a wall-clock time (the fraction is the time of day,
// its absolute value for dates before 1899-12-30), read in the zone. Rounded to milliseconds.
DATE qocSDateTimeToDATE(const SDateTime& time, const STimeZone& zone = STimeZone::TZ_Local);
SDateTime qocDATEToSDateTime(DATE date, const STimeZone& zone = STimeZone::TZ_Local);
// A VT_DATE value as "yyyy-MM-dd HH:mm:ss" (the DATE's own wall-clock fields); a value of another
// type is changed to a date first; empty when that fails (VT_EMPTY, VT_NULL included).
SWCharString qocVariantDateToSString(const VARIANT& value);

}  // namespace MorLib400
