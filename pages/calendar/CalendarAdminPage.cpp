// The calendar page's construction, command dispatch, URL builders and handler frame.
#include "CalendarAdminPage.h"

#include "BasicPage.h"
#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "CalendarAdminPageFrame.h"
#include "com/varbstrcmp.h"
#include "morlib/swebencode.h"
#include "objectrights.h"
#include "requesttext.h"
#include "sourceline.h"

using MorLib400::SWCharString;

namespace calendarpage {

void Assert(SourceLine line, const char* condition, const char* detail) {
    if (!MorLib400::ShouldAssert(line.file)) return;
    if (detail) MorLib400::SAssert(line.file, line.line, condition, detail);
    else MorLib400::SAssert(line.file, line.line, condition);
}

SWCharString Decimal(LONG value) { return MorLib400::SWCharStringConv::ToString(long(value), 10); }

SWCharString ObjectPart(const SWCharString& id) { return SWCharString(u"id=") + id + SWCharString(u"&sysobj"); }

HRESULT ObtainFace(IRequest* request, IErrorSink* errorSink, REFIID iid, void** face, SourceLine line,
                   const char* method) {
    const HRESULT hr = request->QueryInterface(iid, face);
    if (FAILED(hr))
        ReportErrorMessage(errorSink, line, method,
                           MorLib400::SResManager::LoadStringW(kMsgInterfaceUnavailable));
    return hr;
}

bool SetHeaders(IRequest* request, IErrorSink* errorSink, IResponseWriter* writer, HRESULT& hr) {
    if (CBasicPage::SetPageTimeout(request, errorSink, true)) return true;
    hr = WriteGeneralErrorPage(writer);
    return false;
}

bool PageDirectory(IRequest* request, IResponseWriter* writer, SWCharString& directory, HRESULT& hr) {
    SWCharString failedVariable;
    if (GetPageDirectory(request, directory, failedVariable)) return true;
    hr = WriteMissingParameterPage(writer, failedVariable);
    return false;
}

HRESULT WritePage(IResponseWriter* writer, IErrorSink* errorSink, const SWCharString& page, SourceLine line,
                  const char* method) {
    const HRESULT hr = writer->Write(CComBSTR(page.str()));
    if (FAILED(hr))
        ReportErrorMessage(errorSink, line, method,
                           MorLib400::SResManager::LoadStringW(kMsgPageNotWritten));
    return hr;
}

MorLib400::SDate FirstOfMonthMoved(const MorLib400::SDate& date, int months) {
    const int64_t index = int64_t(date.GetYear()) * 12 + (date.GetMonth() - 1) + months;
    const int64_t year = index >= 0 ? index / 12 : (index - 11) / 12;
    return MorLib400::SDate(int32_t(year), int32_t(index - year * 12) + 1, 1);
}

bool UrlValue(IUrlData* urlData, const char16_t* key, SWCharString& value) {
    return ReadUrlText(urlData, key, value) == RequestText::Text;
}

bool PostValue(IClientData* form, const char16_t* field, SWCharString& value) {
    return ReadPostText(form, field, value) == RequestText::Text;
}

SWCharString MissingFieldMessage(const SWCharString& field) {
    MorLib400::SResString message(kMsgMissingFormField);
    message << field;
    return message.ToString();
}

SWCharString Html(const SWCharString& text) { return MorLib400::SWebEncode::HTMLEncode(text); }

}  // namespace calendarpage

using namespace calendarpage;

CCalendarAdminPage::CCalendarAdminPage(ISInfoObject* infoObject) : CPluginAdminPage(infoObject) {}

CCalendarAdminPage::~CCalendarAdminPage() { m_pEnterpriseSession.Release(); }

