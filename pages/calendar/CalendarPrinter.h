// The month printer: one month of a calendar's run days, or a plain numbered grid, as HTML week
// rows of seven cells, each cell filled from a template the caller supplies. It writes no page
// and knows no URL; the date views place its rows into their own templates.
//
// Also here: the date value of the calendar pages' URLs (year, month and day in decimal joined
// by "_") and the module's constant cell values.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "ISCalendar.h"
#include "atl/atlbase.h"
#include "morlib/sdate.h"
#include "morlib/swcharstring.h"
#include "qomap.h"

// Cell values of the year and quarter views (background colours) and of the editable views
// (run flags).
inline constexpr char16_t COLOR_RUN_DAY[] = u"#7fff00";
inline constexpr char16_t COLOR_NON_RUN_DAY[] = u"#ffffff";
inline constexpr char16_t RUN_FLAG_TEXT[] = u"1";
inline constexpr char16_t NON_RUN_FLAG_TEXT[] = u"0";

// HTML template of the filler cell that stands for the empty cells before day 1 or after the
// last day of a row; its one value is the number of cells it covers.
inline constexpr int kTplPrinterFiller = 11963;

class CCalendarMonthPrinter {
public:
    // The day template's values, in order: the day number, the run or non-run value, the first-
    // or other-column value and, when annotating, the multi-day group ids (";"-joined), their
    // descriptions (HTML-encoded, ";"-joined) and an empty text. `calendar` may be null (grid
    // mode only); the printer holds a reference on it.
    CCalendarMonthPrinter(const MorLib400::SWCharString& dayTemplate, const MorLib400::SWCharString& runValue,
                          const MorLib400::SWCharString& nonRunValue, const MorLib400::SWCharString& firstColumnValue,
                          const MorLib400::SWCharString& otherColumnValue, ISCalendar* calendar);
    virtual ~CCalendarMonthPrinter();
    CCalendarMonthPrinter(const CCalendarMonthPrinter&) = delete;
    CCalendarMonthPrinter& operator=(const CCalendarMonthPrinter&) = delete;

    // Starts the month of `date` (its day does not matter) and works out its run days with one
    // walk over the calendar's rules. Without a calendar nothing changes. The month has the days
    // the date type has: October 1582 runs from Thursday the 4th straight on to Friday the 15th.
    void BeginMonth(const MorLib400::SDate& date);
    // Starts a plain grid of `cellCount` cells numbered from 1, all non-run, after `firstWeekday`
    // empty cells.
    void SetGenericGrid(int firstWeekday, int cellCount, bool markFirstColumn);
    // Whether a row is left to print.
    bool HasMoreWeeks() const { return m_Day >= 1 && m_Day <= m_LastDay; }
    // The month's last day, or the grid's cell count.
    int GetLastDay() const { return m_LastDay; }
    // The number of day cells: the days the month has (21 in October 1582), or the grid's cells.
    int GetDayCount() const { return m_DayCount; }
    // The next row: a filler for the cells before day 1 in the first row, the day cells, a filler
    // for the rest of the week in the last row. Empty once the month is done. Annotated cells ask
    // the calendar for the groups of their day.
    MorLib400::SWCharString PrintWeek(bool annotate);

    // The longest group text of an annotation (in UTF-16 units) before the rest is left out.
    static constexpr size_t kMaxGroupTextLength = 1000;
    // The most descriptions of one group that an annotation lists.
    static constexpr int kMaxGroupDescriptions = 5;

private:
    MorLib400::SWCharString PrintDay(bool firstColumn, bool annotate);
    MorLib400::SWCharString Filler(int cells) const;
    bool IsRunDay();
    // The day after `day` that the month has; past the last day when there is none.
    int32_t NextDay(int32_t day) const;
    // The run days of the current month, with one walk over the calendar's rules: a day is a run
    // day when a valid rule covers it, by the same rules as the calendar's run-day test.
    void ComputeMonthRunDays();
    void GetDayGroups(MorLib400::SWCharString& ids, MorLib400::SWCharString& descriptions);
    // What a cell shows of a group: nothing for a group of one day (or one the calendar could not
    // tell about), else its descriptions as the cell places them. Asked of the calendar once per
    // group and month, however many of the month's days the group covers.
    const std::optional<MorLib400::SWCharString>& GroupNote(LONG group);

    MorLib400::SWCharString m_DayTemplate;
    MorLib400::SWCharString m_RunValue;
    MorLib400::SWCharString m_NonRunValue;
    MorLib400::SWCharString m_FirstColumnValue;
    MorLib400::SWCharString m_OtherColumnValue;
    bool m_MarkFirstColumn = true;
    CComPtr<ISCalendar> m_pCalendar;
    int32_t m_Year = -1;
    int32_t m_Month = -1;
    int32_t m_Day = -1;
    int32_t m_LastDay = 0;
    int32_t m_FirstWeekday = 0;
    int32_t m_DayCount = 0;
    // Calendar mode: the weekday (0-6) of each day of the month by its number, -1 for a number
    // the month lacks (5-14 October 1582) or does not reach.
    std::array<int8_t, 32> m_Weekdays{};
    // Day of the month -> run flag, for the month last begun; empty when the rules could not be
    // walked (each day then asks the calendar).
    MorLib400::QOMap<int, bool> m_RunDays;
    // The month's groups told so far (GroupNote), for the month last begun.
    std::map<LONG, std::optional<MorLib400::SWCharString>> m_GroupNotes;
    // A plain grid shows no run days, whether or not the printer holds a calendar.
    bool m_GridMode = false;
    MorLib400::SWCharString m_FillerTemplate;
};

// The days of a month that are dates, ascending: 1 to the month's last day, less 5-14 October
// 1582. Empty for a month outside 1-12.
std::vector<int32_t> DaysOfMonth(int32_t year, int32_t month);

// The years of the calendar pages: the years their URLs' date value can name, their views show and
// lead to, and their saves take (the grids' dates and the month saved), as `calhost month` takes
// them; an open range of the grids runs from 1001 to 9999 within them.
inline constexpr int32_t kFirstDateParamYear = 1;
inline constexpr int32_t kLastDateParamYear = 9999;
// The date when its year is one the URL value can name, else the invalid date, which formats as
// an empty value: the pages offer no link to a month beyond those years.
inline MorLib400::SDate WithinDateParamYears(const MorLib400::SDate& date) {
    return date.GetYear() >= kFirstDateParamYear && date.GetYear() <= kLastDateParamYear ? date : MorLib400::SDate();
}

// The URL value of a date: year, "_", month, "_", day in decimal without leading zeros
// (2008_2_5); empty for a date that is not valid.
MorLib400::SWCharString FormatDateParam(const MorLib400::SDate& date);
// Reads a value of FormatDateParam. Exactly three non-empty decimal parts, each at full width;
// a year outside 1..9999, a part that is no number, or a date that does not exist (31 April,
// 30 February) gives the invalid date SDate().
MorLib400::SDate ParseDateParam(const MorLib400::SWCharString& text);
