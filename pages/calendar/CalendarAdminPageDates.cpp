// The calendar's dates tab: the choice of view and its two dates, the read-only year and quarter
// views, the view list box and the month captions that every date view shares.
#include <algorithm>

#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "CalendarAdminPage.h"
#include "CalendarAdminPageFrame.h"
#include "CalendarPrinter.h"
#include "morlib/sdatetime.h"
#include "morlib/slocale.h"
#include "morlib/sresstring.h"
#include "objectrights.h"

using MorLib400::SDate;
using MorLib400::SResString;
using MorLib400::SWCharString;
using namespace calendarpage;

namespace {

// Resource ids of the HTML templates and strings that the date views load and fill, slot by slot,
// with SResString's <<.
constexpr int kTplListBox = 11946;
constexpr int kTplYearPage = 11947;
constexpr int kTplYearNavigation = 11948;
constexpr int kTplQuarterNavigation = 11949;
constexpr int kTplMonthRow = 11950;
constexpr int kTplDayCell = 11951;
constexpr int kTplWeekRow = 11962;
constexpr int kStrYearCaption = 61209;
// The four quarter names follow this one in order: GetQuarterName(q) loads kStrFirstQuarter + q -
// 1.
constexpr int kStrFirstQuarter = 60100;

// The view names as they travel in the URL's "dates_caltype" and as HandleGetDates chooses its
// handler.
constexpr char16_t kViewYear[] = u"std_yr";
constexpr char16_t kViewQuarter[] = u"std_qr";
constexpr char16_t kViewMonth[] = u"mod_mn";
constexpr char16_t kViewWeekdayGrid[] = u"gen_mn_wkdy";
constexpr char16_t kViewDayGrid[] = u"gen_mn_dt";
// In list-box order: the index of a view is its position here.
constexpr const char16_t* kViews[] = {kViewYear, kViewQuarter, kViewMonth, kViewWeekdayGrid, kViewDayGrid};

// The date the URL gives under `key`, or today when it gives none or no real date.
SDate UrlDate(IUrlData* urlData, const char16_t* key) {
    SWCharString text;
    SDate date;
    // A value that ParseDateParam cannot read gives an invalid SDate, which then falls back to
    // today just as a missing key does.
    if (UrlValue(urlData, key, text)) date = ParseDateParam(text);
    if (!date.IsValid()) CCalendarAdminPage::SetToday(date);
    return date;
}

// The first month of the twelve-month view, moved where needed so that all twelve months lie
// within the years the URL value can name: the view never draws a month beyond them.
SDate YearViewStart(const SDate& viewDate, const SDate& originDate) {
    // Clamped between 1 January of the first and of the last year a date parameter can name.
    // Clamping to the last year's January keeps all twelve months inside that year.
    const SDate start = CCalendarAdminPage::GetYearStartDate(viewDate, originDate);
    const SDate first(kFirstDateParamYear, 1, 1), last(kLastDateParamYear, 1, 1);
    return start < first ? first : (start > last ? last : start);
}

}  // namespace

bool CCalendarAdminPage::SetToday(SDate& date) {
    // Takes the local date; it cannot fail, so it always answers true.
    date = SDate::Today();
    return true;
}

SDate CCalendarAdminPage::GetYearStartDate(const SDate& viewDate, const SDate& originDate) {
    // The origin's month starts the twelve months. For example, with an April origin, a view date
    // in February 2024 gives 1 April 2023, whose twelve months reach March 2024; a view date in
    // May 2024 gives 1 April 2024.
    const int32_t year = viewDate.GetMonth() >= originDate.GetMonth() ? viewDate.GetYear() : viewDate.GetYear() - 1;
    return SDate(year, originDate.GetMonth(), 1);
}

SWCharString CCalendarAdminPage::GetQuarterName(int quarter) {
    // Any quarter outside 1 to 4 is asserted and yields an empty name rather than loading a
    // neighbouring string.
    if (quarter < 1 || quarter > 4) {
        PageAssert(__LINE__, "FALSE");
        return SWCharString();
    }
    return MorLib400::SResManager::LoadStringW(kStrFirstQuarter + quarter - 1);
}

