// The calendar's editable date views: one month whose days are toggled one by one and whose
// recurrences can be removed whole, and the two generic grids (a weekday in a week of the month,
// a day of the month) that add recurring run days over a date range. Their forms post to
// "update_dates" (CalendarAdminPageSubmit.cpp).
#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "CalendarAdminPage.h"
#include "CalendarAdminPageFrame.h"
#include "CalendarOpenRuleNotice.h"
#include "CalendarPrinter.h"
#include "morlib/comerror.h"
#include "morlib/sdatetime.h"
#include "morlib/slocale.h"
#include "morlib/sresstring.h"
#include "morlib/swebencode.h"
#include "objectrights.h"
#include "pagetext.h"

using MorLib400::SDate;
using MorLib400::SResString;
using MorLib400::SWCharString;
using namespace calendarpage;

namespace {

constexpr int kTplMonthPage = 11952;
constexpr int kTplMonthWeek = 11953;
constexpr int kTplMonthDay = 11954;
constexpr int kTplGridPage = 11955;
constexpr int kTplWeekdayGrid = 11956;
constexpr int kTplDayGrid = 11957;
constexpr int kTplWeekdayCell = 11958;
constexpr int kTplDayCell = 11959;
constexpr int kTplWeekdayRow = 11960;
constexpr int kTplDateRange = 11961;
constexpr int kTplDayRow = 11962;
constexpr int kStrFirstWeek = 60456;
constexpr int kStrLastWeek = 60460;

// Passed to each month printer as both of its class arguments.
constexpr char16_t kListClass[] = u"list";

// The client's language for the date widget: the first two characters of Accept-Language when
// both are ASCII letters, otherwise nothing.
SWCharString TwoLetterLanguage(const SWCharString& acceptLanguage) {
    const std::u16string& text = acceptLanguage.str();
    auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    // Only ASCII letters pass the test. For example, "de-DE,de;q=0.9" gives "de", while "*", a
    // one-character value or an empty header gives an empty string.
    if (text.size() < 2 || !letter(text[0]) || !letter(text[1])) return SWCharString();
    return SWCharString(text.substr(0, 2));
}

}  // namespace

// Weeks 1 to 4 load consecutive strings starting at kStrFirstWeek, so week 3 loads kStrFirstWeek +
// 2. Only -1 loads kStrLastWeek. Any other value, 0 and 5 included, asserts and returns an empty
// string.
SWCharString CCalendarAdminPage::GetWeekName(int week) {
    if (week >= 1 && week <= 4) return MorLib400::SResManager::LoadStringW(kStrFirstWeek + week - 1);
    if (week == -1) return MorLib400::SResManager::LoadStringW(kStrLastWeek);
    PageAssert(__LINE__, "FALSE", "CCalendarAdminPage::GetWeekName() - Invalid week number.");
    return SWCharString();
}

// BeginMonth must come before the loop, because HasMoreWeeks and PrintWeek work from the state it
// sets. Each week the printer still holds becomes one kTplMonthWeek row, numbered from 1, and the
// rows are joined in order.
SWCharString CCalendarAdminPage::DrawMonthWeeks(ISCalendar* calendar, const SDate& month, long* dayCount) {
    CCalendarMonthPrinter printer(LoadHTMLTemplate(kTplMonthDay).GetTemplate(), SWCharString(RUN_FLAG_TEXT),
                                  SWCharString(NON_RUN_FLAG_TEXT), SWCharString(kListClass), SWCharString(kListClass),
                                  calendar);
    printer.BeginMonth(month);
    SWCharString weeks;
    for (long n = 1; printer.HasMoreWeeks(); ++n) {
        SResString week = LoadHTMLTemplate(kTplMonthWeek);
        week << n << printer.PrintWeek(true);
        weeks += week.ToString();
    }
    // This is written only after the loop has printed every week, so the count covers the whole
    // month. A null dayCount is allowed and skips it.
    if (dayCount) *dayCount = long(printer.GetDayCount());
    return weeks;
}

