// The year view of the recurrence page: twelve months of a Calendar's run days from a first
// month, with the keys of the same view a year earlier and a year later. One month printer
// serves all twelve months, so each month costs one walk over the calendar's rules.
#include "ObjectAdminPageYearView.h"

#include "BasicPageRequest.h"
#include "CalendarPrinter.h"
#include "ObjectAdminPageRecurrence.h"
#include "morlib/slocale.h"
#include "morlib/sresstring.h"
#include "pagetext.h"
#include "repository/objects/infostore.h"

using MorLib400::SDate;
using MorLib400::SLocale;
using MorLib400::SResString;
using MorLib400::SWCharString;

namespace {

constexpr int kTplYearView = 11981;
constexpr int kTplYearViewMonth = 11982;
constexpr int kTplYearViewWeek = 11962;
constexpr int kTplYearViewDay = 11951;
constexpr int kStrYearText = 61209;
constexpr LCID kFallbackLocale = 1024;
constexpr char16_t kCellSpacer[] = u"&nbsp;&nbsp;";

// The date pattern "yyyy": the year in at least four digits.
SWCharString YearText(int32_t year) {
    SWCharString digits = MorLib400::SWCharStringConv::ToString(long(year < 0 ? -year : year), 10);
    while (digits.length() < 4) digits = SWCharString(u"0") + digits;
    return year < 0 ? SWCharString(u"-") + digits : digits;
}

}  // namespace

bool BuildYearViewHTML(ISEnterpriseSession* session, ISCalendar* calendar, const SDate& firstMonth,
                       SWCharString& html) {
    if (!session || !calendar) return false;
    LCID locale = 0;
    if (FAILED(session->get_Locale(&locale))) locale = kFallbackLocale;

    SResString page = LoadHTMLTemplate(kTplYearView);
    const SWCharString monthTemplate = LoadHTMLTemplate(kTplYearViewMonth).GetTemplate();
    const SWCharString weekTemplate = LoadHTMLTemplate(kTplYearViewWeek).GetTemplate();
    CCalendarMonthPrinter printer(LoadHTMLTemplate(kTplYearViewDay).GetTemplate(), COLOR_RUN_DAY, COLOR_NON_RUN_DAY,
                                  u"list", u"list", calendar);

    const int32_t firstYear = firstMonth.GetYear();
    const int32_t first = firstMonth.GetMonth();
    const bool monthFirst = SLocale::PreferMonthBeforeYear(locale);
    int32_t lastYear = firstYear;
    for (int i = 0; i < 12; ++i) {
        int32_t month = first + i, year = firstYear;
        while (month > 12) month -= 12, ++year;
        lastYear = year;
        printer.BeginMonth(SDate(year, month, 1));
        SWCharString weeks;
        while (printer.HasMoreWeeks())
            weeks += (SResString(weekTemplate, u'%') << printer.PrintWeek(false)).ToString();
        const SWCharString monthName = Html(SLocale::GetMonthString(month, locale));
        const SWCharString yearText =
            Html((SResString(kStrYearText, u'%') << YearText(year)).ToString());
        const SWCharString caption = monthFirst ? monthName + SWCharString(kCellSpacer) + yearText
                                                : yearText + SWCharString(kCellSpacer) + monthName;
        page << (SResString(monthTemplate, u'%') << caption << weeks).ToString();
    }
    SWCharString label = YearText(firstYear);
    if (lastYear != firstYear) label += SWCharString(u" - ") + YearText(lastYear);
    page << label << FormatMonthKey(SDate(firstYear - 1, first, 1)) << FormatMonthKey(SDate(firstYear + 1, first, 1));
    html = page.ToString();
    return true;
}