HRESULT CCalendarAdminPage::GetSessionLocale(LCID& locale) {
    CComPtr<ISEnterpriseSession> session;
    const HRESULT hr = CachedEnterpriseSession(&session);
    if (FAILED(hr)) {
        PageAssert(__LINE__, "FALSE", "Unable to retrieve EnterpriseSession");
        return hr;
    }
    LCID sessionLocale = 0;
    // Only a missing session fails. A session that cannot give its locale still succeeds, with
    // 1024.
    locale = SUCCEEDED(session->get_Locale(&sessionLocale)) ? sessionLocale : 1024;
    return S_OK;
}

SWCharString CCalendarAdminPage::GetMonthCaption(const SDate& date, LCID locale) {
    const SWCharString month = Html(MorLib400::SLocale::GetMonthString(date.GetMonth(), locale));
    SResString yearText(kStrYearCaption);
    // The year is formatted with four digits and put into the caption string's slot; both parts
    // are HTML-encoded before being joined.
    yearText << MorLib400::FormatDate(date, SWCharString(u"yyyy"));
    const SWCharString year = Html(yearText.ToString());
    const SWCharString gap(u"&nbsp;&nbsp;");
    return MorLib400::SLocale::PreferMonthBeforeYear(locale) ? month + gap + year : year + gap + month;
}

HRESULT CCalendarAdminPage::HandleGetDates(IRequest* request, IErrorSink* errorSink, const SWCharString& viewTypeArgument) {
    static constexpr char kMethod[] = "CCalendarAdminPage::HandleGetDates";
    if (!request) return E_POINTER;
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    HRESULT hr = S_OK;
    if (!OpenPageFrame(request, errorSink, hr, __LINE__, kMethod, writer, urlData)) return hr;

    const SDate viewDate = UrlDate(urlData, u"dates_date");
    const SDate originDate = UrlDate(urlData, u"dates_orgdate");
    SWCharString viewType = viewTypeArgument;
    // An explicit argument wins over the URL. A failed read clears anything UrlValue may have
    // left, so the year view is chosen.
    if (viewType.empty() && !UrlValue(urlData, u"dates_caltype", viewType)) viewType = SWCharString();

    // The view handlers; the editable month and the two grids are in CalendarAdminPageEdit.cpp.
    if (viewType == SWCharString(kViewQuarter))
        return HandleGetStandardYearly(request, errorSink, viewDate, originDate, SWCharString(kViewQuarter));
    if (viewType == SWCharString(kViewMonth)) return HandleGetModifiableMonthly(request, errorSink, viewDate, originDate);
    if (viewType == SWCharString(kViewWeekdayGrid) || viewType == SWCharString(kViewDayGrid))
        return HandleGetGenericMonthly(request, errorSink, viewDate, originDate, viewType);
    return HandleGetStandardYearly(request, errorSink, viewDate, originDate, SWCharString(kViewYear));
}

