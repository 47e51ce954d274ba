// What the calendar's forms drew. Each form's URL carries a fingerprint of what it shows of the
// calendar as stored: the properties form its title and description, the month form the month it
// drew (each day's run flag and the groups it names), the grids nothing stored at all (they only
// add rules). A submission that carries another one was drawn before the calendar changed, so it
// changes nothing and the user is offered the calendar as it is now. The form for a calendar not
// made yet carries a draw of its own instead, which its first save ties to the calendar it made.
#include <random>

#include "CalendarAdminPage.h"
#include "CalendarAdminPageFrame.h"
#include "formfingerprint.h"
#include "uvohelper/propnames.h"

using MorLib400::SDate;
using MorLib400::SWCharString;
using namespace calendarpage;

namespace {

constexpr int kStrChangedMeanwhile = 60468;
constexpr int kStrReloadCalendar = 60469;
// The session value that ties a new-calendar form's draw to the calendar its save made.
constexpr char16_t kNewCalendarDraw[] = u"new calendar form ";

}  // namespace

FormFingerprint CCalendarAdminPage::StoredFingerprint(CalendarForm form, const SDate& month) {
    FormFingerprint fingerprint;
    if (!m_pInfoObj) return fingerprint.Unreadable();
    switch (form) {
    case CalendarForm::Properties: {
        CComBSTR title, description;
        if (FAILED(m_pInfoObj->get_Title(&title)) || FAILED(m_pInfoObj->get_Description(&description)))
            return fingerprint.Unreadable();
        return fingerprint.Add(BstrText(title.m_str)).Add(BstrText(description.m_str));
    }
    case CalendarForm::Month: {
        // The month's days as the month form draws them, each with its run flag and the groups
        // of rules named in it: a change in another month leaves the form current.
        CComPtr<ISCalendar> calendar;
        if (FAILED(m_pInfoObj->QueryInterface(IID_ISCalendar, reinterpret_cast<void**>(&calendar))) || !calendar)
            return fingerprint.Unreadable();
        return MonthDrawFingerprint(month, DrawMonthWeeks(calendar, month));
    }
    case CalendarForm::Grid:
        // A grid draws nothing stored: it is current whatever the calendar holds.
        return fingerprint;
    }
    return fingerprint.Unreadable();
}

SWCharString CCalendarAdminPage::RulesFingerprint() {
    FormFingerprint fingerprint;
    CComPtr<IPropBag> properties, rules;
    CComPtr<IPropBagProperty> days;
    if (!m_pInfoObj || FAILED(m_pInfoObj->get_Properties(&properties)) || !properties)
        return fingerprint.Unreadable().Text();
    if (SUCCEEDED(properties->get_Item(CComVariant(WP_QO_TEMPLATE_DAYS_W), &days)) && days &&
        SUCCEEDED(days->get_NestedBag(&rules)) && rules)
        fingerprint.AddBag(rules);
    return fingerprint.Text();
}

FormFingerprint CCalendarAdminPage::MonthDrawFingerprint(const SDate& month, const SWCharString& weeks) {
    return FormFingerprint().Add(int64_t(month.GetYear())).Add(int64_t(month.GetMonth())).Add(weeks);
}

SWCharString CCalendarAdminPage::FingerprintPart(CalendarForm form, const SDate& month) {
    return ::FingerprintPart(StoredFingerprint(form, month));
}

bool CCalendarAdminPage::IsFormCurrent(CalendarForm form, const SDate& month, IRequest* request, IUrlData* urlData,
                                       IResponseWriter* writer, const SWCharString& reloadURL, HRESULT& pageResult) {
    if (CheckFingerprint(urlData, StoredFingerprint(form, month)) != FingerprintCheck::Stale) return true;
    pageResult = WriteCalendarChangedPage(request, writer, reloadURL);
    return false;
}

HRESULT CCalendarAdminPage::WriteCalendarChangedPage(IRequest* request, IResponseWriter* writer,
                                                     const SWCharString& reloadURL) {
    return WriteChangedMeanwhilePage(request, writer, reloadURL, kStrChangedMeanwhile, kStrReloadCalendar);
}

SWCharString CCalendarAdminPage::NewCalendarDrawPart() {
    // Sixteen random hexadecimal digits: a draw no other form of the session shares.
    thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    uint64_t value = random();
    std::u16string draw(16, u'0');
    for (int i = 15; i >= 0; --i, value >>= 4) draw[size_t(i)] = kDigits[value & 0xF];
    return SWCharString(u"&") + SWCharString(kFingerprintKey) + SWCharString(u"=") + SWCharString(draw);
}

LONG CCalendarAdminPage::CalendarOfNewCalendarDraw(IRequest* request, IUrlData* urlData) {
    SWCharString draw;
    CComPtr<ISessionData> session;
    CComVariant made;
    if (!UrlValue(urlData, kFingerprintKey, draw) || draw.empty() || !request ||
        FAILED(request->QueryInterface(IID_ISessionData, reinterpret_cast<void**>(&session))) || !session ||
        FAILED(session->GetValue(CComBSTR((SWCharString(kNewCalendarDraw) + draw).str()), &made)) ||
        made.vt != VT_I4)
        return 0;
    return made.lVal;
}

void CCalendarAdminPage::TieNewCalendarDraw(IRequest* request, IUrlData* urlData, LONG calendarId) {
    SWCharString draw;
    CComPtr<ISessionData> session;
    if (!UrlValue(urlData, kFingerprintKey, draw) || draw.empty() || !request ||
        FAILED(request->QueryInterface(IID_ISessionData, reinterpret_cast<void**>(&session))) || !session)
        return;
    if (FAILED(session->SetValue(CComBSTR((SWCharString(kNewCalendarDraw) + draw).str()), CComVariant(calendarId))))
        PageAssert(__LINE__, "SUCCEEDED(session->SetValue(draw, id))");
}
