// What the calendar's forms drew. Each form's URL carries a fingerprint of the calendar's stored
// values that the form shows (the properties form its title and description, the run-day forms
// its rules); a submission that carries another one was drawn before someone else saved the
// calendar, so it changes nothing and the user is offered the calendar as it is now.
#include "CalendarAdminPage.h"
#include "CalendarAdminPageFrame.h"
#include "formfingerprint.h"
#include "uvohelper/propnames.h"

using MorLib400::SWCharString;
using namespace calendarpage;

namespace {

constexpr int kStrChangedMeanwhile = 60468;
constexpr int kStrReloadCalendar = 60469;

FormFingerprint StoredFingerprint(ISInfoObject* calendar, CCalendarAdminPage::CalendarForm form) {
    FormFingerprint fingerprint;
    if (!calendar) return fingerprint.Unreadable();
    if (form == CCalendarAdminPage::CalendarForm::Properties) {
        CComBSTR title, description;
        if (FAILED(calendar->get_Title(&title)) || FAILED(calendar->get_Description(&description)))
            return fingerprint.Unreadable();
        return fingerprint.Add(BstrText(title.m_str)).Add(BstrText(description.m_str));
    }
    // The rules as stored: a calendar without its days property has none.
    CComPtr<IPropBag> properties;
    if (FAILED(calendar->get_Properties(&properties)) || !properties) return fingerprint.Unreadable();
    CComPtr<IPropBagProperty> days;
    if (FAILED(properties->get_Item(CComVariant(WP_QO_TEMPLATE_DAYS_W), &days)) || !days) return fingerprint;
    CComPtr<IPropBag> bag;
    if (FAILED(days->get_NestedBag(&bag)) || !bag) return fingerprint;
    return fingerprint.AddBag(bag);
}

}  // namespace

SWCharString CCalendarAdminPage::FingerprintPart(CalendarForm form) {
    return ::FingerprintPart(StoredFingerprint(m_pInfoObj, form));
}

bool CCalendarAdminPage::IsFormCurrent(CalendarForm form, IRequest* request, IUrlData* urlData,
                                       IResponseWriter* writer, const SWCharString& reloadURL, HRESULT& pageResult) {
    if (CheckFingerprint(urlData, StoredFingerprint(m_pInfoObj, form)) != FingerprintCheck::Stale) return true;
    pageResult = WriteCalendarChangedPage(request, writer, reloadURL);
    return false;
}

HRESULT CCalendarAdminPage::WriteCalendarChangedPage(IRequest* request, IResponseWriter* writer,
                                                     const SWCharString& reloadURL) {
    return WriteChangedMeanwhilePage(request, writer, reloadURL, kStrChangedMeanwhile, kStrReloadCalendar);
}