bool CCalendarAdminPage::GenerateCalendarTypeListBox(IRequest* request, IErrorSink* errorSink, const SDate& viewDate,
                                                     const SDate& originDate, const SWCharString& viewType,
                                                     SWCharString& listBox) {
    static constexpr char kMethod[] = "CCalendarAdminPage::GenerateCalendarTypeListBox";
    CComPtr<IUrlData> urlData;
    // Without URL data, false is answered and `listBox` is left as it was; the caller then draws
    // the page with an empty box.
    if (FAILED(ObtainFace(request, errorSink, urlData, __LINE__, kMethod))) return false;

    SDate linkDate = viewDate;
    // The links start where the chosen view starts. The quarter view uses the 1st of the quarter's
    // first month: August gives 8 - (7 % 3) = 7, so 1 July. The year view uses its clamped first
    // month, and any other view keeps the view date.
    if (viewType == SWCharString(kViewQuarter))
        linkDate = SDate(viewDate.GetYear(), viewDate.GetMonth() - (viewDate.GetMonth() - 1) % 3, 1);
    else if (viewType == SWCharString(kViewYear))
        linkDate = YearViewStart(viewDate, originDate);
    // The URL ends with "dates_caltype=" and no value.
    const SWCharString extra = SWCharString(u"dates_date=") + FormatDateParam(linkDate) +
                               SWCharString(u"&dates_orgdate=") + FormatDateParam(originDate) +
                               SWCharString(u"&dates_caltype=");

    // The loop starts at 1 because index 0, the year view, is already the default.
    size_t current = 0;  // an unknown view is the year view
    for (size_t i = 1; i < std::size(kViews); ++i)
        if (viewType == SWCharString(kViews[i])) current = i;

    SResString box = LoadHTMLTemplate(kTplListBox);
    box << BuildObjectCommandURL(request, urlData, SWCharString(u"dates"), extra);
    // One "selected" slot is filled per view, in kViews order, and only the current view's slot is
    // non-empty; the index follows them.
    for (size_t i = 0; i < std::size(kViews); ++i) box << (i == current ? u"selected" : u"");
    box << Decimal(LONG(current));
    // Users who may edit get two empty slots. Others get the disabled class and the DISABLED
    // attribute in those same two slots.
    if (MayEdit(m_pInfoObj)) box << u"" << u"";
    else box << u"class=\"clsDisabledOption\"" << u"DISABLED";
    listBox = box.ToString();
    return true;
}

SWCharString CCalendarAdminPage::GenerateMonthRow(const SDate& firstDate, CCalendarMonthPrinter& printer, bool showYear) {
    LCID locale = 0;
    // Without the session's locale, no month can be named, so the row is empty.
    if (FAILED(GetSessionLocale(locale))) return SWCharString();
    SResString row = LoadHTMLTemplate(kTplMonthRow);
    for (int i = 0; i < 3; ++i) {
        // The date is moved to the 1st before shifting, so its day does not matter. The row then
        // holds three consecutive months, crossing the year when needed: November 2024 gives
        // November, December and January 2025.
        const SDate first = FirstOfMonthMoved(SDate(firstDate.GetYear(), firstDate.GetMonth(), 1), i);
        // One printer is reused for all months; BeginMonth sets it to each month before its weeks
        // are drawn.
        printer.BeginMonth(first);
        SWCharString weeks;
        while (printer.HasMoreWeeks()) {
            SResString week = LoadHTMLTemplate(kTplWeekRow);
            week << printer.PrintWeek(false);
            weeks += week.ToString();
        }
        const SWCharString caption = showYear ? GetMonthCaption(first, locale)
                                              : Html(MorLib400::SLocale::GetMonthString(first.GetMonth(), locale));
        // Each month fills three slots in turn: its date parameter, its caption and its week rows.
        row << FormatDateParam(first) << caption << weeks;
    }
    // The cursor style, the row's last slot, shows day cells as clickable only to users who may
    // edit.
    row << (MayEdit(m_pInfoObj) ? u"STYLE=\"cursor: pointer; cursor: hand\"" : u"STYLE=\"cursor:default\"");
    return row.ToString();
}

