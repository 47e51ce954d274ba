// The month printer: one month of a calendar's run days, or a plain numbered grid, as HTML week
// rows of seven cells, each cell filled from a template the caller supplies. It writes no page
// and knows no URL; the date views place its rows into their own templates.
//
// Also here: the date value of the calendar pages' URLs (year, month and day in decimal joined
// by "_") and the module's constant cell values.
#pragma once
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
    // walk over the calendar's rules. Without a calendar nothing changes.
    void BeginMonth(const MorLib400::SDate& date);
    // Starts a plain grid of `cellCount` cells numbered from 1, all non-run, after `firstWeekday`
    // empty cells.
    void SetGenericGrid(int firstWeekday, int cellCount, bool markFirstColumn);
    // Whether a row is left to print.
    bool HasMoreWeeks() const { return m_Day >= 1 && m_Day <= m_LastDay; }
    // The month's last day, or the grid's cell count.
    int GetLastDay() const { return m_LastDay; }
    // The next row: a filler for the cells before day 1 in the first row, the day cells, a filler
    // for the rest of the week in the last row. Empty once the month is done.
    MorLib400::SWCharString PrintWeek(bool annotate);

    // The longest group text of an annotation (in UTF-16 units) before the rest is left out.
    static constexpr size_t kMaxGroupTextLength = 1000;
    // The most descriptions of one group that an annotation lists.
    static constexpr int kMaxGroupDescriptions = 5;

private:
    MorLib400::SWCharString PrintDay(bool firstColumn, bool annotate);
    MorLib400::SWCharString Filler(int cells) const;
    bool IsRunDay();
    void ComputeMonthRunDays();
    void GetDayGroups(MorLib400::SWCharString& ids, MorLib400::SWCharString& descriptions);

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
    MorLib400::QOMap<int, bool> m_RunDays;
    // A plain grid shows no run days, whether or not the printer holds a calendar.
    bool m_GridMode = false;
    MorLib400::SWCharString m_FillerTemplate;
};

// The URL value of a date: year, "_", month, "_", day in decimal without leading zeros
// (2008_2_5); empty for a date that is not valid.
MorLib400::SWCharString FormatDateParam(const MorLib400::SDate& date);
// Reads a value of FormatDateParam. Exactly three non-empty decimal parts, each at full width;
// a year outside 1..268435456, a part that is no number, or a date that does not exist (31 April,
// 30 February) gives the invalid date SDate().
MorLib400::SDate ParseDateParam(const MorLib400::SWCharString& text);