HRESULT CCalendarAdminPage::HandleRequest(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kMethod[] = "CCalendarAdminPage::HandleRequest ";
    if (!request) return E_POINTER;
    CComPtr<IUrlData> urlData;
    HRESULT hr = Obtain(request, errorSink, urlData, __LINE__, kMethod);
    if (FAILED(hr)) return hr;

    SWCharString cmd;
    const RequestText read = ReadUrlText(urlData, u"cmd", cmd);
    if (read == RequestText::Absent) return HandleOpenCalendar(request, errorSink, -1, nullptr);
    // A command that is no text names none of these: it is left to the base page.
    if (read == RequestText::Refused) return CPluginAdminPage::HandleRequest(request, errorSink);
    const CComBSTR command(cmd.str());
    auto is = [&](const char16_t* word) {
        return VarBstrCmp(command.m_str, CComBSTR(word).m_str, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
    };
    if (is(u"open")) return HandleOpenCalendar(request, errorSink, -1, nullptr);
    if (is(u"path")) return HandleGetBreadCrumb(request, errorSink);
    if (is(u"tabf")) return HandleGetTabFrame(request, errorSink);
    for (const char16_t* tab : {u"prop_tab", u"new_tab", u"dates_tab"})
        if (is(tab)) return HandleGetTabs(request, errorSink, SWCharString(tab));
    if (is(u"right_tab")) return HandleGetRightTab(request, urlData, errorSink);
    if (is(u"new")) return HandleGetProperties(request, errorSink, true);
    if (is(u"prop")) return HandleGetProperties(request, errorSink, false);
    if (is(u"set_prop")) return HandleSetProperties(request, errorSink, true);
    if (is(u"update_prop")) return HandleSetProperties(request, errorSink, false);
    if (is(u"dates")) return HandleGetDates(request, errorSink, SWCharString());
    if (is(u"update_dates")) return HandleSetDates(request, errorSink);
    return CPluginAdminPage::HandleRequest(request, errorSink);
}

SWCharString CCalendarAdminPage::BuildCommandURL(IRequest* request, IUrlData* urlData, SWCharString cmd,
                                                 SWCharString extra) {
    SWCharString url, failedVariable;
    if (!BuildBasicURL(request, urlData, url, failedVariable)) {
        Assert(__LINE__, "CPluginAdminPage::BuildBasicURL(request, url_data, url, error)");
        url = SWCharString();
    }
    url += u"&cmd=";
    url += cmd;
    if (!extra.empty()) {
        url += u"&";
        url += extra;
    }
    return url;
}

SWCharString CCalendarAdminPage::BuildObjectCommandURL(IRequest* request, IUrlData* urlData, SWCharString cmd,
                                                       SWCharString extra) {
    SWCharString id, objectPart;
    if (urlData && UrlValue(urlData, u"id", id)) objectPart = ObjectPart(MorLib400::SWebEncode::URLEncodeSimple(id));
    SWCharString url = BuildCommandURL(request, urlData, cmd, objectPart);
    if (!extra.empty()) {
        url += u"&";
        url += extra;
    }
    return url;
}

SWCharString CCalendarAdminPage::BuildNewCommandURL(IRequest* request, IUrlData* urlData, SWCharString cmd,
                                                    SWCharString extra) {
    SWCharString url, failedVariable;
    if (!BuildNewURL(request, urlData, SWCharString(kProgIdCalendar), url, failedVariable)) {
        Assert(__LINE__, "CPluginAdminPage::BuildNewURL(request, url_data, PROGID_CALENDAR_T, url, error)");
        url = SWCharString();
    }
    url += u"&cmd=";
    url += cmd;
    if (!extra.empty()) {
        url += u"&";
        url += extra;
    }
    return url;
}

HRESULT CCalendarAdminPage::CachedEnterpriseSession(ISEnterpriseSession** session) {
    if (!m_pEnterpriseSession) {
        const HRESULT hr = GetEnterpriseSession(&m_pEnterpriseSession);
        if (FAILED(hr)) {
            m_pEnterpriseSession.Release();
            return hr;
        }
    }
    return m_pEnterpriseSession.CopyTo(session);
}

LONG CCalendarAdminPage::CalendarId(LONG fallback) {
    LONG id = fallback;
    if (!m_pInfoObj || FAILED(m_pInfoObj->get_ID(&id))) {
        Assert(__LINE__, "SUCCEEDED(m_pInfoObj->get_ID(&id))");
        id = fallback;
    }
    return id;
}

bool CCalendarAdminPage::MayCreateCalendar(IResponseWriter* writer, IErrorSink* errorSink, HRESULT& pageResult) {
    CComPtr<ISEnterpriseSession> session;
    HRESULT hr = CachedEnterpriseSession(&session);
    if (FAILED(hr)) {
        Assert(__LINE__, "FALSE", "Unable to retrieve EnterpriseSession");
        pageResult = WriteErrorMessagePage(writer, MorLib400::GetCOMError(hr));
        return false;
    }
    bool granted = false;
    SWCharString message;
    hr = CBasicPage::CheckSecurity(errorSink, session, kRightAddObjects, 22, CComBSTR(kProgIdCalendar), granted,
                                   message);
    if (FAILED(hr)) {
        pageResult = WriteErrorMessagePage(writer, message);
        return false;
    }
    if (!granted) {
        pageResult = WriteAccessDeniedPage(writer);
        return false;
    }
    return true;
}