HRESULT CCalendarAdminPage::HandleGetStandardYearly(IRequest* request, IErrorSink* errorSink, const SDate& viewDate,
                                                    const SDate& originDate, const SWCharString& viewType) {
    static constexpr char kMethod[] = "CCalendarAdminPage::HandleGetStandardYearly";
    if (!request) return E_POINTER;
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    CComPtr<ISCalendar> calendar;
    HRESULT hr = ObtainFaces(request, errorSink, __LINE__, kMethod, writer, urlData);
    if (FAILED(hr)) return hr;
    // The printer needs the calendar interface to tell run days from other days. Without it, the
    // error is reported and no page is written.
    hr = m_pInfoObj ? m_pInfoObj->QueryInterface(IID_ISCalendar, reinterpret_cast<void**>(&calendar)) : E_NOINTERFACE;
    if (FAILED(hr)) {
        ReportErrorMessage(errorSink, __LINE__, kMethod,
                           MorLib400::SResManager::LoadStringW(kMsgInterfaceUnavailable));
        return hr;
    }
    SWCharString directory;
    if (!ReadPageDirectory(request, writer, directory, hr)) return hr;

    SWCharString listBox;
    // A list box that cannot be made leaves an empty slot, but the rest of the page is still
    // drawn.
    if (!GenerateCalendarTypeListBox(request, errorSink, viewDate, originDate, viewType, listBox)) listBox = SWCharString();

    CCalendarMonthPrinter printer(LoadHTMLTemplate(kTplDayCell).GetTemplate(), SWCharString(COLOR_RUN_DAY),
                                  SWCharString(COLOR_NON_RUN_DAY), SWCharString(u"list"), SWCharString(u"list"),
                                  calendar);
    SWCharString caption, rows;
    SDate previous, next;
    int navigationTemplate = kTplYearNavigation;
    if (viewType == SWCharString(kViewQuarter)) {
        navigationTemplate = kTplQuarterNavigation;
        previous = WithinDateParamYears(FirstOfMonthMoved(viewDate, -3));
        next = WithinDateParamYears(FirstOfMonthMoved(viewDate, 3));
        // For example, month 8 gives (7 / 3) + 1 = 3, so the rows start on 1 July (3*3-2). The
        // previous and next links move three months and are kept within the nameable years.
        const int quarter = (viewDate.GetMonth() - 1) / 3 + 1;
        caption = MorLib400::FormatDate(viewDate, SWCharString(u"yyyy - ")) + GetQuarterName(quarter);
        rows = GenerateMonthRow(SDate(viewDate.GetYear(), 3 * quarter - 2, 1), printer, false);
    } else {
        // Near the first or last year the pages name, the twelve months are moved to fit; a
        // link leads a year on from the months the origin asks for, and none leads past the end.
        const SDate asked = GetYearStartDate(viewDate, originDate);
        const SDate start = YearViewStart(viewDate, originDate);
        const SDate firstStart(kFirstDateParamYear, 1, 1), lastStart(kLastDateParamYear, 1, 1);
        // The links step a year from the asked start, not the clamped one: with an April origin
        // and a view date in February 2024, previous is April 2022 and next is April 2024. There
        // is no previous link at the first year, no next link at the last, and previous is never
        // earlier than the first nameable January.
        if (start > firstStart) previous = std::max(FirstOfMonthMoved(asked, -12), firstStart);
        if (start < lastStart) next = FirstOfMonthMoved(asked, 12);
        SDate rowStart;
        bool reachesNextYear = false;
        // Four rows of three months from `start`. `rowStart` keeps the last row's first month for
        // the caption.
        for (int i = 0; i < 4; ++i) {
            rowStart = FirstOfMonthMoved(start, 3 * i);
            reachesNextYear = reachesNextYear || rowStart.GetYear() != start.GetYear();
            rows += GenerateMonthRow(rowStart, printer, true);
        }
        // A year that starts in February or March still reaches into the next year with its last
        // row; its caption names the year it starts in, as its rows' first months do.
        caption = MorLib400::FormatDate(start, SWCharString(u"yyyy"));
        // For example, an April start has rows from April, July and October 2024 and January 2025,
        // so the caption becomes "2024 - 2025".
        if (reachesNextYear) caption += SWCharString(u" - ") + MorLib400::FormatDate(rowStart, SWCharString(u"yyyy"));
    }
    SResString navigation = LoadHTMLTemplate(navigationTemplate);
    // A link that leads nowhere formats its date from an SDate left unset.
    navigation << directory << FormatDateParam(previous) << FormatDateParam(next);
    // This URL carries only the origin date; the view date and view type are left to whatever the
    // page adds to it.
    const SWCharString datesURL = BuildObjectCommandURL(request, urlData, SWCharString(u"dates"),
                                                        SWCharString(u"dates_orgdate=") + FormatDateParam(originDate));

    SResString page = LoadHTMLTemplate(kTplYearPage);
    // The last slot tells the page's script whether the user may edit the calendar.
    page << directory << datesURL << listBox << Html(caption) << navigation.ToString() << rows
         << (MayEdit(m_pInfoObj) ? u"true" : u"false");
    return WritePageOnce(writer, errorSink, page.ToString(), __LINE__, kMethod);
}

