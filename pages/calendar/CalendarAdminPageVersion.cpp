// What the calendar's forms drew. Each form's URL carries a fingerprint of what it shows of the
// calendar as stored: the properties form its title and description, the month form the month it
// drew (each day's run flag and the groups it names), the grids nothing stored at all (they only
// add rules). A submission that carries another one was drawn before the calendar changed, so it
// changes nothing and the user is offered the calendar as it is now. The forms that add (the
// grids, the form of a calendar not made yet) carry a draw of their own instead, taken once
// (formfingerprint.h).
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