HRESULT CCalendarAdminPage::HandleGetModifiableMonthly(IRequest* request, IErrorSink* errorSink, const SDate& viewDate,
                                                       const SDate& originDate) {
    static constexpr char kMethod[] = "CCalendarAdminPage::HandleGetModifiableMonthly";
    if (!request) return E_POINTER;
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    HRESULT hr = ObtainFaces(request, errorSink, __LINE__, kMethod, writer, urlData);
    if (FAILED(hr)) return hr;
    CComPtr<ISCalendar> calendar;
    // A null m_pInfoObj is treated the same as an object without the calendar interface.
    hr = m_pInfoObj ? m_pInfoObj->QueryInterface(IID_ISCalendar, reinterpret_cast<void**>(&calendar)) : E_NOINTERFACE;
    if (FAILED(hr) || !calendar) {
        ReportErrorMessage(errorSink, __LINE__, kMethod,
                           MorLib400::SResManager::LoadStringW(kMsgInterfaceUnavailable));
        // A QueryInterface that succeeds but yields a null pointer still returns E_NOINTERFACE,
        // never S_OK.
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    SWCharString directory;
    if (!ReadPageDirectory(request, writer, directory, hr)) return hr;

    LCID locale = 0;
    hr = GetSessionLocale(locale);
    // The steps above return a bare HRESULT. From here on, a failure is written to the user as an
    // error page.
    if (FAILED(hr)) return WriteErrorMessagePage(writer, MorLib400::GetCOMError(hr));
    SWCharString listBox;
    // A list box that cannot be built does not stop the page; it is drawn with an empty one.
    if (!GenerateCalendarTypeListBox(request, errorSink, viewDate, originDate, SWCharString(u"mod_mn"), listBox))
        listBox = SWCharString();

    long dayCount = 0;
    // The weeks are drawn once and used both in the page and in the fingerprint below, so the
    // fingerprint matches exactly the days the user sees.
    const SWCharString weeks = DrawMonthWeeks(calendar, viewDate, &dayCount);
    const SWCharString viewText = FormatDateParam(viewDate), originText = FormatDateParam(originDate);
    // The form carries what it drew of the month, so that a save from an older page is refused.
    const SWCharString version = ::FingerprintPart(MonthDrawFingerprint(viewDate, weeks));
    const SWCharString formURL = BuildObjectCommandURL(
        request, urlData, SWCharString(u"update_dates"),
        SWCharString(u"dates_caltype=mod_mn&dates_date=") + viewText + SWCharString(u"&dates_orgdate=") + originText +
            version);
    // This is a link back to the plain "dates" view, with the view date passed as
    // dates_submit_date.
    const SWCharString datesURL = BuildObjectCommandURL(
        request, urlData, SWCharString(u"dates"),
        SWCharString(u"dates_orgdate=") + originText + SWCharString(u"&dates_submit_date=") + viewText);
    // Filled for the template's order of values; the page posts to the form URL, which carries
    // the view type and the view date the page shown afterwards needs.
    const SWCharString submitURL = BuildObjectCommandURL(
        request, urlData, SWCharString(u"update_dates"),
        SWCharString(u"dates_orgdate=") + originText + SWCharString(u"&dates_submit_date=") + viewText + version);

    // The values are streamed in the template's order. The previous and next links are the 1st of
    // the neighbouring months, kept within WithinDateParamYears. For example, a view date of 15
    // March 2024 gives 1 February 2024 and 1 April 2024.
    SResString page = LoadHTMLTemplate(kTplMonthPage);
    page << directory << datesURL << listBox << GetMonthCaption(viewDate, locale)
         << FormatDateParam(WithinDateParamYears(FirstOfMonthMoved(viewDate, -1)))
         << FormatDateParam(WithinDateParamYears(FirstOfMonthMoved(viewDate, 1))) << weeks
         << formURL << dayCount
         << long(SDate(viewDate.GetYear(), viewDate.GetMonth(), 1).GetDayOfWeek())
         << submitURL << BuildOpenRuleNotice(calendar, viewDate)
         // The right its save needs: without it the page offers no change.
         << (MayEdit(m_pInfoObj) ? u"true" : u"false");
    // WritePageOnce writes the whole page in one step, after every value has been built.
    return WritePageOnce(writer, errorSink, page.ToString(), __LINE__, kMethod);
}

// viewType picks the weekday grid ("gen_mn_wkdy") or the day-of-month grid ("gen_mn_dt"). Any
// other value asserts and writes a missing-parameter page naming dates_caltype.
HRESULT CCalendarAdminPage::HandleGetGenericMonthly(IRequest* request, IErrorSink* errorSink, const SDate& viewDate,
                                                    const SDate& originDate, const SWCharString& viewType) {
    static constexpr char kMethod[] = "CCalendarAdminPage::HandleGetGenericMonthly";
    if (!request) return E_POINTER;
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    HRESULT hr = ObtainFaces(request, errorSink, __LINE__, kMethod, writer, urlData);
    if (FAILED(hr)) return hr;
    SWCharString directory;
    if (!ReadPageDirectory(request, writer, directory, hr)) return hr;

    const bool weekdays = viewType == SWCharString(u"gen_mn_wkdy");
    if (!weekdays && viewType != SWCharString(u"gen_mn_dt")) {
        PageAssert(__LINE__, "FALSE");
        return WriteMissingParameterPage(writer, SWCharString(u"dates_caltype"));
    }
    // The number of cells is also passed to the page at the end, so the page and the grid agree on
    // the count.
    const int cellCount = weekdays ? 35 : 31;
    // The printer gets a null calendar, so the generic grid shows no stored run days of its own.
    CCalendarMonthPrinter printer(LoadHTMLTemplate(weekdays ? kTplWeekdayCell : kTplDayCell).GetTemplate(),
                                  SWCharString(RUN_FLAG_TEXT), SWCharString(NON_RUN_FLAG_TEXT),
                                  SWCharString(kListClass), SWCharString(kListClass), nullptr);
    printer.SetGenericGrid(0, cellCount, weekdays);
    SWCharString rows;
    for (int i = 1; printer.HasMoreWeeks(); ++i) {
        if (weekdays) {
            SResString row = LoadHTMLTemplate(kTplWeekdayRow);
            // Row 5 is labelled with the last-week name (GetWeekName(-1)). A row past 5 would
            // reach GetWeekName with 6 or more and assert.
            row << long(i) << printer.PrintWeek(false) << Html(GetWeekName(i == 5 ? -1 : i));
            rows += row.ToString();
        } else {
            SResString row = LoadHTMLTemplate(kTplDayRow);
            row << printer.PrintWeek(false);
            rows += row.ToString();
        }
    }

    // The range offered: today to the same day a year later (the month's last day when that day
    // does not exist, as for 29 February).
    const SDate today = SDate::Today();
    SDate yearLater(today.GetYear() + 1, today.GetMonth(), today.GetDay());
    if (!yearLater.IsValid()) yearLater = SDate(today.GetYear() + 1, today.GetMonth(), SDate::kLastDayOfMonth);

    CComPtr<IClientData> client;
    // The client data is needed only for Accept-Language, which sets the date widget's language.
    hr = ObtainFace(request, errorSink, client, __LINE__, kMethod);
    if (FAILED(hr)) return hr;
    LCID locale = 0;
    hr = GetSessionLocale(locale);
    if (FAILED(hr)) return WriteErrorMessagePage(writer, MorLib400::GetCOMError(hr));
    const SWCharString delimiter = MorLib400::SLocale::GetDateDelimiterForFormat(locale);
    const bool dayFirst = MorLib400::SLocale::PreferDayBeforeMonth(locale);
    const bool monthFirst = MorLib400::SLocale::PreferMonthBeforeYear(locale);
    CComBSTR acceptLanguage;
    // A failed read is asserted but does not stop the page. The value is emptied, so
    // TwoLetterLanguage returns an empty language.
    if (FAILED(client->GetAcceptLanguage(&acceptLanguage))) {
        PageAssert(__LINE__, "SUCCEEDED(client_data->GetAcceptLanguage(&value))");
        acceptLanguage.Empty();
    }
    const SWCharString language = TwoLetterLanguage(BstrText(acceptLanguage.m_str));

    // The pattern follows the locale's order. With delimiter "/", dayFirst and monthFirst both
    // true give "d/M/yyyy". With both false, it gives "yyyy/M/d".
    const SWCharString dayMonth = dayFirst ? SWCharString(u"d") + delimiter + SWCharString(u"M")
                                           : SWCharString(u"M") + delimiter + SWCharString(u"d");
    const SWCharString pattern = monthFirst ? dayMonth + delimiter + SWCharString(u"yyyy")
                                            : SWCharString(u"yyyy") + delimiter + dayMonth;
    SResString widget = LoadHTMLTemplate(kTplDateRange);
    // The dates and the language are HTML-escaped. The delimiter is JavaScript-encoded because the
    // widget uses it in script. The flags are streamed as literal true or false.
    widget << directory << Html(MorLib400::FormatDate(today, pattern)) << Html(MorLib400::FormatDate(yearLater, pattern))
           << Html(language) << MorLib400::SWebEncode::JavaScriptEncode(delimiter) << (dayFirst ? u"true" : u"false")
           << (monthFirst ? u"true" : u"false") << (weekdays ? u"true" : u"false");
    // The widget goes into the grid ahead of the rows, in the grid template's order.
    SResString grid = LoadHTMLTemplate(weekdays ? kTplWeekdayGrid : kTplDayGrid);
    grid << widget.ToString() << rows;

    SWCharString listBox;
    if (!GenerateCalendarTypeListBox(request, errorSink, viewDate, originDate, viewType, listBox)) listBox = SWCharString();
    // The query is appended to the command URL after it is built. It carries a fresh draw part
    // rather than a fingerprint of drawn days, since this grid is drawn without the calendar.
    SWCharString formURL = BuildObjectCommandURL(request, urlData, SWCharString(u"update_dates"), SWCharString());
    formURL += SWCharString(u"&dates_caltype=") + viewType + SWCharString(u"&dates_date=") + FormatDateParam(viewDate) +
               SWCharString(u"&dates_orgdate=") + FormatDateParam(originDate) + NewDrawPart();

    SResString page = LoadHTMLTemplate(kTplGridPage);
    page << directory << listBox << grid.ToString() << formURL << long(cellCount);
    return WritePageOnce(writer, errorSink, page.ToString(), __LINE__, kMethod);
}
