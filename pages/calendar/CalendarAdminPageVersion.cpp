// The calendar's version on the forms that post its state. Each form's URL carries the version
// the calendar had when the page was drawn; a submission that carries another one was drawn
// before someone else saved the calendar, so it changes nothing and the user is offered the
// calendar as it is now.
#include "BasicPageRequest.h"
#include "CalendarAdminPage.h"
#include "CalendarAdminPageFrame.h"
#include "morlib/swebencode.h"
#include "requesttext.h"
#include "uvohelper/propnames.h"

using MorLib400::SResString;
using MorLib400::SWCharString;
using namespace calendarpage;

namespace {

constexpr char16_t kVersionKey[] = u"cal_version";
constexpr int kTplChangedMeanwhile = 11968;
constexpr int kStrChangedMeanwhile = 60468;
constexpr int kStrReloadCalendar = 60469;

}  // namespace

bool CCalendarAdminPage::StoredVersion(SWCharString& version) {
    if (!m_pInfoObj) return false;
    CComVariant value;
    if (FAILED(m_pInfoObj->get_Property(CComBSTR(WP_QO_VERSION_W), &value))) return false;
    if (value.vt == VT_I4) version = MorLib400::SWCharStringConv::ToString(long(value.lVal), 10);
    else if (value.vt == VT_I8) version = SWCharString(std::to_string(value.llVal).c_str());
    else return false;
    return true;
}

SWCharString CCalendarAdminPage::VersionPart() {
    SWCharString version;
    if (!StoredVersion(version)) return SWCharString();
    return SWCharString(u"&") + SWCharString(kVersionKey) + SWCharString(u"=") + version;
}

bool CCalendarAdminPage::IsStoredVersion(IRequest* request, IUrlData* urlData, IResponseWriter* writer,
                                         const SWCharString& reloadURL, HRESULT& pageResult) {
    SWCharString posted, stored;
    // A form drawn without a version, or a calendar that gives none, cannot be shown current.
    if (UrlValue(urlData, kVersionKey, posted) && StoredVersion(stored) && posted == stored) return true;
    pageResult = WriteChangedMeanwhilePage(request, writer, reloadURL);
    return false;
}

HRESULT CCalendarAdminPage::WriteChangedMeanwhilePage(IRequest* request, IResponseWriter* writer,
                                                      const SWCharString& reloadURL) {
    CComPtr<IHttpHeader> header;
    if (SUCCEEDED(writer->QueryInterface(IID_IHttpHeader, reinterpret_cast<void**>(&header))))
        SetNoCacheHeadersAndDate(header);
    SWCharString directory;
    HRESULT hr = S_OK;
    if (!ReadPageDirectory(request, writer, directory, hr)) return hr;
    SResString page = LoadHTMLTemplate(kTplChangedMeanwhile);
    page << directory << Html(MorLib400::SResManager::LoadStringW(kStrChangedMeanwhile)) << Html(reloadURL)
         << Html(MorLib400::SResManager::LoadStringW(kStrReloadCalendar));
    return writer->Write(CComBSTR(page.ToString().str()));
}
